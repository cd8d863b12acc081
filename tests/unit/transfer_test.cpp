#include "panelsim.h"
#include "platform/filesync.h"
#include "programfolder.h"
#include "text/texterror.h"
#include "transfer/checksum.h"
#include "transfer/clocksync.h"
#include "transfer/memoryhost.h"
#include "transfer/recordwriter.h"
#include "transfer/replymemory.h"
#include "transfer/transferrun.h"

#include <QDataStream>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <latch>
#include <thread>
#include <vector>

using namespace ta::transfer;
using ta::protocol::PanelTime;

namespace {

const QDateTime kPcNow(QDate(2025, 1, 2), QTime(10, 20, 30));

class TransferRunTest : public ::testing::Test {
protected:
    TransferRunTest()
    {
        host.setTransferPath(program.filePath(QStringLiteral("aktar.txt")));
        host.setBackupFolder(program.filePath(QStringLiteral("yedek")));
        options.port = port;
        options.limits = {2000, 2000};
        options.now = [] { return QDateTime::currentDateTime(); };
    }
    RunResult run()
    {
        return onFreshThread([this] { return TransferRun(host, options).run(); });
    }
    QList<QByteArray> transferLines() const { return lines(program.read(QStringLiteral("aktar.txt"))); }
    QList<QByteArray> backupLines() const
    {
        return lines(program.read(QStringLiteral("yedek/") + backupFilePath(QString(), QDate::currentDate()).mid(2)));
    }
    static QList<QByteArray> lines(const QByteArray &bytes)
    {
        QList<QByteArray> out = bytes.split('\n');
        if (!out.isEmpty() && out.last().isEmpty())
            out.removeLast();
        return out;
    }
    QStringList sim(const QString &terminal, const QStringList &more = {}) const
    {
        return QStringList{QStringLiteral("--port"), QString::number(port), QStringLiteral("--terminal"), terminal}
               + more;
    }

    ProgramFolder program;
    MemoryTransferHost host;
    quint16 port = freePort();
    TransferOptions options;
};

} // namespace

TEST(TransferTexts, KayitCell)
{
    EXPECT_EQ(kayitText(12, 345), QStringLiteral("00012/00345"));
    EXPECT_EQ(kayitText(123456, 345), QStringLiteral("123456/00345"));
    EXPECT_EQ(kayitText(-7, 345), QStringLiteral("-00007/00345"));
    EXPECT_EQ(kayitText(INT32_MIN, 0), QStringLiteral("-2147483648/00000"));
}

TEST(TransferTexts, TransferLine)
{
    const PanelTime t{9, 12, 24, 8, 5, 3};
    EXPECT_EQ(transferLine(QStringLiteral("5"), QStringLiteral("0"), 1234567, t),
              QByteArray("005,0001234567,0,2024/12/09 08:05:03\r\n"));
    EXPECT_EQ(transferLine(QStringLiteral("1234"), QStringLiteral("1"), 0, t).left(17),
              QByteArray("1234,0000000000,1"));
    EXPECT_EQ(transferLine(QStringLiteral("-7"), QStringLiteral("0"), 0, t).left(4), QByteArray("-007"));
    EXPECT_EQ(transferLine(QStringLiteral("$10"), QStringLiteral("0"), (std::uint64_t(1) << 40) - 1, t).left(18),
              QByteArray("016,1099511627775,"));
    EXPECT_EQ(transferLine(QStringLiteral("1"), QStringLiteral("Ç"), 4294967296, PanelTime{1, 2, 5, 0, 0, 0}),
              QByteArray("001,4294967296,\xC7,2005/02/01 00:00:00\r\n"));
    EXPECT_TRUE(transferLine(QStringLiteral("1"), QStringLiteral("0"), 1, PanelTime{1, 1, 100, 0, 0, 0})
                    .contains(",20100/01/01 "));
    try {
        transferLine(QStringLiteral("abc"), QStringLiteral("0"), 1, t);
        FAIL() << "no error";
    } catch (const ta::TextError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("'abc' is not a valid integer value"));
    }
}

TEST(TransferTexts, BackupPathFollowsThePcDate)
{
    EXPECT_EQ(backupFilePath(QStringLiteral("/b"), QDate(2025, 1, 2)), QStringLiteral("/b/2025/01/Backups.TXT"));
    EXPECT_EQ(backupFilePath(QStringLiteral("/b/"), QDate(2024, 12, 31)), QStringLiteral("/b/2024/12/Backups.TXT"));
}

TEST(ClockCheck, TextDecisionAndSetFrame)
{
    const QByteArray reply = QByteArray::fromHex("5555cccca30d090c1802101921");
    EXPECT_EQ(clockText(ta::protocol::TPanelClock::decode(reply)), QStringLiteral("Time: 9/12/24 16:25:33"));
    const QDateTime terminal(QDate(2024, 12, 9), QTime(16, 25, 33));
    EXPECT_FALSE(clockNeedsSetting(reply, terminal));
    EXPECT_FALSE(clockNeedsSetting(reply, terminal.addSecs(2)));
    EXPECT_FALSE(clockNeedsSetting(reply, terminal.addSecs(-2)));
    EXPECT_TRUE(clockNeedsSetting(reply, terminal.addSecs(3)));
    EXPECT_TRUE(clockNeedsSetting(reply, terminal.addSecs(-3)));
    EXPECT_TRUE(clockNeedsSetting(QByteArray::fromHex("5555cccca30d1f0d1802101921"), terminal)); // month 13
    EXPECT_TRUE(clockNeedsSetting(QByteArray::fromHex("5555cccca30d1f021802101921"), terminal)); // 31 February

    // The year byte is the year's last two digits.
    struct Case {
        QDateTime pc;
        const char *frame;
    };
    const Case cases[] = {
        {QDateTime(QDate(2025, 6, 1), QTime(7, 8, 9)), "5555cccc640d01061901070809"},
        {QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0)), "5555cccc640d01010007000000"},
        {QDateTime(QDate(2100, 1, 1), QTime(0, 0, 0)), "5555cccc640d01010006000000"},
        {QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)), "5555cccc640d1f0c6306173b3b"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(setTimeFrame(c.pc), QByteArray::fromHex(c.frame)) << c.frame;
}

TEST(RecordWriterTest, CreatesFoldersAndReportsEachWrite)
{
    ProgramFolder program;
    RecordWriter writer([] { return QDate(2025, 1, 2); });
    const QString aktar = program.filePath(QStringLiteral("aktar.txt"));
    const QString yedek = program.filePath(QStringLiteral("b/c"));
    program.write(QStringLiteral("aktar.txt"), "old"); // no line break at its end
    StoreResult r = writer.StoreRecord(aktar, yedek, QStringLiteral("5"), QStringLiteral("0"), 1234567,
                                       PanelTime{9, 12, 24, 8, 5, 3});
    EXPECT_TRUE(r.transferWritten);
    EXPECT_TRUE(r.backupWritten);
    // The line that was left unended is ended first: the record stands on a line of its own.
    EXPECT_EQ(program.read(QStringLiteral("aktar.txt")), QByteArray("old\r\n005,0001234567,0,2024/12/09 08:05:03\r\n"));
    EXPECT_EQ(writer.entries().takeEndedLines(), QStringList{QDir::toNativeSeparators(aktar)});
    EXPECT_EQ(program.read(QStringLiteral("b/c/2025/01/Backups.TXT")),
              QByteArray("005,0001234567,0,2024/12/09 08:05:03\r\n"));
    const auto flushed = writer.flushTouched();
    EXPECT_TRUE(flushed.transferFlushed && flushed.backupFlushed);

    // A transfer path that is a folder: the backup still gets the line.
    r = writer.StoreRecord(program.path(), yedek, QStringLiteral("5"), QStringLiteral("0"), 1,
                           PanelTime{9, 12, 24, 8, 5, 3});
    EXPECT_FALSE(r.transferWritten);
    EXPECT_TRUE(r.backupWritten);
    // A backup folder below a file: the transfer file still gets the line.
    r = writer.StoreRecord(aktar, program.filePath(QStringLiteral("aktar.txt/x")), QStringLiteral("5"),
                           QStringLiteral("0"), 1, PanelTime{9, 12, 24, 8, 5, 3});
    EXPECT_TRUE(r.transferWritten);
    EXPECT_FALSE(r.backupWritten);
    EXPECT_THROW(writer.StoreRecord(aktar, yedek, QStringLiteral("x"), QStringLiteral("0"), 1, PanelTime{}),
                 ta::TextError);
    EXPECT_EQ(program.read(QStringLiteral("aktar.txt")).count('\n'), 3); // nothing of the bad ID was written
}

