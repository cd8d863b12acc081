/*
 * End-to-end tests that start the program as a separate process (AppRun) on a fresh program folder
 * (ProgramFolder), against a simulated terminal panel (PanelSim) listening on loopback addresses.
 * Each test builds the folder, starts the panel, writes the settings, then launches a command-line
 * run (--transfer), a status query (--durum), the console companion or the window's automatic run.
 * It then checks the exit code, standard output and error, recorded dialogs, the month's log and
 * the number of lines in the transfer file. The helpers below strip the byte order mark and the
 * time prefix so printed and logged lines can be compared as plain text. Tests call panel.stop()
 * before reading what a simulated terminal recorded.
 */
#include "apprun.h"
#include "panelsim.h"
#include "programfolder.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// UTF-8 byte order mark. The month's log begins with it (asserted in the killed-run test),
// logLines strips it before decoding, and logRow writes it when it starts a new file.
const QByteArray kBom = "\xEF\xBB\xBF";

// Relative path of the current month's log file, formed from the current year and month as
// yyyy-MM; it is the same name logRow builds from a given time.
QString logRelative()
{
    return QStringLiteral("Log/Aktarim-%1.log").arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM")));
}

// The log's lines, without the byte order mark and the time in front.
QStringList logLines(const ProgramFolder &program)
{
    QByteArray bytes = program.read(logRelative());
    // The mark is removed only at the very start, so it cannot end up glued to the first line's
    // text.
    if (bytes.startsWith(kBom))
        bytes = bytes.mid(kBom.size());
    QStringList out;
    // The log ends its lines with CRLF; SkipEmptyParts drops the empty piece after the final CRLF.
    // Only the sample string's length is used, 22 characters, which matches the "yyyy-MM-dd
    // HH:mm:ss | " prefix that logRow writes, so each line keeps only what follows it.
    for (const QString &line : QString::fromUtf8(bytes).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        out << line.mid(QStringLiteral("2026-01-01 00:00:00 | ").size());
    return out;
}

// Printed lines, without the time in front.
QStringList printedLines(const QString &text)
{
    QStringList out;
    // Output is split on a bare newline so both LF and CRLF consoles work; the carriage return is
    // chopped below before the 22-character time prefix is cut off.
    for (QString line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.endsWith(QLatin1Char('\r'))) // a console line on Windows
            line.chop(1);
        out << line.mid(QStringLiteral("2026-01-01 00:00:00 | ").size());
    }
    return out;
}

void writeSettings(const ProgramFolder &program, const QByteArray &cihazlar, const QByteArray &otomatik = "0")
{
    program.writeSettings(program.filePath(QStringLiteral("aktar.txt")).toUtf8(),
                          program.filePath(QStringLiteral("yedek")).toUtf8(), "0", "-1", otomatik, cihazlar);
}

// Argument list for a command-line run, shared by most tests.
const QStringList kTransfer{QStringLiteral("--transfer")};

} // namespace

