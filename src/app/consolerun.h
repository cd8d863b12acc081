#pragma once

#include "transfer/transferoptions.h"

#include <QString>

namespace ta::app {

// Exit statuses of the command-line run.
enum ExitStatus {
    ExitPulled = 0,    // every listed terminal was pulled to its end
    ExitRowFailed = 1, // some row was not ("Bağlanamadı", "Yanıt Yok", ...)
    ExitError = 2      // settings not loadable, the run stopped with an error, or another copy runs one
};

// One transfer run with the saved settings and device list of the Ayarlar
// folder below `programDir`, without a window: a line per device row and a
// closing summary on standard output, errors on standard error, the same log
// lines as the window's run. Gives the exit status.
int runTransferFromCommandLine(const QString &programDir, const transfer::TransferOptions &options = {});

} // namespace ta::app
