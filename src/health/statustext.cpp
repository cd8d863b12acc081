/*
 * Turns a HealthReport into text for people and for programs: a console table with aligned
 * columns, and an indented JSON array, each with one entry per element of report.terminals in the
 * order the report holds them. The small formatters for local time, clock offset and last good
 * pull feed the table; in the table the age of the last good pull is measured against report.at,
 * not the current clock, so one report always reads the same.
 */
#include "health/statustext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace ta::health {

QString isoLocalTime(const QDateTime &at)
{
    // Re-expressing the moment at a fixed offset equal to its own keeps the wall-clock time while
    // making ISODate write that offset, e.g. 13:05 at UTC+3 gives "...T13:05:00+03:00".
    return at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODate);
}

QString offsetText(const std::optional<qint64> &seconds)
{
    if (!seconds)
        return QStringLiteral("-");
    // Only positive values get a sign added; a negative number carries its own minus and zero gets
    // none: 3600 gives "+3600 sn", -5 gives "-5 sn".
    return (*seconds > 0 ? QStringLiteral("+%1 sn") : QStringLiteral("%1 sn")).arg(*seconds);
}

QString lastOkText(const TerminalHealth &t, const QDateTime &now)
{
    if (!t.lastOk)
        return QStringLiteral("-");
    // The age is secsTo(now), so a last pull later than `now` gives a negative count, which
    // durationText shows as "0 sn".
    return QStringLiteral("%1 (%2 önce)")
        .arg(t.lastOk->toString(QStringLiteral("dd.MM.yyyy HH:mm")), durationText(t.lastOk->secsTo(now)));
}

QStringList statusTable(const HealthReport &report)
{
    QList<QStringList> rows;
    // The header is a row like the others, so it counts toward the column widths; its 14 cells
    // must stay in step with each terminal's cells and with `right`.
    rows << QStringList{QStringLiteral("Durum"),     QStringLiteral("ID"),        QStringLiteral("IP"),
                        QStringLiteral("G"),         QStringLiteral("Satır"),     QStringLiteral("Son başarılı çekme"),
                        QStringLiteral("Başarısız"), QStringLiteral("Son sonuç"), QStringLiteral("Bugün"),
                        QStringLiteral("7 gün"),     QStringLiteral("30 gün"),    QStringLiteral("Saat farkı"),
                        QStringLiteral("Cihazda"),   QStringLiteral("Neden")};
    for (const TerminalHealth &t : report.terminals) {
        // An empty G, row 0 and an empty last outcome show as "-".
        rows << QStringList{stateText(t.state),
                            t.id,
                            t.ip,
                            t.g.isEmpty() ? QStringLiteral("-") : t.g,
                            t.row > 0 ? QString::number(t.row) : QStringLiteral("-"),
                            lastOkText(t, report.at),
                            QString::number(t.failedSince),
                            t.lastOutcome.isEmpty() ? QStringLiteral("-") : t.lastOutcome,
                            QString::number(t.recordsToday),
                            QString::number(t.records7d),
                            QString::number(t.records30d),
                            offsetText(t.clockOffset),
                            t.recordTotal ? QString::number(*t.recordTotal) : QStringLiteral("-"),
                            t.reason};
    }
    // Numbers to the right, texts to the left; the last column as it is.
    const QList<bool> right{false, false, false, false, true, false, true, false, true, true, true, true, true, false};
    // Each column is as wide as its widest cell over all rows, header included.
    QList<qsizetype> widths(right.size(), 0);
    for (const QStringList &r : rows)
        for (qsizetype c = 0; c < r.size(); ++c)
            widths[c] = std::max(widths[c], r[c].size());
    QStringList lines;
    for (const QStringList &r : rows) {
        QStringList cells;
        for (qsizetype c = 0; c < r.size(); ++c) {
            // The reason cell is never padded, so a long reason does not widen the table.
            if (c == r.size() - 1)
                cells << r[c];
            else
                cells << (right[c] ? r[c].rightJustified(widths[c]) : r[c].leftJustified(widths[c]));
        }
        // trimmed() drops the padding left at the line's end when the reason is empty.
        lines << cells.join(QStringLiteral("  ")).trimmed();
    }
    return lines;
}

QByteArray statusJson(const HealthReport &report)
{
    QJsonArray array;
    for (const TerminalHealth &t : report.terminals) {
        // An empty optional becomes JSON null and a set one a 64-bit number, so clock_offset_s and
        // record_total read null where unknown rather than 0.
        const auto orNull = [](const auto &value) {
            return value ? QJsonValue(static_cast<qint64>(*value)) : QJsonValue(QJsonValue::Null);
        };
        QJsonObject o;
        o.insert(QStringLiteral("id"), t.id);
        o.insert(QStringLiteral("ip"), t.ip);
        o.insert(QStringLiteral("g"), t.g);
        // Row 0 means the entry has no list row; QJsonValue() is null, and the same default null
        // stands for a missing last_ok, an empty last_outcome and an unknown clock_set.
        o.insert(QStringLiteral("row"), t.row > 0 ? QJsonValue(t.row) : QJsonValue());
        o.insert(QStringLiteral("state"), stateText(t.state));
        o.insert(QStringLiteral("reason"), t.reason);
        o.insert(QStringLiteral("last_ok"), t.lastOk ? QJsonValue(isoLocalTime(*t.lastOk)) : QJsonValue());
        o.insert(QStringLiteral("failed_since"), t.failedSince);
        o.insert(QStringLiteral("last_outcome"), t.lastOutcome.isEmpty() ? QJsonValue() : QJsonValue(t.lastOutcome));
        o.insert(QStringLiteral("records_today"), QJsonValue(t.recordsToday));
        o.insert(QStringLiteral("records_7d"), QJsonValue(t.records7d));
        o.insert(QStringLiteral("records_30d"), QJsonValue(t.records30d));
        o.insert(QStringLiteral("clock_offset_s"), orNull(t.clockOffset));
        o.insert(QStringLiteral("clock_set"), t.clockSet ? QJsonValue(*t.clockSet) : QJsonValue());
        o.insert(QStringLiteral("record_total"), orNull(t.recordTotal));
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

} // namespace ta::health
