// A row's holding file on its own (format, append, drain, the drain taken up
// after a stop) and who writes when (RowOrder).
#include "crashsteps.h"
#include "platform/filesteps.h"
#include "programfolder.h"
#include "transfer/holdingfile.h"
#include "transfer/holdingjournal.h"
#include "transfer/recordwriter.h"
#include "transfer/rowmemory.h"
#include "transfer/roworder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace ta::transfer;

namespace {

// A program folder with the holding folder, the memory folder and the two
// files a held row's lines go to.
struct HeldRowFolder {
    ProgramFolder folder;
    const QString holding = folder.filePath(QStringLiteral("Bekleyen"));
    const QString memories = folder.filePath(QStringLiteral("Silinecek"));
    const QString transfer = folder.filePath(QStringLiteral("aktar.txt"));
    const QString backup = folder.filePath(QStringLiteral("yedek/B.TXT"));

    // Row 2's holding file of the run `run`.
    QString path(const QString &run = QStringLiteral("run"), int row = 2) const
    {
        return QDir(holding).filePath(HoldingFile::fileName(run, row));
    }
};

// One reply's lines for both files, with its memory when given.
ReplyLines lines(const QString &transfer, const QString &backup, const QByteArray &bytes,
                 std::optional<ReplyMemory> memory = std::nullopt)
{
    return {transfer, backup, bytes, bytes, std::move(memory)};
}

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

// Records the file steps, "flush aktar.txt", and fails the flushes of one file.
class FlushFailing final : public ta::platform::ForwardingFileSteps {
public:
    explicit FlushFailing(QString failing = {})
        : ForwardingFileSteps(ta::platform::systemFileSteps()), failing_(std::move(failing))
    {}
    bool flushFile(const QString &path) override
    {
        steps << QStringLiteral("flush ") + QFileInfo(path).fileName();
        return path != failing_ && next().flushFile(path);
    }
    bool remove(const QString &path) override
    {
        steps << QStringLiteral("remove ") + QFileInfo(path).fileName();
        return next().remove(path);
    }
    QStringList steps;

private:
    QString failing_;
};

// Uses `steps` for its lifetime.
struct UsingSteps {
    explicit UsingSteps(ta::platform::FileSteps &steps) { ta::platform::useFileSteps(&steps); }
    ~UsingSteps() { ta::platform::useFileSteps(nullptr); }
};

} // namespace

TEST(HoldingFileTest, LinesHeldByAKilledRunReachTheFilesFirstAndOnce)
{
    HeldRowFolder held;
    auto &[folder, holding, memories, transfer, backup] = held;
    {
        // Two runs that were killed while rows 2 and 3 held their lines.
        HoldingFile first(held.path(QStringLiteral("20260101-070000000"), 2));
        ASSERT_TRUE(first.append(lines(transfer, backup, "a1\r\na2\r\n")));
        ASSERT_TRUE(first.append(lines(transfer, backup, "a3\r\n")));
        ASSERT_TRUE(first.flush());
        HoldingFile second(held.path(QStringLiteral("20260102-070000000"), 3));
        ASSERT_TRUE(second.append(lines(transfer, backup, "b1\r\n")));
    }
    // A torn last entry: its reply was never deleted, so it is dropped.
    QFile torn(held.path(QStringLiteral("20260102-070000000"), 3));
    ASSERT_TRUE(torn.open(QIODevice::Append));
    torn.write(QByteArray("\x20\x00\x00\x00\x12\x34garbage", 13));
    torn.close();

    const HoldingFile::Leftovers left = HoldingFile::drainLeftovers(holding, memories);
    EXPECT_TRUE(left.failure.isEmpty()) << left.failure.toStdString();
    EXPECT_EQ(left.files, 2);
    EXPECT_EQ(left.lines, 4);
    EXPECT_EQ(folder.read(QStringLiteral("aktar.txt")), QByteArray("a1\r\na2\r\na3\r\nb1\r\n"));
    EXPECT_EQ(folder.read(QStringLiteral("yedek/B.TXT")), QByteArray("a1\r\na2\r\na3\r\nb1\r\n"));
    EXPECT_TRUE(QDir(holding).isEmpty(QDir::Files));
    // Nothing is written twice by a second look.
    EXPECT_EQ(HoldingFile::drainLeftovers(holding, memories).lines, 0);
    EXPECT_EQ(folder.read(QStringLiteral("aktar.txt")).count('\n'), 4);
}

