// A row's exchange on its own (RowPull), with a scripted terminal: which
// requests go out and when, how the pull ends, and what the files and the
// memory get.
#include "programfolder.h"
#include "scriptedterminals.h"
#include "transfer/recordwriter.h"
#include "transfer/replymemory.h"
#include "transfer/rowfiles.h"
#include "transfer/roworder.h"
#include "transfer/rowpull.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>

#ifdef Q_OS_LINUX
#include <sys/fsuid.h>
#include <unistd.h>
#endif

using namespace ta::transfer;

namespace {

const QDate kToday(2025, 1, 2);
const QString kAddress = QStringLiteral("127.0.0.2");

// The run around one row: the host's values, and what the row shows.
class OneRowRun final : public RowPull::Run {
public:
    Targets targets(int) const override { return targets_; }
    bool deleteAfterPull() const override { return deletion; }
    bool stopRequested() const override { return stop; }
    void setCell(int, GridColumn column, const QString &text) override
    {
        if (column == GridColumn::Durum)
            durum = text;
    }
    void setClockText(QString) override {}

    Targets targets_;
    bool deletion = true;
    bool stop = false;
    QString durum;
};

// Row 1 alone, pulled from a scripted terminal into a program folder.
struct OneRow {
    ProgramFolder program;
    ScriptedTerminals terminals;
    OneRowRun run;
    TransferOptions options;
    QStringList steps; // "lines", "flushed", "sent", "reply" as the exchange took them

    explicit OneRow(int records, int batch = 3, int invalidReply = 0)
    {
        ScriptedTerminals::Terminal t;
        t.address = kAddress;
        t.records = generatedRecords(1, records);
        t.batch = batch;
        t.invalidReply = invalidReply;
        terminals.add(t);
        run.targets_ = {program.filePath(QStringLiteral("aktar.txt")), program.filePath(QStringLiteral("yedek")),
                        QStringLiteral("001"), QStringLiteral("0")};
        options.today = [] { return kToday; };
        options.onStep = [this](int, PullStep s) {
            static const char *names[] = {"lines", "flushed", "sent", "reply"};
            steps << QLatin1String(names[static_cast<int>(s)]);
        };
    }
    QString backupRelative() const { return QStringLiteral("yedek/") + backupFilePath(QString(), kToday).mid(2); }
    QByteArray lines(int from, int to) const
    {
        QByteArray out;
        for (const SimRecord &r : generatedRecords(1, to).mid(from))
            out += "001," + QByteArray::number(static_cast<qulonglong>(r.data)).rightJustified(10, '0') + ",0,"
                   + r.time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toLatin1() + "\r\n";
        return out;
    }
    // One pull of the row, as a run makes it, with the row's memory kept in the program folder.
    RowReport pull(const QString &address = kAddress)
    {
        steps.clear();
        RowOrder order({1}, [](int) { return true; });
        RowFiles files(1, order, program.filePath(QStringLiteral("Bekleyen/run-01.bek")),
                       program.filePath(QStringLiteral("Silinecek")), options.today, {});
        RowPull pull(1, address, false, run, files, options);
        const std::unique_ptr<ta::transfer::TerminalLink> link = terminals.link();
        const RowPull::Ended ended = pull.pull(*link);
        EXPECT_FALSE(ended.failure);
        order.finish(1);
        return ended.report;
    }
};

} // namespace

TEST(RowPullTest, ADeletingRequestGoesOutOnlyOnceThePulledLinesAreOnTheDisk)
{
    for (const bool deletion : {true, false}) {
        SCOPED_TRACE(deletion ? "deletion on" : "deletion off");
        OneRow row(8);
        row.run.deletion = deletion;
        const RowReport report = row.pull();
        EXPECT_EQ(report.outcome, RowOutcome::Connected);
        EXPECT_EQ(report.records, 8);
        EXPECT_EQ(row.program.read(QStringLiteral("aktar.txt")), row.lines(0, 8));
        EXPECT_EQ(row.program.read(row.backupRelative()), row.lines(0, 8));
        EXPECT_EQ(row.terminals.stored(kAddress).size(), deletion ? 0 : 8);
        // Three replies with records, and the empty one.
        const QStringList expected =
            deletion ? QStringList{QStringLiteral("reply"),   QStringLiteral("lines"),   QStringLiteral("flushed"),
                                   QStringLiteral("sent"),    QStringLiteral("reply"),   QStringLiteral("lines"),
                                   QStringLiteral("flushed"), QStringLiteral("sent"),    QStringLiteral("reply"),
                                   QStringLiteral("lines"),   QStringLiteral("flushed"), QStringLiteral("sent"),
                                   QStringLiteral("reply")}
                     : QStringList{QStringLiteral("reply"), QStringLiteral("lines"), QStringLiteral("reply"),
                                   QStringLiteral("lines"), QStringLiteral("reply"), QStringLiteral("lines"),
                                   QStringLiteral("reply")};
        EXPECT_EQ(row.steps, expected);
        EXPECT_FALSE(QFile::exists(
            memoryFilePath(row.program.filePath(QStringLiteral("Silinecek")), QStringLiteral("001"), kAddress)))
            << "a pull to its end leaves nothing to remember";
    }
}

