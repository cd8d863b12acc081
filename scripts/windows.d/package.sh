#!/usr/bin/env bash
# package.sh BUILD QTPREFIX OUT VERSION: the program folder a site unzips:
# the program and its console companion, the Qt and mingw DLLs and plugins
# they load, all stripped, an Ayarlar folder in its first-start state,
# OKUBENI.txt, and the licences of all of it in Lisanslar; zipped into OUT.
set -euo pipefail
bld="$1" qt="$2" out="$3" version="$4"
root="$(cd "$(dirname "$0")/../.." && pwd)"
name="terminal-aktarim-$version-windows-x64"
dir="$out/$name"
rm -rf "$dir" "$out/$name.zip"
mkdir -p "$dir/platforms" "$dir/styles" "$dir/Ayarlar"

cp "$bld/src/app/terminal-aktarim.exe" "$dir/"
# Its console companion for a Command Prompt (src/app/consolemain.cpp): a
# console program with a .com name, which cmd runs first for "terminal-aktarim".
cp "$bld/src/app/terminal-aktarim.com" "$dir/"
for dll in Qt6Core Qt6Gui Qt6Widgets Qt6Network; do
    cp "$qt/bin/$dll.dll" "$dir/"
done
# Qt finds its plugins in folders beside the program.
cp "$qt/plugins/platforms/qwindows.dll" "$dir/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$dir/styles/"
mingw_gcc="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"
for dll in libgcc_s_seh-1.dll libstdc++-6.dll; do
    cp "$mingw_gcc/$dll" "$dir/"
done
cp /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$dir/"
find "$dir" -name '*.exe' -o -name '*.com' -o -name '*.dll' | xargs x86_64-w64-mingw32-strip --strip-unneeded

# Every DLL that something in the folder imports is in the folder or is Windows' own.
missing=0
for f in $(find "$dir" -name '*.exe' -o -name '*.com' -o -name '*.dll'); do
    for imp in $(x86_64-w64-mingw32-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p'); do
        case "${imp,,}" in
            qt6*|libgcc*|libstdc*|libwinpthread*)
                [ -f "$dir/$imp" ] || { echo "package: $f needs $imp, which is not in the package" >&2; missing=1; } ;;
        esac
    done
done
[ "$missing" -eq 0 ]

# First start: empty paths, the options as designed (clock check and deletion
# on, automatic transfer off), an empty device list; so the window opens
# instead of an error box about a missing file.
printf '' >"$dir/Ayarlar/Aktar.txt"
printf '' >"$dir/Ayarlar/Yedek.txt"
printf -- '-1' >"$dir/Ayarlar/Saat.txt"
printf -- '-1' >"$dir/Ayarlar/VeriSil.txt"
printf '0' >"$dir/Ayarlar/OtomatikAktar.txt"
printf '' >"$dir/Ayarlar/Cihazlar.txt"

# OKUBENI.txt, the site's manual, is kept in the repository as UTF-8 with LF
# line ends, so that diffs and greps read it. The zip gets it as Notepad shows
# it right on every Windows from 7 to 11: UTF-8 with a byte order mark and
# CR LF line ends. Without the mark, Notepad before Windows 10 1903 may take a
# file for the system's ANSI code page (1254 on a Turkish Windows, 1252 on
# many others) and shows each Turkish letter as two wrong characters; with it,
# every Notepad since XP reads UTF-8. Notepad before Windows 10 1809 shows
# LF-only text as one long line. (UTF-16 would do for Notepad too, but is no
# text for git, diff or grep.) A mark or a CR already in the source is not
# doubled; installer-check.py's readme command checks the bytes shipped.
{
    printf '\xef\xbb\xbf'
    LC_ALL=C sed -e '1s/^\xef\xbb\xbf//' -e 's/\r$//' -e "s/@VERSION@/$version/g" -e 's/$/\r/' \
        "$root/packaging/windows/OKUBENI.txt"
} >"$dir/OKUBENI.txt"
python3 "$root/scripts/windows.d/installer-check.py" readme "$dir/OKUBENI.txt" "$version"

# Lisanslar: the licences of the program and of what ships with it.
"$root/scripts/windows.d/licences.sh" "$dir" "$version"

(cd "$out" && zip -q -r -X "$name.zip" "$name")
python3 "$root/scripts/windows.d/installer-check.py" licences "$out/$name.zip" "$root/LICENSE"
echo "package: $out/$name.zip ($(du -k "$out/$name.zip" | cut -f1) KiB; $(find "$dir" -type f | wc -l) files)"