// Table-driven check of how one --transfer run reports itself: its exit code, each printed line,
// standard error, the log's last line, the agreement between log and printout, and the transfer
// file's line count.
TEST(CommandLine, ExitStatusPrintedLinesAndLog)
{
    struct Case {
        const char *name;
        QByteArray cihazlar;
        std::function<void(const ProgramFolder &)> spoil; // after the settings are written
        int exitCode;
        QStringList printed; // prefixes of the printed lines, time left off
        QString error;       // standard error holds it
        QString lastLogLine; // prefix
        // Expected newline count of aktar.txt afterwards. Each pulled record adds one line, so the
        // terminal's 5 records give 5, and a run that stops before pulling leaves 0.
        int transferLines;
    };
    const QList<Case> cases{
        {"every terminal pulled",
         "001:127.0.0.2;0\r\n",
         {},
         0,
         {QStringLiteral("BAŞLADI | komut satırı (--transfer) | Saatleri Güncelle: hayır | Verileri Sil: evet"),
          QStringLiteral("SATIR 1 | ID 001 | IP 127.0.0.2 | Bağlandı | 5 kayıt | yedek tam | saat - | "),
          QStringLiteral("BİTTİ | 1 cihaz: 1 tamam, 0 sorunlu | 5 kayıt | ")},
         {},
         QStringLiteral("BİTTİ"),
         5},
        {"one terminal unreachable",
         "001:127.0.0.2;0\r\n002:127.0.0.5;1\r\n",
         {},
         1,
         {QStringLiteral("BAŞLADI"), QStringLiteral("SATIR 1 | ID 001 | IP 127.0.0.2 | Bağlandı | 5 kayıt"),
          QStringLiteral("SATIR 2 | ID 002 | IP 127.0.0.5 | Bağlanamadı | 0 kayıt"),
          QStringLiteral("BİTTİ | 2 cihaz: 1 tamam, 1 sorunlu | 5 kayıt"),
          // The last line printed names the rows, and is no line of the log.
          QStringLiteral("ÇEKİLEMEYEN SATIRLAR | SATIR 2: ID 002, IP 127.0.0.5, Bağlanamadı")},
         {},
         QStringLiteral("BİTTİ"),
         5},
        // At a site where one failed run makes a row sorun, the run says so
        // (no line of the log either), before the rows it could not pull.
        {"one terminal unreachable that becomes sorun",
         "001:127.0.0.2;0\r\n002:127.0.0.5;1\r\n",
         [](const ProgramFolder &p) { p.write(QStringLiteral("Ayarlar/CihazDurumu.txt"), "sorun_basarisiz=1\r\n"); },
         1,
         {QStringLiteral("BAŞLADI"), QStringLiteral("SATIR 1 | ID 001 | IP 127.0.0.2 | Bağlandı | 5 kayıt"),
          QStringLiteral("SATIR 2 | ID 002 | IP 127.0.0.5 | Bağlanamadı | 0 kayıt"),
          QStringLiteral("BİTTİ | 2 cihaz: 1 tamam, 1 sorunlu | 5 kayıt"),
          QStringLiteral("SORUNLU HALE GELEN SATIRLAR | SATIR 2: ID 002, IP 127.0.0.5"),
          QStringLiteral("ÇEKİLEMEYEN SATIRLAR | SATIR 2: ID 002, IP 127.0.0.5, Bağlanamadı")},
         {},
         QStringLiteral("BİTTİ"),
         5},
        {"a settings file missing",
         "001:127.0.0.2;0\r\n",
         [](const ProgramFolder &p) { QFile::remove(p.filePath(QStringLiteral("Ayarlar/Yedek.txt"))); },
         2,
         {},
         QStringLiteral("Cannot open file"),
         QStringLiteral("BAŞLAMADI | komut satırı (--transfer) | Cannot open file"),
         0},
        {"no transfer file chosen",
         "001:127.0.0.2;0\r\n",
         [](const ProgramFolder &p) { p.write(QStringLiteral("Ayarlar/Aktar.txt"), ""); },
         2,
         {QStringLiteral("BAŞLADI"), QStringLiteral("HATA | Lütfen Aktarılacak Dosya Seçiniz | 0 cihaz")},
         QStringLiteral("Lütfen Aktarılacak Dosya Seçiniz"),
         QStringLiteral("HATA | Lütfen Aktarılacak Dosya Seçiniz"),
         0},
        // A list that names no terminal: the run says so and fails, and the
        // list stays as it is.
        {"no terminal listed",
         "",
         {},
         2,
         {QStringLiteral("BAŞLADI"), QStringLiteral("HATA | Cihaz listesinde IP adresi olan bir cihaz yok")},
         QStringLiteral("IP adresi olan bir cihaz yok"),
         QStringLiteral("HATA | Cihaz listesinde IP adresi olan bir cihaz yok"),
         0},
        {"rows without an address",
         "001:;0\r\n\r\n",
         {},
         2,
         {QStringLiteral("BAŞLADI"), QStringLiteral("HATA | Cihaz listesinde IP adresi olan bir cihaz yok")},
         QStringLiteral("IP adresi olan bir cihaz yok"),
         QStringLiteral("HATA | Cihaz listesinde IP adresi olan bir cihaz yok"),
         0},
        {"an ID that is no number",
         "abc:127.0.0.2;0\r\n",
         {},
         2,
         {QStringLiteral("BAŞLADI"), QStringLiteral("HATA | 'abc' is not a valid integer value. | 0 cihaz")},
         QStringLiteral("'abc' is not a valid integer value."),
         QStringLiteral("HATA | 'abc' is not a valid integer value."),
         0},
    };
    // Each case gets its own folder and panel, so no log, lock or pulled record carries from one
    // case to the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder program;
        PanelSim panel({QStringLiteral("--terminal"), QStringLiteral("127.0.0.2,records=5")});
        writeSettings(program, c.cihazlar);
        // The spoiler runs after writeSettings so it can empty or remove a file that writeSettings
        // has just written.
        if (c.spoil)
            c.spoil(program);
        AppRun app(program, {}, kTransfer);
        // An ASSERT rather than an EXPECT, so a run that hangs ends the case instead of letting
        // the checks below read output from a process still running.
        ASSERT_TRUE(app.waitForExit(30000));
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), c.exitCode) << app.standardError().toStdString();

        const QStringList printed = printedLines(app.standardOutput());
        // The line count must match exactly, while each line is only compared by prefix, so text
        // after the expected part may differ from run to run.
        ASSERT_EQ(printed.size(), c.printed.size()) << app.standardOutput().toStdString();
        for (int i = 0; i < printed.size(); ++i)
            EXPECT_TRUE(printed[i].startsWith(c.printed[i])) << printed[i].toStdString();
        // A run in which rows became sorun tells the desktop so, once (no
        // tray where the tests run: the attempt is what shows).
        const bool became = std::any_of(c.printed.begin(), c.printed.end(), [](const QString &line) {
            return line.startsWith(QStringLiteral("SORUNLU HALE GELEN SATIRLAR"));
        });
        EXPECT_EQ(app.dialogs(),
                  became ? QStringList{QStringLiteral("notify Terminal Aktarım Sorunlu hale gelen cihazlar (nedeni "
                                                      "\"Cihaz Durumu\"nda): SATIR 2: ID 002, IP 127.0.0.5")}
                         : QStringList{});
        if (c.error.isEmpty()) {
            // When no error is expected, standard error may still hold dialog trace lines and Qt's
            // XDG_RUNTIME_DIR warning. These are removed, and what is left, joined and trimmed,
            // must be empty, so stray blank lines do not fail the case.
            QStringList errors = app.standardError().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // Besides the dialog lines, Qt's word on the test machine's
            // environment, which the application made for the notice gives.
            errors.removeIf([](const QString &line) {
                return line.contains(QStringLiteral("terminalaktarim.dialogs"))
                       || line.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set"));
            });
            EXPECT_TRUE(errors.join(QString()).trimmed().isEmpty()) << app.standardError().toStdString();
        } else {
            // When an error is expected, it only has to appear somewhere in standard error, since
            // other text may surround it.
            EXPECT_TRUE(app.standardError().contains(c.error)) << app.standardError().toStdString();
        }

        // The log holds what was printed, and closes with the same line.
        const QStringList logged = logLines(program);
        // Even a run that never starts writes its BAŞLAMADI line, so an empty log fails every case
        // here.
        ASSERT_FALSE(logged.isEmpty());
        EXPECT_TRUE(logged.last().startsWith(c.lastLogLine)) << logged.last().toStdString();
        // Nothing is printed only when the settings file is missing; then the last-line check
        // alone applies.
        if (!printed.isEmpty()) {
            // The two summary kinds are printed only and never logged, so after removing them the
            // log must equal the printout line for line. In the "sorun" case the 6 printed lines
            // reduce to the 4 logged ones.
            QStringList printedLog = printed;
            printedLog.removeIf([](const QString &line) {
                return line.startsWith(QStringLiteral("ÇEKİLEMEYEN SATIRLAR | "))
                       || line.startsWith(QStringLiteral("SORUNLU HALE GELEN SATIRLAR | "));
            });
            EXPECT_EQ(logged, printedLog);
        }
        // Only row 001 reaches a terminal, so 5 lines are expected in both pulled cases and 0 in
        // the failing ones.
        EXPECT_EQ(program.read(QStringLiteral("aktar.txt")).count('\n'), c.transferLines);
        // The panel is stopped before its per-terminal record is read below.
        panel.stop();
        if (c.exitCode == 2) {
            EXPECT_TRUE(panel.terminal(QStringLiteral("127.0.0.2"))[QStringLiteral("deleted")].toArray().isEmpty());
            EXPECT_EQ(program.read(QStringLiteral("Ayarlar/Cihazlar.txt")), c.cihazlar) << "the list is untouched";
        }
    }
}

