#pragma once

namespace ta::app {

// Sends the program's own log categories ("terminalaktarim.*") to standard
// error as UTF-8 lines, whatever the system's code page and whether or not a
// console is attached; everything else goes where Qt sends it.
void installLogOutput();

} // namespace ta::app
