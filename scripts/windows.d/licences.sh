#!/usr/bin/env bash
# licences.sh DIR VERSION: the Lisanslar folder of the program folder DIR (the
# zip's): the program's own licence and the licences of what ships with it, as
# this machine's Debian packages carry them (the same packages the DLLs come
# from), and BILDIRIM.txt, which says what is what and where Qt's source is.
# The About box ("Hakkında" in Cihaz Durumu) shows BILDIRIM.txt.
set -euo pipefail
dir="$1" version="$2"
root="$(cd "$(dirname "$0")/../.." && pwd)"
ROOT="$root"
lic="$dir/Lisanslar"
source "$root/scripts/windows.d/qt.sh"
mkdir -p "$lic/qt-patches"
deb_version() { dpkg-query -W -f '${Version}' "$1"; }
need_file() { [ -s "$1" ] || { echo "licences: $1 is missing (from the Debian package $2)" >&2; exit 1; }; }
need_file /usr/share/common-licenses/LGPL-3 base-files
need_file /usr/share/common-licenses/GPL-3 base-files
need_file /usr/share/doc/libqt6core6/copyright libqt6core6
need_file /usr/share/doc/gcc-mingw-w64-base/copyright gcc-mingw-w64-base
need_file /usr/share/doc/mingw-w64-x86-64-dev/copyright mingw-w64-x86-64-dev
cp "$root/LICENSE" "$lic/LICENSE.txt"
cp /usr/share/common-licenses/LGPL-3 "$lic/LGPL-3.0.txt"
cp /usr/share/common-licenses/GPL-3 "$lic/GPL-3.0.txt"
# Debian's record of Qt's copyright holders and of the licences of the parts
# Qt bundles (its qt6-base source package's copyright file).
cp /usr/share/doc/libqt6core6/copyright "$lic/Qt-copyright.txt"
# The GCC Runtime Library Exception 3.1, as gcc-mingw-w64's copyright file
# quotes it whole; and that file itself.
sed -n '/^GCC RUNTIME LIBRARY EXCEPTION$/,/requirements of the license of GCC\.$/p' \
    /usr/share/doc/gcc-mingw-w64-base/copyright >"$lic/GCC-RUNTIME-LIBRARY-EXCEPTION-3.1.txt"
grep -q 'Version 3.1' "$lic/GCC-RUNTIME-LIBRARY-EXCEPTION-3.1.txt" \
    || { echo "licences: the GCC Runtime Library Exception was not found in gcc-mingw-w64-base's copyright" >&2; exit 1; }
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$lic/gcc-mingw-w64-copyright.txt"
# winpthreads (libwinpthread-1.dll) and the mingw-w64 runtime linked into the
# program: mingw-w64's copyright file, with the licence texts it names.
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$lic/mingw-w64-copyright.txt"
patches=()
for p in "$root"/scripts/windows.d/qt-patches/*.patch; do
    [ -f "$p" ] || continue
    cp "$p" "$lic/qt-patches/"
    patches+=("$(basename "$p")")
done
{
    cat <<TEXT
Terminal Aktarım $version, Windows x64

Terminal Aktarım MIT lisansıyla dağıtılır: LICENSE.txt.

Program şu yazılımlarla birlikte gelir; her birinin lisansı bu klasördedir:

* Qt $QT_VERSION (Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll, Qt6Network.dll,
  platforms\qwindows.dll, styles\qwindowsvistastyle.dll): GNU LGPL 3.0
  (LGPL-3.0.txt; LGPL 3.0, GPL 3.0'ın üzerine kurulur: GPL-3.0.txt). Qt'nin
  içerdiği parçaların telif sahipleri ve lisansları: Qt-copyright.txt.
  Bu DLL'ler Debian'ın qt6-base kaynak paketinin $QT_DEB_VERSION sürümünden
  mingw-w64 ile derlendi. Debian'ın şu güvenlik yamaları uygulandı:
  ${QT_DEBIAN_PATCHES[*]}.
  Kendi yamalarımız (metinleri qt-patches klasöründe): ${patches[*]:-yok}.
  Derleme seçenekleri:
TEXT
    printf '%s\n' "${QT_CONFIGURE[@]}" | paste -sd' ' | fold -s -w 72 | sed -e 's/^/    /' -e 's/ *$//'
    cat <<TEXT
  Kaynak: Debian arşivindeki qt6-base $QT_DEB_VERSION kaynak paketi (Debian
  eski sürümleri de arşivinde saklar; bir Debian sisteminde:
  apt-get source qt6-base=$QT_DEB_VERSION), ve qt-patches klasöründeki
  yamalar. DLL'leri kendi derlediğiniz Qt ile değiştirebilirsiniz: program
  Qt'yi bu DLL'lerden yükler.

* GCC çalışma kitaplıkları (libgcc_s_seh-1.dll, libstdc++-6.dll), Debian'ın
  gcc-mingw-w64 $(deb_version gcc-mingw-w64-base) paketinden: GNU GPL 3.0,
  GCC Runtime Library Exception 3.1 ile (GPL-3.0.txt,
  GCC-RUNTIME-LIBRARY-EXCEPTION-3.1.txt, gcc-mingw-w64-copyright.txt).

* winpthreads (libwinpthread-1.dll) ve programa bağlanan mingw-w64 çalışma
  kodu, Debian'ın mingw-w64 $(deb_version mingw-w64-x86-64-dev) paketinden: MIT
  (expat) ve BSD tarzı lisanslar (mingw-w64-copyright.txt, "winpthreads"
  bölümleri).
TEXT
} >"$lic/BILDIRIM.txt"
# Notepad reads them as OKUBENI.txt: CR LF line ends; BILDIRIM.txt, the one
# with Turkish letters, with a byte order mark too.
for f in "$lic"/*.txt; do
    sed -i -e 's/\r$//' -e 's/$/\r/' "$f"
done
sed -i '1s/^/\xef\xbb\xbf/' "$lic/BILDIRIM.txt"
python3 "$root/scripts/windows.d/installer-check.py" licences "$dir" "$root/LICENSE"
