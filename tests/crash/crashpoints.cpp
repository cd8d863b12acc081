// crash-points: every file step of a small transfer run is a point where the
// program can die. The run is made once to count its steps; then once for each
// step k, ended there by a kill and again by a power cut (CrashFileSteps), and
// each time followed by a clean run. Each of these is tried three ways: as it
// is; with the transfer file taken by the payroll import before the clean run
// (renamed, deleted, emptied or replaced, in turn from step to step; what it
// took counts with what the clean run wrote); and with row 2 removed for the
// clean run (the rows below it move up) and put back for one more. After each:
//
//   - no record that left a terminal is missing from the transfer file (with
//     what the payroll took) or the backup file;
//   - after a kill, no record is in either file twice;
//   - after a power cut, or after a kill when the payroll took the file, the
//     records that are in a file twice all belong to one reply of their
//     terminal (the reply in flight, whose memory was not marked flushed yet),
//     or, with the file taken, to a held row whose move into the files was
//     cut short (its holding file was left).
//
// The run, the same each time: five rows pulled side by side with deletion and
// the clock check on. Row 1's terminal answers its later requests only once
// rows 2 to 4 have ended, so those hold their lines while it pulls; its clock
// is an hour off. Row 4's terminal still stores a reply that a killed run
// wrote and remembered (its head is recognised), and row 5's records wait in
// a holding file that run left, to be written first. The terminals are
// scripted in memory (no sockets): what is tried is the file steps, in the
// order the rows' threads take them.
//
// All of it twice: from files that end in whole lines, and from files that a
// power cut left ending in a line of their own (a torn line in the transfer
// file, NUL bytes in the backup file) behind what the killed run wrote. There
// that line is ended once (CR LF), its bytes untouched, and every record
// stands on a line of its own.
//
//   crash-points [--only K] [--verbose]
//
// Prints "crash points: N kills, N power cuts, L lost, R repeated beyond the
// promise" and exits 0 when L and R are 0 and every clean run completed.
#include "crashsteps.h"
#include "scriptedterminals.h"
#include "settings/settingsfolder.h"
#include "transfer/memoryhost.h"
#include "transfer/replymemory.h"
#include "transfer/runlog.h"
#include "transfer/runsession.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <utility>

using namespace ta;

namespace {

const QDate kToday(2025, 1, 2);

struct Row {
    int row;
    QString id, address;
    int records, batch;
};

// The scenario's rows and their terminals.
const Row kRows[] = {
    {1, QStringLiteral("001"), QStringLiteral("127.0.0.2"), 10, 3},
    {2, QStringLiteral("002"), QStringLiteral("127.0.0.3"), 7, 3},
    {3, QStringLiteral("003"), QStringLiteral("127.0.0.4"), 5, 2},
    {4, QStringLiteral("004"), QStringLiteral("127.0.0.5"), 6, 3},
    {5, QStringLiteral("005"), QStringLiteral("127.0.0.6"), 4, 4},
};

QByteArray lineOf(const QString &id, const SimRecord &r)
{
    return id.toLatin1() + ',' + QByteArray::number(static_cast<qulonglong>(r.data)).rightJustified(10, '0') + ",0,"
           + r.time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toLatin1() + "\r\n";
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QByteArray> linesOf(const QByteArray &bytes)
{
    QList<QByteArray> out;
    qsizetype from = 0;
    while (from < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', from);
        const qsizetype next = end < 0 ? bytes.size() : end + 1;
        out << bytes.mid(from, next - from);
        from = next;
    }
    return out;
}

bool copyTree(const QString &from, const QString &to)
{
    if (!QDir(to).removeRecursively() || !QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(path));
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target))
                return false;
        } else if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(path, target)) {
            return false;
        }
    }
    return true;
}

// What the files end in behind what the killed run wrote: nothing, or a line
// of their own that a power cut left.
struct Tails {
    const char *what;
    QByteArray transfer, backup;
};

