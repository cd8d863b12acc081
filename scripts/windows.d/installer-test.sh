# The setup program under Wine, in a fresh prefix of its own: silent install,
# the installed program's transfer, an upgrade over a site's settings, a
# running program during an upgrade, the scheduled run's definition, and the
# uninstaller with and without its box (which never removes Bekleyen or
# Silinecek while they hold anything). Sourced by scripts/windows, after
# wine.sh; each group of checks adds to its passed / failed / skipped counts.
# shellcheck shell=bash

# installer_tests SETUP PACKAGE OUT VERSION
installer_tests() {
    local setup="$1" package="$2" out="$3" version="$4"
    local prefix="$out/wineprefix-setup" log="$out/installer-tests.log"
    rm -rf "$prefix"
    : >"$log"
    wine_setup "$prefix" >>"$log" 2>&1
    # The installed program must find every DLL in its own folder.
    unset WINEPATH

    local user inst_win inst startmenu desktop tasks
    user="$(id -un)"
    inst_win="C:\\users\\$user\\AppData\\Local\\Programs\\Terminal Aktarim"
    inst="$prefix/drive_c/users/$user/AppData/Local/Programs/Terminal Aktarim"
    startmenu="$prefix/drive_c/users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Terminal Aktarım.lnk"
    desktop="$prefix/drive_c/users/$user/Desktop/Terminal Aktarım.lnk"
    tasks="$prefix/drive_c/windows/system32/tasks/Terminal Aktarim ($user)"
    cp "$setup" "$prefix/drive_c/setup.exe"
    local check="$ROOT/scripts/windows.d/installer-check.py"

    # it_run CMD...: a Windows program of the prefix; its exit status.
    it_run() { "$WINE" "$@" </dev/null >>"$log" 2>&1; }
    # it_group NAME STATUS: one counted group of checks.
    it_group() {
        if [ "$2" -eq 0 ]; then
            passed=$((passed + 1))
            echo "   ok      $1"
        else
            failed=$((failed + 1))
            echo "   FAILED  $1 (log: $log)"
        fi
    }
    # it_registry FILE: the uninstall entry as a .reg file (fails when there is none).
    it_registry() {
        rm -f "$1"
        it_run reg export 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TerminalAktarim' \
            "Z:${1//\//\\}" /y
    }
    # it_uninstall ARGS...: uninstall.exe copies itself to a temporary folder,
    # starts that copy with _?=<its folder> and returns at once; the test runs
    # such a copy itself, so that it waits for its end.
    it_uninstall() {
        cp "$inst/uninstall.exe" "$prefix/drive_c/uninstall-copy.exe" || return 1
        local rc=0
        # _?= takes the rest of the command line, spaces and all, unquoted:
        # cmd passes it on as it is written.
        it_run cmd /c "C:\\uninstall-copy.exe $* _?=${inst_win//&/^&}" || rc=$?
        echo "uninstall $*: exit status $rc" >>"$log"
        rm -f "$prefix/drive_c/uninstall-copy.exe"
        return "$rc"
    }
    # it_setup ARGS...: the setup program's exit status, with its arguments.
    it_setup() {
        local rc=0
        it_run "$prefix/drive_c/setup.exe" "$@" || rc=$?
        echo "setup $*: exit status $rc" >>"$log"
        return "$rc"
    }

    echo "== setup program under Wine: $(basename "$setup") ($(du -k "$setup" | cut -f1) KiB), prefix $prefix"

    # 1. Silent install into the fresh prefix, the default folder; before it,
    #    a wrong time for the task installs nothing.
    local rc=0 bad
    for bad in 24:00 07:60 7:5 ab:cd 07.30; do
        { it_setup /S "/TASK=$bad"; test $? -eq 2 && test ! -e "$inst"; } >>"$log" 2>&1 || rc=1
    done
    {
        it_setup /S &&
        python3 "$check" installed "$package" "$inst" &&
        python3 "$check" readme "$inst/OKUBENI.txt" "$version" &&
        python3 "$check" first-start "$inst" &&
        python3 "$check" shortcut "$startmenu" "$inst_win\\terminal-aktarim.exe" &&
        python3 "$check" absent "$desktop" "$tasks" "$inst/ZamanlanmisAktarim.xml" &&
        it_registry "$out/uninstall-entry.reg" &&
        python3 "$check" registry "$package" "$out/uninstall-entry.reg" "$version" "$inst_win" &&
        # The console companion runs from the installed folder alone.
        test "$("$WINE" "$inst/terminal-aktarim.com" --version </dev/null | tr -d '\r')" = "terminal-aktarim $version"
    } >>"$log" 2>&1 || rc=1
    it_group "silent install: every file, OKUBENI.txt as Notepad reads it, Ayarlar's first start, the Start-menu shortcut, the uninstall entry (none for a wrong /TASK time), terminal-aktarim.com --version" "$rc"

    # 2. The installed program's transfer: the demo's check, with the folder
    #    the setup made.
    rc=0
    LANG=tr_TR.UTF-8 TA_DEMO_WINDOWS="$inst" TA_WINE="$WINE" TA_DEMO_NETNS="$(wine_netns)" \
        TA_DEMO_QT_PLUGINS="$QT_WIN_PREFIX/plugins" "$ROOT/scripts/demo" >"$out/installer-demo.log" 2>&1 || rc=1
    grep -E 'every record once|No record lost|exit status' "$out/installer-demo.log" | sed 's/^/           /' || true
    it_group "the installed program pulls panel-sim's terminals (window and --transfer)" "$rc"

    # 3. Upgrade over a site: its settings, log, transfer file and backup
    #    tree (here inside the program folder, the harder case) byte for byte
    #    as before; program files that were damaged or deleted come back.
    rc=0
    {
        python3 "$check" site "$inst" "$inst_win" &&
        printf 'damaged' >"$inst/OKUBENI.txt" &&
        rm "$inst/styles/qwindowsvistastyle.dll" &&
        python3 "$check" snapshot "$package" "$inst" "$out/site-before.json" &&
        it_setup /S /DESKTOP /TASK=7:30 &&
        python3 "$check" snapshot "$package" "$inst" "$out/site-after.json" &&
        cmp "$out/site-before.json" "$out/site-after.json" &&
        python3 "$check" installed "$package" "$inst" &&
        python3 "$check" shortcut "$desktop" "$inst_win\\terminal-aktarim.exe" &&
        python3 "$check" task "$inst/ZamanlanmisAktarim.xml" "$inst_win" 07:30 &&
        test -f "$tasks"
    } >>"$log" 2>&1 || rc=1
    it_group "upgrade: Ayarlar, Log, transfer file and backup tree unchanged; program files replaced; desktop shortcut and task" "$rc"

    # 4. The scheduled run's command line, run as the task would (its
    #    command and arguments in its working folder), while the setup is
    #    run over it: the setup waits (or gives up, changing nothing) and
    #    never replaces the program under a running transfer. One terminal
    #    answers nothing, so the run takes its 10 s reply limit.
    rc=0
    local sim="" program="" sim_out="$out/installer-sim.out"
    nsenter --net="$(wine_netns)" -- "$ROOT/build/normal/tools/panel-sim/panel-sim" \
        --terminal 127.0.0.2,records=5 --terminal 127.0.0.3,silent >"$sim_out" 2>>"$log" </dev/null &
    sim=$!
    {
        local i command args folder
        for i in $(seq 100); do grep -qx ready "$sim_out" && break; sleep 0.1; done
        grep -qx ready "$sim_out" &&
        IFS=$'\t' read -r command args folder < <(python3 "$check" task-command "$inst/ZamanlanmisAktarim.xml") &&
        printf 'damaged' >"$inst/OKUBENI.txt" &&
        { (cd "$(winepath_unix "$folder")" && exec "$WINE" "$command" "$args" </dev/null >"$out/installer-task-run.out" 2>&1) & program=$!; } &&
        python3 "$check" wait-for "$inst/Log/aktarim.lock" 30 &&
        { it_setup /S /WAIT=1; test $? -eq 2; } &&
        grep -qx damaged "$inst/OKUBENI.txt" &&
        test -f "$inst/Log/aktarim.lock" &&
        it_setup /S &&
        python3 "$check" installed "$package" "$inst" &&
        { wait "$program"; test $? -eq 1; } &&
        grep -a 'BİTTİ | 2 cihaz: 1 tamam, 1 sorunlu | 5 kayıt' "$inst"/Log/Aktarim-*.log
    } >>"$log" 2>&1 || rc=1
    [ -z "$program" ] || kill "$program" 2>/dev/null || true
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
    it_group "the task's command line pulls from its folder; a setup run meanwhile waits for it, or gives up changing nothing" "$rc"
    skipped=$((skipped + 1))
    echo "   skipped: the daily start itself: Wine's Task Scheduler registers the task but keeps neither its trigger nor its action and starts nothing at its time (the definition given to it was checked above)"

    # 5. Uninstall: program files, shortcuts, task and entry gone; the
    #    site's files kept, with what a run cut off left in Bekleyen and
    #    Silinecek.
    rc=0
    {
        python3 "$check" pending "$inst" &&
        python3 "$check" snapshot "$package" "$inst" "$out/site-before.json" &&
        it_uninstall /S &&
        python3 "$check" removed "$package" "$inst" &&
        python3 "$check" absent "$startmenu" "$desktop" "$tasks" "$inst/ZamanlanmisAktarim.xml" "$inst/uninstall.exe" &&
        ! it_registry "$out/uninstall-entry.reg" &&
        python3 "$check" snapshot "$package" "$inst" "$out/site-after.json" &&
        cmp "$out/site-before.json" "$out/site-after.json"
    } >>"$log" 2>&1 || rc=1
    it_group "uninstall: program files, shortcuts, task and entry gone; Ayarlar, Log, Bekleyen, Silinecek, transfer file and backup tree kept" "$rc"

    # 6. Uninstall with the box ticked: Ayarlar and Log go too; Bekleyen and
    #    Silinecek, which hold files, stay byte for byte, and so do the
    #    transfer file and backup tree.
    rc=0
    {
        it_setup /S &&
        python3 "$check" site "$inst" "$inst_win" &&
        python3 "$check" pending "$inst" &&
        python3 "$check" snapshot "$package" "$inst" "$out/site-before.json" &&
        it_uninstall /S /REMOVESETTINGS &&
        python3 "$check" absent "$inst/Ayarlar" "$inst/Log" "$inst/uninstall.exe" &&
        python3 "$check" removed "$package" "$inst" &&
        python3 "$check" snapshot "$package" "$inst" "$out/site-after.json" &&
        python3 "$check" same-except "$out/site-before.json" "$out/site-after.json" Ayarlar Log &&
        test -f "$inst/Bekleyen/satir02.bek" && test -f "$inst/Silinecek/satir01.son"
    } >>"$log" 2>&1 || rc=1
    it_group "uninstall with its box: Ayarlar and Log gone too; Bekleyen and Silinecek holding files kept; transfer file and backup tree kept" "$rc"

    # 7. A folder of the administrator's choice (/D=), with Turkish letters,
    #    spaces and an ampersand, and a task there; all of it removed again.
    rc=0
    inst_win="C:\\Şirket & Ortak\\Terminal Aktarım"
    inst="$prefix/drive_c/Şirket & Ortak/Terminal Aktarım"
    {
        it_run cmd /c "C:\\setup.exe /S /TASK=06:05 /D=${inst_win//&/^&}" &&
        python3 "$check" installed "$package" "$inst" &&
        python3 "$check" first-start "$inst" &&
        python3 "$check" task "$inst/ZamanlanmisAktarim.xml" "$inst_win" 06:05 &&
        test -f "$tasks" &&
        it_registry "$out/uninstall-entry.reg" &&
        python3 "$check" registry "$package" "$out/uninstall-entry.reg" "$version" "$inst_win" &&
        mkdir -p "$inst/Bekleyen" "$inst/Silinecek" &&
        it_uninstall /S /REMOVESETTINGS &&
        python3 "$check" absent "$inst" "$tasks" "$startmenu"
    } >>"$log" 2>&1 || rc=1
    it_group "/D= a folder with Turkish letters, spaces and '&': installed, its task, then removed whole (empty Bekleyen and Silinecek too)" "$rc"

    wine_stop
}

# winepath_unix WINDOWSPATH: where a C: path of the prefix is on Linux.
winepath_unix() {
    local p="${1#[Cc]:}"
    echo "$WINEPREFIX/drive_c${p//\\//}"
}
