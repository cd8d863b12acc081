#pragma once

#include "health/loghistory.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace ta::health {

// A local time as ISO 8601 with its offset from UTC: "2026-12-12T13:05:00+03:00".
QString isoLocalTime(const QDateTime &at);

// A signed number of seconds: "+3600 sn", "-5 sn", "0 sn"; "-" for none.
QString offsetText(const std::optional<qint64> &seconds);

// The last pull that reached its end and how long ago, as the operator reads
// it: "12.12.2026 13:05 (5 dk önce)"; "-" for none.
QString lastOkText(const TerminalHealth &terminal, const QDateTime &now);

// The report as a table for a console: a header line, then one line per
// device row, columns aligned.
QStringList statusTable(const HealthReport &report);

// The report as JSON: an array of objects, one per device row, with the keys
// id, ip, g, row, state, reason, last_ok, failed_since, last_outcome,
// records_today, records_7d, records_30d, clock_offset_s, clock_set,
// record_total (null where unknown).
QByteArray statusJson(const HealthReport &report);

} // namespace ta::health