// --help and --version both exit 0 without a run, and the final check shows that neither creates
// the Log folder.
TEST(CommandLine, HelpAndVersionNeedNoSettings)
{
    ProgramFolder program(false);
    {
        AppRun app(program, {}, {QStringLiteral("--help")});
        ASSERT_TRUE(app.waitForExit(10000));
        EXPECT_EQ(app.exitCode(), 0);
        const QString help = app.standardOutput();
        EXPECT_TRUE(help.contains(QStringLiteral("--transfer"))) << help.toStdString();
        // The help text must name the --transfer option and hold an "Exit status" section.
        EXPECT_TRUE(help.contains(QStringLiteral("Exit status"))) << help.toStdString();
    }
    {
        AppRun app(program, {}, {QStringLiteral("--version")});
        ASSERT_TRUE(app.waitForExit(10000));
        EXPECT_EQ(app.exitCode(), 0);
        // Only the program name and major version are checked, so minor and patch changes pass.
        EXPECT_TRUE(app.standardOutput().startsWith(QStringLiteral("terminal-aktarim 1.")))
            << app.standardOutput().toStdString();
    }
    EXPECT_FALSE(program.exists(QStringLiteral("Log")));
}

// On Windows the console companion terminal-aktarim.com beside the windowed
// program: the command line in a console program (its exit statuses and
// UTF-8 text when redirected), and the window for anything else, whose exit
// status it hands on. What a console shows of it, under code pages 857 and
// 1254, is scripts/windows.d/console-check.sh's.
TEST(ConsoleCompanion, RunsTheCommandLineAndHandsOnTheWindowsStatus)
{
    // consoleCompanionExecutable() gives an empty path where no companion is built, and the test
    // is then skipped instead of failing.
    if (consoleCompanionExecutable().isEmpty())
        GTEST_SKIP() << "skipped: the console companion terminal-aktarim.com is built for Windows only";
    ProgramFolder program;
    PanelSim panel({QStringLiteral("--terminal"), QStringLiteral("127.0.0.2,records=3")});
    writeSettings(program, "001:127.0.0.2;0\r\n", "-1"); // "Otomatik Aktar" on: the window pulls and closes
    const QString window = program.filePath(QFileInfo(appExecutable()).fileName());
    // A copy of the windowed program is placed in the program folder; the copy must succeed before
    // any case runs.
    ASSERT_TRUE(QFile::copy(appExecutable(), window));
    struct Case {
        const char *name;
        QStringList arguments;
        int exitCode;
        const char *printed; // in standard output, or standard error when it starts with "!"
        int transferLines;   // in aktar.txt afterwards
    };
    // The cases share one folder and panel and run in this order, so the state carries over.
    // --durum exits 1 before any pull has been logged, and answers "iyi" after the window's
    // automatic run and the --transfer run. The transfer file reaches 3 lines with the window's
    // run and stays at 3 through the later cases.
    const Case cases[] = {
        {"--version", {QStringLiteral("--version")}, 0, "terminal-aktarim 1.", 0},
        {"a wrong option", {QStringLiteral("--durum=xml")}, 2, "!--durum takes no value", 0},
        {"--durum before any run", {QStringLiteral("--durum")}, 1, "Son başarılı çekme", 0},
        {"no options: the window's automatic run", {}, 0, "", 3},
        {"--transfer", kTransfer, 0, "| SATIR 1 | ID 001 | IP 127.0.0.2 | Bağlandı |", 3},
        {"--durum after the runs", {QStringLiteral("--durum")}, 0, "iyi", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Passing the companion's path makes AppRun start it instead of the default executable.
        AppRun app(program, {}, c.arguments, consoleCompanionExecutable());
        ASSERT_TRUE(app.waitForExit(60000)) << app.standardError().toStdString();
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), c.exitCode) << app.standardError().toStdString();
        const QString printed = QString::fromUtf8(c.printed);
        // A leading "!" sends the check to standard error, and mid(1) drops the mark before
        // searching.
        if (printed.startsWith(QLatin1Char('!')))
            EXPECT_TRUE(app.standardError().contains(printed.mid(1))) << app.standardError().toStdString();
        else
            EXPECT_TRUE(app.standardOutput().contains(printed)) << app.standardOutput().toStdString();
        EXPECT_EQ(program.read(QStringLiteral("aktar.txt")).count('\n'), c.transferLines);
    }
    panel.stop();
}