class Scenario {
public:
    explicit Scenario(Tails tails) : tails_(std::move(tails))
    {
        for (const Row &r : kRows) {
            ScriptedTerminals::Terminal t;
            t.address = r.address;
            t.records = generatedRecords(r.row, r.records);
            t.batch = r.batch;
            initial_[r.row] = t.records;
            if (r.row == 1) {
                t.clockOffsetS = 3600;
                t.waitFor = QStringList{kRows[1].address, kRows[2].address, kRows[3].address};
            }
            if (r.row == 4) {
                // The killed run: row 4's first reply waits until row 5 has
                // pulled everything into its holding file.
                t.waitFor = QStringList{kRows[4].address};
                t.waitFromReply = 1;
            }
            terminals_.add(t);
        }
    }

    QString program() const { return root_.filePath(QStringLiteral("program")); }
    QString transferFile() const { return QDir(program()).filePath(QStringLiteral("aktar.txt")); }
    QString backupFile() const
    {
        return QDir(program()).filePath(
            QStringLiteral("yedek/%1/%2/Backups.TXT").arg(kToday.year()).arg(kToday.month(), 2, 10, QLatin1Char('0')));
    }

    // The state the scenario starts from: a run killed once row 4 had written
    // its first reply, while row 5 held all its lines.
    QString prepare()
    {
        if (!root_.isValid() || !QDir().mkpath(QDir(program()).filePath(settings::kFolderName)))
            return QStringLiteral("no temporary folder");
        const settings::SettingsFolder folder = settings::SettingsFolder::besideProgram(program());
        folder.savePath(settings::kAktarFile, transferFile());
        folder.savePath(settings::kYedekFile, QDir(program()).filePath(QStringLiteral("yedek")));
        folder.saveOption(settings::kSaatFile, true);
        folder.saveOption(settings::kVeriSilFile, true);
        folder.saveOption(settings::kOtomatikAktarFile, false);
        folder.saveDeviceList({});

        CrashFileSteps steps;
        platform::useFileSteps(&steps);
        const auto ended = run({4, 5}, [&steps](int row, transfer::PullStep step) {
            if (row == 4 && step == transfer::PullStep::LinesStored)
                steps.end();
        });
        platform::useFileSteps(nullptr);
        Q_UNUSED(ended);
        if (linesOf(readFile(transferFile())).size() != kRows[3].batch)
            return QStringLiteral("the killed run did not leave row 4's first reply in the transfer file");
        if (QDir(QDir(program()).filePath(QStringLiteral("Bekleyen")))
                .entryList({QStringLiteral("*.bek")}, QDir::Files)
                .size()
            != 1)
            return QStringLiteral("the killed run left no holding file for row 5");
        if (!QFile::exists(transfer::memoryFilePath(QDir(program()).filePath(QStringLiteral("Silinecek")), kRows[3].id,
                                                    kRows[3].address)))
            return QStringLiteral("the killed run left no memory for row 4");
        if (terminals_.stored(kRows[3].address).size() != kRows[3].records
            || !terminals_.stored(kRows[4].address).isEmpty())
            return QStringLiteral("the killed run's terminals are not as planned");
        for (const Row &r : kRows)
            startReplies_[r.address] = terminals_.replies(r.address);
        terminals_.configure(kRows[3].address, {});
        for (const auto &[path, tail] : {std::pair{transferFile(), tails_.transfer}, {backupFile(), tails_.backup}}) {
            QFile file(path);
            if (!file.open(QIODevice::Append) || file.write(tail) != tail.size())
                return QStringLiteral("cannot leave the files' tails");
        }
        startState_ = terminals_.state();
        if (!copyTree(program(), root_.filePath(QStringLiteral("start"))))
            return QStringLiteral("cannot keep the start state");
        return {};
    }

    bool restore()
    {
        terminals_.restore(startState_);
        return copyTree(root_.filePath(QStringLiteral("start")), program());
    }

