/*
 * Tests for the run log and the run lock. The log is written as one file per month, with a byte
 * order mark only at its start and CR LF after every line. Whole runs driven through RunSession
 * over a simulated panel get one line for the start, one per row and one for the end. An
 * unwritable log is reported through the failure handler once and the pull still goes ahead.
 * RunLock lets only one holder in, takes over a stale lock file whatever it names, and tells a
 * folder that cannot hold the lock apart from a busy one.
 */
#include "panelsim.h"
#include "programfolder.h"
#include "settings/settingsfolder.h"
#include "transfer/memoryhost.h"
#include "transfer/runlock.h"
#include "transfer/runlog.h"
#include "transfer/runsession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <gtest/gtest.h>

using namespace ta::transfer;

namespace {

// A fixed clock puts every line under the same time prefix and every line in Aktarim-2026-03.log.
const QDateTime kLogTime(QDate(2026, 3, 5), QTime(7, 0, 0));
// The UTF-8 byte order mark; logLines expects it exactly once, at the start.
const QByteArray kBom = "\xEF\xBB\xBF";

// The log's lines, the byte order mark checked and taken off, with the
// seconds (which vary) shown as "S".
QStringList logLines(const QByteArray &bytes)
{
    EXPECT_TRUE(bytes.startsWith(kBom));
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_EQ(bytes.count(kBom), 1);
    QString text = QString::fromUtf8(bytes.mid(kBom.size()));
    // Equal counts of CR LF and of LF mean no line ends in a bare LF.
    EXPECT_EQ(text.count(QStringLiteral("\r\n")), text.count(QLatin1Char('\n'))) << "every line ends in CR LF";
    // Durations vary from run to run, so a figure such as "3.07 sn" becomes "S sn" before the
    // lines are compared.
    text.replace(QRegularExpression(QStringLiteral("\\d+\\.\\d\\d sn")), QStringLiteral("S sn"));
    QStringList lines = text.split(QStringLiteral("\r\n"));
    // Splitting text that ends in CR LF leaves an empty last element; the endsWith check above
    // makes sure that is all that gets dropped.
    lines.removeLast();
    return lines;
}

class RunLogTest : public ::testing::Test {
protected:
    QByteArray logBytes() const { return program.read(QStringLiteral("Log/Aktarim-2026-03.log")); }

    ProgramFolder program;
    quint16 port = freePort();
    // Members initialise in declaration order, so program already exists when the log takes its
    // folder path.
    RunLog log{program.filePath(QStringLiteral("Log")), [] { return kLogTime; }};
    ta::settings::SettingsFolder settings{program.settingsPath()};
};

} // namespace