TEST(RecordWriterTest, ReadOnlyFileIsNotWrittenEvenWhereTheSystemWouldAllowIt)
{
    ProgramFolder program;
    RecordWriter writer([] { return QDate(2025, 1, 2); });
    program.write(QStringLiteral("aktar.txt"), "old\r\n");
    const QString aktar = program.filePath(QStringLiteral("aktar.txt"));
    ASSERT_TRUE(makeReadOnly(aktar));
    const StoreResult r = writer.StoreRecord(aktar, program.filePath(QStringLiteral("b")), QStringLiteral("5"),
                                             QStringLiteral("0"), 1, PanelTime{9, 12, 24, 8, 5, 3});
    EXPECT_FALSE(r.transferWritten);
    EXPECT_TRUE(r.backupWritten);
    EXPECT_EQ(program.read(QStringLiteral("aktar.txt")), QByteArray("old\r\n"));
}

TEST(RecordWriterTest, WritersSideBySideMakeOneMonthsFoldersAndAppendToOneFileAtOnce)
{
    // Rows pulled side by side make a new month's backup folders in the same
    // moment and append to the same files: each of them gets its folders and
    // every line goes in whole, none written over by another. Many rounds, so
    // that the threads meet in the middle of each other's steps.
    constexpr int kWriters = 8;
    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        ProgramFolder program;
        const QString folder = program.filePath(QStringLiteral("yedek/2026/12"));
        const QString file = folder + QStringLiteral("/Backups.TXT");
        std::latch start(kWriters);
        std::atomic<int> made{0}, appended{0};
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.emplace_back([&, w] {
                start.arrive_and_wait();
                made += makeFolder(folder) ? 1 : 0;
                for (int line = 0; line < 5; ++line)
                    appended += ta::platform::appendToFile(file, QByteArray::number(w * 10 + line) + "\r\n") ? 1 : 0;
            });
        }
        for (std::thread &t : writers)
            t.join();
        ASSERT_EQ(made, kWriters) << "round " << round;
        ASSERT_EQ(appended, kWriters * 5) << "round " << round;
        QList<QByteArray> lines = program.read(QStringLiteral("yedek/2026/12/Backups.TXT")).split('\n');
        ASSERT_EQ(lines.takeLast(), QByteArray());
        std::sort(lines.begin(), lines.end());
        QList<QByteArray> expected;
        for (int w = 0; w < kWriters; ++w)
            for (int line = 0; line < 5; ++line)
                expected << QByteArray::number(w * 10 + line) + '\r';
        std::sort(expected.begin(), expected.end());
        QList<QByteArray> missing, extra;
        std::set_difference(expected.cbegin(), expected.cend(), lines.cbegin(), lines.cend(),
                            std::back_inserter(missing));
        std::set_difference(lines.cbegin(), lines.cend(), expected.cbegin(), expected.cend(),
                            std::back_inserter(extra));
        ASSERT_TRUE(missing.isEmpty() && extra.isEmpty())
            << "round " << round << ": missing " << missing.join(' ').toStdString() << ", not written "
            << extra.join(' ').toStdString();
    }
    // A plain file where a folder of the chain would be: no folder.
    ProgramFolder program;
    program.write(QStringLiteral("yedek"), "a file");
    EXPECT_FALSE(makeFolder(program.filePath(QStringLiteral("yedek/2026/12"))));
}

TEST(RecordWriterTest, FlushFailsForAFileThatHasGoneAndDoesNotMakeItAgain)
{
    struct Case {
        const char *name;
        bool removeTransfer;
        bool removeBackup;
    };
    for (const Case c : {Case{"transfer file gone", true, false}, Case{"backup file gone", false, true}}) {
        ProgramFolder program;
        RecordWriter writer([] { return QDate(2025, 1, 2); });
        const QString aktar = program.filePath(QStringLiteral("aktar.txt"));
        const QString backup = program.filePath(QStringLiteral("b/2025/01/Backups.TXT"));
        writer.StoreRecord(aktar, program.filePath(QStringLiteral("b")), QStringLiteral("5"), QStringLiteral("0"), 1,
                           PanelTime{9, 12, 24, 8, 5, 3});
        if (c.removeTransfer) {
            ASSERT_TRUE(QFile::remove(aktar));
        }
        if (c.removeBackup) {
            ASSERT_TRUE(QFile::remove(backup));
        }
        const auto flushed = writer.flushTouched();
        EXPECT_EQ(flushed.transferFlushed, !c.removeTransfer) << c.name;
        EXPECT_EQ(flushed.backupFlushed, !c.removeBackup) << c.name;
        EXPECT_EQ(QFile::exists(aktar), !c.removeTransfer) << c.name;
        EXPECT_EQ(QFile::exists(backup), !c.removeBackup) << c.name;
        // Flushed files are forgotten: the next flush has nothing to do.
        const auto again = writer.flushTouched();
        EXPECT_TRUE(again.transferFlushed && again.backupFlushed) << c.name;
    }
}

TEST_F(TransferRunTest, DeletionOnPullsEverythingAndDeletesIt)
{
    PanelSim panel(sim(QStringLiteral("127.0.0.2,records=13")));
    host.setDevice(1, QStringLiteral("005"), QStringLiteral("127.0.0.2"), QStringLiteral("0"));
    host.setCell(3, GridColumn::Id, QStringLiteral("009")); // no IP: skipped, not in the device list
    const RunResult result = run();
    ASSERT_EQ(result.status, RunResult::Completed);
    EXPECT_EQ(result.deviceLines, QStringList{QStringLiteral("005:127.0.0.2;0")});
    EXPECT_EQ(host.cell(1, GridColumn::Durum), durumText(RowOutcome::Connected));
    EXPECT_EQ(host.cell(1, GridColumn::Kayit), QStringLiteral("00013/00013"));
    panel.stop();
    const QJsonObject t = panel.terminal(QStringLiteral("127.0.0.2"));
    EXPECT_EQ(ints(t[QStringLiteral("requests")].toArray(), QStringLiteral("pull_flag")), (QList<int>{0, 2, 2, 2}));
    EXPECT_EQ(ints(t[QStringLiteral("deleted")].toArray()).size(), 13);
    EXPECT_TRUE(t[QStringLiteral("stored")].toArray().isEmpty());
    const auto lines = transferLines();
    ASSERT_EQ(lines.size(), 13);
    EXPECT_EQ(lines[0], QByteArray("005,0001000007,0,2024/12/09 08:01:01\r"));
    EXPECT_EQ(backupLines(), lines);
}

