#!/usr/bin/env python3
"""Checks of an installation that the setup program made under Wine, for
scripts/windows.d/installer-test.sh. Each command prints what is wrong and
exits 1, or exits 0.

  installed PACKAGE INST        every program file of PACKAGE (the zip's folder,
                                Ayarlar aside) in INST, byte for byte, and the uninstaller
  removed PACKAGE INST          none of them left, nor their folders
  first-start INST              Ayarlar as a first start has it, nothing else in it
  shortcut LNK TARGET           a shortcut that starts TARGET
  absent PATH...                none of these exists
  registry PACKAGE REG VERSION INSTWIN  the uninstall entry (a .reg export) is complete
  site INST INSTWIN             writes a site's settings, log and files into INST
  pending INST                  writes what a run cut off leaves: a holding file in
                                Bekleyen and a last-reply note in Silinecek
  readme FILE VERSION           OKUBENI.txt as Notepad must read it: UTF-8 with its
                                byte order mark, CR LF line ends, the version filled in,
                                no prose line wider than 79 characters
  snapshot PACKAGE INST OUT     the SHA-256 of every file in INST that is not the setup's own
  same-except BEFORE AFTER DIR...  snapshots equal but for DIRs, which are gone
  task XML INSTWIN HH:MM        the scheduled run's definition
  task-command XML              its command, arguments and folder, tab-separated
  wait-for PATH SECONDS         until PATH exists (at most SECONDS)
  licences PACKAGE LICENSE      the licence texts and the notice in Lisanslar of
                                PACKAGE (the program folder or its zip), the
                                program's own licence the same as LICENSE
  licence-page NSI PACKAGE      the setup program shows the program's licence
                                (PACKAGE's Lisanslar/LICENSE.txt) on a page of
                                its own, before the program folder is chosen
"""
import hashlib
import json
import os
import sys
import time
import re
import xml.etree.ElementTree as ET
import zipfile

PROGRAM_ONLY = ("uninstall.exe", "ZamanlanmisAktarim.xml")


def fail(message):
    print(f"installer-check: {message}")
    sys.exit(1)


def program_files(package):
    for folder, _, files in os.walk(package):
        for name in files:
            rel = os.path.relpath(os.path.join(folder, name), package)
            if not rel.startswith("Ayarlar" + os.sep):
                yield rel


def read(path):
    with open(path, "rb") as f:
        return f.read()


def installed(package, inst):
    wrong = [rel for rel in program_files(package)
             if not os.path.isfile(os.path.join(inst, rel))
             or read(os.path.join(inst, rel)) != read(os.path.join(package, rel))]
    if wrong:
        fail(f"not installed as packaged: {', '.join(sorted(wrong))}")
    if not os.path.isfile(os.path.join(inst, "uninstall.exe")):
        fail("no uninstall.exe")


def removed(package, inst):
    left = [rel for rel in program_files(package) if os.path.lexists(os.path.join(inst, rel))]
    left += [d for d in ("platforms", "styles") if os.path.lexists(os.path.join(inst, d))]
    if left:
        fail(f"left behind: {', '.join(sorted(left))}")


FIRST_START = {"Aktar.txt": b"", "Yedek.txt": b"", "Saat.txt": b"-1", "VeriSil.txt": b"-1",
               "OtomatikAktar.txt": b"0", "Cihazlar.txt": b""}


def first_start(inst):
    folder = os.path.join(inst, "Ayarlar")
    names = sorted(os.listdir(folder))
    if names != sorted(FIRST_START):
        fail(f"Ayarlar holds {names}")
    for name, content in FIRST_START.items():
        if read(os.path.join(folder, name)) != content:
            fail(f"Ayarlar/{name} is {read(os.path.join(folder, name))!r}, not {content!r}")


def shortcut(lnk, target):
    if not os.path.isfile(lnk):
        fail(f"no shortcut {lnk}")
    data = read(lnk).lower()
    if target.lower().encode("utf-16-le") not in data and target.lower().encode("cp1254") not in data:
        fail(f"{lnk} does not start {target}")


def absent(paths):
    there = [p for p in paths if os.path.lexists(p)]
    if there:
        fail(f"still there: {', '.join(there)}")