TEST_F(RunLogTest, OneLinePerRowWithTheOutcomeAsDurumSaysIt)
{
    // A terminal pulled to its end (its clock an hour off), an address with
    // nothing listening, a terminal that never answers, and one whose lines
    // cannot be written to the transfer file: it answers late, and by then
    // a folder stands where the file was (row 1's lines taken away).
    PanelSim panel({QStringLiteral("--port"), QString::number(port), QStringLiteral("--terminal"),
                    QStringLiteral("127.0.0.2,records=8,clock-offset=3600"), QStringLiteral("--terminal"),
                    QStringLiteral("127.0.0.3,silent"), QStringLiteral("--terminal"),
                    QStringLiteral("127.0.0.4,records=3,delay=1000")});
    // Row 2's address has no simulated terminal, and row 3's terminal is silent. The fourth
    // argument of setDevice is what the row's line shows after "G", and an empty one shows "-".
    MemoryTransferHost host;
    host.setSyncClocks(true);
    host.setDeleteAfterPull(true);
    host.setTransferPath(program.filePath(QStringLiteral("aktar.txt")));
    host.setBackupFolder(program.filePath(QStringLiteral("yedek")));
    host.setDevice(1, QStringLiteral("001"), QStringLiteral("127.0.0.2"), QStringLiteral("0"));
    host.setDevice(2, QStringLiteral("002"), QStringLiteral("127.0.0.5"), QString());
    host.setDevice(3, QStringLiteral("003"), QStringLiteral("127.0.0.3"), QStringLiteral("1"));
    host.setDevice(4, QStringLiteral("004"), QStringLiteral("127.0.0.4"), QStringLiteral("0"));
    bool replaced = false;
    // The hook runs each time the host pumps. Once row 1's line is in the log, it moves the
    // transfer file aside and puts a folder in its place, so row 4's late answer cannot be
    // written. The replaced flag keeps this to a single swap.
    host.setPumpHook([&] {
        if (replaced || !logBytes().contains("SATIR 1 |"))
            return;
        replaced = true;
        ASSERT_TRUE(QFile::rename(program.filePath(QStringLiteral("aktar.txt")),
                                  program.filePath(QStringLiteral("satir1.txt"))));
        ASSERT_TRUE(QDir().mkpath(program.filePath(QStringLiteral("aktar.txt"))));
    });
    TransferOptions options;
    options.port = port;
    options.limits = {1000, 3000};

    const SessionResult result =
        onFreshThread([&] { return RunSession(log, settings).run(RunStart::Button, host, options); });
    ASSERT_EQ(result.end, SessionResult::End::Completed) << result.text.toStdString();

    const QStringList lines = logLines(logBytes());
    // Six lines: the start, one for each of the four rows, and the end.
    ASSERT_EQ(lines.size(), 6) << lines.join(QLatin1Char('\n')).toStdString();
    const QString t = QStringLiteral("2026-03-05 07:00:00 | ");
    EXPECT_EQ(lines[0], t + QStringLiteral("BAŞLADI | Kayıtları Çek | Saatleri Güncelle: evet | Verileri Sil: evet"));
    // The terminal's clock is 3600 s off, so the logged difference is allowed one second either
    // way. Clock sync is on, so the clock is reported as set.
    const QRegularExpression row1(
        QRegularExpression::escape(
            t + QStringLiteral("SATIR 1 | ID 001 | IP 127.0.0.2 | Bağlandı | 8 kayıt | yedek tam | saat "))
        + QStringLiteral("\\d+/\\d+/\\d+ \\d+:\\d+:\\d+ \\(ayarlandı\\) \\| S sn \\| saat farkı \\+3(599|600|601) sn "
                         "\\| cihazda 8 kayıt \\| G 0$"));
    EXPECT_TRUE(row1.match(lines[1]).hasMatch()) << lines[1].toStdString();
    EXPECT_EQ(lines[2], t
                            + QStringLiteral(
                                "SATIR 2 | ID 002 | IP 127.0.0.5 | Bağlanamadı | 0 kayıt | yedek - | saat - | S sn | "
                                "saat farkı - | cihazda - | G -"));
    EXPECT_EQ(lines[3],
              t
                  + QStringLiteral(
                      "SATIR 3 | ID 003 | IP 127.0.0.3 | Yanıt Yok | 0 kayıt | yedek tam | saat okunamadı | S sn | "
                      "saat farkı - | cihazda - | G 1"));
    // Row 4's write failed, so 0 records were written while its terminal still reports 3. Its
    // clock was right, and only a drift of up to two seconds is allowed.
    const QRegularExpression row4(
        QRegularExpression::escape(
            t + QStringLiteral("SATIR 4 | ID 004 | IP 127.0.0.4 | Yazma Hatası | 0 kayıt | yedek tam | saat "))
        + QStringLiteral("\\d+/\\d+/\\d+ \\d+:\\d+:\\d+ \\(doğru\\) \\| S sn \\| saat farkı (0|[-+][12]) sn \\| "
                         "cihazda 3 kayıt \\| G 0$"));
    EXPECT_TRUE(row4.match(lines[4]).hasMatch()) << lines[4].toStdString();
    // Only row 1 counts as done; the other three rows are counted as having problems, and the
    // total is row 1's 8 records.
    EXPECT_EQ(lines[5], t + QStringLiteral("BİTTİ | 4 cihaz: 1 tamam, 3 sorunlu | 8 kayıt | S sn"));

    // The log's own figures agree with the files.
    EXPECT_TRUE(replaced);
    // The renamed file is the transfer file as row 1 left it, one line for each of its 8 records.
    EXPECT_EQ(program.read(QStringLiteral("satir1.txt")).count('\n'), 8);
    // The panel is stopped before its terminals' state is read.
    panel.stop();
    // Row 4's write failed, so no deleting request went out and its 3 records stay on the
    // terminal.
    EXPECT_EQ(panel.terminal(QStringLiteral("127.0.0.4"))[QStringLiteral("stored")].toArray().size(), 3);
}

