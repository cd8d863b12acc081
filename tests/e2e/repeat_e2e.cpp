// A program stopped in the middle of a pull with deletion on, then run again:
// every record reaches the transfer file and the backup file exactly once.
// The stop comes at each step of a row's exchange (stopped-run ends its
// process there, as a kill would), or as a kill at random moments of the real
// program with several terminals in flight; and whatever changed in between
// (another record, terminal, row, deletion off, files that lost the lines),
// nothing the terminal holds is left out.
#include "apprun.h"
#include "panelsim.h"
#include "programfolder.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

constexpr int kStoppedExit = 99; // stopped-run's exit code at its step
constexpr int kRunMs = 30000;    // a run has no reason to come near this

QString backupRelative()
{
    const QDate today = QDate::currentDate();
    return QStringLiteral("yedek/%1/%2/Backups.TXT").arg(today.year()).arg(today.month(), 2, 10, QLatin1Char('0'));
}

QString logRelative()
{
    return QStringLiteral("Log/Aktarim-%1.log").arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM")));
}

// The transfer line of a record of panel-sim's report, for terminal `id` with flag 0.
QByteArray recordLine(const QJsonObject &record, const QByteArray &id)
{
    return id + ','
           + QByteArray::number(static_cast<qint64>(record[QStringLiteral("data")].toDouble())).rightJustified(10, '0')
           + ",0," + record[QStringLiteral("time")].toString().toLatin1() + "\r\n";
}

// The lines of all records a terminal of the report started with, in order.
QByteArray allLines(const QJsonObject &terminal, const QByteArray &id, int from = 0)
{
    QByteArray out;
    const QJsonArray records = terminal[QStringLiteral("records")].toArray();
    for (qsizetype i = from; i < records.size(); ++i)
        out += recordLine(records[i].toObject(), id);
    return out;
}

// The lines of `bytes` that start with `id` (one terminal's), in their order.
QByteArray linesWithId(const QByteArray &bytes, const QByteArray &id)
{
    QByteArray out;
    qsizetype from = 0;
    while (from < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', from);
        const qsizetype next = end < 0 ? bytes.size() : end + 1;
        if (bytes.mid(from, id.size() + 1) == id + ',')
            out += bytes.mid(from, next - from);
        from = next;
    }
    return out;
}

// The row lines of the run log that name records written before.
QStringList recognisedLines(const ProgramFolder &program)
{
    QStringList out;
    for (const QString &line : QString::fromUtf8(program.read(logRelative())).split(QStringLiteral("\r\n")))
        if (line.contains(QStringLiteral("önceden yazılmış")))
            out << line.mid(line.indexOf(QStringLiteral("SATIR")));
    return out;
}

// stopped-run on the program folder, to its step or to its end; its exit code
// (-1 when it did not end in time).
int stoppedRun(const ProgramFolder &program, const QStringList &stopAt = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral(TA_STOPPED_RUN_PATH), QStringList{program.path()} + stopAt);
    if (!waitForEnd(p, kRunMs)) {
        std::printf("stopped-run still running after %d ms\n", kRunMs);
        p.kill();
        waitForEnd(p, 10000);
        return -1;
    }
    if (p.exitStatus() != QProcess::NormalExit) {
        std::printf("stopped-run crashed: exit code %d (%s)\n", p.exitCode(), qPrintable(p.errorString()));
        return -1;
    }
    return p.exitCode();
}

// The real program's run from the command line, to its end.
void cleanRun(const ProgramFolder &program)
{
    AppRun app(program, {}, {QStringLiteral("--transfer")});
    ASSERT_TRUE(app.waitForExit(kRunMs)) << app.standardError().toStdString();
    EXPECT_EQ(app.exitCode(), 0) << app.standardOutput().toStdString() << app.standardError().toStdString();
}

void writeSettings(const ProgramFolder &program, const QByteArray &devices, bool deletion = true)
{
    program.writeSettings(program.filePath(QStringLiteral("aktar.txt")).toUtf8(),
                          program.filePath(QStringLiteral("yedek")).toUtf8(), "0", deletion ? "-1" : "0", "0", devices);
}

