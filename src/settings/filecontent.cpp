#include "settings/filecontent.h"

#include "protocol/textforms.h"
#include "text/cp1254.h"
#include "text/numbertext.h"

#include <QStringDecoder>

namespace ta::settings {

QString settingsText(const QByteArray &bytes)
{
    // A byte order mark is an editor's (Notepad's "UTF-8" or "Unicode"), and
    // says how the text was written; without one the text is the program's
    // own code page. The mark itself is no part of the text.
    static const QByteArray utf8Mark("\xEF\xBB\xBF"), utf16LeMark("\xFF\xFE"), utf16BeMark("\xFE\xFF");
    QString text;
    if (bytes.startsWith(utf8Mark))
        text = QString::fromUtf8(bytes.mid(utf8Mark.size()));
    else if (bytes.startsWith(utf16LeMark))
        text = QStringDecoder(QStringConverter::Utf16LE)(bytes.mid(utf16LeMark.size()));
    else if (bytes.startsWith(utf16BeMark))
        text = QStringDecoder(QStringConverter::Utf16BE)(bytes.mid(utf16BeMark.size()));
    else
        return text::fromCp1254(normaliseLineBreaks(bytes));
    // Line breaks as normaliseLineBreaks() makes them, on the decoded text.
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            out += QStringLiteral("\r\n");
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}

QString pathFromBytes(const QByteArray &bytes)
{
    // Blanks and line breaks around the path are an editor's, not the path's.
    return settingsText(bytes).trimmed();
}

std::optional<bool> optionFromBytes(const QByteArray &bytes)
{
    const QString text = settingsText(bytes);
    const qsizetype lineEnd = text.indexOf(QStringLiteral("\r\n"));
    // "True " or " -1" is what the site meant; "Tru e" is no Boolean.
    const QString first = (lineEnd < 0 ? text : text.left(lineEnd)).trimmed();
    if (first.isEmpty())
        return std::nullopt;
    return text::booleanText(first);
}

QList<DeviceLine> deviceListFromBytes(const QByteArray &bytes, int maxRows)
{
    const QStringList lines = splitLines(settingsText(bytes));
    QList<DeviceLine> out;
    for (qsizetype i = 0; i < lines.size() && i < maxRows; ++i)
        out.append(parseDeviceLine(lines[i]));
    return out;
}

} // namespace ta::settings
