// bench_transfer keep|delete DIR PORT ADDRESS...
//
// The program's transfer code without a window: one TransferRun over the grid
// held in memory, with one device row per ADDRESS (IDs 001, 002, ...), the transfer file
// DIR/aktarim.txt and the backup folder DIR/yedek, deletion off (keep) or on
// (delete), clocks left alone. The host's pump does nothing: the run's
// connection waits block and need no event loop. Prints the run's time, the
// lines in the transfer file, and how many rows connected.
#include "benchsupport.h"

#include "transfer/memoryhost.h"
#include "transfer/transferrun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

namespace {

constexpr const char *kName = "transfer";

long long linesIn(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().count('\n');
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 5 || (args[1] != QLatin1String("keep") && args[1] != QLatin1String("delete")))
        ta::bench::fail(kName, QStringLiteral("usage: bench_transfer keep|delete DIR PORT ADDRESS..."));
    const QStringList addresses = args.mid(4);
    if (addresses.size() >= ta::transfer::kGridRows)
        ta::bench::fail(kName, QStringLiteral("at most %1 addresses").arg(ta::transfer::kGridRows - 1));
    // The window hands out its edits' texts: no path is made per record.
    ta::transfer::MemoryTransferHost host;
    host.setTransferPath(QDir(args[2]).filePath(QStringLiteral("aktarim.txt")));
    host.setBackupFolder(QDir(args[2]).filePath(QStringLiteral("yedek")));
    host.setSyncClocks(false);
    host.setDeleteAfterPull(args[1] == QLatin1String("delete"));
    for (qsizetype i = 0; i < addresses.size(); ++i)
        host.setDevice(static_cast<int>(i + 1), QStringLiteral("%1").arg(i + 1, 3, 10, QLatin1Char('0')), addresses[i],
                       QStringLiteral("0"));
    ta::transfer::TransferOptions options;
    options.port = static_cast<quint16>(args[3].toUInt());

    QElapsedTimer clock;
    clock.start();
    const ta::transfer::RunResult result = ta::transfer::TransferRun(host, options).run();
    const qint64 nsecs = clock.nsecsElapsed();
    if (result.status != ta::transfer::RunResult::Completed)
        ta::bench::fail(kName, QStringLiteral("the run did not complete: %1").arg(result.error));
    ta::bench::printResult(kName, nsecs, linesIn(host.transferPath()),
                           {{"mode", args[1]},
                            {"connected", QString::number(host.rowsWith(ta::transfer::RowOutcome::Connected))},
                            {"unreachable", QString::number(host.rowsWith(ta::transfer::RowOutcome::NotConnected))}});
    return 0;
}