def registry(package, reg, version, inst_win):
    text = read(reg).decode("utf-16")
    values = {}
    for line in text.splitlines():
        if line.startswith('"') and "=" in line:
            name, _, value = line.partition("=")
            values[name.strip('"')] = value
    exe = f"{inst_win}\\terminal-aktarim.exe".replace("\\", "\\\\")
    expected = {
        "DisplayName": '"Terminal Aktarım"',
        "DisplayVersion": f'"{version}"',
        "Publisher": '"Terminal Aktarım"',
        "DisplayIcon": f'"{exe},0"',
        "InstallLocation": '"' + inst_win.replace("\\", "\\\\") + '"',
        "UninstallString": '"\\"' + f"{inst_win}\\uninstall.exe".replace("\\", "\\\\") + '\\""',
    }
    for name, value in expected.items():
        if values.get(name) != value:
            fail(f"uninstall entry {name} is {values.get(name)}, not {value}")
    size = values.get("EstimatedSize", "")
    program = sum(os.path.getsize(os.path.join(package, rel)) for rel in program_files(package)) / 1024
    if not size.startswith("dword:") or abs(int(size[6:], 16) - program) > 8:
        fail(f"uninstall entry EstimatedSize is {size!r}, the program files take {program:.0f} KiB")


def cp1254(text):
    return text.encode("cp1254")


def site(inst, inst_win):
    """A site's settings in cp1254 with Turkish letters, a month's log, the
    transfer file and backup tree of earlier runs, and a file of the site's
    own in the program folder."""
    files = {
        "Ayarlar/Aktar.txt": cp1254(f"{inst_win}\\aktarım.txt"),
        "Ayarlar/Yedek.txt": cp1254(f"{inst_win}\\Yedek Kayıtları"),
        "Ayarlar/Saat.txt": b"0",
        "Ayarlar/VeriSil.txt": b"-1",
        "Ayarlar/OtomatikAktar.txt": b"0",
        "Ayarlar/Cihazlar.txt": b"001:127.0.0.2;0\r\n002:127.0.0.3;1\r\n",
        "Log/Aktarim-2026-11.log": "\ufeff2026-11-30 07:30:00 | BAŞLADI | komut satırı (--transfer) | "
                                   "Saatleri Güncelle: hayır | Verileri Sil: evet\r\n".encode("utf-8"),
        "Log/son-calisma.txt": b"exit 0\r\n",
        "aktarım.txt": b"001,0000001234,0,30/11/26 07:29:58\r\n",
        "Yedek Kayıtları/2026/11/Backups.TXT": b"001,0000001234,0,30/11/26 07:29:58\r\n",
        "notlar.txt": cp1254("Puantaj: her sabah 07:30, Şükrü Bey\r\n"),
    }
    for rel, content in files.items():
        path = os.path.join(inst, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)


def pending(inst):
    """Opaque bytes where a cut-off run leaves them: the uninstaller must not
    look into them, only see that the folders hold something."""
    files = {
        "Bekleyen/satir02.bek": b"TAB1" + bytes(range(20)) + b"002,0000001234,0,2026/11/30 07:29:58\r\n",
        "Silinecek/satir01.son": bytes(range(64)),
    }
    for rel, content in files.items():
        path = os.path.join(inst, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)


def readme(path, version):
    raw = read(path)
    bom = b"\xef\xbb\xbf"
    if not raw.startswith(bom):
        fail(f"{path} does not start with the UTF-8 byte order mark")
    try:
        text = raw[len(bom):].decode("utf-8")
    except UnicodeDecodeError as e:
        fail(f"{path} is not UTF-8: {e}")
    if "\ufeff" in text:
        fail(f"{path} holds a second byte order mark")
    if not text.endswith("\r\n"):
        fail(f"{path} does not end with CR LF")
    lines = text[:-2].split("\r\n")
    bare = [n + 1 for n, line in enumerate(lines) if "\r" in line or "\n" in line]
    if bare:
        fail(f"{path}: a CR or LF that is no CR LF pair on lines {bare[:10]}")
    if "@VERSION@" in text or f"Terminal Aktarım {version}" not in lines[0]:
        fail(f"{path}: the version is not filled in: {lines[0]!r}")
    # Notepad on an old Windows does not wrap lines unless asked to. A line
    # indented by six blanks is a command or a log line to be read or typed
    # as it is, and may be wider.
    wide = [n + 1 for n, line in enumerate(lines) if len(line) > 79 and not line.startswith(" " * 6)]
    if wide:
        fail(f"{path}: lines wider than 79 characters: {wide[:10]}")


