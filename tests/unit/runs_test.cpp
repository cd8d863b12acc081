// Whole runs, as the window and the command line make them (RunSession), over
// terminals scripted in memory: what the files, the run log and the rows'
// outcomes hold when a file cannot be written for several runs in a row, when
// two rows name one terminal, and when the run stops on an error.
#include "crashsteps.h"
#include "platform/filesteps.h"
#include "programfolder.h"
#include "scriptedterminals.h"
#include "settings/settingsfolder.h"
#include "transfer/memoryhost.h"
#include "transfer/recordwriter.h"
#include "transfer/runlog.h"
#include "transfer/runsession.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <map>

using namespace ta::transfer;

namespace {

const QDate kToday(2025, 1, 2);

QByteArray lineOf(const QString &id, const SimRecord &r)
{
    return id.toLatin1() + ',' + QByteArray::number(static_cast<qulonglong>(r.data)).rightJustified(10, '0') + ",0,"
           + r.time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toLatin1() + "\r\n";
}

QByteArray linesOf(const QString &id, const QList<SimRecord> &records)
{
    QByteArray out;
    for (const SimRecord &r : records)
        out += lineOf(id, r);
    return out;
}

// A program folder whose runs go to scripted terminals; the grid, the paths
// and the options are the host's.
struct Site {
    ProgramFolder program;
    ScriptedTerminals terminals;
    MemoryTransferHost host;
    QStringList echoed; // the lines the last run wrote to the log, as the command line prints them

    Site()
    {
        host.setTransferPath(program.filePath(QStringLiteral("aktar.txt")));
        host.setBackupFolder(program.filePath(QStringLiteral("yedek")));
        host.setDeleteAfterPull(true);
    }
    QString backupRelative() const { return QStringLiteral("yedek/") + backupFilePath(QString(), kToday).mid(2); }
    void addTerminal(int row, const QString &id, const ScriptedTerminals::Terminal &t)
    {
        terminals.add(t);
        host.setDevice(row, id, t.address, QStringLiteral("0"));
    }
    SessionResult run()
    {
        RunLog log(logFolderBeside(program.settingsPath()));
        const ta::settings::SettingsFolder folder(program.settingsPath());
        TransferOptions options;
        options.today = [] { return kToday; };
        options.openLink = [this] { return terminals.link(); };
        RunSession session(log, folder);
        echoed.clear();
        session.setEcho([this](const QString &line) { echoed << line; });
        return session.run(RunStart::CommandLine, host, options);
    }
};

ScriptedTerminals::Terminal terminal(const QString &address, int records, int batch = 3)
{
    ScriptedTerminals::Terminal t;
    t.address = address;
    t.records = generatedRecords(address.back().digitValue(), records);
    t.batch = batch;
    return t;
}

} // namespace

// ---- A file that cannot be written, run after run ----

