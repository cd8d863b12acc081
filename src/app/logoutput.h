#pragma once

#include <QString>
#include <cstdio>

namespace ta::app {

// Sends the program's own log categories ("terminalaktarim.*") to standard
// error as UTF-8 lines, whatever the system's code page and whether or not a
// console is attached; everything else goes where Qt sends it.
void installLogOutput();

// Writes to standard output or error, and the text leaves at once: redirected
// as UTF-8, whatever the console's code page is, so that what reads them (a
// scheduler's redirect, a test) need not know it; into a Windows console as
// its own characters, so that Turkish letters show right under any code page.
void writeText(std::FILE *stream, const QString &text);
// The same, ended by a line break.
void writeLine(std::FILE *stream, const QString &text);

} // namespace ta::app
