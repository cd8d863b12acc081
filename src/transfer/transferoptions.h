#pragma once

#include "discovery/terminalscan.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <memory>

namespace ta::transfer {

class TerminalLink;

inline constexpr quint16 kTerminalPort = 9780;

// Time limits of one terminal connection.
struct ConnectionLimits {
    int connectMs = 5000; // to make the connection
    int replyMs = 10000;  // from a request until its whole reply has arrived
};

// The PC's current local date, read from the system at most once a second and
// never across midnight.
QDate currentDay();

// The steps of a row's exchange with deletion on, in their order.
enum class PullStep {
    LinesStored,   // a reply's lines are in the files or held for them
    Flushed,       // they are on the disk, before a request that deletes
    DeleteSent,    // the request that deletes them went out
    ReplyReceived, // a whole reply arrived
};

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
    // Where the last reply written with deletion on is remembered, one file
    // per terminal (see ReplyMemory); empty: nothing is remembered.
    QString memoryFolder;
    // Called on the row's thread at each step of its exchange; tests end the
    // program there. Empty in the program.
    std::function<void(int row, PullStep step)> onStep;
    // Opens each row's link to its terminal; empty: a TCP connection with
    // `limits` (TerminalConnection). Tests give scripted terminals here.
    std::function<std::unique_ptr<TerminalLink>()> openLink;
    // The run's scan of the network for its terminals, started with the
    // pulls: it returns the answers once it has them all or `enough` says
    // so, or when `stop` is set. Empty: no scan (every row pulled as listed).
    // The program sets networkScan(); tests set theirs, or none: a scan sends
    // broadcasts from every address of the computer.
    using Enough = std::function<bool(const QList<discovery::Sighting> &)>;
    std::function<QList<discovery::Sighting>(const Enough &enough, const std::atomic<bool> &stop)> scan;
};

// The scan a run makes: one request from each of this computer's addresses
// with a broadcast address, answers for up to `ms`.
std::function<QList<discovery::Sighting>(const TransferOptions::Enough &, const std::atomic<bool> &)>
networkScan(int ms = 2000);

} // namespace ta::transfer