TEST(UnwritableFileOverRuns, NoRecordIsWrittenTwiceAndNoneIsLost)
{
    // With deletion on, the first reply goes into the file that can be
    // written and the pull stops; the terminal keeps it. Every later run
    // meets the same reply again: it must not go into that file a second
    // time, and once both files can be written it completes the other one.
    struct Case {
        const char *name;
        bool backupUnwritable; // else the transfer file
        bool held;             // the row waits for a row above it
    };
    const Case cases[] = {
        {"backup folder is a file, row writes straight", true, false},
        {"backup folder is a file, row held", true, true},
        {"transfer file is a folder, row writes straight", false, false},
        {"transfer file is a folder, row held", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Site site;
        const int row = c.held ? 2 : 1;
        site.addTerminal(row, QStringLiteral("002"), terminal(QStringLiteral("127.0.0.3"), 8));
        if (c.held) {
            // Row 1 answers only once row 2 has ended: row 2 holds its lines
            // for its whole pull.
            ScriptedTerminals::Terminal above = terminal(QStringLiteral("127.0.0.2"), 4, 2);
            above.waitFor = QStringList{QStringLiteral("127.0.0.3")};
            above.waitFromReply = 1;
            site.addTerminal(1, QStringLiteral("001"), above);
        }
        const QString blocked = c.backupUnwritable ? QStringLiteral("yedek") : QStringLiteral("aktar.txt");
        if (c.backupUnwritable)
            site.program.write(blocked, "a file where the backup folder goes");
        else
            ASSERT_TRUE(QDir().mkpath(site.program.filePath(blocked)));
        const QString writable = c.backupUnwritable ? QStringLiteral("aktar.txt") : site.backupRelative();

        for (int run = 1; run <= 3; ++run) {
            SCOPED_TRACE(testing::Message() << "run " << run);
            ASSERT_EQ(site.run().end, SessionResult::End::Completed);
            EXPECT_EQ(site.host.cell(row, GridColumn::Durum), durumText(RowOutcome::WriteFailed));
            EXPECT_EQ(site.terminals.stored(QStringLiteral("127.0.0.3")).size(), 8) << "nothing deleted";
            const QByteArray written = site.program.read(writable);
            const QByteArray rowLines =
                linesOf(QStringLiteral("002"), site.terminals.stored(QStringLiteral("127.0.0.3")).first(3));
            EXPECT_LE(written.count(rowLines), 1) << written.toStdString();
        }

        // Both files can be written again: every record once in each.
        if (c.backupUnwritable)
            ASSERT_TRUE(QFile::remove(site.program.filePath(blocked)));
        else
            ASSERT_TRUE(QDir().rmdir(site.program.filePath(blocked)));
        ASSERT_EQ(site.run().end, SessionResult::End::Completed);
        EXPECT_TRUE(site.terminals.stored(QStringLiteral("127.0.0.3")).isEmpty());
        const QByteArray all = linesOf(QStringLiteral("002"), generatedRecords(3, 8));
        for (const QString &file : {QStringLiteral("aktar.txt"), site.backupRelative()}) {
            QByteArray rowLines;
            for (const QByteArray &line : site.program.read(file).split('\n'))
                if (line.startsWith("002,"))
                    rowLines += line + '\n';
            EXPECT_EQ(rowLines.toStdString(), all.toStdString()) << file.toStdString();
        }
    }
}

// ---- Files that end in a line of their own ----

TEST(TornLastLine, EveryRecordStartsOnALineOfItsOwn)
{
    // A power cut left the transfer file ending in a torn line, or in the NUL
    // bytes NTFS leaves, and the backup file the same. The run ends that line
    // (CR LF, its bytes untouched) and says so in the run log, whether the
    // row writes straight or holds its lines for a drain. Then the run is
    // killed at each of its file steps: the next run repeats nothing, since
    // the memory names where the lines stand behind the line end.
    const struct {
        const char *what;
        QByteArray transferTail, backupTail;
        bool held;
    } cases[] = {
        {"torn lines, row writes straight", "002,00000", "002,0000000003,0,2025/01/0", false},
        {"NUL bytes, row writes straight", QByteArray(6, '\0'), QByteArray(2, '\0'), false},
        {"a torn transfer line, row held", "002,00000", {}, true},
    };
    const QString address = QStringLiteral("127.0.0.3");
    const QByteArray all = linesOf(QStringLiteral("002"), generatedRecords(3, 8));
    const auto prepare = [&](Site &site, const auto &c) {
        const int row = c.held ? 2 : 1;
        site.addTerminal(row, QStringLiteral("002"), terminal(address, 8));
        if (c.held) {
            // Row 1 answers only once row 2 has ended.
            ScriptedTerminals::Terminal above = terminal(QStringLiteral("127.0.0.2"), 0);
            above.waitFor = QStringList{address};
            above.waitFromReply = 1;
            site.addTerminal(1, QStringLiteral("001"), above);
        }
        site.program.write(QStringLiteral("aktar.txt"), "old\r\n" + c.transferTail);
        site.program.write(site.backupRelative(), c.backupTail);
    };
    const auto ended = [](const QByteArray &tail) { return tail.isEmpty() ? QByteArray() : tail + "\r\n"; };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int steps = 0;
        {
            Site site;
            prepare(site, c);
            CrashFileSteps counting;
            ta::platform::useFileSteps(&counting);
            const SessionResult result = site.run();
            ta::platform::useFileSteps(nullptr);
            steps = counting.steps();
            ASSERT_EQ(result.end, SessionResult::End::Completed);
            EXPECT_TRUE(site.terminals.stored(address).isEmpty());
            EXPECT_EQ(site.program.read(QStringLiteral("aktar.txt")), "old\r\n" + ended(c.transferTail) + all);
            EXPECT_EQ(site.program.read(site.backupRelative()), ended(c.backupTail) + all);
            for (const QString &file : {QStringLiteral("aktar.txt"), site.backupRelative()}) {
                const QString logged = QStringLiteral(" | YARIM SATIR | %1 | ")
                                           .arg(QDir::toNativeSeparators(QDir::cleanPath(site.program.filePath(file))));
                const bool torn = !(file == QStringLiteral("aktar.txt") ? c.transferTail : c.backupTail).isEmpty();
                EXPECT_EQ(site.echoed.filter(logged).size(), torn ? 1 : 0)
                    << file.toStdString() << "\n"
                    << site.echoed.join(QLatin1Char('\n')).toStdString();
            }
        }
        for (int k = 1; k <= steps; ++k) {
            SCOPED_TRACE(testing::Message() << "killed at step " << k);
            Site site;
            prepare(site, c);
            {
                CrashFileSteps crash(k, CrashFileSteps::Ending::Kill);
                ta::platform::useFileSteps(&crash);
                site.run();
                ta::platform::useFileSteps(nullptr);
            }
            ASSERT_EQ(site.run().end, SessionResult::End::Completed);
            EXPECT_TRUE(site.terminals.stored(address).isEmpty());
            EXPECT_EQ(site.program.read(QStringLiteral("aktar.txt")), "old\r\n" + ended(c.transferTail) + all);
            EXPECT_EQ(site.program.read(site.backupRelative()), ended(c.backupTail) + all);
        }
    }
}