def snapshot(package, inst, out):
    own = set(program_files(package)) | set(PROGRAM_ONLY)
    sums = {}
    for folder, _, files in os.walk(inst):
        for name in files:
            rel = os.path.relpath(os.path.join(folder, name), inst)
            if rel not in own:
                sums[rel] = hashlib.sha256(read(os.path.join(folder, name))).hexdigest()
    with open(out, "w") as f:
        json.dump(sums, f, indent=1, sort_keys=True)
    print(f"snapshot: {len(sums)} files of the site: {', '.join(sorted(sums))}")


def same_except(before, after, dirs):
    a, b = json.load(open(before)), json.load(open(after))
    inside = lambda rel: any(rel == d or rel.startswith(d + os.sep) for d in dirs)
    kept = {k: v for k, v in a.items() if not inside(k)}
    if kept != b:
        fail(f"the site's files changed: before {sorted(kept)}, after {sorted(b)}")


def task(xml, inst_win, hhmm):
    ns = {"t": "http://schemas.microsoft.com/windows/2004/02/mit/task"}
    raw = read(xml)
    if not raw.startswith(b"\xff\xfe"):
        fail("the task definition is not UTF-16 with its byte order mark")
    root = ET.fromstring(raw.decode("utf-16").replace('encoding="UTF-16"', ""))
    get = lambda path: (root.findtext(path, namespaces=ns) or "").strip()
    expected = {
        "t:Actions/t:Exec/t:Command": f"{inst_win}\\terminal-aktarim.exe",
        "t:Actions/t:Exec/t:Arguments": "--transfer",
        "t:Actions/t:Exec/t:WorkingDirectory": inst_win,
        "t:Triggers/t:CalendarTrigger/t:StartBoundary": f"2020-01-01T{hhmm}:00",
        "t:Triggers/t:CalendarTrigger/t:ScheduleByDay/t:DaysInterval": "1",
        "t:Principals/t:Principal/t:LogonType": "InteractiveToken",
    }
    for path, value in expected.items():
        if get(path) != value:
            fail(f"task {path} is {get(path)!r}, not {value!r}")
    return root, ns


def task_command(xml):
    ns = {"t": "http://schemas.microsoft.com/windows/2004/02/mit/task"}
    root = ET.fromstring(read(xml).decode("utf-16").replace('encoding="UTF-16"', ""))
    exec_ = root.find("t:Actions/t:Exec", ns)
    print("\t".join(exec_.findtext(f"t:{n}", namespaces=ns).strip()
                    for n in ("Command", "Arguments", "WorkingDirectory")))


def wait_for(path, seconds):
    deadline = time.monotonic() + float(seconds)
    while time.monotonic() < deadline:
        if os.path.exists(path):
            return
        time.sleep(0.05)
    fail(f"{path} did not appear within {seconds} s")


# Each licence file of Lisanslar and phrases its text must hold.
LICENCES = {
    "LICENSE.txt": ["MIT License", "Permission is hereby granted"],
    "LGPL-3.0.txt": ["GNU LESSER GENERAL PUBLIC LICENSE", "Version 3, 29 June 2007"],
    "GPL-3.0.txt": ["GNU GENERAL PUBLIC LICENSE", "Version 3, 29 June 2007", "END OF TERMS AND CONDITIONS"],
    "GCC-RUNTIME-LIBRARY-EXCEPTION-3.1.txt": ["GCC RUNTIME LIBRARY EXCEPTION", "Version 3.1",
                                              "No Weakening of GCC Copyleft"],
    "gcc-mingw-w64-copyright.txt": ["GCC RUNTIME LIBRARY EXCEPTION"],
    "mingw-w64-copyright.txt": ["winpthreads", "License: expat", "Permission is hereby granted"],
    "Qt-copyright.txt": ["qtbase", "LGPL-3"],
}