TEST(HoldingFileTest, HeldLinesThatCannotReachTheFilesStayForTheNextRun)
{
    HeldRowFolder held;
    auto &[folder, holding, memories, transfer, backup] = held;
    {
        HoldingFile file(held.path());
        ASSERT_TRUE(file.append({transfer, QString(), "x1\r\n", {}, std::nullopt}));
        ASSERT_TRUE(file.flush());
    }
    // The transfer file cannot be written now: a folder stands in its place.
    ASSERT_TRUE(QDir().mkpath(transfer));
    const HoldingFile::Leftovers blocked = HoldingFile::drainLeftovers(holding, memories);
    EXPECT_FALSE(blocked.failure.isEmpty());
    EXPECT_FALSE(QDir(holding).isEmpty(QDir::Files));
    ASSERT_TRUE(QDir().rmdir(transfer));
    const HoldingFile::Leftovers later = HoldingFile::drainLeftovers(holding, memories);
    EXPECT_TRUE(later.failure.isEmpty());
    EXPECT_EQ(folder.read(QStringLiteral("aktar.txt")), QByteArray("x1\r\n"));
}

TEST(HoldingFileTest, ADrainStoppedAfterItsTransferWriteDoesNotRepeatIt)
{
    HeldRowFolder held;
    auto &[folder, holding, memories, transfer, backup] = held;
    {
        HoldingFile file(held.path());
        ASSERT_TRUE(file.append(lines(transfer, backup, "x1\r\nx2\r\n")));
    }
    // The backup file cannot be written: the transfer file gets the lines,
    // the backup file not, twice over, as drains that were cut short.
    ASSERT_TRUE(QDir().mkpath(backup));
    EXPECT_FALSE(HoldingFile::drainLeftovers(holding, memories).failure.isEmpty());
    EXPECT_FALSE(HoldingFile::drainLeftovers(holding, memories).failure.isEmpty());
    ASSERT_TRUE(QDir().rmdir(backup));
    const HoldingFile::Leftovers drained = HoldingFile::drainLeftovers(holding, memories);
    EXPECT_TRUE(drained.failure.isEmpty()) << drained.failure.toStdString();
    EXPECT_EQ(folder.read(QStringLiteral("aktar.txt")), QByteArray("x1\r\nx2\r\n"));
    EXPECT_EQ(folder.read(QStringLiteral("yedek/B.TXT")), QByteArray("x1\r\nx2\r\n"));
}

