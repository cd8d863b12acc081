#!/usr/bin/env bash
# installer-shots.sh SETUP SHOTDIR [LANG...]: a picture of each page of the
# setup program and of its uninstaller, run under Wine on a virtual screen
# (Xvfb) in a fresh prefix, once per LANG (default tr_TR.UTF-8 en_US.UTF-8),
# as SHOTDIR/<lang>-NN-<page>.png. For looking at: captions whole, Turkish
# letters right. Not a test: it steps through the pages at a person's pace.
# Needs xvfb, xdotool and imagemagick; run it under the Wine lock when other
# Wine sessions may run (flock /work/logs/wine.lock ...).
set -euo pipefail
setup="$(realpath "$1")" shots="$2"
shift 2
langs=("$@")
[ ${#langs[@]} -gt 0 ] || langs=(tr_TR.UTF-8 en_US.UTF-8)
root="$(cd "$(dirname "$0")/../.." && pwd)"
# The program starts from the finish page: in a network namespace with only
# loopback, like every run of it in the tests.
if [ -z "${TA_SHOTS_IN_NETNS:-}" ]; then
    exec unshare -n -- env TA_SHOTS_IN_NETNS=1 "$0" "$setup" "$shots" "${langs[@]}"
fi
ip link set lo up
source "$root/scripts/windows.d/wine.sh"
mkdir -p "$shots"

display=:93
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'wine_stop; kill "$xvfb" 2>/dev/null || true' EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# shot NAME: the screen as it is now, after the page has settled.
shot() {
    sleep 1.5
    import -window root "$shots/$lang-$(printf '%02d' "$n")-$1.png"
    echo "  $shots/$lang-$(printf '%02d' "$n")-$1.png"
    n=$((n + 1))
}
# appear PATTERN: until a window whose name matches PATTERN is there (30 s at most).
appear() {
    for _ in $(seq 300); do
        xdotool search --name "$1" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "no window $1 appeared" >&2
}
# key KEYS...: typed into Wine's desktop window.
key() {
    local w
    w="$(xdotool search --name 'shots' | head -1)"
    xdotool windowfocus --sync "$w" 2>/dev/null || true
    xdotool key --delay 100 "$@"
}

for lang in "${langs[@]}"; do
    export LANG="$lang" LC_ALL="$lang" WINEPREFIX="$root/build/windows/wineprefix-shots"
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    "$WINE" wineboot --init >/dev/null 2>&1
    "$WINESERVER" -w
    n=1
    echo "$lang:"
    # The task page shows its box ticked with the time given here.
    "$WINE" explorer /desktop=shots,1280x1024 "$setup" /TASK=07:30 >/dev/null 2>&1 &
    appear 'dil|language'
    shot language        # the language list, the system's language chosen
    key Return; shot welcome
    key Return; shot licence
    key Return; shot folder
    key Return; shot shortcuts
    key Return; shot task
    key Return; sleep 3; shot finish
    key Return           # Finish, with "start the program now" ticked
    sleep 4; shot program
    # The uninstaller while the program runs: it asks to close it, then goes on.
    inst="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Programs/Terminal Aktarim"
    "$WINE" explorer /desktop=shots,1280x1024 "$inst/uninstall.exe" >/dev/null 2>&1 &
    appear 'Terminal Aktar.*(Kaldırma|Uninstall)'
    shot uninstall-confirm
    key Return; shot uninstall-choice
    key Return; shot uninstall-program-running
    # Closes its window (taskkill sees the windows of its own desktop only).
    "$WINE" explorer /desktop=shots,1280x1024 taskkill /IM terminal-aktarim.exe >/dev/null 2>&1 || true
    sleep 2
    key Return; sleep 3; shot uninstall-done
    key Return
    wine_stop
done
