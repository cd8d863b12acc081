#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <functional>

namespace ta::transfer {

inline constexpr quint16 kTerminalPort = 9780;

// Time limits of one terminal connection.
struct ConnectionLimits {
    int connectMs = 5000; // to make the connection
    int replyMs = 10000;  // from a request until its whole reply has arrived
};

// The PC's current local date, read from the system at most once a second and
// never across midnight.
QDate currentDay();

// How a run reaches its terminals, and the clocks it goes by.
struct TransferOptions {
    quint16 port = kTerminalPort;
    ConnectionLimits limits;
    int maxRequests = 100000;                                     // per connection
    std::function<QDateTime()> now = &QDateTime::currentDateTime; // the PC clock, for the clock check
    std::function<QDate()> today = &currentDay;                   // the day, for the backup folder
    // Where the lines of rows that wait for the rows above them are held (see
    // RowOrder); empty: a temporary folder of the run's own.
    QString holdingFolder;
};

} // namespace ta::transfer