// ---- The memory holds whatever was done with the files in between ----

namespace {

// How often each record stands in `bytes`, by its ID, data and time (the G
// between them left out): two rows that name one terminal write its records
// with their own G.
std::map<QByteArray, int> recordCounts(const QByteArray &bytes)
{
    std::map<QByteArray, int> counts;
    for (const QByteArray &line : bytes.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() == 4)
            ++counts[fields[0] + ',' + fields[1] + ',' + fields[3]];
    }
    return counts;
}

// Every record of `terminals` (ID, address, count) is once in `bytes`, and nothing else.
void expectEachOnce(const QByteArray &bytes, const QList<std::tuple<QString, QString, int>> &terminals,
                    const char *what)
{
    SCOPED_TRACE(what);
    QByteArray all;
    for (const auto &[id, address, count] : terminals)
        all += linesOf(id, generatedRecords(address.back().digitValue(), count));
    std::map<QByteArray, int> expected = recordCounts(all);
    const std::map<QByteArray, int> found = recordCounts(bytes);
    for (const auto &[record, n] : found)
        EXPECT_EQ(n, expected.count(record) ? 1 : 0) << record.toStdString();
    for (const auto &[record, n] : expected)
        EXPECT_TRUE(found.count(record)) << "missing: " << record.toStdString();
}

} // namespace