def package_files(package):
    """The files of a program folder or of its zip, by their path below the
    folder (forward slashes), as bytes."""
    if os.path.isdir(package):
        return {rel.replace(os.sep, "/"): read(os.path.join(package, rel)) for rel in program_files(package)}
    with zipfile.ZipFile(package) as z:
        files = {}
        for name in z.namelist():
            if not name.endswith("/"):
                files[name.split("/", 1)[1]] = z.read(name)
        return files


def licences(package, license_file):
    files = package_files(package)
    wrong = []
    for name, phrases in LICENCES.items():
        data = files.get("Lisanslar/" + name)
        if data is None:
            wrong.append(f"no Lisanslar/{name}")
            continue
        text = data.decode("utf-8")
        wrong += [f"Lisanslar/{name} lacks \"{p}\"" for p in phrases if p not in text]
        if "\n" in text.replace("\r\n", ""):
            wrong.append(f"Lisanslar/{name} has a line end without CR")
    if files.get("Lisanslar/LICENSE.txt", b"").replace(b"\r\n", b"\n") != read(license_file):
        wrong.append("Lisanslar/LICENSE.txt is not the program's LICENSE")
    notice = files.get("Lisanslar/BILDIRIM.txt")
    if notice is None:
        wrong.append("no Lisanslar/BILDIRIM.txt")
    else:
        if not notice.startswith(b"\xef\xbb\xbf"):
            wrong.append("BILDIRIM.txt without its byte order mark")
        text = notice.decode("utf-8-sig")
        patches = sorted(n.split("/")[-1] for n in files if n.startswith("Lisanslar/qt-patches/"))
        if not patches:
            wrong.append("no Qt patch in Lisanslar/qt-patches")
        # It names what was built, from what, with which patches, and every file it points to.
        needed = [r"Qt \d+\.\d+\.\d+", r"apt-get source qt6-base=\d\S+"]
        needed += [re.escape(p) for p in patches] + [re.escape(n) for n in LICENCES]
        for dll in [n for n in files if n.lower().endswith(".dll")]:
            needed.append(re.escape(dll.replace("/", "\\")))
        wrong += [f"BILDIRIM.txt does not name {n}" for n in needed if not re.search(n, text)]
    if wrong:
        fail("; ".join(wrong))


def licence_page(nsi, package):
    text = read(nsi).decode("utf-8")
    pages = re.findall(r"^\s*(?:!insertmacro\s+(MUI_PAGE_\w+)(?:\s+\"([^\"]*)\")?|Page\s+(custom)\b)", text, re.M)
    order = [m[0] or m[2] for m in pages]
    if "MUI_PAGE_LICENSE" not in order:
        fail("the setup program has no licence page")
    licence = next(m[1] for m in pages if m[0] == "MUI_PAGE_LICENSE")
    if licence != "${PACKAGE}\\Lisanslar\\LICENSE.txt":
        fail(f"the licence page shows {licence}, not the program's LICENSE.txt")
    if not os.path.isfile(os.path.join(package, "Lisanslar", "LICENSE.txt")):
        fail("the package has no Lisanslar/LICENSE.txt for the licence page")
    if order.index("MUI_PAGE_LICENSE") > order.index("MUI_PAGE_DIRECTORY"):
        fail("the licence page comes after the folder page")


# Each command and how it takes its arguments.
COMMANDS = {
    "installed": lambda a: installed(*a),
    "removed": lambda a: removed(*a),
    "first-start": lambda a: first_start(*a),
    "shortcut": lambda a: shortcut(*a),
    "absent": absent,
    "registry": lambda a: registry(*a),
    "site": lambda a: site(*a),
    "pending": lambda a: pending(*a),
    "readme": lambda a: readme(*a),
    "snapshot": lambda a: snapshot(*a),
    "same-except": lambda a: same_except(a[0], a[1], a[2:]),
    "task": lambda a: task(*a),
    "task-command": lambda a: task_command(*a),
    "wait-for": lambda a: wait_for(*a),
    "licences": lambda a: licences(*a),
    "licence-page": lambda a: licence_page(*a),
}


def main(argv):
    command, args = argv[1], argv[2:]
    if command not in COMMANDS:
        fail(f"unknown command {command}")
    COMMANDS[command](args)


if __name__ == "__main__":
    main(sys.argv)
