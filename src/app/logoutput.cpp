#include "logoutput.h"

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstring>

namespace ta::app {
namespace {

QtMessageHandler previousHandler = nullptr;

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && std::strncmp(context.category, "terminalaktarim.", 16) == 0) {
        // Qt's own output would use the ANSI code page on Windows, and a
        // windowed program's output would go to the debugger only.
        QByteArray line = QByteArray(context.category) + ": " + message.toUtf8() + '\n';
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
        std::fflush(stderr);
        return;
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

void installLogOutput()
{
    previousHandler = qInstallMessageHandler(handler);
}

} // namespace ta::app