TEST_F(TransferRunTest, DeletionOffLeavesTheRecords)
{
    PanelSim panel(sim(QStringLiteral("127.0.0.2,records=13")));
    host.setDeleteAfterPull(false);
    host.setDevice(1, QStringLiteral("005"), QStringLiteral("127.0.0.2"), QStringLiteral("1"));
    ASSERT_EQ(run().status, RunResult::Completed);
    panel.stop();
    const QJsonObject t = panel.terminal(QStringLiteral("127.0.0.2"));
    EXPECT_EQ(ints(t[QStringLiteral("requests")].toArray(), QStringLiteral("pull_flag")), (QList<int>{0, 1, 1, 1}));
    EXPECT_EQ(t[QStringLiteral("stored")].toArray().size(), 13);
    EXPECT_EQ(transferLines().size(), 13);
}

TEST_F(TransferRunTest, WhatARunWritesIsFixedWhenItStarts)
{
    // The first reply comes late: while the pull waits for it, deletion is
    // switched on, both paths, the row's ID and G are changed and a row is
    // added. The run goes on with what it started with; the next run takes
    // the changes.
    PanelSim panel(sim(QStringLiteral("127.0.0.2,records=13,delay=300"),
                       {QStringLiteral("--terminal"), QStringLiteral("127.0.0.3,records=2")}));
    options.limits = {2000, 4000};
    host.setDeleteAfterPull(false);
    host.setDevice(1, QStringLiteral("005"), QStringLiteral("127.0.0.2"), QStringLiteral("0"));
    bool changed = false;
    host.setPumpHook([&, this] {
        if (changed || host.cell(1, GridColumn::Durum) != durumText(RowOutcome::Connected))
            return;
        changed = true;
        host.setDeleteAfterPull(true);
        host.setTransferPath(program.filePath(QStringLiteral("aktar2.txt")));
        host.setBackupFolder(program.filePath(QStringLiteral("yedek2")));
        host.setDevice(1, QStringLiteral("006"), QStringLiteral("127.0.0.2"), QStringLiteral("1"));
        host.setDevice(2, QStringLiteral("007"), QStringLiteral("127.0.0.3"), QStringLiteral("0"));
    });
    const RunResult first = run();
    ASSERT_EQ(first.status, RunResult::Completed);
    ASSERT_TRUE(changed);
    EXPECT_EQ(first.deviceLines, QStringList{QStringLiteral("005:127.0.0.2;0")});
    EXPECT_EQ(host.cell(1, GridColumn::Kayit), QStringLiteral("00013/00013"));
    EXPECT_TRUE(host.cell(2, GridColumn::Durum).isEmpty()) << "the added row waits for the next run";
    const QList<QByteArray> written = transferLines();
    ASSERT_EQ(written.size(), 13);
    for (const QByteArray &line : written)
        EXPECT_TRUE(line.startsWith("005,") && line.contains(",0,")) << line.constData();
    EXPECT_EQ(backupLines(), written);
    EXPECT_FALSE(program.exists(QStringLiteral("aktar2.txt")));
    EXPECT_FALSE(program.exists(QStringLiteral("yedek2")));

    host.setPumpHook({});
    const RunResult second = run();
    ASSERT_EQ(second.status, RunResult::Completed);
    EXPECT_EQ(second.deviceLines, (QStringList{QStringLiteral("006:127.0.0.2;1"), QStringLiteral("007:127.0.0.3;0")}));
    const QList<QByteArray> next = lines(program.read(QStringLiteral("aktar2.txt")));
    ASSERT_EQ(next.size(), 15);
    EXPECT_TRUE(next.first().startsWith("006,") && next.first().contains(",1,")) << next.first().constData();
    EXPECT_TRUE(next.last().startsWith("007,")) << next.last().constData();
    panel.stop();
    const QJsonObject t = panel.terminal(QStringLiteral("127.0.0.2"));
    // Deletion off throughout the first run, on throughout the second.
    EXPECT_EQ(ints(t[QStringLiteral("requests")].toArray(), QStringLiteral("pull_flag")),
              (QList<int>{0, 1, 1, 1, 0, 2, 2, 2}));
    EXPECT_EQ(ints(t[QStringLiteral("deleted")].toArray()).size(), 13);
}

TEST_F(TransferRunTest, FilesOfAnEarlierTerminalTakenAwayDoNotStopALaterPull)
{
    // The second terminal answers late, so that the first has written its
    // lines before the second's first reply comes.
    PanelSim panel(sim(QStringLiteral("127.0.0.2,records=3"),
                       {QStringLiteral("--terminal"), QStringLiteral("127.0.0.3,records=4,delay=800")}));
    options.limits = {2000, 4000};
    host.setDevice(1, QStringLiteral("1"), QStringLiteral("127.0.0.2"), QStringLiteral("0"));
    host.setDevice(2, QStringLiteral("2"), QStringLiteral("127.0.0.3"), QStringLiteral("0"));
    bool taken = false;
    // Once the first terminal's lines are in, the importing application has
    // taken the transfer file; the operator's pick of another file waits for
    // the next run.
    host.setPumpHook([&, this] {
        if (taken || host.cell(1, GridColumn::Kayit) != QStringLiteral("00003/00003"))
            return;
        taken = true;
        // On Windows a rename fails while any handle on the file does not
        // share deletion; the program's own handles do, yet under Wine the
        // rename is refused now and then for a moment: an importer tries
        // again, for up to 2 s here.
        const QDeadlineTimer limit(2000);
        bool renamed = false;
        while (!(renamed = QFile::rename(host.transferPath(), program.filePath(QStringLiteral("taken.txt"))))
               && !limit.hasExpired())
            QThread::msleep(10);
        ASSERT_TRUE(renamed);
        host.setTransferPath(program.filePath(QStringLiteral("aktar2.txt")));
    });
    ASSERT_EQ(run().status, RunResult::Completed);
    EXPECT_TRUE(taken);
    EXPECT_EQ(host.cell(2, GridColumn::Durum), durumText(RowOutcome::Connected));
    EXPECT_EQ(host.cell(2, GridColumn::Kayit), QStringLiteral("00004/00004"));
    panel.stop();
    const QJsonObject t = panel.terminal(QStringLiteral("127.0.0.3"));
    EXPECT_EQ(ints(t[QStringLiteral("requests")].toArray(), QStringLiteral("pull_flag")), (QList<int>{0, 2}));
    EXPECT_EQ(ints(t[QStringLiteral("deleted")].toArray()).size(), 4);
    EXPECT_EQ(lines(program.read(QStringLiteral("aktar.txt"))).size(), 4);
    EXPECT_EQ(lines(program.read(QStringLiteral("taken.txt"))).size(), 3);
    EXPECT_FALSE(program.exists(QStringLiteral("aktar2.txt")));
}

TEST_F(TransferRunTest, SplitRepliesAreGatheredAndBytesBehindAFrameDropped)
{
    // Replies in pieces, and junk that arrives together with the frame it follows.
    for (const char *fault : {"split=5,split-delay=5", "extra-bytes=9"}) {
        SCOPED_TRACE(fault);
        ProgramFolder folder;
        host = MemoryTransferHost();
        host.setTransferPath(folder.filePath(QStringLiteral("aktar.txt")));
        host.setBackupFolder(folder.filePath(QStringLiteral("yedek")));
        host.setDevice(1, QStringLiteral("1"), QStringLiteral("127.0.0.2"), QStringLiteral("0"));
        PanelSim panel(sim(QStringLiteral("127.0.0.2,records=13,") + QLatin1String(fault)));
        ASSERT_EQ(run().status, RunResult::Completed);
        EXPECT_EQ(host.cell(1, GridColumn::Durum), durumText(RowOutcome::Connected));
        panel.stop();
        const QJsonObject t = panel.terminal(QStringLiteral("127.0.0.2"));
        EXPECT_EQ(ints(t[QStringLiteral("requests")].toArray(), QStringLiteral("pull_flag")), (QList<int>{0, 2, 2, 2}));
        EXPECT_TRUE(t[QStringLiteral("stored")].toArray().isEmpty());
        EXPECT_EQ(lines(folder.read(QStringLiteral("aktar.txt"))).size(), 13);
    }
}