TEST(PayrollTakesTheFile, AReplyOnTheDiskIsNeverWrittenAgain)
{
    // A row's connection breaks after a reply's lines were pushed to the disk
    // and before its terminal was asked to delete it: the terminal still
    // holds it. The payroll application then imports the transfer file and
    // takes it away, one way or another. The next run meets the reply again:
    // it must not write it again, wherever the file went.
    enum class Taken { Renamed, Deleted, Emptied, Replaced };
    struct Case {
        const char *name;
        Taken taken;
        bool held; // the row's lines waited in its holding file for a row above it
    };
    const Case cases[] = {
        {"renamed, row writes straight", Taken::Renamed, false},
        {"deleted, row writes straight", Taken::Deleted, false},
        {"emptied, row writes straight", Taken::Emptied, false},
        {"replaced, row writes straight", Taken::Replaced, false},
        {"renamed, row held", Taken::Renamed, true},
        {"deleted, row held", Taken::Deleted, true},
        {"emptied, row held", Taken::Emptied, true},
        {"replaced, row held", Taken::Replaced, true},
    };
    const QByteArray replacement = "777,0000000001,0,2024/01/01 00:00:00\r\n777,0000000002,0,2024/01/01 00:00:01\r\n"
                                   "777,0000000003,0,2024/01/01 00:00:02\r\n777,0000000004,0,2024/01/01 00:00:03\r\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Site site;
        const int row = c.held ? 2 : 1;
        ScriptedTerminals::Terminal t = terminal(QStringLiteral("127.0.0.3"), 8);
        t.lostDeletingRequest = 1;
        site.addTerminal(row, QStringLiteral("003"), t);
        QList<std::tuple<QString, QString, int>> all{{QStringLiteral("003"), QStringLiteral("127.0.0.3"), 8}};
        if (c.held) {
            ScriptedTerminals::Terminal above = terminal(QStringLiteral("127.0.0.2"), 4, 2);
            above.waitFor = QStringList{QStringLiteral("127.0.0.3")};
            above.waitFromReply = 1;
            site.addTerminal(1, QStringLiteral("002"), above);
            all.append({QStringLiteral("002"), QStringLiteral("127.0.0.2"), 4});
        }
        ASSERT_EQ(site.run().end, SessionResult::End::Completed);
        ASSERT_EQ(site.host.cell(row, GridColumn::Durum), durumText(RowOutcome::NoAnswer));
        ASSERT_EQ(site.terminals.stored(QStringLiteral("127.0.0.3")).size(), 8) << "the deleting request was lost";
        ASSERT_EQ(site.program.read(QStringLiteral("aktar.txt")).count("003,"), 3);

        // The payroll application imports the file and takes it away.
        QByteArray received = site.program.read(QStringLiteral("aktar.txt"));
        const QString transfer = site.program.filePath(QStringLiteral("aktar.txt"));
        switch (c.taken) {
        case Taken::Renamed:
            ASSERT_TRUE(QFile::rename(transfer, site.program.filePath(QStringLiteral("aktar-alindi.txt"))));
            break;
        case Taken::Deleted:
            ASSERT_TRUE(QFile::remove(transfer));
            break;
        case Taken::Emptied:
            site.program.write(QStringLiteral("aktar.txt"), "");
            break;
        case Taken::Replaced:
            // Another file in its place, as long as the old one and more.
            site.program.write(QStringLiteral("aktar.txt"), replacement);
            break;
        }

        ASSERT_EQ(site.run().end, SessionResult::End::Completed);
        EXPECT_TRUE(site.terminals.stored(QStringLiteral("127.0.0.3")).isEmpty());
        QByteArray after = site.program.read(QStringLiteral("aktar.txt"));
        if (c.taken == Taken::Replaced) {
            ASSERT_TRUE(after.startsWith(replacement));
            after.remove(0, replacement.size());
        }
        expectEachOnce(received + after, all, "what the payroll application got");
        expectEachOnce(site.program.read(site.backupRelative()), all, "backup file");
        EXPECT_EQ(site.echoed.filter(QStringLiteral("3 kayıt önceden yazılmış")).size(), 1)
            << site.echoed.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(RowsChangedBetweenRuns, TheMemoryFollowsItsTerminal)
{
    // Row 3's connection breaks after its first reply is on the disk; before
    // the next run the operator changes the rows. Its terminal, on whatever
    // row now, must not get that reply written again.
    struct Device {
        const char *id, *address, *g;
    };
    struct Case {
        const char *name;
        QList<Device> after; // rows 1, 2, ... of the next run
    };
    const Device t1{"001", "127.0.0.2", "0"}, t2{"002", "127.0.0.3", "0"}, t3{"003", "127.0.0.4", "0"},
        t4{"004", "127.0.0.5", "0"};
    const Case cases[] = {
        {"row 2 removed", {t1, t3}},
        {"rows reordered", {t3, t1, t2}},
        {"a row added above", {t4, t1, t2, t3}},
        // An entry and an exit reader told apart by G: both rows name the
        // terminal; the first of them finds its memory.
        {"two rows for the terminal", {t1, {"003", "127.0.0.4", "1"}, t2, t3}},
        {"the ID written without its zeros", {t1, t2, {"3", "127.0.0.4", "0"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Site site;
        for (const Device &d : {t1, t2, t3, t4}) {
            ScriptedTerminals::Terminal t = terminal(QLatin1String(d.address), 6);
            t.lostDeletingRequest = QLatin1String(d.address) == QLatin1String(t3.address) ? 1 : 0;
            site.terminals.add(t);
        }
        int row = 1;
        for (const Device &d : {t1, t2, t3})
            site.host.setDevice(row++, QLatin1String(d.id), QLatin1String(d.address), QLatin1String(d.g));
        ASSERT_EQ(site.run().end, SessionResult::End::Completed);
        ASSERT_EQ(site.host.cell(3, GridColumn::Durum), durumText(RowOutcome::NoAnswer));
        ASSERT_EQ(site.terminals.stored(QStringLiteral("127.0.0.4")).size(), 6);

        for (row = 1; row <= 4; ++row)
            site.host.setDevice(row, {}, {}, {});
        row = 1;
        for (const Device &d : c.after)
            site.host.setDevice(row++, QLatin1String(d.id), QLatin1String(d.address), QLatin1String(d.g));
        ASSERT_EQ(site.run().end, SessionResult::End::Completed);
        QList<std::tuple<QString, QString, int>> all;
        for (const Device &d : {t1, t2, t3}) {
            EXPECT_TRUE(site.terminals.stored(QLatin1String(d.address)).isEmpty()) << d.address;
            all.append({QLatin1String(d.id), QLatin1String(d.address), 6});
        }
        if (c.after.size() == 4 && QLatin1String(c.after[0].id) == QLatin1String("004"))
            all.append({QStringLiteral("004"), QStringLiteral("127.0.0.5"), 6});
        expectEachOnce(site.program.read(QStringLiteral("aktar.txt")), all, "transfer file");
        expectEachOnce(site.program.read(site.backupRelative()), all, "backup file");
    }
}

// ---- Two rows with one terminal's address ----

TEST(SharedAddress, RowsWithOneAddressArePulledOneAfterTheOtherInRowOrder)
{
    // A copied row, or a replaced terminal whose old row stayed: the files
    // get what a run that pulls one row after the other writes. With deletion
    // on the second row finds the terminal emptied; without it, it pulls the
    // same records again, after the first row's.
    for (const bool deletion : {true, false}) {
        SCOPED_TRACE(deletion ? "deletion on" : "deletion off");
        Site site;
        site.host.setDeleteAfterPull(deletion);
        ScriptedTerminals::Terminal shared = terminal(QStringLiteral("127.0.0.2"), 12, 1);
        shared.delayMs = 5; // both rows would be pulling it at the same time
        site.addTerminal(1, QStringLiteral("001"), shared);
        site.host.setDevice(2, QStringLiteral("002"), QStringLiteral("127.0.0.2"), QStringLiteral("0"));
        site.addTerminal(3, QStringLiteral("003"), terminal(QStringLiteral("127.0.0.3"), 4));
        site.host.setDevice(4, QStringLiteral("004"), QStringLiteral("127.0.0.2"), QStringLiteral("0"));
        ASSERT_EQ(site.run().end, SessionResult::End::Completed);

        const QList<SimRecord> records = generatedRecords(2, 12);
        QByteArray expected = linesOf(QStringLiteral("001"), records);
        if (!deletion)
            expected += linesOf(QStringLiteral("002"), records);
        expected += linesOf(QStringLiteral("003"), generatedRecords(3, 4));
        if (!deletion)
            expected += linesOf(QStringLiteral("004"), records);
        EXPECT_EQ(site.program.read(QStringLiteral("aktar.txt")).toStdString(), expected.toStdString());
        EXPECT_EQ(site.program.read(site.backupRelative()).toStdString(), expected.toStdString());
        EXPECT_EQ(site.terminals.stored(QStringLiteral("127.0.0.2")).size(), deletion ? 0 : 12);
    }
}

// ---- A run that stops on an error ----

TEST(StoppedRun, ARowStoppedByTheRunsEndSaysSoWithTheRecordsItPulled)
{
    // Row 3's ID is no number: the run ends with its error and stops the rows
    // still pulling. Row 1 was stopped in the middle of its pull: its
    // terminal still holds records. Its "Durum" cell keeps its designed text;
    // the run log and the command line say it was stopped.
    Site site;
    ScriptedTerminals::Terminal slow = terminal(QStringLiteral("127.0.0.2"), 30, 1);
    slow.delayMs = 10;
    // Row 1 answers its second request only once row 3 has ended the run.
    slow.waitFor = QStringList{QStringLiteral("127.0.0.4")};
    site.addTerminal(1, QStringLiteral("001"), slow);
    site.addTerminal(2, QStringLiteral("002"), terminal(QStringLiteral("127.0.0.3"), 5));
    // Row 3 fails once row 2 has pulled to its end and row 1 has written its
    // first reply (its deleting request goes out only then): the order holds
    // however the threads are scheduled.
    ScriptedTerminals::Terminal failing = terminal(QStringLiteral("127.0.0.4"), 5);
    failing.waitFor = QStringList{QStringLiteral("127.0.0.3")};
    failing.waitForDeletingAt = QStringLiteral("127.0.0.2");
    failing.waitFromReply = 1;
    site.addTerminal(3, QStringLiteral("abc"), failing);

    const SessionResult result = site.run();
    EXPECT_EQ(result.end, SessionResult::End::Failed);
    EXPECT_EQ(result.text, QStringLiteral("'abc' is not a valid integer value."));
    ASSERT_GT(site.terminals.stored(QStringLiteral("127.0.0.2")).size(), 0)
        << "row 1 pulled to its end before the run stopped";
    const auto pulled = site.program.read(QStringLiteral("aktar.txt")).count("\n001,") + 1;
    ASSERT_TRUE(site.program.read(QStringLiteral("aktar.txt")).startsWith("001,"));

    EXPECT_EQ(site.host.cell(1, GridColumn::Durum), QStringLiteral("Bağlandı"));
    const QStringList rows = site.echoed.filter(QStringLiteral("SATIR 1 |"));
    ASSERT_EQ(rows.size(), 1) << site.echoed.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(rows[0].contains(QStringLiteral("| Durduruldu | %1 kayıt |").arg(pulled))) << rows[0].toStdString();
    EXPECT_FALSE(rows[0].contains(QStringLiteral("Bağlandı"))) << rows[0].toStdString();
    const QStringList last = site.echoed.filter(QStringLiteral("HATA |"));
    ASSERT_EQ(last.size(), 1);
    EXPECT_TRUE(last[0].contains(QStringLiteral("2 cihaz: 1 tamam, 1 sorunlu"))) << last[0].toStdString();
}

// ---- One run at a time ----

TEST(RunWithoutItsLock, IsRefusedAndPullsNothing)
{
    // Two copies started on one folder while the lock file cannot be made
    // would drain and remove each other's holding files: no run goes ahead
    // without the lock.
    Site site;
    site.addTerminal(1, QStringLiteral("001"), terminal(QStringLiteral("127.0.0.2"), 5));
    site.program.write(QStringLiteral("Log"), "a file where the Log folder goes");
    const SessionResult result = site.run();
    EXPECT_EQ(result.end, SessionResult::End::NoRunLock);
    EXPECT_TRUE(
        result.text.contains(QDir::toNativeSeparators(site.program.filePath(QStringLiteral("Log/aktarim.lock")))))
        << result.text.toStdString();
    EXPECT_TRUE(result.text.endsWith(QStringLiteral("Bu aktarım başlatılmadı."))) << result.text.toStdString();
    EXPECT_EQ(site.terminals.stored(QStringLiteral("127.0.0.2")).size(), 5);
    EXPECT_FALSE(site.program.exists(QStringLiteral("aktar.txt")));
    EXPECT_TRUE(site.echoed.isEmpty());
}
