#pragma once

#include <QDateTime>
#include <QString>

namespace ta::app {

// Prints each terminal's health from the run logs in the Log folder beside
// the Ayarlar folder below `programDir`: a table (one line per terminal of the
// device list, worst first) or, with `json`, a JSON array; UTF-8 on standard
// output, warnings on standard error. Exit status: 0 every terminal iyi, 1 any
// dikkat or sorun, 2 the logs cannot be read or the device list names no
// terminal.
int printStatus(const QString &programDir, bool json, const QDateTime &now = QDateTime::currentDateTime());

} // namespace ta::app