TEST_F(TransferRunTest, InvalidRepliesAreIgnoredWithoutDeletionAndEndThePullWithIt)
{
    // 8 records in replies of 6 and 2; one reply is spoilt. With deletion on no
    // request follows it: a request carrying 2 would delete what the terminal
    // counted as sent. Without deletion it is ignored and the next request carries 1.
    struct Case {
        const char *fault;
        bool deletion;
        QList<int> flags;
        int lines;
        int stored;
        QString durum;
    };
    const Case cases[] = {
        {"invalid-reply=2", true, {0, 2}, 6, 2, durumText(RowOutcome::InvalidReply)},
        {"invalid-reply=2", false, {0, 1, 1, 1}, 8, 8, durumText(RowOutcome::Connected)},
        {"bad-length=2", true, {0, 2}, 6, 2, durumText(RowOutcome::InvalidReply)},
        {"bad-length=2", false, {0, 1, 1}, 6, 8, durumText(RowOutcome::Connected)}, // its records count as sent
        {"overcount=1", true, {0}, 0, 8, durumText(RowOutcome::InvalidReply)},
        {"overcount=1", false, {0, 1, 1}, 2, 8, durumText(RowOutcome::Connected)},
        {"overcount=2", true, {0, 2}, 6, 2, durumText(RowOutcome::InvalidReply)},
        // A reply is what arrives after its request: a wrong first byte spoils
        // it at once, and a frame behind junk is no reply.
        {"junk-head=2", true, {0, 2}, 6, 2, durumText(RowOutcome::InvalidReply)},
        {"junk-head=2", false, {0, 1, 1}, 6, 8, durumText(RowOutcome::Connected)},
        {"junk-head=1", true, {0}, 0, 8, durumText(RowOutcome::InvalidReply)},
        {"junk-before=2", true, {0, 2}, 6, 2, durumText(RowOutcome::InvalidReply)},
        {"junk-before=2", false, {0, 1, 1}, 6, 8, durumText(RowOutcome::Connected)},
        // Judged on the first bytes in, while the rest is still on its way.
        {"junk-head=1,split=1,split-delay=20", true, {0}, 0, 8, durumText(RowOutcome::InvalidReply)},
        {"invalid-reply=1,split=1,split-delay=20", true, {0}, 0, 8, durumText(RowOutcome::InvalidReply)},
        // Junk that comes after its frame, once the next request is out, is
        // the head of the next reply.
        {"extra-bytes=9,split=180,split-delay=500", true, {0, 2}, 6, 2, durumText(RowOutcome::InvalidReply)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.fault) + (c.deletion ? ", deletion on" : ", deletion off"));
        ProgramFolder folder;
        host = MemoryTransferHost();
        host.setTransferPath(folder.filePath(QStringLiteral("aktar.txt")));
        host.setBackupFolder(folder.filePath(QStringLiteral("yedek")));
        host.setDeleteAfterPull(c.deletion);
        host.setDevice(1, QStringLiteral("1"), QStringLiteral("127.0.0.2"), QStringLiteral("0"));
        PanelSim panel(sim(QStringLiteral("127.0.0.2,records=8,") + QLatin1String(c.fault)));
        QElapsedTimer timer;
        timer.start();
        ASSERT_EQ(run().status, RunResult::Completed);
        std::printf("%s, deletion %s: run of %lld ms\n", c.fault, c.deletion ? "on" : "off",
                    static_cast<long long>(timer.elapsed()));
        // No wait on a reply that has already failed.
        EXPECT_LT(timer.elapsed(), options.limits.replyMs);
        EXPECT_EQ(host.cell(1, GridColumn::Durum), c.durum);
        panel.stop();
        const QJsonObject t = panel.terminal(QStringLiteral("127.0.0.2"));
        EXPECT_EQ(ints(t[QStringLiteral("requests")].toArray(), QStringLiteral("pull_flag")), c.flags);
        EXPECT_EQ(t[QStringLiteral("stored")].toArray().size(), c.stored);
        EXPECT_EQ(lines(folder.read(QStringLiteral("aktar.txt"))).size(), c.lines);
    }
}

TEST_F(TransferRunTest, DeletionSwitchedOnAfterAnIgnoredReplyDeletesNothing)
{
    // The spoilt first reply's records count as sent; deletion switched on
    // during the second reply waits for the next run: no request of this one
    // carries a 2.
    PanelSim panel(sim(QStringLiteral("127.0.0.2,records=13,bad-length=1,delay=300")));
    options.limits = {2000, 4000};
    host.setDeleteAfterPull(false);
    host.setPumpHook([this] {
        if (host.cell(1, GridColumn::Kayit) == QStringLiteral("00012/00013")) // the second reply is in
            host.setDeleteAfterPull(true);
    });
    host.setDevice(1, QStringLiteral("1"), QStringLiteral("127.0.0.2"), QStringLiteral("0"));
    ASSERT_EQ(run().status, RunResult::Completed);
    EXPECT_TRUE(host.deleteAfterPull());
    panel.stop();
    const QJsonObject t = panel.terminal(QStringLiteral("127.0.0.2"));
    EXPECT_EQ(ints(t[QStringLiteral("requests")].toArray(), QStringLiteral("pull_flag")), (QList<int>{0, 1, 1, 1}));
    EXPECT_EQ(t[QStringLiteral("stored")].toArray().size(), 13);
    EXPECT_EQ(transferLines().size(), 7);
}

TEST_F(TransferRunTest, SilentTerminalIsLeftAfterTheTimeLimit)
{
    PanelSim panel(sim(QStringLiteral("127.0.0.2,records=3,silent"),
                       {QStringLiteral("--terminal"), QStringLiteral("127.0.0.3,records=2")}));
    options.limits.replyMs = 300;
    host.setSyncClocks(true); // the clock check waits too, once
    host.setDevice(1, QStringLiteral("1"), QStringLiteral("127.0.0.2"), QStringLiteral("0"));
    host.setDevice(2, QStringLiteral("2"), QStringLiteral("127.0.0.3"), QStringLiteral("0"));
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(run().status, RunResult::Completed);
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(host.cell(1, GridColumn::Durum), durumText(RowOutcome::NoAnswer));
    EXPECT_EQ(host.cell(1, GridColumn::Kayit), QString());
    EXPECT_EQ(host.cell(2, GridColumn::Durum), durumText(RowOutcome::Connected));
    panel.stop();
    EXPECT_EQ(panel.terminal(QStringLiteral("127.0.0.2"))[QStringLiteral("stored")].toArray().size(), 3);
    EXPECT_EQ(transferLines().size(), 2);
}

