#include "platform/console.h"

#include <QByteArray>
#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace ta::platform {

namespace {

void writeUtf8(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

#ifdef Q_OS_WIN

void writeStandardText(std::FILE *stream, const QString &text)
{
    const HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
        writeUtf8(stream, text); // redirected, or no console at all
        return;
    }
    // Whatever the C library holds for this stream goes first.
    std::fflush(stream);
    const auto *data = reinterpret_cast<const wchar_t *>(text.utf16());
    qsizetype left = text.size();
    while (left > 0) {
        // Big writes in pieces: old consoles refuse more than 64 KiB at once.
        const DWORD piece = static_cast<DWORD>(std::min<qsizetype>(left, 8192));
        DWORD written = 0;
        if (!WriteConsoleW(handle, data, piece, &written, nullptr) || written == 0)
            return;
        data += written;
        left -= written;
    }
}

bool aloneOnOwnConsole()
{
    DWORD processes[2] = {};
    return GetConsoleProcessList(processes, 2) == 1;
}

void leaveConsole()
{
    FreeConsole();
}

#else

void writeStandardText(std::FILE *stream, const QString &text)
{
    writeUtf8(stream, text);
}

bool aloneOnOwnConsole()
{
    return false;
}

void leaveConsole()
{}

#endif

} // namespace ta::platform
