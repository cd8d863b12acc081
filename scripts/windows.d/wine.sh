# Wine for the Windows tests: a prefix of our own, the DLL search path, the
# locales that give Wine its ANSI code page. Sourced by scripts/windows.
# shellcheck shell=bash

WINE=/usr/lib/wine/wine64
export WINESERVER=/usr/lib/wine/wineserver64
export WINEDEBUG=-all
# No Mono or Gecko installer prompts when the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="

# wine_setup PREFIX: makes the prefix once, keeps a wineserver running for the
# tests (their namespaces share it) and puts Qt's and mingw's DLLs on Wine's path.
wine_setup() {
    export WINEPREFIX="$1"
    local mingw_gcc
    mingw_gcc="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"
    export WINEPATH="$QT_WIN_PREFIX/bin;$mingw_gcc;/usr/x86_64-w64-mingw32/lib"
    local l
    for l in en_US tr_TR; do
        locale -a 2>/dev/null | grep -qix "$l.utf8" || localedef -i "$l" -f UTF-8 "$l.UTF-8"
    done
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "Wine: making the prefix $WINEPREFIX"
        "$WINE" wineboot --init >/dev/null 2>&1
        "$WINESERVER" -w # until the prefix is written
    fi
    wine_stop
    # The wineserver and Wine's background services (the device service among
    # them, which answers the programs' questions about network interfaces)
    # run in a network namespace of their own with only loopback, so the
    # programs see the machine as the tests do. They start now, with nothing
    # of ours open: a service started by a test would hold the test's output
    # pipe open, and ctest would wait for it forever.
    unshare -n -- sh -c 'ip link set lo up && "$WINESERVER" -p && "$1" wineboot' sh "$WINE" </dev/null >/dev/null 2>&1
    trap wine_stop EXIT
}

wine_stop() {
    "$WINESERVER" -k 2>/dev/null || true
}

# wine_codepage LANG: the ANSI code page Wine gives its programs under LANG.
wine_codepage() {
    local probe="$WINEPREFIX/acp.exe"
    if [ ! -f "$probe" ]; then
        printf '#include <windows.h>\n#include <stdio.h>\nint main(void){printf("%%u\\n", GetACP());return 0;}\n' \
            | x86_64-w64-mingw32-gcc-posix -x c -o "$probe" -
    fi
    LANG="$1" LC_ALL="$1" "$WINE" "$probe" | tr -d '\r'
}
