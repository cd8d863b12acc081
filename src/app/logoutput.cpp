#include "logoutput.h"

#include "platform/console.h"

#include <cstring>

namespace ta::app {
namespace {

QtMessageHandler previousHandler = nullptr;

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && std::strncmp(context.category, "terminalaktarim.", 16) == 0) {
        // Qt's own output would use the ANSI code page on Windows, and a
        // windowed program's output would go to the debugger only.
        writeLine(stderr, QLatin1String(context.category) + QStringLiteral(": ") + message);
        return;
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

void writeText(std::FILE *stream, const QString &text)
{
    platform::writeStandardText(stream, text);
}

void writeLine(std::FILE *stream, const QString &text)
{
    writeText(stream, text + QLatin1Char('\n'));
}

void installLogOutput()
{
    previousHandler = qInstallMessageHandler(handler);
}

} // namespace ta::app
