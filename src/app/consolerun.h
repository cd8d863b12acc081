#pragma once

#include "transfer/runsession.h"
#include "transfer/transferoptions.h"

#include <QString>
#include <functional>

namespace ta::app {

// The exit statuses of the command-line run (transfer/runsession.h).
using transfer::ExitError;
using transfer::ExitPulled;
using transfer::ExitRowFailed;

// One transfer run with the saved settings and device list of the Ayarlar
// folder below `programDir`, without a window: a line per device row and a
// closing summary on standard output, errors on standard error, the same log
// lines as the window's run. Gives the exit status.
// `notify` is told once, after a run in which rows became sorun, what the
// desktop should show (nothing when the host has no desktop).
int runTransferFromCommandLine(const QString &programDir, const transfer::TransferOptions &options = {},
                               const std::function<void(const QString &)> &notify = {});

} // namespace ta::app