    // One run of the rows, as the command line makes it; true when it completed.
    // `renumbered`: the rows listed are rows 1, 2, ... of the grid, in that
    // order (the others were removed); else each keeps its number.
    bool run(const QList<int> &rows = {1, 2, 3, 4, 5}, std::function<void(int, transfer::PullStep)> onStep = {},
             bool renumbered = false)
    {
        const settings::SettingsFolder folder = settings::SettingsFolder::besideProgram(program());
        transfer::RunLog log(transfer::logFolderBeside(folder.folderPath()));
        transfer::MemoryTransferHost host;
        host.setTransferPath(transferFile());
        host.setBackupFolder(QDir(program()).filePath(QStringLiteral("yedek")));
        host.setSyncClocks(true);
        host.setDeleteAfterPull(true);
        for (const Row &r : kRows)
            if (rows.contains(r.row))
                host.setDevice(renumbered ? static_cast<int>(rows.indexOf(r.row)) + 1 : r.row, r.id, r.address,
                               QStringLiteral("0"));
        transfer::TransferOptions options;
        options.today = [] { return kToday; };
        options.openLink = [this] { return terminals_.link(); };
        options.onStep = std::move(onStep);
        const bool completed = transfer::RunSession(log, folder).run(transfer::RunStart::CommandLine, host, options).end
                               == transfer::SessionResult::End::Completed;
        QString rowsSaid;
        for (int i = 0; i < rows.size(); ++i) {
            const int row = renumbered ? i + 1 : rows[i];
            rowsSaid +=
                QStringLiteral(" row %1: %2 (%3);")
                    .arg(row)
                    .arg(host.cell(row, transfer::GridColumn::Durum), host.cell(row, transfer::GridColumn::Kayit));
        }
        runsSaid_ << rowsSaid;
        return completed;
    }

    // What each row's cells said at the end of each run since the last call.
    QStringList takeRunsSaid() { return std::exchange(runsSaid_, {}); }

    // The line a file's tail becomes once it is ended (none: no tail).
    QByteArray endedTail(const QString &path) const
    {
        const QByteArray tail = path == transferFile() ? tails_.transfer : tails_.backup;
        return tail.isEmpty() ? QByteArray() : tail + "\r\n";
    }
    const char *what() const { return tails_.what; }

    // The lines every row's records give, in the order a run that pulls one
    // row after the other writes them from the start state, into `path`.
    QByteArray linesInOrder(const QString &path) const
    {
        QByteArray out;
        const auto add = [&](int row, qsizetype from, qsizetype to) {
            for (qsizetype i = from; i < to; ++i)
                out += lineOf(kRows[row - 1].id, initial_.at(row)[i]);
        };
        add(4, 0, kRows[3].batch); // written by the killed run
        out += endedTail(path);
        add(5, 0, kRows[4].records); // held by it
        for (int row = 1; row <= 3; ++row)
            add(row, 0, kRows[row - 1].records);
        add(4, kRows[3].batch, kRows[3].records);
        return out;
    }

    ScriptedTerminals &terminals() { return terminals_; }
    // Each terminal's replies in the killed run of the start state: row 4's
    // first one was in flight, row 5's were held.
    const QList<QList<int>> &startReplies(const QString &address) const { return startReplies_.at(address); }
    const QList<SimRecord> &initial(int row) const { return initial_.at(row); }

private:
    Tails tails_;
    QTemporaryDir root_;
    ScriptedTerminals terminals_;
    ScriptedTerminals::State startState_;
    std::map<int, QList<SimRecord>> initial_;
    std::map<QString, QList<QList<int>>> startReplies_;
    QStringList runsSaid_;
};

struct Tally {
    qint64 lost = 0;
    qint64 repeated = 0;
    QStringList problems;
};

// What was done between the run that ended and the clean run.
enum class Between {
    Nothing,
    // The payroll import took the transfer file (renamed, deleted, emptied
    // or replaced it, in turn from step to step): what it got counts with
    // what the clean run wrote.
    FileTaken,
    // The operator removed row 2 (the rows below move up) for the clean run,
    // and put it back for another one after it.
    RowRemoved,
};