// The process gets a platform plugin name that cannot load and empty DISPLAY and WAYLAND_DISPLAY.
// A --transfer run must still exit 0 and pull all 3 records.
TEST(CommandLine, NeedsNoDisplay)
{
    ProgramFolder program;
    PanelSim panel({QStringLiteral("--terminal"), QStringLiteral("127.0.0.2,records=3")});
    writeSettings(program, "001:127.0.0.2;0\r\n");
    // No platform plugin that could be loaded, and no display.
    AppRun app(program,
               {QStringLiteral("QT_QPA_PLATFORM=no-such-platform"), QStringLiteral("DISPLAY="),
                QStringLiteral("WAYLAND_DISPLAY=")},
               kTransfer);
    ASSERT_TRUE(app.waitForExit(30000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << app.standardError().toStdString();
    EXPECT_EQ(program.read(QStringLiteral("aktar.txt")).count('\n'), 3);
}

TEST(OneRunAtATime, ASecondCopyRefusesAndPullsNothing)
{
    ProgramFolder program;
    PanelSim panel({QStringLiteral("--terminal"), QStringLiteral("127.0.0.2,records=4")});
    writeSettings(program, "001:127.0.0.2;0\r\n", "-1");
    // The lock file lives inside Log, so that folder must exist before this process can take the
    // lock.
    QDir().mkpath(program.filePath(QStringLiteral("Log")));
    // This test process stands for the copy that is running a run.
    QLockFile held(program.filePath(QStringLiteral("Log/aktarim.lock")));
    // A timeout of 0 tries once without waiting, and the test cannot go on unless it holds the
    // lock.
    ASSERT_TRUE(held.tryLock(0));
    // The refusal names the lock holder's process ID, which here is this test process, since it
    // took the lock.
    const QString refusal = QStringLiteral("Başka bir Terminal Aktarım kopyası şu anda aktarım yapıyor (işlem %1). "
                                           "Bu aktarım başlatılmadı.")
                                .arg(QCoreApplication::applicationPid());
    {
        AppRun app(program, {}, kTransfer);
        ASSERT_TRUE(app.waitForExit(30000));
        // The command-line run refuses with code 2, puts exactly the refusal on standard error and
        // prints nothing on standard output.
        EXPECT_EQ(app.exitCode(), 2);
        EXPECT_EQ(app.standardError().trimmed(), refusal);
        EXPECT_TRUE(app.standardOutput().isEmpty());
    }
    {
        // The window's automatic run: a message box, nothing pulled.
        AppRun app(program);
        // The window does not exit while its box is open, so the test polls for the recorded
        // dialog and then kills the process.
        ASSERT_TRUE(waitUntil([&] { return !app.dialogs().isEmpty(); }, 20000)) << app.standardError().toStdString();
        EXPECT_EQ(app.dialogs(), QStringList{QStringLiteral("message: ") + refusal});
        app.kill();
    }
    EXPECT_FALSE(program.exists(QStringLiteral("aktar.txt")));
    const QStringList logged = logLines(program);
    // Each refused run logs exactly one BAŞLAMADI line with its source label, and neither logs
    // anything else.
    ASSERT_EQ(logged.size(), 2);
    EXPECT_EQ(logged[0], QStringLiteral("BAŞLAMADI | komut satırı (--transfer) | ") + refusal);
    EXPECT_EQ(logged[1], QStringLiteral("BAŞLAMADI | Otomatik Aktar | ") + refusal);

    // Once the other run is over, the next one goes through.
    held.unlock();
    AppRun app(program, {}, kTransfer);
    ASSERT_TRUE(app.waitForExit(30000));
    EXPECT_EQ(app.exitCode(), 0) << app.standardError().toStdString();
    EXPECT_EQ(program.read(QStringLiteral("aktar.txt")).count('\n'), 4);
    panel.stop();
    EXPECT_EQ(panel.terminal(QStringLiteral("127.0.0.2"))[QStringLiteral("requests")].toArray().size(), 2);
}

TEST(OneRunAtATime, ALockThatCannotBeMadeRefusesTheRun)
{
    // Two copies started on one folder while the lock cannot be made would
    // drain and remove each other's holding files: no run goes without it.
    ProgramFolder program;
    PanelSim panel({QStringLiteral("--terminal"), QStringLiteral("127.0.0.2,records=4")});
    writeSettings(program, "001:127.0.0.2;0\r\n", "-1");
    // A plain file named Log blocks both the log folder and the lock file inside it.
    program.write(QStringLiteral("Log"), "a file where the Log folder goes");
    // The path in the refusal uses native separators, so on Windows it reads with backslashes.
    const QString refusal =
        QStringLiteral("Aktarım kilidi oluşturulamıyor: \"%1\". Bir klasörde iki aktarım aynı anda çalışmasın diye "
                       "kilitsiz aktarım yapılmaz. Bu aktarım başlatılmadı.")
            .arg(QDir::toNativeSeparators(program.filePath(QStringLiteral("Log/aktarim.lock"))));
    {
        AppRun app(program, {}, kTransfer);
        ASSERT_TRUE(app.waitForExit(30000));
        EXPECT_EQ(app.exitCode(), 2);
        // After the log's own failure (it cannot be written either).
        EXPECT_TRUE(app.standardError().trimmed().endsWith(refusal)) << app.standardError().toStdString();
        EXPECT_TRUE(app.standardOutput().isEmpty());
    }
    {
        // The window's automatic run: a message box, nothing pulled.
        AppRun app(program);
        ASSERT_TRUE(waitUntil([&] { return !app.dialogs().isEmpty(); }, 20000)) << app.standardError().toStdString();
        EXPECT_EQ(app.dialogs(), QStringList{QStringLiteral("message: ") + refusal});
        app.kill();
    }
    EXPECT_FALSE(program.exists(QStringLiteral("aktar.txt")));
    panel.stop();
    // Neither refused run reached the terminal, so its request list stays empty.
    EXPECT_EQ(panel.terminal(QStringLiteral("127.0.0.2"))[QStringLiteral("requests")].toArray().size(), 0);
}

TEST(OneRunAtATime, AWindowShowingTheBoxOfItsEndedRunLetsTheNextRunIn)
{
    ProgramFolder program;
    PanelSim panel({QStringLiteral("--terminal"), QStringLiteral("127.0.0.2,records=4")});
    // The ID "abc" is not an integer, so the window's automatic run ends with an error box and
    // does not exit.
    writeSettings(program, "abc:127.0.0.2;0\r\n", "-1");
    AppRun window(program);
    ASSERT_TRUE(waitUntil([&] { return !window.dialogs().isEmpty(); }, 20000)) << window.standardError().toStdString();
    EXPECT_EQ(window.dialogs(), QStringList{QStringLiteral("error: 'abc' is not a valid integer value.")});
    // The window must still be running with its box open when the next run starts, or the test
    // would prove nothing.
    ASSERT_TRUE(window.running()) << "the box is still open";

    // Yesterday's copy still shows its box; today's scheduled run goes through.
    writeSettings(program, "001:127.0.0.2;0\r\n");
    AppRun app(program, {}, kTransfer);
    ASSERT_TRUE(app.waitForExit(30000));
    // The --transfer run succeeds while the window is still open, so a window whose run has ended
    // keeps no hold on the lock.
    EXPECT_EQ(app.exitCode(), 0) << app.standardError().toStdString();
    EXPECT_EQ(program.read(QStringLiteral("aktar.txt")).count('\n'), 4);
    window.kill();
}

TEST(OneRunAtATime, AKilledRunLeavesItsFinishedRowsAndItsLockBlocksNothing)
{
    ProgramFolder program;
    PanelSim panel({QStringLiteral("--terminal"), QStringLiteral("127.0.0.2,records=6"), QStringLiteral("--terminal"),
                    QStringLiteral("127.0.0.3,silent")});
    writeSettings(program, "001:127.0.0.2;0\r\n002:127.0.0.3;0\r\n");
    {
        AppRun app(program, {}, kTransfer);
        // Killed while it waits on the silent terminal.
        ASSERT_TRUE(waitUntil([&] { return app.standardOutput().contains(QStringLiteral("SATIR 1 |")); }, 20000))
            << app.standardError().toStdString();
        app.kill();
        // A killed process reports CrashExit, not NormalExit.
        EXPECT_EQ(app.exitStatus(), QProcess::CrashExit);
    }
    const QByteArray bytes = program.read(logRelative());
    EXPECT_TRUE(bytes.startsWith(kBom));
    // The log must end with CRLF, so the kill left no half-written line.
    EXPECT_TRUE(bytes.endsWith("\r\n")) << "no half line";
    QStringList logged = logLines(program);
    // Exactly BAŞLADI and row 1: the killed run never reached row 2 or BİTTİ.
    ASSERT_EQ(logged.size(), 2) << logged.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(logged[0].startsWith(QStringLiteral("BAŞLADI")));
    EXPECT_TRUE(
        logged[1].startsWith(QStringLiteral("SATIR 1 | ID 001 | IP 127.0.0.2 | Bağlandı | 6 kayıt | yedek tam")))
        << logged[1].toStdString();
    EXPECT_EQ(program.read(QStringLiteral("aktar.txt")).count('\n'), 6);
    // A killed process cannot release its lock, so the lock file stays on disk.
    EXPECT_TRUE(program.exists(QStringLiteral("Log/aktarim.lock"))) << "the killed program's lock is left behind";

    // The next run takes the lock over.
    writeSettings(program, "001:127.0.0.2;0\r\n");
    AppRun next(program, {}, kTransfer);
    ASSERT_TRUE(next.waitForExit(30000));
    EXPECT_EQ(next.exitCode(), 0) << next.standardError().toStdString();
    logged = logLines(program);
    // 5 lines: the killed run's 2, then this run's BAŞLADI, SATIR 1 and BİTTİ.
    ASSERT_EQ(logged.size(), 5);
    EXPECT_TRUE(logged[4].startsWith(QStringLiteral("BİTTİ | 1 cihaz: 1 tamam, 0 sorunlu | 0 kayıt")));
    // The lock file is removed when a run ends normally.
    EXPECT_FALSE(program.exists(QStringLiteral("Log/aktarim.lock"))) << "released at the end of the run";
}

TEST(WindowRun, TheAutomaticRunWritesTheSameLog)
{
    ProgramFolder program;
    PanelSim panel({QStringLiteral("--terminal"), QStringLiteral("127.0.0.2,records=7")});
    writeSettings(program, "001:127.0.0.2;0\r\n002:127.0.0.5;0\r\n", "-1");
    AppRun app(program);
    ASSERT_TRUE(app.waitForExit(30000));
    EXPECT_EQ(app.exitCode(), 1) << "a row was not pulled";
    const QStringList logged = logLines(program);
    ASSERT_EQ(logged.size(), 4) << logged.join(QLatin1Char('\n')).toStdString();
    // The automatic run's BAŞLADI line names "Otomatik Aktar" as its source but otherwise matches
    // the command line's format.
    EXPECT_EQ(logged[0], QStringLiteral("BAŞLADI | Otomatik Aktar | Saatleri Güncelle: hayır | Verileri Sil: evet"));
    EXPECT_TRUE(logged[1].startsWith(
        QStringLiteral("SATIR 1 | ID 001 | IP 127.0.0.2 | Bağlandı | 7 kayıt | yedek tam | saat - | ")));
    EXPECT_TRUE(logged[2].startsWith(QStringLiteral("SATIR 2 | ID 002 | IP 127.0.0.5 | Bağlanamadı | 0 kayıt")));
    EXPECT_TRUE(logged[3].startsWith(QStringLiteral("BİTTİ | 2 cihaz: 1 tamam, 1 sorunlu | 7 kayıt")));
}

TEST(WindowRun, TheAutomaticRunExitsWithTheCommandLinesStatus)
{
    // A scheduled task that starts the window learns what its run did, as
    // one that starts --transfer does. (A run that ends with a box keeps the
    // window open; its status 2 is the window's tests' matter.)
    struct Case {
        const char *name;
        QByteArray cihazlar;
        bool readOnlyTransferFile;
        int exitCode;
        const char *lastLogLine;
    };
    // A read-only transfer file makes the only row sorunlu, so the run completes with exit code 1
    // instead of refusing with 2.
    const Case cases[] = {
        {"every terminal pulled", "001:127.0.0.2;0\r\n", false, 0, "BİTTİ | 1 cihaz: 1 tamam, 0 sorunlu"},
        {"one terminal unreachable", "001:127.0.0.2;0\r\n002:127.0.0.5;0\r\n", false, 1,
         "BİTTİ | 2 cihaz: 1 tamam, 1 sorunlu"},
        {"transfer file read-only", "001:127.0.0.2;0\r\n", true, 1, "BİTTİ | 1 cihaz: 0 tamam, 1 sorunlu"},
    };
    for (const Case &c : cases) {
        // Every case runs once through the window and once through --transfer, so both must give
        // the same exit code and BİTTİ line.
        for (const bool window : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (window ? ", window" : ", --transfer"));
            ProgramFolder program;
            PanelSim panel({QStringLiteral("--terminal"), QStringLiteral("127.0.0.2,records=4")});
            writeSettings(program, c.cihazlar, window ? "-1" : "0");
            // The empty transfer file is created before it is made read-only, so the run finds an
            // existing file it cannot write.
            if (c.readOnlyTransferFile) {
                program.write(QStringLiteral("aktar.txt"), "");
                ASSERT_TRUE(makeReadOnly(program.filePath(QStringLiteral("aktar.txt"))));
            }
            AppRun app(program, {}, window ? QStringList() : kTransfer);
            ASSERT_TRUE(app.waitForExit(30000)) << app.standardError().toStdString();
            EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(app.exitCode(), c.exitCode) << app.standardError().toStdString();
            // Neither mode shows a box here; the result goes only to the exit code and the log.
            EXPECT_TRUE(app.dialogs().isEmpty()) << app.standardError().toStdString();
            const QStringList logged = logLines(program);
            ASSERT_FALSE(logged.isEmpty());
            EXPECT_TRUE(logged.last().startsWith(QString::fromUtf8(c.lastLogLine))) << logged.last().toStdString();
            // The panel is stopped at the end of each pass because every pass starts its own.
            panel.stop();
        }
    }
}

TEST(RunLogUnwritable, ReportedOnceAndTheRunGoesOnAsWithoutIt)
{
    struct Case {
        const char *name;
        QStringList arguments;
        QByteArray otomatik;
    };
    // Both entry points must treat an unwritable log the same way.
    const Case cases[] = {
        {"command line", kTransfer, "0"},
        {"window's automatic run", {}, "-1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder program;
        PanelSim panel({QStringLiteral("--terminal"), QStringLiteral("127.0.0.2,records=9")});
        writeSettings(program, "001:127.0.0.2;0\r\n002:127.0.0.5;0\r\n", c.otomatik);
        // A folder where the month's file would be: the run lock beside it can be made.
        ASSERT_TRUE(QDir().mkpath(program.filePath(logRelative())));
        AppRun app(program, {}, c.arguments);
        ASSERT_TRUE(app.waitForExit(30000));
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 1) << app.standardError().toStdString(); // 127.0.0.5 is not pulled
        // The run writes several lines, yet the write failure is reported on standard error
        // exactly once.
        EXPECT_EQ(app.standardError().count(QStringLiteral("Günlük dosyasına yazılamıyor")), 1)
            << app.standardError().toStdString();
        EXPECT_TRUE(app.dialogs().isEmpty()) << "nobody is at the window to answer a box";
        // The failed log does not stop the pull, and all 9 records reach the transfer file.
        EXPECT_EQ(program.read(QStringLiteral("aktar.txt")).count('\n'), 9);
        panel.stop();
        EXPECT_TRUE(panel.terminal(QStringLiteral("127.0.0.2"))[QStringLiteral("stored")].toArray().isEmpty());
    }
}

namespace {

// Appends a row line dated `at` to that month's log file, as the program writes it.
void logRow(const ProgramFolder &program, const QDateTime &at, const QString &rowText)
{
    // The file is chosen by the month of `at`, so a row dated a few days back may land in the
    // previous month's file, where the status command has to find it.
    const QString relative = QStringLiteral("Log/Aktarim-%1.log").arg(at.toString(QStringLiteral("yyyy-MM")));
    QByteArray bytes = program.read(relative);
    // If read gives a null array, no file exists yet, and the new file starts with the byte order
    // mark as the program's own log does.
    if (bytes.isNull())
        bytes = kBom;
    // The time uses the same "yyyy-MM-dd HH:mm:ss | " form that logLines cuts off, and each line
    // ends with CRLF.
    bytes += (at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" | ") + rowText).toUtf8() + "\r\n";
    program.write(relative, bytes);
}

// The exact key set of every --durum=json object; the test sorts both lists, so the order of the
// keys does not matter.
const QStringList kStatusKeys{QStringLiteral("id"),
                              QStringLiteral("ip"),
                              QStringLiteral("g"),
                              QStringLiteral("row"),
                              QStringLiteral("state"),
                              QStringLiteral("reason"),
                              QStringLiteral("last_ok"),
                              QStringLiteral("failed_since"),
                              QStringLiteral("last_outcome"),
                              QStringLiteral("records_today"),
                              QStringLiteral("records_7d"),
                              QStringLiteral("records_30d"),
                              QStringLiteral("clock_offset_s"),
                              QStringLiteral("clock_set"),
                              QStringLiteral("record_total")};

} // namespace

