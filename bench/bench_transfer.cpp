// bench_transfer keep|delete DIR PORT [--flush-ms MS] [--clock] ADDRESS...
//
// The program's transfer code without a window: one TransferRun over the grid
// held in memory, with one device row per ADDRESS (IDs 001, 002, ...), the transfer file
// DIR/aktarim.txt and the backup folder DIR/yedek, deletion off (keep) or on
// (delete), clocks left alone unless --clock turns the clock check on. The
// host's pump only notes the longest time between two pumps: how long a
// window's clicks and repaints would wait while the rows pull. Prints the run's time, the lines in the
// transfer file, how many rows connected, the sum and the longest of the
// rows' own times (connect to the end of the pull), and that longest gap.
//
// Every file step goes through a counting layer: the result line gives the
// flushes (of files and of folders) and the steps that open a file (appends
// and writes in place). With --flush-ms each flush takes that much longer,
// one at a time across the rows' threads, as on a hard disk that does one
// flush after the other.
#include "benchsupport.h"

#include "platform/filesteps.h"
#include "transfer/memoryhost.h"
#include "transfer/transferrun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

constexpr const char *kName = "transfer";

// Read in pieces: the file of 99 terminals would otherwise count in the peak memory.
long long linesIn(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    long long lines = 0;
    QByteArray piece(1 << 16, Qt::Uninitialized);
    for (qint64 n; (n = file.read(piece.data(), piece.size())) > 0;)
        lines += QByteArrayView(piece.constData(), n).count('\n');
    return lines;
}

// Counts the file steps, and stands in for a slow disk: each flush takes
// `flushMs` more, one flush at a time.
class SlowDisk final : public ta::platform::ForwardingFileSteps {
public:
    SlowDisk(FileSteps &next, int flushMs) : ForwardingFileSteps(next), flushMs_(flushMs) {}

    bool append(const QString &path, const QByteArray &bytes, bool *created) override
    {
        ++opens;
        return next().append(path, bytes, created);
    }
    bool appendLines(const QString &path, const QByteArray &lines, ta::platform::LinesPlaced &placed,
                     bool *created) override
    {
        ++opens;
        return next().appendLines(path, lines, placed, created);
    }
    bool writeInPlace(const QString &path, qint64 offset, const QByteArray &bytes, bool create) override
    {
        ++opens;
        return next().writeInPlace(path, offset, bytes, create);
    }
    bool flushFile(const QString &path) override
    {
        std::lock_guard disk(disk_);
        ++flushes;
        if (path.endsWith(QLatin1String(".bgk")))
            ++journalFlushes;
        else if (path.endsWith(QLatin1String(".bek")))
            ++holdingFlushes;
        wait();
        return next().flushFile(path);
    }
    bool flushFolder(const QString &path) override
    {
        std::lock_guard disk(disk_);
        ++flushes;
        ++folderFlushes;
        wait();
        return next().flushFolder(path);
    }

