#!/usr/bin/env bash
# installer.sh PACKAGE ICON OUT VERSION: the setup program
# OUT/terminal-aktarim-VERSION-setup.exe, made with Debian's makensis (64-bit
# Unicode target) from the program folder PACKAGE that the zip holds, with
# packaging/windows/installer.nsi.
set -euo pipefail
package="$1" icon="$2" out="$3" version="$4"
root="$(cd "$(dirname "$0")/../.." && pwd)"
setup="$out/terminal-aktarim-$version-setup.exe"
work="$out/installer"
rm -rf "$work" "$setup"
mkdir -p "$work"

# The program files, as install and uninstall lines. Ayarlar is not among
# them: the setup writes it only where none exists, and removes it only when
# asked. Subfolders are removed only when empty.
files=() dirs=()
while IFS= read -r f; do files+=("$f"); done < <(cd "$package" && find . -type f ! -path './Ayarlar/*' | sed 's|^\./||' | LC_ALL=C sort)
while IFS= read -r d; do dirs+=("$d"); done < <(cd "$package" && find . -mindepth 1 -type d ! -name Ayarlar | sed 's|^\./||' | LC_ALL=C sort -r)
{
    current=""
    for f in "${files[@]}"; do
        dir="$(dirname "$f")"
        if [ "$dir" != "$current" ]; then
            if [ "$dir" = . ]; then echo 'SetOutPath "$INSTDIR"'; else echo "SetOutPath \"\$INSTDIR\\${dir//\//\\}\""; fi
            current="$dir"
        fi
        echo "File \"$package/$f\""
    done
    echo 'SetOutPath "$INSTDIR"'
} >"$work/files.nsh"
{
    for f in "${files[@]}"; do echo "Delete \"\$INSTDIR\\${f//\//\\}\""; done
    for d in "${dirs[@]}"; do echo "RMDir \"\$INSTDIR\\${d//\//\\}\""; done
} >"$work/unfiles.nsh"
# "Apps and features" shows the size of the program files.
size_kb="$(cd "$package" && find . -type f ! -path './Ayarlar/*' -printf '%s\n' | awk '{ s += $1 } END { print int((s + 1023) / 1024) }')"

# The program's licence on a page of its own.
python3 "$root/scripts/windows.d/installer-check.py" licence-page "$root/packaging/windows/installer.nsi" "$package"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DPACKAGE="$package" -DICON="$icon" \
    -DSIZE_KB="$size_kb" -DFILES="$work/files.nsh" -DUNFILES="$work/unfiles.nsh" -DOUTFILE="$setup" \
    "$root/packaging/windows/installer.nsi"
echo "installer: $setup ($(du -k "$setup" | cut -f1) KiB; ${#files[@]} program files)"
