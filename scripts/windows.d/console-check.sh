# The command line in a Command Prompt, under Wine: terminal-aktarim.com (the
# console companion beside the windowed terminal-aktarim.exe) typed as
# "terminal-aktarim" into cmd in the program folder, in a console whose code
# page is 857 and then 1254 (chcp), and with its output redirected to a file.
# The console is a real one: cmd runs on a pseudo-terminal (script), where
# Wine's console shows what a Windows console would show; a UTF-8 terminal
# shows the letters it gets. Sourced by scripts/windows, after wine.sh; adds
# to its passed / failed counts.
# shellcheck shell=bash

# console_checks PACKAGE OUT VERSION
console_checks() {
    local package="$1" out="$2" version="$3"
    local dir="$out/console-check" log="$out/console-check.log"
    rm -rf "$dir"
    mkdir -p "$dir"
    cp -r "$package" "$dir/program"
    local program="$dir/program" win
    win="Z:$(echo "$program" | tr / '\\')"
    : >"$log"
    # The settings: a transfer file and backup folder beside the program, one
    # terminal on a loopback address where nothing listens (the wineserver's
    # namespace has only loopback), clock check off.
    printf '%s' "$win\\aktar.txt" >"$program/Ayarlar/Aktar.txt"
    printf '%s' "$win\\yedek" >"$program/Ayarlar/Yedek.txt"
    printf '0' >"$program/Ayarlar/Saat.txt"
    printf -- '-1' >"$program/Ayarlar/VeriSil.txt"
    printf '0' >"$program/Ayarlar/OtomatikAktar.txt"
    printf '001:127.0.0.2;0\r\n' >"$program/Ayarlar/Cihazlar.txt"
    # cc_console CODEPAGE COMMAND: COMMAND typed into cmd in the program folder,
    # in a console with that code page, then its exit status (!ERRORLEVEL!:
    # cmd expands %ERRORLEVEL% once for the whole line, before the command
    # ran); what the console showed, as text (cursor moves and colours taken out).
    cc_console() {
        local cp="$1" command="$2" raw
        # script gives the command's status; the status that counts is the
        # one cmd echoes.
        raw="$(LANG=tr_TR.UTF-8 LC_ALL=tr_TR.UTF-8 timeout 120 script -qec \
            "stty cols 250 rows 60; '$WINE' cmd /v:on /c \"chcp $cp >nul & cd /d $win & $command & echo status=!ERRORLEVEL!\"" \
            /dev/null </dev/null 2>&1)" || true
        perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[0-9;?]*[A-Za-z]//g; s/\r//g' <<<"$raw"
    }
    # cc_expect NAME TEXT WANTED...: TEXT holds every WANTED line part and no
    # UTF-8 read in a one-byte code page (Ã, Ä, Å, Ä± ...).
    cc_expect() {
        local name="$1" text="$2" w rc=0
        shift 2
        for w in "$@"; do
            grep -qF -- "$w" <<<"$text" || { echo "$name: no \"$w\"" >>"$log"; rc=1; }
        done
        if grep -q -E 'Ã|Ä|Å' <<<"$text"; then
            echo "$name: UTF-8 shown as single bytes" >>"$log"
            rc=1
        fi
        { echo "--- $name"; echo "$text"; } >>"$log"
        return "$rc"
    }

    local rc=0 cp text
    for cp in 857 1254; do
        # A run, one row that cannot connect: its line, the closing line
        # naming it, status 1.
        text="$(cc_console "$cp" "terminal-aktarim --transfer")"
        cc_expect "--transfer, code page $cp" "$text" "| SATIR 1 | ID 001 | IP 127.0.0.2 | Bağlanamadı |" \
            "ÇEKİLEMEYEN SATIRLAR | SATIR 1: ID 001, IP 127.0.0.2, Bağlanamadı" "status=1" || rc=1
        # The health of what those runs left.
        text="$(cc_console "$cp" "terminal-aktarim --durum")"
        cc_expect "--durum, code page $cp" "$text" "Son başarılı çekme  Başarısız  Son sonuç" \
            "127.0.0.2" "Bağlanamadı" "status=1" || rc=1
        text="$(cc_console "$cp" "terminal-aktarim --version")"
        cc_expect "--version, code page $cp" "$text" "terminal-aktarim $version" "status=0" || rc=1
        # An error on standard error: a wrong option.
        text="$(cc_console "$cp" "terminal-aktarim --durum=xml")"
        cc_expect "--durum=xml, code page $cp" "$text" "--durum takes no value" "status=2" || rc=1
    done
    text="$(cc_console 857 "terminal-aktarim --help")"
    cc_expect "--help" "$text" "--transfer" "--durum" "--version" "Bağlanamadı" "status=0" || rc=1

    # Redirected, the text is UTF-8 whatever the console's code page.
    rm -f "$program/durum.txt"
    text="$(cc_console 857 "terminal-aktarim --durum > durum.txt 2>&1")"
    cc_expect "--durum redirected, code page 857" "$text" "status=1" || rc=1
    if ! python3 -c 'import sys; t = open(sys.argv[1], "rb").read().decode("utf-8"); sys.exit(0 if "Son başarılı çekme" in t and "Bağlanamadı" in t else 1)' \
            "$program/durum.txt" 2>>"$log"; then
        echo "--durum redirected: durum.txt is not the table in UTF-8" >>"$log"
        rc=1
    fi

    # Without options it starts the window and hands on its exit status:
    # e2e.ConsoleCompanion (the suite above) runs that.

    if [ "$rc" -eq 0 ]; then
        passed=$((passed + 1))
        echo "   ok      terminal-aktarim.com in cmd (code pages 857 and 1254): --transfer, --durum, --version," \
             "--help, an error; the exit status in %ERRORLEVEL%; redirected UTF-8"
        grep -A3 -- '^--- --durum, code page 857' "$log" | tail -3 | sed 's/^/           /'
    else
        failed=$((failed + 1))
        echo "   FAILED  terminal-aktarim.com in cmd (log: $log)"
        grep -v '^---' "$log" | grep -E ': (no "|UTF-8|durum.txt)' | sed 's/^/           /'
    fi
}