TEST(HoldingFileTest, AHeldRowsMemoryIsKeptWhenItsLinesReachTheFiles)
{
    HeldRowFolder held;
    auto &[folder, holding, memories, transfer, backup] = held;
    folder.write(QStringLiteral("aktar.txt"), "old\r\n");
    {
        // Killed while row 2 held two replies, the second one remembered.
        HoldingFile file(held.path(QStringLiteral("run1")));
        ASSERT_TRUE(file.append(lines(transfer, backup, "line a\r\nline b\r\n", memoryOf(2, 'a', transfer, backup))));
        ASSERT_TRUE(file.append(lines(transfer, backup, "line c\r\nline d\r\n", memoryOf(2, 'c', transfer, backup))));
    }
    EXPECT_FALSE(readMemory(memories, QStringLiteral("002"), QStringLiteral("127.0.0.3")))
        << "a held row's memory waits for its lines";
    ASSERT_TRUE(HoldingFile::drainLeftovers(holding, memories).failure.isEmpty());
    const std::optional<ReplyMemory> kept = readMemory(memories, QStringLiteral("002"), QStringLiteral("127.0.0.3"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(recordBytes(*kept), recordBytes(memoryOf(2, 'c', transfer, backup)));
    EXPECT_EQ(recognisedHead(*kept, kept->id, kept->ip, recordBytes(*kept)),
              (QList<HeadRecord>{{true, true}, {true, true}}));
    EXPECT_EQ(kept->records[0].transferAt, 5 + 16);
    EXPECT_EQ(kept->records[0].backupAt, 16);

    {
        // The next run holds a reply and then learns that it was deleted.
        HoldingFile file(held.path(QStringLiteral("run2")));
        ASSERT_TRUE(file.append(lines(transfer, backup, "line e\r\n", memoryOf(1, 'e', transfer, backup))));
        ASSERT_TRUE(
            file.append({{}, {}, {}, {}, ReplyMemory{2, QStringLiteral("002"), QStringLiteral("127.0.0.3"), {}}}));
    }
    ASSERT_TRUE(HoldingFile::drainLeftovers(holding, memories).failure.isEmpty());
    EXPECT_FALSE(readMemory(memories, QStringLiteral("002"), QStringLiteral("127.0.0.3")));
    EXPECT_EQ(folder.read(QStringLiteral("aktar.txt")),
              QByteArray("old\r\nline a\r\nline b\r\nline c\r\nline d\r\nline e\r\n"));
}

TEST(HoldingFileTest, AHeldReplyForTheTransferFileOnlyIsRememberedForItsBackupLines)
{
    // The backup file could not be written while the row held the reply: the
    // transfer file gets its lines, and the memory names them there, so the
    // next connection writes them into the backup file only.
    HeldRowFolder held;
    auto &[folder, holding, memories, transfer, backup] = held;
    {
        HoldingFile file(held.path());
        ASSERT_TRUE(file.append({transfer, QString(), "line a\r\nline b\r\n", {}, memoryOf(2, 'a', transfer, backup)}));
    }
    ASSERT_TRUE(HoldingFile::drainLeftovers(holding, memories).failure.isEmpty());
    const std::optional<ReplyMemory> kept = readMemory(memories, QStringLiteral("002"), QStringLiteral("127.0.0.3"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(recognisedHead(*kept, kept->id, kept->ip, recordBytes(*kept)),
              (QList<HeadRecord>{{true, false}, {true, false}}));
    EXPECT_FALSE(folder.exists(QStringLiteral("yedek/B.TXT")));
}

TEST(HoldingFileTest, ADrainCutShortInTheMiddleOfItsWriteIsCompletedNotRepeated)
{
    // A held row's two replies go to the files in one write per file. The
    // drain is stopped after its transfer write (the backup folder cannot be
    // made); then each file is left with a part of the lines, as a kill or a
    // power cut in the middle of the writes would leave them.
    // The transfer file may end in a torn line ("old", a power cut): the
    // first drain ended it, and the next one finds the lines behind that
    // line end.
    const QByteArray lines4 = "line a\r\nline b\r\nline c\r\nline d\r\n";
    const struct {
        int transferPart, backupPart;
    } cases[] = {{0, 0}, {5, 0}, {16, 9}, {21, 32}, {32, 0}, {32, 32}};
    for (const QByteArray &old : {QByteArray("old\r\n"), QByteArray("old")})
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "transfer holds " << c.transferPart << ", backup " << c.backupPart
                                            << (old.endsWith('\n') ? "" : ", behind a torn line"));
            HeldRowFolder heldRow;
            auto &[folder, holding, memories, transfer, backup] = heldRow;
            folder.write(QStringLiteral("aktar.txt"), old);
            {
                HoldingFile file(heldRow.path());
                ASSERT_TRUE(file.append(lines(transfer, backup, lines4.left(16), memoryOf(2, 'a', transfer, backup))));
                ASSERT_TRUE(file.append(lines(transfer, backup, lines4.mid(16), memoryOf(2, 'c', transfer, backup))));
            }
            folder.write(QStringLiteral("yedek"), "a file where the folder goes");
            ASSERT_FALSE(HoldingFile::drainLeftovers(holding, memories).failure.isEmpty());
            ASSERT_EQ(folder.read(QStringLiteral("aktar.txt")), "old\r\n" + lines4);

            ASSERT_TRUE(QFile::resize(transfer, 5 + c.transferPart));
            ASSERT_TRUE(QFile::remove(folder.filePath(QStringLiteral("yedek"))));
            folder.write(QStringLiteral("yedek/B.TXT"), lines4.left(c.backupPart));
            const HoldingFile::Leftovers drained = HoldingFile::drainLeftovers(holding, memories);
            ASSERT_TRUE(drained.failure.isEmpty()) << drained.failure.toStdString();
            EXPECT_EQ(folder.read(QStringLiteral("aktar.txt")), "old\r\n" + lines4);
            EXPECT_EQ(folder.read(QStringLiteral("yedek/B.TXT")), lines4);
            EXPECT_TRUE(QDir(holding).isEmpty(QDir::Files));
            // The last reply's memory names where its lines stand.
            const std::optional<ReplyMemory> kept =
                readMemory(memories, QStringLiteral("002"), QStringLiteral("127.0.0.3"));
            ASSERT_TRUE(kept);
            EXPECT_EQ(recordBytes(*kept), recordBytes(memoryOf(2, 'c', transfer, backup)));
            EXPECT_EQ(recognisedHead(*kept, kept->id, kept->ip, recordBytes(*kept)),
                      (QList<HeadRecord>{{true, true}, {true, true}}));
        }
}

TEST(HoldingFileTest, AHeldRowOfManyRepliesReachesTheFilesInOrderWithItsLastMemory)
{
    // More held lines than one write takes.
    HeldRowFolder held;
    auto &[folder, holding, memories, transfer, backup] = held;
    QByteArray expected;
    {
        HoldingFile file(held.path());
        for (int i = 0; i < 4000; ++i) {
            const QByteArray line = QByteArray("reply ") + QByteArray::number(i).rightJustified(5, '0') + " line\r\n";
            ReplyMemory memory{2, QStringLiteral("002"), QStringLiteral("127.0.0.3"), {}};
            memory.records << RememberedRecord{QByteArray(28, static_cast<char>(i)), line, transfer, -1, backup, -1};
            ASSERT_TRUE(file.append(lines(transfer, backup, line, memory)));
            expected += line;
        }
    }
    ASSERT_GT(expected.size(), 4 * 16 * 1024);
    const HoldingFile::Leftovers drained = HoldingFile::drainLeftovers(holding, memories);
    ASSERT_TRUE(drained.failure.isEmpty()) << drained.failure.toStdString();
    EXPECT_EQ(drained.lines, 4000);
    EXPECT_EQ(folder.read(QStringLiteral("aktar.txt")), expected);
    EXPECT_EQ(folder.read(QStringLiteral("yedek/B.TXT")), expected);
    const std::optional<ReplyMemory> kept = readMemory(memories, QStringLiteral("002"), QStringLiteral("127.0.0.3"));
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->records.size(), 1);
    EXPECT_EQ(kept->records[0].transferAt, expected.size() - kept->records[0].line.size());
    EXPECT_EQ(kept->records[0].backupAt, expected.size() - kept->records[0].line.size());
    EXPECT_EQ(kept->records[0].line, "reply 03999 line\r\n");
}

TEST(HoldingFileTest, AHoldingFileGoesOnlyOnceItsLinesAreOnTheDiskInBothFiles)
{
    // A drain appended every line and then could not push the transfer file
    // to the disk (a network share): the holding file stays. A later drain
    // finds the lines in the files already, and removes the holding file only
    // after both files are on the disk, whichever run appended the lines.
    HeldRowFolder held;
    auto &[folder, holding, memories, transfer, backup] = held;
    {
        HoldingFile file(held.path());
        ASSERT_TRUE(file.append(lines(transfer, backup, "x1\r\nx2\r\n")));
        ASSERT_TRUE(file.append(lines(transfer, backup, "x3\r\n")));
    }
    {
        FlushFailing failing(transfer);
        UsingSteps using_(failing);
        EXPECT_FALSE(HoldingFile::drainLeftovers(holding, memories).failure.isEmpty());
        EXPECT_FALSE(QDir(holding).isEmpty(QDir::Files)) << failing.steps.join(QLatin1Char(',')).toStdString();
    }
    for (const bool flushFails : {true, false}) {
        SCOPED_TRACE(flushFails ? "the flush fails again" : "the flush goes through");
        FlushFailing steps(flushFails ? transfer : QString());
        UsingSteps using_(steps);
        const HoldingFile::Leftovers drained = HoldingFile::drainLeftovers(holding, memories);
        EXPECT_EQ(drained.failure.isEmpty(), !flushFails);
        EXPECT_EQ(QDir(holding).isEmpty(QDir::Files), !flushFails);
        const auto at = [&steps](const QString &step) { return steps.steps.indexOf(step); };
        EXPECT_GE(at(QStringLiteral("flush aktar.txt")), 0) << steps.steps.join(QLatin1Char(',')).toStdString();
        if (!flushFails) {
            EXPECT_GE(at(QStringLiteral("flush B.TXT")), 0) << steps.steps.join(QLatin1Char(',')).toStdString();
            EXPECT_GT(steps.steps.lastIndexOf(QStringLiteral("remove run-02.bek")), at(QStringLiteral("flush B.TXT")));
            EXPECT_GT(steps.steps.lastIndexOf(QStringLiteral("remove run-02.bek")),
                      at(QStringLiteral("flush aktar.txt")));
        }
    }
    EXPECT_EQ(folder.read(QStringLiteral("aktar.txt")), QByteArray("x1\r\nx2\r\nx3\r\n"));
    EXPECT_EQ(folder.read(QStringLiteral("yedek/B.TXT")), QByteArray("x1\r\nx2\r\nx3\r\n"));
}

TEST(HoldingFileTest, ADrainEndedAtAnyStepIsTakenUpWithoutALineLostOrRepeated)
{
    // Every step of a drain of three replies for two files, ended there by a
    // kill and by a power cut: the next drain leaves each line once in each
    // file, on the disk, each on a line of its own; the last reply's memory
    // names where its lines stand. The files may end in a line of their own
    // (a line torn by a power cut, the NUL bytes NTFS leaves): it is ended
    // once, its bytes untouched.
    const QByteArray all = "r1 a\r\nr1 b\r\nr2 a\r\nr3 a\r\nr3 b\r\n";
    const struct {
        const char *what;
        QByteArray transfer, backup; // what the files hold before the drain
        QByteArray transferAfter, backupAfter;
    } starts[] = {
        {"whole lines", "old\r\n", "", "old\r\n", ""},
        {"a torn line and NUL bytes", "old\r\n001,00004", QByteArray(4, '\0'), "old\r\n001,00004\r\n",
         QByteArray(4, '\0') + "\r\n"},
    };
    for (const auto &start : starts) {
        const auto prepare = [&](const HeldRowFolder &h) {
            h.folder.write(QStringLiteral("aktar.txt"), start.transfer);
            h.folder.write(QStringLiteral("yedek/B.TXT"), start.backup);
            HoldingFile file(h.path());
            EXPECT_TRUE(file.append(lines(h.transfer, h.backup, all.left(12), memoryOf(2, 'a', h.transfer, h.backup))));
            EXPECT_TRUE(file.append(lines(h.transfer, h.backup, all.mid(12, 6))));
            EXPECT_TRUE(file.append(lines(h.transfer, h.backup, all.mid(18), memoryOf(2, 'c', h.transfer, h.backup))));
            EXPECT_TRUE(file.flush());
        };
        int count = 0;
        {
            HeldRowFolder h;
            prepare(h);
            CrashFileSteps steps;
            UsingSteps using_(steps);
            const HoldingFile::Leftovers drained = HoldingFile::drainLeftovers(h.holding, h.memories);
            ASSERT_TRUE(drained.failure.isEmpty());
            EXPECT_EQ(drained.linesEnded.size(), start.transfer.endsWith('\n') ? 0 : 2) << start.what;
            count = steps.steps();
        }
        ASSERT_GT(count, 4);
        for (int k = 1; k <= count; ++k) {
            for (const auto ending : {CrashFileSteps::Ending::Kill, CrashFileSteps::Ending::PowerCut}) {
                SCOPED_TRACE(testing::Message()
                             << start.what << ": " << (ending == CrashFileSteps::Ending::Kill ? "kill" : "power cut")
                             << " at step " << k);
                HeldRowFolder h;
                prepare(h);
                {
                    CrashFileSteps crash(k, ending);
                    UsingSteps using_(crash);
                    HoldingFile::drainLeftovers(h.holding, h.memories);
                }
                ASSERT_TRUE(HoldingFile::drainLeftovers(h.holding, h.memories).failure.isEmpty());
                EXPECT_EQ(h.folder.read(QStringLiteral("aktar.txt")), start.transferAfter + all);
                EXPECT_EQ(h.folder.read(QStringLiteral("yedek/B.TXT")), start.backupAfter + all);
                EXPECT_TRUE(QDir(h.holding).isEmpty(QDir::Files));
                // The last reply's memory names where its first line stands.
                const std::optional<ReplyMemory> kept =
                    readMemory(h.memories, QStringLiteral("002"), QStringLiteral("127.0.0.3"));
                ASSERT_TRUE(kept);
                EXPECT_EQ(kept->records[0].transferAt, start.transferAfter.size() + 18);
                EXPECT_EQ(kept->records[0].backupAt, start.backupAfter.size() + 18);
            }
        }
    }
}

// ---- Held rows sharing their flushes ----

TEST(HoldingJournalTest, HeldRowsCutOffAtAnyStepLoseNoReplyTheirFlushCoveredAndRepeatNone)
{
    // Rows 2 and 3 hold their lines with one journal; row 2's turn comes and
    // it is drained while row 3 still holds. Ended by a kill or a power cut
    // at every step, then taken up by the next run: every line whose flush
    // returned (its terminal may have deleted it) is in both files, in row
    // order, each once; a line that was never flushed may be missing.
    const QList<QByteArray> order = {"a1\r\n", "a2\r\n", "b1\r\n", "b2\r\n"};
    const auto run = [](const HeldRowFolder &h, QSet<QByteArray> &flushed) {
        const auto journal =
            std::make_shared<HoldingJournal>(QDir(h.holding).filePath(HoldingJournal::fileName(QStringLiteral("run"))),
                                             std::make_shared<FolderEntries>());
        HoldingFile row2(h.path(QStringLiteral("run"), 2), {}, journal);
        HoldingFile row3(h.path(QStringLiteral("run"), 3), {}, journal);
        const bool a = row2.append(lines(h.transfer, h.backup, "a1\r\na2\r\n"));
        const bool b = row3.append(lines(h.transfer, h.backup, "b1\r\n"));
        if (a && row2.flush())
            flushed << "a1\r\n"
                    << "a2\r\n";
        if (b && row3.flush())
            flushed << "b1\r\n";
        row3.append(lines(h.transfer, h.backup, "b2\r\n"));
        row2.drain(h.memories);
    };
    int count = 0;
    {
        HeldRowFolder h;
        QSet<QByteArray> flushed;
        CrashFileSteps steps;
        UsingSteps using_(steps);
        run(h, flushed);
        count = steps.steps();
        EXPECT_EQ(flushed.size(), 3);
    }
    ASSERT_GT(count, 6);
    for (int k = 1; k <= count; ++k) {
        for (const auto ending : {CrashFileSteps::Ending::Kill, CrashFileSteps::Ending::PowerCut}) {
            SCOPED_TRACE(testing::Message()
                         << (ending == CrashFileSteps::Ending::Kill ? "kill" : "power cut") << " at step " << k);
            HeldRowFolder h;
            QSet<QByteArray> flushed;
            {
                CrashFileSteps crash(k, ending);
                UsingSteps using_(crash);
                run(h, flushed);
            }
            const HoldingFile::Leftovers left = HoldingFile::drainLeftovers(h.holding, h.memories);
            ASSERT_TRUE(left.failure.isEmpty()) << left.failure.toStdString();
            EXPECT_TRUE(QDir(h.holding).isEmpty(QDir::Files));
            for (const QString &file : {QStringLiteral("aktar.txt"), QStringLiteral("yedek/B.TXT")}) {
                const QByteArray content = h.folder.read(file);
                // The lines in row order, each once: a run of them with gaps
                // only where a line was never flushed.
                qsizetype at = 0;
                for (const QByteArray &line : order) {
                    if (content.mid(at).startsWith(line))
                        at += line.size();
                    else
                        EXPECT_FALSE(flushed.contains(line))
                            << file.toStdString() << " lacks " << line.trimmed().data();
                }
                EXPECT_EQ(at, content.size()) << file.toStdString() << ": " << content.data();
            }
        }
    }
}

TEST(HoldingJournalTest, TheNextRunMakesAHoldingFileWholeOnlyWhereTheJournalHasMore)
{
    // What the disk kept of row 2's holding file (its head and two entries,
    // "x1" and "x2") and of its journal; what the next run then writes.
    enum class Kept { Nothing, FirstEntry, Whole, WholeAndOneMore, ReleasedAndDrained };
    const struct {
        const char *what;
        Kept holding;
        bool tornJournalTail; // the journal's last record only in part
        QByteArray after;
    } cases[] = {
        {"a power cut took the whole holding file", Kept::Nothing, false, "x1\r\nx2\r\n"},
        {"a power cut took its last entry", Kept::FirstEntry, false, "x1\r\nx2\r\n"},
        {"it is whole", Kept::Whole, false, "x1\r\nx2\r\n"},
        {"a kill came before the journal got its last entry", Kept::WholeAndOneMore, false, "x1\r\nx2\r\nx3\r\n"},
        {"the journal's last record is torn", Kept::Nothing, true, "x1\r\n"},
        {"it was drained before the cut", Kept::ReleasedAndDrained, false, "x1\r\nx2\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HeldRowFolder h;
        const QString journalPath = QDir(h.holding).filePath(HoldingJournal::fileName(QStringLiteral("run")));
        QByteArray first;
        {
            const auto journal = std::make_shared<HoldingJournal>(journalPath, std::make_shared<FolderEntries>());
            HoldingFile row2(h.path(), {}, journal);
            ASSERT_TRUE(row2.append(lines(h.transfer, h.backup, "x1\r\n")));
            first = h.folder.read(QStringLiteral("Bekleyen/") + QFileInfo(h.path()).fileName());
            ASSERT_TRUE(row2.append(lines(h.transfer, h.backup, "x2\r\n")));
            ASSERT_TRUE(row2.flush());
            if (c.holding == Kept::ReleasedAndDrained) {
                ASSERT_TRUE(row2.drain(h.memories).done);
            }
        }
        // What the disk kept, once the run is over.
        {
            if (c.holding == Kept::WholeAndOneMore) {
                // A third entry, as a holding file without a journal writes it.
                const QString other = h.path(QStringLiteral("other"));
                HoldingFile alone(other);
                ASSERT_TRUE(alone.append(lines(h.transfer, h.backup, "x1\r\n")));
                const qint64 before = QFileInfo(other).size();
                ASSERT_TRUE(alone.append(lines(h.transfer, h.backup, "x3\r\n")));
                QFile otherFile(other);
                ASSERT_TRUE(otherFile.open(QIODevice::ReadOnly));
                const QByteArray third = otherFile.readAll().mid(before);
                otherFile.close();
                ASSERT_TRUE(QFile::remove(other));
                QFile file(h.path());
                ASSERT_TRUE(file.open(QIODevice::Append));
                file.write(third);
                file.close();
            } else if (c.holding == Kept::FirstEntry) {
                ASSERT_TRUE(QFile::resize(h.path(), first.size()));
            } else if (c.holding == Kept::Nothing) {
                ASSERT_TRUE(QFile::remove(h.path()));
            }
        }
        if (c.tornJournalTail) {
            ASSERT_TRUE(QFile::resize(journalPath, QFileInfo(journalPath).size() - 3));
        }
        const HoldingFile::Leftovers left = HoldingFile::drainLeftovers(h.holding, h.memories);
        ASSERT_TRUE(left.failure.isEmpty()) << left.failure.toStdString();
        EXPECT_EQ(h.folder.read(QStringLiteral("aktar.txt")), c.after);
        EXPECT_EQ(h.folder.read(QStringLiteral("yedek/B.TXT")), c.after);
        EXPECT_TRUE(QDir(h.holding).isEmpty(QDir::Files));
    }
}

namespace {

// Holds the journal's first flush until `others` rows have appended behind
// it, and counts the journal's flushes.
class HeldFirstFlush final : public ta::platform::ForwardingFileSteps {
public:
    HeldFirstFlush(QString journal, int others)
        : ForwardingFileSteps(ta::platform::systemFileSteps()), journal_(std::move(journal)), others_(others)
    {}
    bool flushFile(const QString &path) override
    {
        if (path == journal_) {
            std::unique_lock lock(m_);
            if (flushes++ == 0)
                gateOpened = cv_.wait_for(lock, std::chrono::seconds(10), [this] { return appended_ >= others_; });
        }
        return next().flushFile(path);
    }
    void appended()
    {
        std::lock_guard lock(m_);
        ++appended_;
        cv_.notify_all();
    }
    int flushes = 0;
    bool gateOpened = false;

private:
    const QString journal_;
    const int others_;
    int appended_ = 0;
    std::mutex m_;
    std::condition_variable cv_;
};

} // namespace

TEST(HoldingJournalTest, RowsThatAppendDuringAFlushShareTheNextOne)
{
    HeldRowFolder h;
    const QString journalPath = QDir(h.holding).filePath(HoldingJournal::fileName(QStringLiteral("run")));
    constexpr int kRows = 8;
    HeldFirstFlush steps(journalPath, kRows - 1);
    UsingSteps using_(steps);
    // Made after the file steps it keeps its handle through, so gone before them.
    const auto journal = std::make_shared<HoldingJournal>(journalPath, std::make_shared<FolderEntries>());
    std::vector<std::unique_ptr<HoldingFile>> rows;
    for (int row = 2; row < 2 + kRows; ++row)
        rows.push_back(std::make_unique<HoldingFile>(h.path(QStringLiteral("run"), row), nullptr, journal));
    std::atomic<int> onDisk{0};
    // Row 2 flushes first; the others append while its flush is under way.
    ASSERT_TRUE(rows[0]->append(lines(h.transfer, h.backup, "r2\r\n")));
    std::vector<std::thread> threads;
    threads.emplace_back([&] { onDisk += rows[0]->flush() ? 1 : 0; });
    for (int i = 1; i < kRows; ++i)
        threads.emplace_back([&, i] {
            const bool appended = rows[static_cast<std::size_t>(i)]->append(lines(h.transfer, h.backup, "r\r\n"));
            steps.appended();
            onDisk += appended && rows[static_cast<std::size_t>(i)]->flush() ? 1 : 0;
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_TRUE(steps.gateOpened);
    EXPECT_EQ(onDisk.load(), kRows);
    // One flush for row 2's entry, one for the seven that came meanwhile.
    EXPECT_EQ(steps.flushes, 2);
}

// ---- Who writes when ----

TEST(RowOrderTest, TurnsComeInRowOrderWhateverOrderTheRowsEnd)
{
    // Rows 3, 5, 8 and 9 end in each of these orders; a row gets its turn
    // once every row above it has ended, its held lines moved in first.
    const QList<QList<int>> orders{{3, 5, 8, 9}, {9, 8, 5, 3}, {5, 9, 3, 8}, {8, 3, 9, 5}};
    for (const QList<int> &ends : orders) {
        SCOPED_TRACE(testing::Message() << "ending " << ends[0] << ends[1] << ends[2] << ends[3]);
        QList<int> movedIn;
        RowOrder order({9, 3, 8, 5}, [&](int row) {
            movedIn << row;
            return true;
        });
        EXPECT_TRUE(order.turn(3).straight());
        EXPECT_FALSE(order.turn(5).straight());
        QList<int> finished;
        for (int row : ends) {
            order.finish(row);
            finished << row;
            // The rows whose turn came: from the first on, while the ones above have ended.
            for (int r : {3, 5, 8, 9}) {
                bool above = true;
                for (int a : {3, 5, 8, 9})
                    above = above && (a >= r || finished.contains(a));
                EXPECT_EQ(order.inFiles(r), above) << r;
            }
        }
        EXPECT_EQ(movedIn, (QList<int>{5, 8, 9}));
    }
}

TEST(RowOrderTest, HeldLinesThatCannotMoveInStopTheOrderThere)
{
    QList<int> movedIn;
    RowOrder order({1, 2, 3}, [&](int row) {
        movedIn << row;
        return row != 2;
    });
    order.finish(3);
    order.finish(2);
    order.finish(1);
    EXPECT_EQ(movedIn, QList<int>{2});
    EXPECT_TRUE(order.inFiles(1));
    EXPECT_FALSE(order.inFiles(2));
    EXPECT_FALSE(order.inFiles(3)) << "its lines stay held for the next run";
}

TEST(RowOrderTest, ATurnHeldKeepsTheRowFromGettingItsTurnMeanwhile)
{
    std::mutex m;
    QList<QString> events;
    RowOrder order({1, 2}, [&](int row) {
        std::lock_guard lock(m);
        events << QStringLiteral("moved %1").arg(row);
        return true;
    });
    std::thread ender;
    {
        const RowOrder::Turn turn = order.turn(2);
        ASSERT_FALSE(turn.straight());
        ender = std::thread([&] { order.finish(1); });
        // Row 1's end waits for row 2's write to finish before moving its lines in.
        std::lock_guard lock(m);
        events << QStringLiteral("row 2 wrote");
    }
    ender.join();
    EXPECT_EQ(events, (QList<QString>{QStringLiteral("row 2 wrote"), QStringLiteral("moved 2")}));
    EXPECT_TRUE(order.turn(2).straight());
}