TEST_F(TransferRunTest, WhateverTheClockFramesGetThePullFollowsOnTheSameConnection)
{
    // A terminal whose clock is off answers the clock request or the set
    // request badly, or not at all. The clock check ends there and the pull
    // follows: at once where the answer cannot be a frame, after one reply
    // limit where nothing or only the start of a frame came.
    struct Case {
        const char *fault;
        bool setSent;
        bool waitsOneLimit;
    };
    const Case cases[] = {
        {"set-time-reply=none", true, true},
        {"set-time-reply=55", true, true},
        {"set-time-reply=06", true, false},
        {"set-time-reply=5a5a5a5a5a5a5a", true, false},
        {"set-time-reply=5555cccca4065a5a5a", true, false}, // junk behind the frame is dropped
        {"time-reply=none", false, true},
        {"time-reply=5555cccca30d090c", false, true},
        {"time-reply=5555cccca30e090c18021019215a", false, false},
        {"time-reply=06", false, false},
    };
    options.limits.replyMs = 1500;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        ProgramFolder folder;
        host = MemoryTransferHost();
        host.setSyncClocks(true);
        host.setTransferPath(folder.filePath(QStringLiteral("aktar.txt")));
        host.setBackupFolder(folder.filePath(QStringLiteral("yedek")));
        host.setDevice(1, QStringLiteral("1"), QStringLiteral("127.0.0.2"), QStringLiteral("0"));
        PanelSim panel(sim(QStringLiteral("127.0.0.2,records=8,clock-offset=100,") + QLatin1String(c.fault)));
        QElapsedTimer timer;
        timer.start();
        ASSERT_EQ(run().status, RunResult::Completed);
        const qint64 elapsed = timer.elapsed();
        std::printf("%s: run of %lld ms\n", c.fault, static_cast<long long>(elapsed));
        EXPECT_LT(elapsed, (c.waitsOneLimit ? 2 : 1) * options.limits.replyMs);
        EXPECT_EQ(host.cell(1, GridColumn::Durum), durumText(RowOutcome::Connected));
        EXPECT_EQ(host.cell(1, GridColumn::Kayit), QStringLiteral("00008/00008"));
        EXPECT_EQ(lines(folder.read(QStringLiteral("aktar.txt"))).size(), 8);
        panel.stop();
        const QJsonObject t = panel.terminal(QStringLiteral("127.0.0.2"));
        EXPECT_EQ(ints(t[QStringLiteral("requests")].toArray(), QStringLiteral("pull_flag")), (QList<int>{0, 2, 2}));
        EXPECT_TRUE(t[QStringLiteral("stored")].toArray().isEmpty());
        EXPECT_EQ(t[QStringLiteral("clock_frames")].toArray().size(), c.setSent ? 2 : 1);
        EXPECT_EQ(t[QStringLiteral("connections")].toInt(), 1);
    }
}

TEST_F(TransferRunTest, ClosedConnectionEndsThePullAtOnce)
{
    PanelSim panel(sim(QStringLiteral("127.0.0.2,records=13,close-after=1")));
    host.setDeleteAfterPull(false);
    host.setDevice(1, QStringLiteral("1"), QStringLiteral("127.0.0.2"), QStringLiteral("0"));
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(run().status, RunResult::Completed);
    EXPECT_LT(timer.elapsed(), 1500);
    EXPECT_EQ(host.cell(1, GridColumn::Durum), durumText(RowOutcome::NoAnswer));
    EXPECT_EQ(transferLines().size(), 6);
    panel.stop();
}

TEST_F(TransferRunTest, UnreachableTerminal)
{
    host.setDevice(1, QStringLiteral("1"), QStringLiteral("127.0.0.2"), QStringLiteral("0"));
    host.setDevice(2, QStringLiteral("2"), QStringLiteral("127.0.0.3"), QStringLiteral("0"));
    const RunResult result = run();
    ASSERT_EQ(result.status, RunResult::Completed);
    EXPECT_EQ(host.cell(1, GridColumn::Durum), durumText(RowOutcome::NotConnected));
    EXPECT_EQ(host.cell(2, GridColumn::Durum), durumText(RowOutcome::NotConnected));
    EXPECT_EQ(result.deviceLines.size(), 2);
}

TEST_F(TransferRunTest, FailedTransferWriteLeavesEveryRecordOnTheTerminal)
{
    for (const bool deletion : {true, false}) {
        for (const UnwritableFile &c : unwritableFiles()) {
            SCOPED_TRACE(std::string(c.name) + (deletion ? ", deletion on" : ", deletion off"));
            ProgramFolder folder;
            host = MemoryTransferHost();
            host.setDeleteAfterPull(deletion);
            host.setTransferPath(c.path(folder));
            const QByteArray before = folder.read(QStringLiteral("aktar.txt"));
            host.setBackupFolder(folder.filePath(QStringLiteral("yedek")));
            host.setDevice(1, QStringLiteral("1"), QStringLiteral("127.0.0.2"), QStringLiteral("0"));
            PanelSim panel(sim(QStringLiteral("127.0.0.2,records=13")));
            ASSERT_EQ(run().status, RunResult::Completed);
            EXPECT_EQ(host.cell(1, GridColumn::Durum), durumText(RowOutcome::WriteFailed));
            panel.stop();
            const QJsonObject t = panel.terminal(QStringLiteral("127.0.0.2"));
            EXPECT_EQ(ints(t[QStringLiteral("requests")].toArray(), QStringLiteral("pull_flag")), (QList<int>{0}));
            EXPECT_TRUE(t[QStringLiteral("deleted")].toArray().isEmpty());
            EXPECT_EQ(t[QStringLiteral("stored")].toArray().size(), 13);
            EXPECT_EQ(folder.read(QStringLiteral("aktar.txt")), before);
        }
    }
}

TEST_F(TransferRunTest, FailedBackupWriteEndsADeletingPullAndIsShownOtherwise)
{
    struct Case {
        bool deletion;
        QList<int> flags;
        int lines;
        QString durum;
    };
    // With deletion on the pull stops at the first reply that missed the
    // backup file (its lines are written with one append per file); without
    // it the pull goes on and the row shows it at the end.
    const Case cases[] = {
        {true, {0}, 6, durumText(RowOutcome::WriteFailed)},
        {false, {0, 1, 1}, 8, durumText(RowOutcome::BackupFailed)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.deletion ? "deletion on" : "deletion off");
        ProgramFolder folder;
        host = MemoryTransferHost();
        host.setDeleteAfterPull(c.deletion);
        host.setTransferPath(folder.filePath(QStringLiteral("aktar.txt")));
        folder.write(QStringLiteral("yedek"), "a file, not a folder");
        host.setBackupFolder(folder.filePath(QStringLiteral("yedek")));
        host.setDevice(1, QStringLiteral("1"), QStringLiteral("127.0.0.2"), QStringLiteral("0"));
        PanelSim panel(sim(QStringLiteral("127.0.0.2,records=8")));
        ASSERT_EQ(run().status, RunResult::Completed);
        EXPECT_EQ(host.cell(1, GridColumn::Durum), c.durum);
        EXPECT_EQ(lines(folder.read(QStringLiteral("aktar.txt"))).size(), c.lines);
        panel.stop();
        const QJsonObject t = panel.terminal(QStringLiteral("127.0.0.2"));
        EXPECT_EQ(ints(t[QStringLiteral("requests")].toArray(), QStringLiteral("pull_flag")), c.flags);
        EXPECT_EQ(t[QStringLiteral("stored")].toArray().size(), 8);
    }
}

TEST_F(TransferRunTest, DeletionSwitchedOnAfterAFailedBackupWriteDeletesNothing)
{
    // Replies come late, so that deletion is switched on while the pull goes
    // on; it waits for the next run, and the pull goes on without deleting.
    PanelSim panel(sim(QStringLiteral("127.0.0.2,records=13,delay=300")));
    options.limits = {2000, 4000};
    host.setDeleteAfterPull(false);
    program.write(QStringLiteral("yedek"), "a file, not a folder");
    host.setPumpHook([this] {
        if (host.cell(1, GridColumn::Kayit) == QStringLiteral("00006/00013")) // the first reply is in
            host.setDeleteAfterPull(true);
    });
    host.setDevice(1, QStringLiteral("1"), QStringLiteral("127.0.0.2"), QStringLiteral("0"));
    ASSERT_EQ(run().status, RunResult::Completed);
    EXPECT_TRUE(host.deleteAfterPull());
    EXPECT_EQ(host.cell(1, GridColumn::Durum), durumText(RowOutcome::BackupFailed));
    panel.stop();
    const QJsonObject t = panel.terminal(QStringLiteral("127.0.0.2"));
    EXPECT_EQ(ints(t[QStringLiteral("requests")].toArray(), QStringLiteral("pull_flag")), (QList<int>{0, 1, 1, 1}));
    EXPECT_EQ(t[QStringLiteral("stored")].toArray().size(), 13);
    EXPECT_EQ(transferLines().size(), 13);
}