TEST_F(RunLogTest, AnUnwritableLogIsReportedOnceAndCostsNoRecord)
{
    // A folder where the month's file would be: the lock beside it can be made.
    ASSERT_TRUE(QDir().mkpath(program.filePath(QStringLiteral("Log/Aktarim-2026-03.log"))));
    QStringList reports;
    // Every report is collected, so the test can tell one report from one per failed line.
    log.setFailureHandler([&](const QString &text) { reports << text; });
    PanelSim panel({QStringLiteral("--port"), QString::number(port), QStringLiteral("--terminal"),
                    QStringLiteral("127.0.0.2,records=20")});
    MemoryTransferHost host;
    host.setSyncClocks(true);
    host.setTransferPath(program.filePath(QStringLiteral("aktar.txt")));
    host.setBackupFolder(program.filePath(QStringLiteral("yedek")));
    host.setDevice(1, QStringLiteral("001"), QStringLiteral("127.0.0.2"), QStringLiteral("0"));
    host.setDevice(2, QStringLiteral("002"), QStringLiteral("127.0.0.5"), QStringLiteral("0"));
    TransferOptions options;
    options.port = port;
    options.limits = {1000, 1000};

    EXPECT_EQ(onFreshThread([&] { return RunSession(log, settings).run(RunStart::CommandLine, host, options); }).end,
              SessionResult::End::Completed);

    // The run writes several lines, yet the failure is reported only once, and the report names
    // the month's file.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].contains(QStringLiteral("Aktarim-2026-03.log"))) << reports[0].toStdString();
    EXPECT_TRUE(log.failed());
    // The log's failure costs no record: all 20 go into the transfer file and the terminal is left
    // empty.
    EXPECT_EQ(program.read(QStringLiteral("aktar.txt")).count('\n'), 20);
    panel.stop();
    EXPECT_TRUE(panel.terminal(QStringLiteral("127.0.0.2"))[QStringLiteral("stored")].toArray().isEmpty());
}

TEST(RunLogFiles, OneFilePerMonthNamedToSortByDate)
{
    ProgramFolder program;
    // One second before the month turns; the next append, one second later, must land in another
    // file.
    QDateTime now(QDate(2026, 9, 30), QTime(23, 59, 59));
    RunLog log(program.filePath(QStringLiteral("Log")), [&] { return now; });
    log.append(QStringLiteral("eylül"));
    log.append(QStringLiteral("eylül 2"));
    now = QDateTime(QDate(2026, 10, 1), QTime(0, 0, 0));
    log.append(QStringLiteral("ekim"));
    now = QDateTime(QDate(2027, 1, 2), QTime(8, 0, 0));
    log.append(QStringLiteral("ocak"));

    // Year and month are zero-padded in the name, so sorting by name sorts by date, across the
    // turn of the year too.
    const QStringList files = QDir(program.filePath(QStringLiteral("Log"))).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, (QStringList{QStringLiteral("Aktarim-2026-09.log"), QStringLiteral("Aktarim-2026-10.log"),
                                  QStringLiteral("Aktarim-2027-01.log")}));
    // The mark only at the start of a file, never before an appended line.
    EXPECT_EQ(program.read(QStringLiteral("Log/Aktarim-2026-09.log")),
              kBom + QStringLiteral("2026-09-30 23:59:59 | eylül\r\n2026-09-30 23:59:59 | eylül 2\r\n").toUtf8());
    EXPECT_EQ(program.read(QStringLiteral("Log/Aktarim-2026-10.log")),
              kBom + QByteArray("2026-10-01 00:00:00 | ekim\r\n"));
}

