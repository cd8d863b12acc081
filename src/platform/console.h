#pragma once

#include <QString>
#include <cstdio>

namespace ta::platform {

// Writes `text` to standard output or standard error (`stream` is stdout or
// stderr) and lets it leave at once. In a Windows console it goes as UTF-16
// (WriteConsoleW), so the console shows every letter whatever its code page
// (857, 1254, 850, ...); anywhere else (a file, a pipe, a POSIX terminal) as
// UTF-8 bytes, so that whatever reads a redirect need not know the code page.
void writeStandardText(std::FILE *stream, const QString &text);

// Whether this process is the only one on its console: on Windows, a console
// program started from Explorer or a shortcut rather than typed in a Command
// Prompt gets a console window of its own. Always false on POSIX.
bool aloneOnOwnConsole();

// Lets go of the process's console (its window closes when no other process
// uses it); nothing on POSIX.
void leaveConsole();

} // namespace ta::platform