TEST_F(TransferRunTest, IdThatIsNoIntegerEndsTheRun)
{
    PanelSim panel(sim(QStringLiteral("127.0.0.2,records=3"),
                       {QStringLiteral("--terminal"), QStringLiteral("127.0.0.3,records=2")}));
    host.setDevice(1, QStringLiteral("abc"), QStringLiteral("127.0.0.2"), QStringLiteral("0"));
    host.setDevice(2, QStringLiteral("2"), QStringLiteral("127.0.0.3"), QStringLiteral("0"));
    const RunResult result = run();
    EXPECT_EQ(result.status, RunResult::Failed);
    EXPECT_EQ(result.error, QStringLiteral("'abc' is not a valid integer value"));
    panel.stop();
    // Nothing of the failing row is written or deleted. The row below was
    // pulled side by side and stopped before its next request: whatever it
    // pulled is in the files, and it deleted nothing that is not.
    EXPECT_EQ(panel.terminal(QStringLiteral("127.0.0.2"))[QStringLiteral("stored")].toArray().size(), 3);
    const QList<QByteArray> written = transferLines();
    for (const QByteArray &line : written)
        EXPECT_TRUE(line.startsWith("002,")) << line.constData();
    const QJsonObject second = panel.terminal(QStringLiteral("127.0.0.3"));
    EXPECT_LE(written.size(), 2);
    EXPECT_LE(second[QStringLiteral("deleted")].toArray().size(), written.size());
    EXPECT_EQ(second[QStringLiteral("stored")].toArray().size() + second[QStringLiteral("deleted")].toArray().size(),
              2);
    EXPECT_EQ(backupLines(), written);
}

TEST_F(TransferRunTest, RefusedWithoutPathsOrTerminals)
{
    host.setDevice(1, QStringLiteral("001"), QStringLiteral("127.0.0.2"), QStringLiteral("0"));
    host.setTransferPath({});
    EXPECT_EQ(run().status, RunResult::NoTransferPath);
    host.setTransferPath(QStringLiteral("x"));
    host.setBackupFolder({});
    EXPECT_EQ(run().status, RunResult::NoBackupFolder);
    // Rows without an address are no terminals: nothing to pull, and no
    // device list for the run to save.
    host.setBackupFolder(QStringLiteral("y"));
    host.setDevice(1, QStringLiteral("001"), QString(), QStringLiteral("0"));
    const RunResult result = run();
    EXPECT_EQ(result.status, RunResult::NoTerminal);
    EXPECT_TRUE(result.deviceLines.isEmpty());
    EXPECT_FALSE(QFile::exists(QStringLiteral("x")));
}

TEST_F(TransferRunTest, ClockIsSetOnlyWhenOff)
{
    PanelSim panel(sim(QStringLiteral("127.0.0.2,records=1"),
                       {QStringLiteral("--terminal"), QStringLiteral("127.0.0.3,records=1,clock-offset=100"),
                        QStringLiteral("--terminal"), QStringLiteral("127.0.0.4,records=1,bad-clock")}));
    host.setSyncClocks(true);
    host.setDevice(1, QStringLiteral("1"), QStringLiteral("127.0.0.2"), QStringLiteral("0"));
    host.setDevice(2, QStringLiteral("2"), QStringLiteral("127.0.0.3"), QStringLiteral("0"));
    host.setDevice(3, QStringLiteral("3"), QStringLiteral("127.0.0.4"), QStringLiteral("0"));
    QMap<int, QString> clocks; // each row's clock as read
    const RunResult result = onFreshThread([&] {
        return TransferRun(host, options).run([&](const RowReport &r) {
            clocks[r.row] = r.clock ? clockText(*r.clock) : QString();
        });
    });
    ASSERT_EQ(result.status, RunResult::Completed);
    EXPECT_TRUE(clocks[3].startsWith(QStringLiteral("Time: 31/13/"))) << clocks[3].toStdString();
    // The clock label shows the clock of a terminal as it was read.
    EXPECT_TRUE(clocks.values().contains(host.clockText())) << host.clockText().toStdString();
    panel.stop();
    auto commands = [&](const char *address) {
        QStringList out;
        for (const auto &f : panel.terminal(QLatin1String(address))[QStringLiteral("clock_frames")].toArray())
            out << f.toObject()[QStringLiteral("command")].toString();
        return out;
    };
    EXPECT_EQ(commands("127.0.0.2"), QStringList{QStringLiteral("get_time")});
    EXPECT_EQ(commands("127.0.0.3"), (QStringList{QStringLiteral("get_time"), QStringLiteral("set_time")}));
    EXPECT_EQ(commands("127.0.0.4"), (QStringList{QStringLiteral("get_time"), QStringLiteral("set_time")}));
    EXPECT_EQ(transferLines().size(), 3);
}

// ---- Rows pulled side by side ----

// The transfer line panel-sim's record `r` gives for a row with `id` and G "0".
QByteArray lineOf(const char *id, const QJsonValue &r)
{
    const QJsonObject rec = r.toObject();
    return QByteArray(id) + ','
           + QByteArray::number(qint64(rec[QStringLiteral("data")].toDouble())).rightJustified(10, '0') + ",0,"
           + rec[QStringLiteral("time")].toString().toLatin1();
}

TEST_F(TransferRunTest, RowsPulledSideBySideNeverWaitOnEachOther)
{
    // Each terminal answers its first request only once every one of them
    // has had its own: were one row's exchange to wait for another's, the
    // first rows would get no answer at all.
    PanelSim panel(sim(QStringLiteral("127.0.0.2,records=7,wait-peers"),
                       {QStringLiteral("--terminal"), QStringLiteral("127.0.0.3,records=7,wait-peers"),
                        QStringLiteral("--terminal"), QStringLiteral("127.0.0.4,records=7,wait-peers")}));
    options.limits = {2000, 5000};
    for (int row = 1; row <= 3; ++row)
        host.setDevice(row, QString::number(row), QStringLiteral("127.0.0.%1").arg(row + 1), QStringLiteral("0"));
    ASSERT_EQ(run().status, RunResult::Completed);
    for (int row = 1; row <= 3; ++row)
        EXPECT_EQ(host.cell(row, GridColumn::Durum), durumText(RowOutcome::Connected)) << row;
    EXPECT_EQ(transferLines().size(), 21);
}