    std::atomic<long long> flushes{0};
    // Of them: the held rows' journal, their holding files, folders.
    std::atomic<long long> journalFlushes{0};
    std::atomic<long long> holdingFlushes{0};
    std::atomic<long long> folderFlushes{0};
    std::atomic<long long> opens{0};

private:
    void wait() const
    {
        if (flushMs_ > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(flushMs_));
    }
    const int flushMs_;
    std::mutex disk_;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 5 || (args[1] != QLatin1String("keep") && args[1] != QLatin1String("delete")))
        ta::bench::fail(
            kName, QStringLiteral("usage: bench_transfer keep|delete DIR PORT [--flush-ms MS] [--clock] ADDRESS..."));
    QStringList addresses = args.mid(4);
    int flushMs = 0;
    if (addresses.size() >= 2 && addresses.first() == QLatin1String("--flush-ms")) {
        flushMs = addresses[1].toInt();
        addresses = addresses.mid(2);
    }
    const bool clock = addresses.first() == QLatin1String("--clock");
    if (clock)
        addresses.removeFirst();
    if (addresses.isEmpty())
        ta::bench::fail(kName, QStringLiteral("no address"));
    SlowDisk disk(ta::platform::systemFileSteps(), flushMs);
    ta::platform::useFileSteps(&disk);
    if (addresses.size() >= ta::transfer::kGridRows)
        ta::bench::fail(kName, QStringLiteral("at most %1 addresses").arg(ta::transfer::kGridRows - 1));
    // The window hands out its edits' texts: no path is made per record.
    ta::transfer::MemoryTransferHost host;
    host.setTransferPath(QDir(args[2]).filePath(QStringLiteral("aktarim.txt")));
    host.setBackupFolder(QDir(args[2]).filePath(QStringLiteral("yedek")));
    host.setSyncClocks(clock);
    host.setDeleteAfterPull(args[1] == QLatin1String("delete"));
    for (qsizetype i = 0; i < addresses.size(); ++i)
        host.setDevice(static_cast<int>(i + 1), QStringLiteral("%1").arg(i + 1, 3, 10, QLatin1Char('0')), addresses[i],
                       QStringLiteral("0"));
    ta::transfer::TransferOptions options;
    options.port = static_cast<quint16>(args[3].toUInt());
    // Each row remembers its last reply, as in the program.
    options.memoryFolder = QDir(args[2]).filePath(QStringLiteral("Silinecek"));

    double rowSum = 0, rowMax = 0;
    QElapsedTimer timer, sincePump;
    qint64 longestGapNs = 0;
    host.setPumpHook([&] {
        if (sincePump.isValid())
            longestGapNs = std::max(longestGapNs, sincePump.nsecsElapsed());
        sincePump.start();
    });
    timer.start();
    const ta::transfer::RunResult result =
        ta::transfer::TransferRun(host, options).run([&](const ta::transfer::RowReport &report) {
            rowSum += report.seconds;
            rowMax = std::max(rowMax, report.seconds);
            if (!report.pulledToEnd() && report.outcome != ta::transfer::RowOutcome::NotConnected)
                std::fprintf(stderr, "transfer: row %d (%s) ended: %s after %d records\n", report.row,
                             qPrintable(report.ip), qPrintable(ta::transfer::durumText(report.outcome)),
                             report.records);
        });
    const qint64 nsecs = timer.nsecsElapsed();
    if (result.status != ta::transfer::RunResult::Completed)
        ta::bench::fail(kName, QStringLiteral("the run did not complete: %1").arg(result.error));
    ta::bench::printResult(kName, nsecs, linesIn(host.transferPath()),
                           {{"mode", args[1]},
                            {"connected", QString::number(host.rowsWith(ta::transfer::RowOutcome::Connected))},
                            {"unreachable", QString::number(host.rowsWith(ta::transfer::RowOutcome::NotConnected))},
                            {"clock", QString::number(clock ? 1 : 0)},
                            {"failed", QString::number(host.rowsWith(ta::transfer::RowOutcome::NoAnswer)
                                                       + host.rowsWith(ta::transfer::RowOutcome::InvalidReply)
                                                       + host.rowsWith(ta::transfer::RowOutcome::WriteFailed)
                                                       + host.rowsWith(ta::transfer::RowOutcome::BackupFailed))},
                            {"row_sum", QString::number(rowSum, 'f', 4)},
                            {"row_max", QString::number(rowMax, 'f', 4)},
                            {"pump_gap_ms", QString::number(static_cast<double>(longestGapNs) / 1e6, 'f', 1)},
                            {"flushes", QString::number(disk.flushes.load())},
                            {"journal_flushes", QString::number(disk.journalFlushes.load())},
                            {"holding_flushes", QString::number(disk.holdingFlushes.load())},
                            {"folder_flushes", QString::number(disk.folderFlushes.load())},
                            {"step_opens", QString::number(disk.opens.load())},
                            {"flush_ms", QString::number(flushMs)}});
    ta::platform::useFileSteps(nullptr);
    return 0;
}
