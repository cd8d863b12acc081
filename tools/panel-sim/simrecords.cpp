/*
 * Builds the records a simulated terminal stores and turns them into the panel's binary form and
 * into report JSON. SimRecord::encode fills the protocol's TPanelRecord. toJson gives the report
 * its view of a record. generatedRecords makes a fixed set derived from the terminal's index, and
 * recordsFromFile reads one from comma-separated text. Both the file reader and toJson use
 * kTimeFormat, so a time read from a file prints back the same way in the report.
 */
#include "simrecords.h"

#include "protocol/logentry.h"

#include <QFile>

namespace {
// One format for parsing file times and for printing them, so a time taken from a file line reads
// back unchanged in the report.
const QString kTimeFormat = QStringLiteral("yyyy/MM/dd HH:mm:ss");
}

QByteArray SimRecord::encode() const
{
    ta::protocol::TPanelRecord r;
    r.record_no = record_no;
    r.entry.valid = 1;
    r.entry.reader_index = reader_index;
    r.entry.data = data;
    // id keeps only the low 16 bits of record_no.
    r.entry.id = static_cast<std::uint16_t>(record_no);
    const QByteArray group("PERSONEL");
    // Copies the eight characters of the literal and nothing past them.
    for (int i = 0; i < 8; ++i)
        r.entry.group_name[static_cast<std::size_t>(i)] = group[i];
    r.entry.result = 1;
    const QDate d = time.date();
    const QTime t = time.time();
    const auto low8 = [](int v) { return static_cast<std::uint8_t>(v); };
    // The year is stored as one byte counted from 2000, which is why file records are limited to
    // 2000–2255; for example, 2024 goes out as 24.
    r.entry.time = ta::protocol::PanelTime{low8(d.day()),  low8(d.month()),  low8(d.year() - 2000),
                                           low8(t.hour()), low8(t.minute()), low8(t.second())};
    return r.encode();
}

QJsonObject SimRecord::toJson() const
{
    return QJsonObject{{QStringLiteral("record_no"), record_no},
                       {QStringLiteral("data"), static_cast<double>(data)},
                       {QStringLiteral("time"), time.toString(kTimeFormat)},
                       {QStringLiteral("reader_index"), reader_index}};
}

QList<SimRecord> generatedRecords(int terminalIndex, int count)
{
    const QDateTime base(QDate(2024, 12, 9), QTime(8, 0, 0));
    QList<SimRecord> out;
    out.reserve(count);
    for (int i = 1; i <= count; ++i) {
        SimRecord r;
        r.record_no = i;
        // Each terminal's data starts at its own million. For terminal 0, record 3: 1*1000000 +
        // 3*7 = 1000021.
        r.data = static_cast<std::uint64_t>(terminalIndex + 1) * 1000000u + static_cast<std::uint64_t>(i) * 7u;
        // Records are 61 s apart and each terminal is shifted by 3 s; record 1 of terminal 2 lies
        // 61 + 6 = 67 s after base, at 08:01:07.
        r.time = base.addSecs(static_cast<qint64>(i) * 61 + terminalIndex * 3);
        // Odd record numbers get reader 1 and even ones reader 0.
        r.reader_index = static_cast<std::uint8_t>(i % 2);
        out.append(r);
    }
    return out;
}

std::optional<QList<SimRecord>> recordsFromFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QList<SimRecord> out;
    int lineNo = 0;
    while (!file.atEnd()) {
        ++lineNo;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList parts = line.split(QLatin1Char(','));
        // okReader starts true so that a three-field line, which has no reader column, passes with
        // reader_index 0.
        bool okNo = false, okData = false, okReader = true;
        SimRecord r;
        // Any other field count leaves okNo and okData false, so the line is rejected below.
        if (parts.size() == 3 || parts.size() == 4) {
            r.record_no = parts[0].trimmed().toInt(&okNo);
            r.data = parts[1].trimmed().toULongLong(&okData);
            r.time = QDateTime::fromString(parts[2].trimmed(), kTimeFormat);
        }
        if (parts.size() == 4) {
            const uint reader = parts[3].trimmed().toUInt(&okReader);
            // Checked before narrowing to uint8_t, where 256 would otherwise wrap to 0.
            okReader = okReader && reader <= 255;
            r.reader_index = static_cast<std::uint8_t>(reader);
        }
        // These bounds match encode: data must fit in 40 bits, and the year must fit in one byte
        // after subtracting 2000. The first bad line rejects the whole file. Its reported number
        // also counts blank and comment lines.
        if (!okNo || !okData || !okReader || r.data >= (std::uint64_t(1) << 40) || !r.time.isValid()
            || r.time.date().year() < 2000 || r.time.date().year() > 2255) {
            *error = QStringLiteral("%1:%2: expected record_no,data,yyyy/MM/dd HH:mm:ss[,reader_index]")
                         .arg(path)
                         .arg(lineNo);
            return std::nullopt;
        }
        out.append(r);
    }
    return out;
}