TEST_F(TransferRunTest, FilesHoldTheRowsInOrderWhateverOrderTheyEnd)
{
    // Row 1 answers slowly and ends last; an unreachable row, one with an
    // invalid reply, one that falls silent and a fast one end before it. The
    // files hold each row's lines as its terminal sent them, row after row,
    // as a run that pulls one row after the other writes them.
    struct Terminal {
        const char *id;
        const char *definition;
    };
    const Terminal terminals[] = {
        {"001", "127.0.0.2,records=13,delay=150"},
        {"002", nullptr}, // 127.0.0.3: nothing listens
        {"003", "127.0.0.4,records=8,invalid-reply=2"},
        {"004", "127.0.0.5,records=9,silent-after=1"},
        {"005", "127.0.0.6,records=20"},
    };
    for (const bool deletion : {true, false}) {
        SCOPED_TRACE(deletion ? "deletion on" : "deletion off");
        ProgramFolder folder;
        host = MemoryTransferHost();
        host.setDeleteAfterPull(deletion);
        host.setTransferPath(folder.filePath(QStringLiteral("aktar.txt")));
        host.setBackupFolder(folder.filePath(QStringLiteral("yedek")));
        QStringList args{QStringLiteral("--port"), QString::number(port)};
        for (int i = 0; i < 5; ++i) {
            host.setDevice(i + 1, QLatin1String(terminals[i].id), QStringLiteral("127.0.0.%1").arg(i + 2),
                           QStringLiteral("0"));
            if (terminals[i].definition)
                args << QStringLiteral("--terminal") << QLatin1String(terminals[i].definition);
        }
        options.limits = {1000, 1000};
        PanelSim panel(args);
        ASSERT_EQ(run().status, RunResult::Completed);
        panel.stop();

        const QList<QByteArray> written = lines(folder.read(QStringLiteral("aktar.txt")));
        EXPECT_EQ(lines(folder.read(QStringLiteral("yedek/") + backupFilePath(QString(), QDate::currentDate()).mid(2))),
                  written);
        QList<QByteArray> expected;
        int at = 0;
        for (int i = 0; i < 5; ++i) {
            if (!terminals[i].definition)
                continue;
            const QJsonObject t = panel.terminal(QStringLiteral("127.0.0.%1").arg(i + 2));
            const QJsonArray records = t[QStringLiteral("records")].toArray();
            int n = 0;
            while (at + n < written.size() && written[at + n].startsWith(terminals[i].id))
                ++n;
            ASSERT_LE(n, records.size()) << terminals[i].id;
            for (int k = 0; k < n; ++k)
                expected << lineOf(terminals[i].id, records[k]) + '\r';
            // Whatever a terminal deleted is in the files.
            EXPECT_LE(t[QStringLiteral("deleted")].toArray().size(), n) << terminals[i].id;
            at += n;
        }
        EXPECT_EQ(at, written.size()) << "lines of no row, or rows out of order";
        EXPECT_EQ(written, expected);
        // The rows that went to their end wrote everything their terminals held.
        EXPECT_EQ(written.count() - expected.count(), 0);
        EXPECT_EQ(
            std::count_if(written.cbegin(), written.cend(), [](const QByteArray &l) { return l.startsWith("001"); }),
            13);
        EXPECT_EQ(
            std::count_if(written.cbegin(), written.cend(), [](const QByteArray &l) { return l.startsWith("005"); }),
            20);
        EXPECT_EQ(host.cell(4, GridColumn::Durum), durumText(RowOutcome::NoAnswer));
        EXPECT_EQ(host.cell(2, GridColumn::Durum), durumText(RowOutcome::NotConnected));
    }
}

namespace {

// A memory of row 2 with records whose first bytes are `first`, `first`+1, ...
ReplyMemory memoryOf(int count, char first, const QString &transfer, const QString &backup)
{
    ReplyMemory m{2, QStringLiteral("002"), QStringLiteral("127.0.0.3"), {}};
    for (int i = 0; i < count; ++i) {
        const char c = static_cast<char>(first + i);
        m.records << RememberedRecord{QByteArray(28, c), QByteArray("line ") + c + "\r\n", transfer, -1, backup, -1};
    }
    return m;
}

QList<QByteArray> recordBytes(const ReplyMemory &m)
{
    QList<QByteArray> out;
    for (const RememberedRecord &r : m.records)
        out << r.bytes;
    return out;
}

} // namespace

TEST(ChecksumTest, GivesWhatQtsChecksumGives)
{
    // Files checked by either one read with the other: every length around
    // the eight-byte steps, from every alignment.
    QByteArray bytes(300, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 131 + 7) ^ (i >> 3));
    for (int start = 0; start < 8; ++start)
        for (int length : {0, 1, 2, 7, 8, 9, 15, 16, 17, 63, 64, 65, 255, 292})
            EXPECT_EQ(checksum16(QByteArrayView(bytes).sliced(start, length)),
                      qChecksum(QByteArrayView(bytes).sliced(start, length)))
                << "from " << start << ", " << length << " bytes";
    EXPECT_EQ(checksum16("123456789"), 0x906E); // the X.25 check value
}

TEST(ReplyMemoryTest, OnlyAWholeMemoryOfTheSameTerminalCounts)
{
    ReplyMemory m = memoryOf(3, 'a', QStringLiteral("/t"), QStringLiteral("/b"));
    m.placeLines(10, 20);
    const QByteArray whole = m.encode();
    ASSERT_EQ(ReplyMemory::decode(whole), m);
    QByteArray flipped = whole;
    flipped[flipped.size() - 3] = static_cast<char>(flipped[flipped.size() - 3] ^ 1);
    QByteArray otherMark = whole;
    otherMark[3] = '9';
    const struct {
        const char *name;
        QByteArray bytes;
    } spoilt[] = {{"empty", {}},
                  {"torn", whole.left(whole.size() / 2)},
                  {"one byte changed", flipped},
                  {"another format", otherMark}};
    for (const auto &s : spoilt)
        EXPECT_FALSE(ReplyMemory::decode(s.bytes)) << s.name;
    // A memory is written over the last one in place: what a longer one
    // left behind it is no part of it.
    EXPECT_EQ(ReplyMemory::decode(whole + "left of a longer one"), m);
    {
        ProgramFolder folder;
        const QString memories = folder.filePath(QStringLiteral("Silinecek"));
        ReplyMemory longer = memoryOf(3, 'b', QStringLiteral("/a/much/longer/transfer/path.txt"), QStringLiteral("/b"));
        longer.placeLines(10, 20);
        ASSERT_TRUE(writeMemory(memories, longer));
        ASSERT_TRUE(writeMemory(memories, m));
        EXPECT_EQ(readMemory(memories, m.id, m.ip), m);
    }

    // The lines must stand where the memory says: a record that both files
    // hold is left out; one that only one of them holds goes into the other.
    ProgramFolder folder;
    const QString transfer = folder.filePath(QStringLiteral("aktar.txt"));
    const QString backup = folder.filePath(QStringLiteral("B.TXT"));
    folder.write(QStringLiteral("aktar.txt"), "old\r\nline a\r\nline b\r\n");
    folder.write(QStringLiteral("B.TXT"), "line a\r\n");
    ReplyMemory held = memoryOf(3, 'a', transfer, backup);
    held.placeLines(5, 0);
    const QList<QByteArray> reply = recordBytes(held);
    using H = HeadRecord;
    const H both{true, true}, transferOnly{true, false}, backupOnly{false, true};
    EXPECT_EQ(recognisedHead(held, held.id, held.ip, reply), (QList<H>{both, transferOnly}));
    // The terminal's memory, whatever row it is on and however its ID is written.
    EXPECT_EQ(recognisedHead(held, QStringLiteral("2"), held.ip, reply), (QList<H>{both, transferOnly}));
    EXPECT_EQ(recognisedHead(held, QStringLiteral("3"), held.ip, reply), QList<H>()) << "another ID";
    EXPECT_EQ(recognisedHead(held, held.id, QStringLiteral("127.0.0.4"), reply), QList<H>()) << "another address";
    QList<QByteArray> otherHead = reply;
    otherHead[0][27] = 'z';
    EXPECT_EQ(recognisedHead(held, held.id, held.ip, otherHead), QList<H>()) << "a byte differs";
    EXPECT_EQ(recognisedHead(held, held.id, held.ip, reply.mid(1)), QList<H>()) << "not at the head";
    // The transfer file could not take them (a kill between the two files, or
    // a transfer file that could not be written): the backup file alone holds them.
    folder.write(QStringLiteral("aktar.txt"), "old\r\n");
    folder.write(QStringLiteral("B.TXT"), "line a\r\nline b\r\n");
    held.records[1].backupAt = 8;
    EXPECT_EQ(recognisedHead(held, held.id, held.ip, reply), (QList<H>{backupOnly, backupOnly}));

    // Lines placed in each file on their own: a record that a file holds
    // keeps its offset there, the others follow one another.
    ReplyMemory partly = memoryOf(3, 'a', transfer, backup);
    partly.records[0].transferAt = 40;
    partly.records[1].backupAt = 70;
    partly.placeLines(100, 200);
    const QList<std::pair<qint64, qint64>> placed{{40, 200}, {100, 70}, {108, 208}};
    for (qsizetype i = 0; i < placed.size(); ++i)
        EXPECT_EQ(std::pair(partly.records[i].transferAt, partly.records[i].backupAt), placed[i]) << i;
    ReplyMemory notInBackup = memoryOf(2, 'a', transfer, backup);
    notInBackup.placeLines(100, -1);
    EXPECT_EQ(notInBackup.records[1].transferAt, 108);
    EXPECT_EQ(notInBackup.records[1].backupAt, -1) << "not in that file";
}