TEST(RowPullTest, HowAPullEnds)
{
    struct Case {
        const char *name;
        int invalidReply;    // of the terminal's replies
        bool stopAfterFirst; // another row ends the run once the first reply is written
        bool unreachable;    // no terminal at the address
        int maxRequests;     // on the connection (0: the program's)
        RowOutcome outcome;
        int records;       // written
        int stored;        // left on the terminal
        const char *durum; // the cell's last text
    };
    const Case cases[] = {
        // The ignored reply's records stay on the terminal: no request deletes them.
        {"invalid second reply", 2, false, false, 0, RowOutcome::InvalidReply, 3, 9, "Geçersiz Yanıt"},
        {"stopped by the run", 0, true, false, 0, RowOutcome::Stopped, 3, 12, "Bağlandı"},
        {"nothing at the address", 0, false, true, 0, RowOutcome::NotConnected, 0, 12, "Bağlanamadı"},
        // Two requests: the second deletes the first reply; the second reply
        // stays on the terminal, and so do the records behind it.
        {"the request limit reached with records left", 0, false, false, 2, RowOutcome::RequestLimit, 6, 9,
         "İstek Sınırı"},
        {"the request limit reached by the empty reply", 0, false, false, 5, RowOutcome::Connected, 12, 0, "Bağlandı"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OneRow row(12, 3, c.invalidReply);
        if (c.maxRequests > 0)
            row.options.maxRequests = c.maxRequests;
        if (c.stopAfterFirst)
            row.options.onStep = [&row](int, PullStep s) { row.run.stop = row.run.stop || s == PullStep::LinesStored; };
        const RowReport report = row.pull(c.unreachable ? QStringLiteral("127.0.0.9") : kAddress);
        EXPECT_EQ(report.outcome, c.outcome);
        EXPECT_EQ(report.records, c.records);
        EXPECT_EQ(row.terminals.stored(kAddress).size(), c.stored);
        EXPECT_EQ(row.run.durum, QString::fromUtf8(c.durum));
        EXPECT_EQ(row.program.read(QStringLiteral("aktar.txt")), row.lines(0, c.records));
    }
}

TEST(RowPullTest, TheHeadAKilledRunWroteGoesOnlyWhereItIsMissing)
{
    // A pull stopped after its first reply's lines (the terminal still holds
    // them, and the memory names them); then one file loses them, or not.
    struct Case {
        const char *name;
        bool transferKeeps, backupKeeps;
        int recognised; // counted as written by the earlier pull
    };
    const Case cases[] = {
        {"both files hold them", true, true, 3},
        {"the backup file lacks them", true, false, 3},
        {"the transfer file lacks them", false, true, 0},
        {"neither file holds them", false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OneRow row(7);
        row.options.onStep = [&row](int, PullStep s) { row.run.stop = row.run.stop || s == PullStep::LinesStored; };
        ASSERT_EQ(row.pull().outcome, RowOutcome::Stopped);
        ASSERT_TRUE(QFile::exists(
            memoryFilePath(row.program.filePath(QStringLiteral("Silinecek")), QStringLiteral("001"), kAddress)));
        if (!c.transferKeeps)
            row.program.write(QStringLiteral("aktar.txt"), "");
        if (!c.backupKeeps)
            row.program.write(row.backupRelative(), "");

        row.run.stop = false;
        row.options.onStep = {};
        const RowReport report = row.pull();
        EXPECT_EQ(report.outcome, RowOutcome::Connected);
        EXPECT_EQ(report.records, 7);
        EXPECT_EQ(report.recognised, c.recognised);
        EXPECT_EQ(row.program.read(QStringLiteral("aktar.txt")), row.lines(0, 7));
        EXPECT_EQ(row.program.read(row.backupRelative()), row.lines(0, 7));
        EXPECT_TRUE(row.terminals.stored(kAddress).isEmpty());
    }
}

TEST(RowPullTest, AFileThatCannotBeReadWhenItMustBeEndsTheRowAndDeletesNothing)
{
    // A pull stopped after its first reply's lines, before they were pushed
    // to the disk: only the files can tell whether they hold the lines. One
    // of them cannot be read (here a folder stands in its place): the row
    // ends with a write error, nothing is written and nothing deleted; once
    // it can be read again, every record goes in once.
    for (const bool backup : {false, true}) {
        SCOPED_TRACE(backup ? "the backup file" : "the transfer file");
        OneRow row(7);
        row.options.onStep = [&row](int, PullStep s) { row.run.stop = row.run.stop || s == PullStep::LinesStored; };
        ASSERT_EQ(row.pull().outcome, RowOutcome::Stopped);
        row.run.stop = false;
        row.options.onStep = {};
        const QString unreadable = backup ? row.backupRelative() : QStringLiteral("aktar.txt");
        const QString other = backup ? QStringLiteral("aktar.txt") : row.backupRelative();
        const QByteArray kept = row.program.read(unreadable);
        ASSERT_TRUE(QFile::rename(row.program.filePath(unreadable), row.program.filePath(QStringLiteral("kept"))));
        ASSERT_TRUE(QDir().mkpath(row.program.filePath(unreadable)));

        const RowReport report = row.pull();
        EXPECT_EQ(report.outcome, RowOutcome::WriteFailed);
        EXPECT_EQ(report.records, 0);
        EXPECT_EQ(row.terminals.stored(kAddress).size(), 7) << "nothing deleted";
        EXPECT_EQ(row.program.read(other), row.lines(0, 3)) << "nothing written";

        ASSERT_TRUE(QDir().rmdir(row.program.filePath(unreadable)));
        ASSERT_TRUE(QFile::rename(row.program.filePath(QStringLiteral("kept")), row.program.filePath(unreadable)));
        EXPECT_EQ(row.program.read(unreadable), kept);
        const RowReport later = row.pull();
        EXPECT_EQ(later.outcome, RowOutcome::Connected);
        EXPECT_EQ(later.recognised, 3);
        EXPECT_EQ(row.program.read(QStringLiteral("aktar.txt")), row.lines(0, 7));
        EXPECT_EQ(row.program.read(row.backupRelative()), row.lines(0, 7));
        EXPECT_TRUE(row.terminals.stored(kAddress).isEmpty());
    }
}

TEST(RowPullTest, AFileThatCanBeWrittenButNotReadIsNoFileThatLacksTheLines)
{
#ifndef Q_OS_LINUX
    GTEST_SKIP() << "the file that can be appended to but not read is made with POSIX permissions";
#else
    // As above, but the transfer file is one that the program may append to
    // and not read (permissions a site set, or another program's share
    // mode): taken for a file without the lines, it would get them again.
    OneRow row(7);
    row.options.onStep = [&row](int, PullStep s) { row.run.stop = row.run.stop || s == PullStep::LinesStored; };
    ASSERT_EQ(row.pull().outcome, RowOutcome::Stopped);
    row.run.stop = false;
    row.options.onStep = {};
    const QString transfer = row.program.filePath(QStringLiteral("aktar.txt"));
    // Everyone may use the program folder; the transfer file may be written only.
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup
                      | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(row.program.path(), open));
    for (QDirIterator it(row.program.path(), QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
         it.hasNext();)
        ASSERT_TRUE(QFile::setPermissions(it.next(), open));
    ASSERT_TRUE(QFile::setPermissions(transfer, QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther));
    RowReport report;
    {
        // Root reads any file: the pull runs as nobody (its thread's file
        // system user, which the scripted terminal's link does not need).
        const bool root = ::geteuid() == 0;
        if (root)
            ::setfsuid(65534);
        report = row.pull();
        if (root)
            ::setfsuid(0);
    }
    ASSERT_TRUE(QFile::setPermissions(transfer, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_EQ(report.outcome, RowOutcome::WriteFailed);
    EXPECT_EQ(row.terminals.stored(kAddress).size(), 7) << "nothing deleted";
    EXPECT_EQ(row.program.read(QStringLiteral("aktar.txt")), row.lines(0, 3)) << "nothing written again";

    const RowReport later = row.pull();
    EXPECT_EQ(later.outcome, RowOutcome::Connected);
    EXPECT_EQ(later.recognised, 3);
    EXPECT_EQ(row.program.read(QStringLiteral("aktar.txt")), row.lines(0, 7));
    EXPECT_EQ(row.program.read(row.backupRelative()), row.lines(0, 7));
#endif
}