// Both files hold every record of the terminal once, in order, and it stores none.
void expectExactlyOnce(const ProgramFolder &program, const QJsonObject &terminal, const QByteArray &id)
{
    SCOPED_TRACE("terminal " + id.toStdString());
    const QByteArray expected = allLines(terminal, id);
    EXPECT_EQ(linesWithId(program.read(QStringLiteral("aktar.txt")), id), expected) << "transfer file";
    EXPECT_EQ(linesWithId(program.read(backupRelative()), id), expected) << "backup file";
    EXPECT_TRUE(terminal[QStringLiteral("stored")].toArray().isEmpty()) << "records left on the terminal";
}

// ---------------------------------------------------------------------------
// A stop at each step of the exchange, on a row that writes straight into the
// files (row 1) and on one whose lines are held while the row above it pulls
// (row 2, its terminal answering at once while row 1's answers late).

struct StepCase {
    const char *name;
    const char *step;
    int row;
    int recognised; // records the clean run finds in the files already
};

const StepCase kSteps[] = {
    // The lines are in the files (or held), the terminal still has them.
    {"LinesWrittenStraight", "lines", 1, 3},
    {"LinesHeld", "lines", 2, 3},
    // The same, pushed to the disk.
    {"FlushedStraight", "flushed", 1, 3},
    {"FlushedHeld", "flushed", 2, 3},
    // The deleting request went out: the terminal deleted them, or not yet.
    {"DeleteSentStraight", "sent", 1, -1},
    {"DeleteSentHeld", "sent", 2, -1},
    // Its reply arrived, not yet written: the deletion is done.
    {"ReplyReceivedStraight", "reply", 1, 0},
    {"ReplyReceivedHeld", "reply", 2, 0},
};

void PrintTo(const StepCase &c, std::ostream *os)
{
    *os << c.name;
}

class StopAtStep : public testing::TestWithParam<StepCase> {};

