#pragma once

#include <QString>

namespace ta::app {

// Whether the arguments ask for the command line (a run without a window, the
// terminals' health, --help, --version) rather than the window; anything else
// (Qt's own options included) is for the window.
bool wantsCommandLine(int argc, char *argv[]);

// The command line, in an application without a display of its own; gives the
// exit status. The windowed program and its console companion both run it.
// `notice`, where given, gets what the desktop should be shown after a run
// in which rows became sorun (runTransferFromCommandLine), or nothing.
int commandLine(int argc, char *argv[], QString *notice = nullptr);

} // namespace ta::app
