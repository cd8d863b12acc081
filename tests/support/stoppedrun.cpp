// stopped-run: one transfer run of a program folder, as the command line
// makes it, that ends the process at once at a chosen step of a row's
// exchange, as a kill at that moment would.
//
//   stopped-run PROGRAM_FOLDER [ROW STEP N]
//
// STEP is lines, flushed, sent or reply (see PullStep); the process ends with
// exit code 99 the N-th time ROW reaches it. Without a step the run goes to
// its end (exit code 0, or 1 when it did not complete).
#include "settings/settingsfolder.h"
#include "text/texterror.h"
#include "transfer/memoryhost.h"
#include "transfer/runlog.h"
#include "transfer/runsession.h"

#include <QCoreApplication>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>

using namespace ta;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2 && args.size() != 5) {
        std::fprintf(stderr, "usage: stopped-run PROGRAM_FOLDER [ROW lines|flushed|sent|reply N]\n");
        return 2;
    }
    const std::map<QString, transfer::PullStep> steps{{QStringLiteral("lines"), transfer::PullStep::LinesStored},
                                                      {QStringLiteral("flushed"), transfer::PullStep::Flushed},
                                                      {QStringLiteral("sent"), transfer::PullStep::DeleteSent},
                                                      {QStringLiteral("reply"), transfer::PullStep::ReplyReceived}};
    transfer::TransferOptions options;
    if (args.size() == 5) {
        const auto step = steps.find(args[3]);
        if (step == steps.end()) {
            std::fprintf(stderr, "unknown step\n");
            return 2;
        }
        const int row = args[2].toInt();
        const int at = args[4].toInt();
        auto count = std::make_shared<std::atomic<int>>(0);
        options.onStep = [row, s = step->second, at, count](int r, transfer::PullStep reached) {
            if (r == row && reached == s && ++*count == at)
                std::_Exit(99);
        };
    }

    const settings::SettingsFolder folder = settings::SettingsFolder::besideProgram(args[1]);
    transfer::RunLog log(transfer::logFolderBeside(folder.folderPath()));
    transfer::MemoryTransferHost host;
    try {
        host.setTransferPath(folder.loadPath(settings::kAktarFile));
        host.setBackupFolder(folder.loadPath(settings::kYedekFile));
        host.setSyncClocks(folder.loadOption(settings::kSaatFile).value_or(true));
        host.setDeleteAfterPull(folder.loadOption(settings::kVeriSilFile).value_or(true));
        host.setDevices(folder.loadDeviceList(transfer::kGridRows - 1));
    } catch (const TextError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
        return 2;
    }
    transfer::RunSession session(log, folder);
    const transfer::SessionResult result = session.run(transfer::RunStart::CommandLine, host, options);
    return result.end == transfer::SessionResult::End::Completed ? 0 : 1;
}