TEST_P(StopAtStep, EveryRecordOnceInBothFiles)
{
    const StepCase c = GetParam();
    ProgramFolder program;
    writeSettings(program, "001:127.0.0.3;0\r\n002:127.0.0.4;0\r\n");
    PanelSim panel({QStringLiteral("--terminal"), QStringLiteral("127.0.0.3,records=20,batch=3,delay=100"),
                    QStringLiteral("--terminal"), QStringLiteral("127.0.0.4,records=20,batch=3")});

    ASSERT_EQ(stoppedRun(program, {QString::number(c.row), QLatin1String(c.step), QStringLiteral("3")}), kStoppedExit);
    if (c.row == 2) {
        EXPECT_FALSE(QDir(program.filePath(QStringLiteral("Bekleyen")))
                         .entryList({QStringLiteral("*.bek")}, QDir::Files)
                         .isEmpty())
            << "row 2 wrote straight: row 1 ended first";
    }
    cleanRun(program);

    panel.stop();
    expectExactlyOnce(program, panel.terminal(QStringLiteral("127.0.0.3")), "001");
    expectExactlyOnce(program, panel.terminal(QStringLiteral("127.0.0.4")), "002");
    // The stopped row's line; the other row was in flight too and may have
    // been stopped between a reply's lines and its deletion as well.
    QStringList recognised;
    for (const QString &line : recognisedLines(program))
        if (line.startsWith(QStringLiteral("SATIR %1 ").arg(c.row)))
            recognised << line;
    if (c.recognised > 0) {
        ASSERT_EQ(recognised.size(), 1) << recognisedLines(program).join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(recognised[0].contains(QStringLiteral("| %1 kayıt önceden yazılmış |").arg(c.recognised)))
            << recognised[0].toStdString();
    } else if (c.recognised == 0) {
        EXPECT_TRUE(recognised.isEmpty()) << recognised.join(QLatin1Char('\n')).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, StopAtStep, testing::ValuesIn(kSteps),
                         [](const testing::TestParamInfo<StepCase> &p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// What may change between a run stopped after writing a reply and the next
// run: only records that are in the files, byte for byte the ones written, for
// the same terminal (ID and address, on whatever row), and with deletion on,
// are left out.

// Ten records for a records-file: "record_no,data,time,reader_index".
QByteArray recordsFile(int firstNo, int dataBase, const QString &firstTime, int changedReader = -1)
{
    QByteArray out;
    QDateTime t = QDateTime::fromString(firstTime, QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    for (int i = 0; i < 10; ++i) {
        const int no = firstNo + i;
        out += QByteArray::number(no) + ',' + QByteArray::number(dataBase + i) + ','
               + t.addSecs(i * 60).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toLatin1() + ','
               + QByteArray::number(i == changedReader ? 7 : 1) + '\n';
    }
    return out;
}

const QByteArray kFirst = recordsFile(1, 500, QStringLiteral("2024/12/09 08:00:00"));

struct ChangeCase {
    const char *name;
    QByteArray devicesAfter;                            // the device list of the second run
    bool deletionAfter;                                 // deletion on in the second run
    QByteArray recordsAfter;                            // what the terminal stores then
    std::function<void(const ProgramFolder &)> between; // done to the files in between
    QByteArray id;                                      // the ID of the terminal's row in the second run
    int skipped;                                        // head records not written again
};

const QByteArray kDevices = "001:127.0.0.3;0\r\n";

const ChangeCase kChanges[] = {
    {"NothingChanged", kDevices, true, kFirst, {}, "001", 4},
    // The first record's reader_index differs, nothing else.
    {"OneByteDiffers", kDevices, true, recordsFile(1, 500, QStringLiteral("2024/12/09 08:00:00"), 0), {}, "001", 0},
    // Cleared and numbered from 1 again, with new passages.
    {"RenumberedAfterAClear", kDevices, true, recordsFile(1, 900, QStringLiteral("2024/12/10 09:30:00")), {}, "001", 0},
    {"OtherTerminalIdAtTheAddress", "009:127.0.0.3;0\r\n", true, kFirst, {}, "009", 0},
    // Row 1 moves to an address where nothing answers; row 2 has the
    // terminal's address and ID: the memory follows the terminal.
    {"TerminalOnAnotherRow", "001:127.0.0.5;0\r\n001:127.0.0.3;0\r\n", true, kFirst, {}, "001", 4},
    {"DeletionSwitchedOff", kDevices, false, kFirst, {}, "001", 0},
    // The lines did not survive (a power cut before they reached the disk,
    // or the files emptied by hand): they are written again.
    {"FilesLostTheLines", kDevices, true, kFirst,
     [](const ProgramFolder &p) {
         p.write(QStringLiteral("aktar.txt"), "");
         p.write(backupRelative(), "");
     },
     "001", 0},
    // Stopped between the two writes: the backup file gets them, the transfer
    // file does not get them again.
    {"BackupFileMissesThem", kDevices, true, kFirst, [](const ProgramFolder &p) { p.write(backupRelative(), ""); },
     "001", 4},
};

void PrintTo(const ChangeCase &c, std::ostream *os)
{
    *os << c.name;
}

class ChangedInBetween : public testing::TestWithParam<ChangeCase> {};

TEST_P(ChangedInBetween, NothingTheTerminalHoldsIsLeftOut)
{
    const ChangeCase c = GetParam();
    ProgramFolder program;
    writeSettings(program, kDevices);
    program.write(QStringLiteral("first.txt"), kFirst);
    program.write(QStringLiteral("after.txt"), c.recordsAfter);
    {
        PanelSim panel(
            {QStringLiteral("--terminal"),
             QStringLiteral("127.0.0.3,batch=4,records-file=%1").arg(program.filePath(QStringLiteral("first.txt")))});
        // Stopped once the first reply's four lines are written.
        ASSERT_EQ(stoppedRun(program, {QStringLiteral("1"), QStringLiteral("lines"), QStringLiteral("1")}),
                  kStoppedExit);
        panel.stop();
    }
    const QByteArray transferBefore = program.read(QStringLiteral("aktar.txt"));
    ASSERT_EQ(transferBefore.count('\n'), 4);
    if (c.between)
        c.between(program);
    const QByteArray transferBetween = program.read(QStringLiteral("aktar.txt"));
    const QByteArray backupBetween = program.read(backupRelative());

    writeSettings(program, c.devicesAfter, c.deletionAfter);
    PanelSim panel(
        {QStringLiteral("--terminal"),
         QStringLiteral("127.0.0.3,batch=4,records-file=%1").arg(program.filePath(QStringLiteral("after.txt")))});
    ASSERT_EQ(stoppedRun(program), 0);
    panel.stop();
    const QJsonObject terminal = panel.terminal(QStringLiteral("127.0.0.3"));

    // What the second run added: every record the terminal held, but the head
    // that the files hold already.
    const QByteArray transfer = program.read(QStringLiteral("aktar.txt"));
    const QByteArray backup = program.read(backupRelative());
    ASSERT_TRUE(transfer.startsWith(transferBetween));
    ASSERT_TRUE(backup.startsWith(backupBetween));
    EXPECT_EQ(linesWithId(transfer.mid(transferBetween.size()), c.id), allLines(terminal, c.id, c.skipped));
    if (c.between) {
        // Both files end up with every record once.
        EXPECT_EQ(linesWithId(transfer, c.id), allLines(terminal, c.id));
        EXPECT_EQ(linesWithId(backup, c.id), allLines(terminal, c.id));
    } else {
        EXPECT_EQ(linesWithId(backup.mid(backupBetween.size()), c.id), allLines(terminal, c.id, c.skipped));
    }
    if (c.deletionAfter) {
        EXPECT_TRUE(terminal[QStringLiteral("stored")].toArray().isEmpty());
    }
    EXPECT_EQ(recognisedLines(program).size(), c.skipped > 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedInBetween, testing::ValuesIn(kChanges),
                         [](const testing::TestParamInfo<ChangeCase> &p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// The real program killed at random moments while four terminals are pulled
// side by side, again and again, then let run to its end.

TEST(KilledAtRandom, EveryRecordOnceInBothFiles)
{
    struct Terminal {
        QByteArray id;
        QString address;
        QString switches;
    };
    const QList<Terminal> terminals{
        {"001", QStringLiteral("127.0.0.3"), QStringLiteral("records=1500,delay=8")},
        {"002", QStringLiteral("127.0.0.4"), QStringLiteral("records=1200,delay=10")},
        {"003", QStringLiteral("127.0.0.5"), QStringLiteral("records=1500,delay=6")},
        {"004", QStringLiteral("127.0.0.6"), QStringLiteral("records=900,batch=5,delay=12")}};
    ProgramFolder program;
    QByteArray devices;
    QStringList simArgs;
    for (const Terminal &t : terminals) {
        devices += t.id + ':' + t.address.toLatin1() + ";0\r\n";
        simArgs << QStringLiteral("--terminal") << t.address + QLatin1Char(',') + t.switches;
    }
    writeSettings(program, devices);
    PanelSim panel(simArgs);

    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE("seed " + std::to_string(seed));
    QRandomGenerator random(seed);
    int kills = 0;
    for (int attempt = 0; attempt < 15; ++attempt) {
        AppRun app(program, {}, {QStringLiteral("--transfer")});
        // A moment from the start up to well into the pull.
        if (app.waitForExit(static_cast<int>(random.bounded(20, 400))))
            break; // nothing was left to pull
        app.kill();
        ++kills;
    }
    std::printf("kills: %d\n", kills);
    cleanRun(program);
    panel.stop();
    for (const Terminal &t : terminals)
        expectExactlyOnce(program, panel.terminal(t.address), t.id);
}

} // namespace