// Checks both files after a run ended at a step and a clean run; `replies`:
// each terminal's replies during the run that ended; `received`: what the
// payroll import took of the transfer file in between, `replacement` what it
// left in its place.
void check(Scenario &s, CrashFileSteps::Ending ending, Between between, bool cleanCompleted,
           const std::map<QString, QList<QList<int>>> &replies, const std::set<QString> &cutDrains,
           const QByteArray &received, const QByteArray &replacement, Tally &tally, const QString &what)
{
    if (!cleanCompleted)
        tally.problems << what + QStringLiteral(": the clean run did not complete");
    if (!QDir(QDir(s.program()).filePath(QStringLiteral("Bekleyen"))).isEmpty(QDir::Files))
        tally.problems << what + QStringLiteral(": holding files left after the clean run");
    for (const QString &path : {s.transferFile(), s.backupFile()}) {
        const QString file = QFileInfo(path).fileName();
        QByteArray content = readFile(path);
        if (path == s.transferFile()) {
            if (!content.startsWith(replacement))
                tally.problems << what + QStringLiteral(": the file left in the transfer file's place changed");
            content = received + content.mid(replacement.size());
        }
        std::map<QByteArray, int> count;
        for (const QByteArray &line : linesOf(content))
            ++count[line];
        // The tail a power cut left is ended once, its bytes untouched.
        if (const QByteArray tail = s.endedTail(path); !tail.isEmpty()) {
            if (count[tail] != 1)
                tally.problems << what
                                      + QStringLiteral(": %1 holds its torn last line ended %2 times")
                                            .arg(QFileInfo(path).fileName())
                                            .arg(count[tail]);
            count.erase(tail);
        }
        qsizetype known = 0;
        for (const Row &r : kRows) {
            const QList<SimRecord> left = s.terminals().stored(r.address);
            if (!left.isEmpty())
                tally.problems
                    << what + QStringLiteral(": terminal %1 still stores %2 records").arg(r.id).arg(left.size());
            QList<int> twice;
            for (const SimRecord &record : s.initial(r.row)) {
                const auto it = count.find(lineOf(r.id, record));
                const int n = it == count.end() ? 0 : it->second;
                known += n > 0 ? 1 : 0;
                if (n == 0) {
                    ++tally.lost;
                    tally.problems << what
                                          + QStringLiteral(": %1 lacks record %2 of terminal %3")
                                                .arg(file)
                                                .arg(record.record_no)
                                                .arg(r.id);
                } else if (n > 1) {
                    tally.repeated += n - 2;
                    twice << record.record_no;
                }
                if (it != count.end())
                    count.erase(it);
            }
            // After a power cut, the reply in flight: its lines may have
            // reached the disk while its memory did not. After the payroll
            // took the file, the same after a kill: the lines that the kill
            // caught before the memory could say they were on the disk.
            qsizetype allowed = 0;
            if (ending == CrashFileSteps::Ending::PowerCut || between == Between::FileTaken) {
                for (const QList<int> &reply : replies.at(r.address)) {
                    const auto inReply =
                        std::count_if(twice.cbegin(), twice.cend(), [&reply](int no) { return reply.contains(no); });
                    allowed = std::max<qsizetype>(allowed, inReply);
                }
            }
            // A held row's lines that were being moved into the files: the
            // drain is taken up again from what the files hold.
            if (between == Between::FileTaken && cutDrains.count(r.address))
                allowed = twice.size();
            if (twice.size() > allowed) {
                tally.repeated += twice.size() - allowed;
                tally.problems << what
                                      + QStringLiteral(": %1 holds records of terminal %2 twice: %3")
                                            .arg(file, r.id)
                                            .arg(std::accumulate(twice.cbegin(), twice.cend(), QString(),
                                                                 [](const QString &a, int no) {
                                                                     return a + QLatin1Char(' ') + QString::number(no);
                                                                 }));
            }
        }
        if (!count.empty())
            tally.problems << what
                                  + QStringLiteral(": %1 holds %2 lines of no record (first: %3)")
                                        .arg(file)
                                        .arg(count.size())
                                        .arg(QString::fromLatin1(count.begin()->first.trimmed()));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const bool verbose = args.contains(QStringLiteral("--verbose"));
    int only = 0;
    if (const qsizetype at = args.indexOf(QStringLiteral("--only")); at > 0 && at + 1 < args.size())
        only = args[at + 1].toInt();
    QElapsedTimer timer;
    timer.start();

    Tally tally;
    int kills = 0, cuts = 0, count = 0;
    const Tails tails[] = {
        {"whole lines", {}, {}},
        {"a torn line and NUL bytes", "004,00000", QByteArray(5, '\0')},
    };
    for (const Tails &t : tails) {
        Scenario s(t);
        if (const QString failure = s.prepare(); !failure.isEmpty()) {
            std::fprintf(stderr, "crash points (%s): %s\n", s.what(), qPrintable(failure));
            return 1;
        }

        // The count, and what a run that is not ended writes.
        {
            CrashFileSteps steps;
            platform::useFileSteps(&steps);
            const bool completed = s.restore() && s.run();
            platform::useFileSteps(nullptr);
            count = steps.steps();
            if (verbose)
                for (int i = 0; i < steps.log().size(); ++i)
                    std::printf("%4d %s\n", i + 1, qPrintable(steps.log()[i]));
            if (!completed || readFile(s.transferFile()) != s.linesInOrder(s.transferFile())
                || readFile(s.backupFile()) != s.linesInOrder(s.backupFile())) {
                std::fprintf(stderr, "crash points (%s): a run that is not ended does not write every row in order\n",
                             s.what());
                return 1;
            }
        }

        // What a site does between the two runs (the payroll import takes the
        // transfer file, a row is removed) is tried on whole lines; the torn
        // tail is tried as the power cut left it.
        const bool wholeLines = t.transfer.isEmpty() && t.backup.isEmpty();
        const QList<Between> betweens = wholeLines
                                            ? QList<Between>{Between::Nothing, Between::FileTaken, Between::RowRemoved}
                                            : QList<Between>{Between::Nothing};
        const QByteArray kReplacement = "999,0000000001,0,2025/01/01 00:00:00\r\n";
        for (int k = only > 0 ? only : 1; k <= (only > 0 ? only : count); ++k) {
            for (const auto ending : {CrashFileSteps::Ending::Kill, CrashFileSteps::Ending::PowerCut})
                for (const auto between : betweens) {
                    const bool kill = ending == CrashFileSteps::Ending::Kill;
                    const QString what =
                        QStringLiteral("%1: %2 at step %3%4")
                            .arg(QLatin1String(s.what()), kill ? QStringLiteral("kill") : QStringLiteral("power cut"))
                            .arg(k)
                            .arg(between == Between::FileTaken    ? QStringLiteral(", then the transfer file taken")
                                 : between == Between::RowRemoved ? QStringLiteral(", then row 2 removed")
                                                                  : QString());
                    if (!s.restore()) {
                        tally.problems << what + QStringLiteral(": cannot restore the start state");
                        continue;
                    }
                    CrashFileSteps crash(k, ending);
                    // What the rows did between the file steps, for --verbose.
                    std::mutex pulledM;
                    QStringList pulled;
                    const auto onStep = [&](int row, transfer::PullStep step) {
                        static const char *const names[] = {"lines stored", "flushed", "delete sent", "reply received"};
                        const std::lock_guard lock(pulledM);
                        pulled << QStringLiteral("after step %1: row %2 %3")
                                      .arg(crash.steps())
                                      .arg(row)
                                      .arg(QLatin1String(names[static_cast<int>(step)]));
                    };
                    platform::useFileSteps(&crash);
                    s.run({1, 2, 3, 4, 5}, verbose ? std::function<void(int, transfer::PullStep)>(onStep) : nullptr);
                    platform::useFileSteps(nullptr);
                    // The run is over: a power cut takes effect.
                    crash.end();
                    // The replies in flight when a run was cut off: the killed run's
                    // of the start state too, when the payroll took the file before
                    // the run after it could mark them.
                    std::map<QString, QList<QList<int>>> replies;
                    for (const Row &r : kRows)
                        replies[r.address] =
                            (between == Between::FileTaken ? s.startReplies(r.address) : QList<QList<int>>())
                            + s.terminals().replies(r.address);
                    // The rows whose holding files the run that ended left behind.
                    std::set<QString> cutDrains;
                    for (const QString &name : QDir(QDir(s.program()).filePath(QStringLiteral("Bekleyen")))
                                                   .entryList({QStringLiteral("*.bek")}, QDir::Files)) {
                        const int row = name.section(QLatin1Char('-'), -1).section(QLatin1Char('.'), 0, 0).toInt();
                        if (row >= 1 && row <= 5)
                            cutDrains.insert(kRows[row - 1].address);
                    }
                    QByteArray received, replacement;
                    if (between == Between::FileTaken) {
                        received = readFile(s.transferFile());
                        const QString taken = s.transferFile() + QStringLiteral(".alindi");
                        QFile::remove(taken);
                        switch (k % 4) {
                        case 0:
                            QFile::rename(s.transferFile(), taken);
                            break;
                        case 1:
                            QFile::remove(s.transferFile());
                            break;
                        case 2:
                            QFile::resize(s.transferFile(), 0);
                            break;
                        case 3:
                            replacement = kReplacement;
                            if (QFile file(s.transferFile()); file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                                file.write(replacement);
                            break;
                        }
                    }
                    CrashFileSteps clean;
                    s.takeRunsSaid();
                    platform::useFileSteps(&clean);
                    bool completed = true;
                    if (between == Between::RowRemoved) {
                        // Row 1's terminal waits for rows 2 to 4 to end: not for
                        // one that is not pulled.
                        s.terminals().configure(kRows[0].address, {});
                        completed = s.run({1, 3, 4, 5}, {}, true);
                    }
                    completed = s.run() && completed;
                    platform::useFileSteps(nullptr);
                    const qsizetype before = tally.problems.size();
                    check(s, ending, between, completed, replies, cutDrains, received, replacement, tally, what);
                    if (verbose && tally.problems.size() > before) {
                        const QStringList log = crash.log();
                        std::printf("%s: the steps before the end\n", qPrintable(what));
                        for (qsizetype i = 0; i < log.size(); ++i)
                            std::printf("  %4lld %s\n", static_cast<long long>(i + 1), qPrintable(log[i]));
                        std::printf("%s: what the rows did\n", qPrintable(what));
                        for (const QString &line : std::as_const(pulled))
                            std::printf("  %s\n", qPrintable(line));
                        std::printf("%s: what the rows of the clean runs said\n", qPrintable(what));
                        for (const QString &said : s.takeRunsSaid())
                            std::printf("  %s\n", qPrintable(said));
                        std::printf("%s: the clean run's steps\n", qPrintable(what));
                        const QStringList cleanLog = clean.log();
                        for (qsizetype i = 0; i < cleanLog.size(); ++i)
                            std::printf("  %4lld %s\n", static_cast<long long>(i + 1), qPrintable(cleanLog[i]));
                    }
                    (kill ? kills : cuts) += 1;
                }
        }
    }

    for (qsizetype i = 0; i < tally.problems.size() && i < 40; ++i)
        std::fprintf(stderr, "  %s\n", qPrintable(tally.problems[i]));
    if (tally.problems.size() > 40)
        std::fprintf(stderr, "  ... and %lld more\n", static_cast<long long>(tally.problems.size() - 40));
    if (verbose)
        std::printf("(%d steps in the last run; %.1f s)\n", count, static_cast<double>(timer.elapsed()) / 1000.0);
    std::printf("crash points: %d kills, %d power cuts, %lld lost, %lld repeated beyond the promise\n", kills, cuts,
                static_cast<long long>(tally.lost), static_cast<long long>(tally.repeated));
    std::fflush(stdout);
    return tally.lost == 0 && tally.repeated == 0 && tally.problems.isEmpty() ? 0 : 1;
}