TEST(StatusCommand, ExitStatusOneLinePerTerminalAndJson)
{
    // Taken once, so every fabricated row is timed against the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    const auto ok = [](const char *id, const char *ip, int records, int offset) {
        return QStringLiteral("SATIR 1 | ID %1 | IP %2 | Bağlandı | %3 kayıt | yedek tam | saat 1/1/26 0:0:0 (doğru) | "
                              "0.05 sn | saat farkı %4 sn | cihazda %3 kayıt")
            .arg(QLatin1String(id), QLatin1String(ip))
            .arg(records)
            .arg(offset);
    };
    struct Case {
        const char *name;
        QByteArray cihazlar;
        std::function<void(const ProgramFolder &)> logs;
        int exitCode;
        QStringList states; // the table's first column, worst first
        QString error;      // standard error holds it
    };
    const Case cases[] = {
        {"every terminal pulled within the day",
         "001:127.0.0.2;0\r\n002:127.0.0.3;1\r\n",
         [&](const ProgramFolder &p) {
             logRow(p, now.addSecs(-3 * 3600), ok("001", "127.0.0.2", 4, 0));
             logRow(p, now.addSecs(-3600), ok("002", "127.0.0.3", 2, 1));
         },
         0,
         {QStringLiteral("iyi 001"), QStringLiteral("iyi 002")},
         {}},
        {"one pulled two days ago, one clock off, one taken out of the list",
         "001:127.0.0.2;0\r\n002:127.0.0.3;1\r\n",
         [&](const ProgramFolder &p) {
             logRow(p, now.addDays(-2), ok("001", "127.0.0.2", 4, 0));
             logRow(p, now.addDays(-5), ok("003", "127.0.0.4", 9, 0));
             logRow(p, now.addSecs(-60), ok("002", "127.0.0.3", 2, -600));
         },
         1,
         {QStringLiteral("dikkat 001"), QStringLiteral("dikkat 002")},
         {}},
        {"an entry and an exit reader with one ID: the one whose last two runs failed is not iyi",
         "001:127.0.0.2;0\r\n001:127.0.0.3;1\r\n",
         [&](const ProgramFolder &p) {
             const QString down = QStringLiteral("SATIR 2 | ID 001 | IP 127.0.0.3 | Bağlanamadı | 0 kayıt | yedek - | "
                                                 "saat - | 0.00 sn | saat farkı - | cihazda - | G 1");
             logRow(p, now.addSecs(-3 * 3600), ok("001", "127.0.0.2", 4, 0) + QStringLiteral(" | G 0"));
             logRow(p, now.addSecs(-3 * 3600), ok("001", "127.0.0.3", 2, 0) + QStringLiteral(" | G 1"));
             logRow(p, now.addSecs(-2 * 3600), ok("001", "127.0.0.2", 1, 0) + QStringLiteral(" | G 0"));
             logRow(p, now.addSecs(-2 * 3600), down);
             logRow(p, now.addSecs(-3600), ok("001", "127.0.0.2", 1, 0) + QStringLiteral(" | G 0"));
             logRow(p, now.addSecs(-3600), down);
         },
         1,
         {QStringLiteral("dikkat 001"), QStringLiteral("iyi 001")},
         {}},
        {"no logs yet", "001:127.0.0.2;0\r\n", {}, 1, {QStringLiteral("dikkat 001")}, {}},
        {"a line that cannot be read is skipped and said",
         "001:127.0.0.2;0\r\n",
         [&](const ProgramFolder &p) {
             logRow(p, now.addSecs(-60), ok("001", "127.0.0.2", 4, 0));
             logRow(p, now.addSecs(-30), QStringLiteral("SATIR 1 | ID 001 | IP"));
         },
         0,
         {QStringLiteral("iyi 001")},
         QStringLiteral("1 satırı okunamadı")},
        {"the logs cannot be read",
         "001:127.0.0.2;0\r\n",
         [](const ProgramFolder &p) { p.write(QStringLiteral("Log"), "a file where the folder would be"); },
         2,
         {},
         QStringLiteral("Günlük klasörü okunamıyor")},
        // Every check would pass while no terminal is pulled.
        {"no terminal listed",
         "",
         [&](const ProgramFolder &p) { logRow(p, now.addSecs(-60), ok("001", "127.0.0.2", 4, 0)); },
         2,
         {},
         QStringLiteral("IP adresi olan bir cihaz yok")},
        {"rows without an address", "001:;0\r\n", {}, 2, {}, QStringLiteral("IP adresi olan bir cihaz yok")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder program;
        writeSettings(program, c.cihazlar);
        if (c.logs)
            c.logs(program);
        AppRun app(program, {}, {QStringLiteral("--durum")});
        ASSERT_TRUE(app.waitForExit(30000));
        EXPECT_EQ(app.exitCode(), c.exitCode) << app.standardError().toStdString();
        // For exit code 2 standard output must be empty. Otherwise it has a header starting with
        // "Durum", then one line per terminal.
        QStringList lines = app.standardOutput().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (c.exitCode == 2) {
            EXPECT_TRUE(lines.isEmpty()) << app.standardOutput().toStdString();
        } else {
            ASSERT_FALSE(lines.isEmpty());
            EXPECT_TRUE(lines.takeFirst().startsWith(QStringLiteral("Durum"))) << "a header line";
            QStringList states;
            for (const QString &l : lines)
                states << l.section(QLatin1Char(' '), 0, 0) + QLatin1Char(' ')
                              + l.simplified().section(QLatin1Char(' '), 1, 1);
            EXPECT_EQ(states, c.states) << app.standardOutput().toStdString();
        }
        if (c.error.isEmpty()) {
            // With no error expected, standard error must be empty after trimming.
            EXPECT_TRUE(app.standardError().trimmed().isEmpty()) << app.standardError().toStdString();
        } else {
            EXPECT_TRUE(app.standardError().contains(c.error)) << app.standardError().toStdString();
        }
        // A status query only reads the logs and never pulls, so aktar.txt is never created.
        EXPECT_FALSE(program.exists(QStringLiteral("aktar.txt"))) << "nothing is pulled";

        AppRun json(program, {}, {QStringLiteral("--durum=json")});
        ASSERT_TRUE(json.waitForExit(30000));
        // The JSON form must end with the same exit code as the table; with code 2 no JSON is
        // checked.
        EXPECT_EQ(json.exitCode(), c.exitCode);
        if (c.exitCode == 2)
            continue;
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(json.standardOutput().toUtf8(), &parseError);
        ASSERT_TRUE(doc.isArray()) << parseError.errorString().toStdString();
        // One object per table line, in the same worst-first order, each carrying the full key
        // set.
        ASSERT_EQ(doc.array().size(), c.states.size());
        for (qsizetype i = 0; i < doc.array().size(); ++i) {
            const QJsonObject o = doc.array()[i].toObject();
            QStringList keys = o.keys();
            QStringList expected = kStatusKeys;
            keys.sort();
            expected.sort();
            EXPECT_EQ(keys, expected);
            EXPECT_EQ(o[QStringLiteral("state")].toString() + QLatin1Char(' ') + o[QStringLiteral("id")].toString(),
                      c.states[i]);
        }
    }
}