TEST(RunLogFiles, DiscovererActionsAndARunThatDidNotStart)
{
    ProgramFolder program;
    RunLog log(program.filePath(QStringLiteral("Log")), [] { return kLogTime; });
    // Each logging call returns the line it wrote, time prefix included. The table checks that
    // text, then checks the file holds the same lines in the same order.
    struct Case {
        QString written, expected;
    } cases[] = {
        {log.networkSet({QStringLiteral("123456"), QStringLiteral("00-04-A3-00-01-02"),
                         QStringLiteral("00-04-A3-00-01-03"), QStringLiteral("KAPI"), QStringLiteral("127.0.0.9"),
                         QStringLiteral("255.0.0.0"), QStringLiteral("127.0.0.1"), QStringLiteral("1")}),
         QStringLiteral("SET | key 123456 | MAC 00-04-A3-00-01-02 | new MAC 00-04-A3-00-01-03 | NetBIOS KAPI | "
                        "IP 127.0.0.9 | mask 255.0.0.0 | gateway 127.0.0.1 | DHCP&Ip Gleaning 1")},
        {log.networkReset(QStringLiteral("123456"), QStringLiteral("00-04-A3-00-01-02"), 0),
         QStringLiteral("RESET | key 123456 | MAC 00-04-A3-00-01-02 | keep memory (0)")},
        {log.networkReset(QStringLiteral("7"), QStringLiteral("00-04-A3-00-00-07"), 1),
         QStringLiteral("RESET | key 7 | MAC 00-04-A3-00-00-07 | erase memory (1)")},
        {log.networkReset(QStringLiteral("7"), QStringLiteral("00-04-A3-00-00-07"), 255),
         QStringLiteral("RESET | key 7 | MAC 00-04-A3-00-00-07 | erase memory byte 255")},
        {log.runNotStarted(RunStart::Automatic, QStringLiteral("Başka bir kopya")),
         QStringLiteral("BAŞLAMADI | Otomatik Aktar | Başka bir kopya")},
        {log.runEnded(QStringLiteral("'abc' is not a valid integer value.")),
         QStringLiteral("HATA | 'abc' is not a valid integer value. | 0 cihaz: 0 tamam, 0 sorunlu | 0 kayıt")},
    };
    QStringList expectedLines;
    for (const Case &c : cases) {
        EXPECT_EQ(c.written, QStringLiteral("2026-03-05 07:00:00 | ") + c.expected);
        expectedLines << c.written;
    }
    EXPECT_EQ(logLines(program.read(QStringLiteral("Log/Aktarim-2026-03.log"))), expectedLines);
}

// Both locks sit in one process, so holding depends on the lock object and not on the process.
TEST(RunLockFile, OneHolderAtATime)
{
    ProgramFolder program;
    const QString folder = program.filePath(QStringLiteral("Log"));
    {
        RunLock first(folder);
        ASSERT_EQ(first.acquire(), RunLock::Result::Taken);
        RunLock second(folder);
        EXPECT_EQ(second.acquire(), RunLock::Result::Busy);
        // The busy text names the holder's process number, here this test's own.
        EXPECT_TRUE(second.busyText().contains(QString::number(QCoreApplication::applicationPid())))
            << second.busyText().toStdString();
    }
    // Released with its holder.
    RunLock again(folder);
    // Leaving the scope destroys the first lock, and that frees the folder for a new holder.
    EXPECT_EQ(again.acquire(), RunLock::Result::Taken);
}

TEST(RunLockFile, ALockLeftByADeadCopyIsTakenOverWhateverItNames)
{
    // The lock file as QLockFile writes it: process number, program name,
    // host, machine and boot.
    const auto naming = [](qint64 pid) {
        // The fields joined by newlines follow the order the comment above gives.
        return QByteArray::number(pid) + '\n' + QCoreApplication::applicationName().toUtf8() + '\n'
               + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n'
               + QSysInfo::bootUniqueId() + '\n';
    };
    const struct {
        const char *name;
        QByteArray content;
    } cases[] = {
        // Killed (or cut off by a power failure) between making the file and
        // writing its name into it.
        {"names no process", ""},
        // Windows hands a killed copy's process number to the next process
        // at once: a live process of the program's name, this very one.
        {"names a live process of the program's name", naming(QCoreApplication::applicationPid())},
        {"names a process that has ended", naming(0x7ffffffe)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so no case sees the lock file left by another.
        ProgramFolder program;
        program.write(QStringLiteral("Log/aktarim.lock"), c.content);
        RunLock lock(program.filePath(QStringLiteral("Log")));
        EXPECT_EQ(lock.acquire(), RunLock::Result::Taken);
        RunLock second(program.filePath(QStringLiteral("Log")));
        // After a takeover the lock is really held: a second lock in the same folder finds it
        // busy.
        EXPECT_EQ(second.acquire(), RunLock::Result::Busy);
    }
}

TEST(RunLockFile, AFolderThatCannotHoldTheLockIsToldFromABusyOne)
{
    // The session refuses the run either way, with its own text.
    ProgramFolder program;
    // A file where the Log folder belongs means the lock file cannot be created.
    program.write(QStringLiteral("Log"), "a file where the folder would be");
    RunLock lock(program.filePath(QStringLiteral("Log")));
    // Unavailable, not Busy: no one holds the lock, the folder simply cannot hold one.
    EXPECT_EQ(lock.acquire(), RunLock::Result::Unavailable);
}