TEST(ReplyMemoryTest, AMemoryMarkedFlushedCountsWhateverBecameOfTheFiles)
{
    ProgramFolder folder;
    const QString memories = folder.filePath(QStringLiteral("Silinecek"));
    const QString transfer = folder.filePath(QStringLiteral("aktar.txt"));
    const QString backup = folder.filePath(QStringLiteral("B.TXT"));
    ReplyMemory m = memoryOf(2, 'a', transfer, backup);
    m.placeLines(0, 0);
    const QList<QByteArray> reply = recordBytes(m);
    using H = HeadRecord;
    const H both{true, true};
    // The files are gone (the payroll import took the transfer file, the
    // backup was moved): only the mark, or a record's own durable flags, say
    // that the lines were on the disk.
    ASSERT_TRUE(writeMemory(memories, m));
    EXPECT_EQ(recognisedHead(*readMemory(memories, m.id, m.ip), m.id, m.ip, reply), QList<H>()) << "not marked";
    ASSERT_TRUE(markFlushed(memories, m));
    const std::optional<ReplyMemory> marked = readMemory(memories, m.id, m.ip);
    ASSERT_TRUE(marked);
    EXPECT_TRUE(marked->flushed);
    EXPECT_EQ(recognisedHead(*marked, m.id, m.ip, reply), (QList<H>{both, both}));
    ReplyMemory durable = m;
    durable.records[0].transferDurable = true;
    EXPECT_EQ(recognisedHead(durable, m.id, m.ip, reply), (QList<H>{{true, false}})) << "one file's line durable";

    // The next memory is written over the marked one: it is not marked.
    ReplyMemory next = memoryOf(1, 'c', transfer, backup);
    next.placeLines(16, 16);
    ASSERT_TRUE(writeMemory(memories, next));
    EXPECT_FALSE(readMemory(memories, m.id, m.ip)->flushed);
    // A mark meant for another memory makes none at all.
    ASSERT_TRUE(markFlushed(memories, m));
    EXPECT_FALSE(readMemory(memories, m.id, m.ip));

    // A file that cannot be read when it must be: the question stays open.
    ASSERT_TRUE(QDir().mkpath(transfer));
    folder.write(QStringLiteral("B.TXT"), "line a\r\nline b\r\n");
    EXPECT_EQ(recognisedHead(m, m.id, m.ip, reply), std::nullopt);
    EXPECT_EQ(recognisedHead(*marked, m.id, m.ip, reply), (QList<H>{both, both})) << "marked: nothing to read";
}

// Rows are pulled side by side: while one checks its terminal's memory
// against a transfer file that the payroll import took, another row's thread
// may make the file anew. A file that was not there when it was looked at
// holds nothing of what an earlier run wrote; the backup file's lines count.
TEST(ReplyMemoryTest, AFileMadeByAnotherRowWhileItIsLookedAtHoldsNothingOfTheMemory)
{
    ProgramFolder folder;
    const QString transfer = folder.filePath(QStringLiteral("aktar.txt"));
    const QString backup = folder.filePath(QStringLiteral("B.TXT"));
    ReplyMemory m = memoryOf(2, 'a', transfer, backup);
    m.placeLines(0, 0);
    folder.write(QStringLiteral("B.TXT"), "line a\r\nline b\r\n");
    const QList<QByteArray> reply = recordBytes(m);
    using H = HeadRecord;
    const H backupOnly{false, true};
    int made = 0;
    setAfterFailedOpen([&](const QString &path) {
        if (path == transfer && made++ == 0)
            folder.write(QStringLiteral("aktar.txt"), "another row's line\r\n");
    });
    const std::optional<QList<H>> head = recognisedHead(m, m.id, m.ip, reply);
    setAfterFailedOpen({});
    EXPECT_EQ(made, 1) << "the file was not made while it was looked at";
    EXPECT_EQ(head, (QList<H>{backupOnly, backupOnly}));
}

TEST(ReplyMemoryTest, AnEarlierVersionsRowNoteBecomesItsTerminalsMemory)
{
    // An earlier version kept the note per row number (satirNN.son, format
    // TAM1). Whatever row its terminal is on now, the note counts for it.
    const auto oldNote = [](const ReplyMemory &m) {
        QByteArray payload;
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << static_cast<qint32>(m.row) << m.id << m.ip << static_cast<quint32>(m.records.size());
        for (const RememberedRecord &r : m.records)
            out << r.bytes << r.line << r.transferPath << r.transferAt << r.backupFile << r.backupAt;
        QByteArray file("TAM1");
        char b[4];
        qToLittleEndian(static_cast<quint32>(payload.size()), b);
        file.append(b, 4);
        qToLittleEndian(checksum16(payload), b);
        file.append(b, 2);
        return file + payload;
    };
    ProgramFolder folder;
    const QString memories = folder.filePath(QStringLiteral("Silinecek"));
    ReplyMemory note = memoryOf(2, 'a', QStringLiteral("/t"), QStringLiteral("/b"));
    note.placeLines(5, 7);
    folder.write(QStringLiteral("Silinecek/satir02.son"), oldNote(note));
    ASSERT_EQ(ReplyMemory::decode(oldNote(note)), note);
    folder.write(QStringLiteral("Silinecek/satir05.son"), "torn");

    adoptRowNotes(memories);
    EXPECT_EQ(readMemory(memories, QStringLiteral("2"), note.ip), note);
    EXPECT_FALSE(folder.exists(QStringLiteral("Silinecek/satir02.son")));
    EXPECT_TRUE(folder.exists(QStringLiteral("Silinecek/satir05.son"))) << "one that cannot be read stays";

    // A note left beside the terminal's later memory (a kill in between) goes.
    ReplyMemory later = memoryOf(1, 'x', QStringLiteral("/t"), QStringLiteral("/b"));
    later.placeLines(40, 40);
    ASSERT_TRUE(writeMemory(memories, later));
    folder.write(QStringLiteral("Silinecek/satir03.son"), oldNote(note));
    QFile old(folder.filePath(QStringLiteral("Silinecek/satir03.son")));
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    old.close();
    adoptRowNotes(memories);
    EXPECT_EQ(readMemory(memories, note.id, note.ip), later);
    EXPECT_FALSE(folder.exists(QStringLiteral("Silinecek/satir03.son")));
}