TEST(StatusCommand, TheTerminalsOfARunAsTheLogTellsThem)
{
    ProgramFolder program;
    // 127.0.0.2 with its clock an hour ahead; nothing listens on 127.0.0.5.
    PanelSim panel({QStringLiteral("--terminal"), QStringLiteral("127.0.0.2,records=5,clock-offset=3600")});
    // "-1" and "0" here are the reverse of writeSettings' values, and the checks below read this
    // as clock setting on and deletion off.
    program.writeSettings(program.filePath(QStringLiteral("aktar.txt")).toUtf8(),
                          program.filePath(QStringLiteral("yedek")).toUtf8(), "-1", "0", "0",
                          "001:127.0.0.2;0\r\n002:127.0.0.5;1\r\n");
    {
        AppRun run(program, {}, kTransfer);
        ASSERT_TRUE(run.waitForExit(30000));
        // Row 002 cannot connect, so the run ends with 1, and the status that follows reports 1 as
        // well.
        EXPECT_EQ(run.exitCode(), 1) << run.standardError().toStdString();
    }
    AppRun app(program, {}, {QStringLiteral("--durum=json")});
    ASSERT_TRUE(app.waitForExit(30000));
    EXPECT_EQ(app.exitCode(), 1) << app.standardError().toStdString();
    // A parse error would leave an empty array, which the size check then catches.
    const QJsonArray terminals = QJsonDocument::fromJson(app.standardOutput().toUtf8()).array();
    ASSERT_EQ(terminals.size(), 2) << app.standardOutput().toStdString();

    // Worst first: 002 was never reached.
    const QJsonObject never = terminals[0].toObject();
    EXPECT_EQ(never[QStringLiteral("id")].toString(), QStringLiteral("002"));
    EXPECT_EQ(never[QStringLiteral("state")].toString(), QStringLiteral("dikkat"));
    // A terminal with no successful pull has null last_ok, clock_offset_s and record_total, and
    // failed_since counts its 1 failed run.
    EXPECT_TRUE(never[QStringLiteral("last_ok")].isNull());
    EXPECT_EQ(never[QStringLiteral("failed_since")].toInt(), 1);
    EXPECT_EQ(never[QStringLiteral("last_outcome")].toString(), QStringLiteral("Bağlanamadı"));
    EXPECT_TRUE(never[QStringLiteral("clock_offset_s")].isNull());
    EXPECT_TRUE(never[QStringLiteral("record_total")].isNull());

    // 001: pulled, its clock an hour ahead and set; deletion off, so it holds its 5 records.
    const QJsonObject pulled = terminals[1].toObject();
    EXPECT_EQ(pulled[QStringLiteral("id")].toString(), QStringLiteral("001"));
    EXPECT_EQ(pulled[QStringLiteral("ip")].toString(), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(pulled[QStringLiteral("state")].toString(), QStringLiteral("dikkat")) << "the clock was an hour off";
    const QDateTime lastOk = QDateTime::fromString(pulled[QStringLiteral("last_ok")].toString(), Qt::ISODate);
    ASSERT_TRUE(lastOk.isValid()) << pulled[QStringLiteral("last_ok")].toString().toStdString();
    // last_ok must lie within 60 s of now, allowing for the run's own duration.
    EXPECT_LE(qAbs(lastOk.secsTo(QDateTime::currentDateTime())), 60);
    EXPECT_EQ(pulled[QStringLiteral("failed_since")].toInt(), 0);
    EXPECT_EQ(pulled[QStringLiteral("records_today")].toInt(), 5);
    EXPECT_EQ(pulled[QStringLiteral("records_30d")].toInt(), 5);
    // The offset may differ from 3600 by up to 2 seconds.
    EXPECT_NEAR(pulled[QStringLiteral("clock_offset_s")].toInt(), 3600, 2);
    EXPECT_TRUE(pulled[QStringLiteral("clock_set")].toBool());
    // With deletion off, the terminal still holds the 5 records it served, so record_total equals
    // records_today.
    EXPECT_EQ(pulled[QStringLiteral("record_total")].toInt(), 5);
}
