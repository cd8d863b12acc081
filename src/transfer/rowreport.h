#pragma once

#include "protocol/payloads.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace ta::transfer {

// How one device row's pull ended.
enum class RowOutcome {
    Connected,    // pulled to its end: every reply taken, every record in both files
    NotConnected, // no connection could be made
    NoAnswer,     // no complete reply in time, or the connection closed
    InvalidReply, // with deletion on, a reply failed its checks
    WriteFailed,  // a line did not reach the transfer file (or, with deletion on, the backup file) or the disk
    BackupFailed, // deletion off: a line did not reach the backup file; the pull went on
    Stopped,      // another row ended the run with an error before this pull reached its end
    RequestLimit, // the connection's last request (TransferOptions::maxRequests) still got records
    OtherDevice,  // the row's address answered the scan with another terminal's MAC: not pulled, nothing deleted
};

// The outcome's "Durum" text. A stopped row's cell keeps "Bağlandı", written
// when it connected: the cell shows only its designed texts, and the run's
// error box says why the run ended.
QString durumText(RowOutcome outcome);
// The outcome as the run log and the command line tell it: the "Durum" text,
// but "Durduruldu" for a stopped row.
QString outcomeText(RowOutcome outcome);

// The clock as the clock label and the run log show it: "9/12/24 16:25:33",
// numbers unpadded.
QString clockValueText(const protocol::TPanelClock &clock);

// The terminal clock `clock` less the PC clock `pc`, in seconds (the terminal
// keeps local time, as the PC shows it); none when the clock is no valid
// date and time.
std::optional<qint64> clockOffsetSeconds(const protocol::TPanelClock &clock, const QDateTime &pc);

// How one device row's pull ended, as the run log and the command line tell it.
struct RowReport {
    int row = 0;
    QString id, ip;
    QString g; // the row's "G(0)/Ç(1)" cell: two rows with one ID are told apart by it
    RowOutcome outcome = RowOutcome::Connected;
    int records = 0;                            // lines that went into the transfer file
    int recognised = 0;                         // of them, those a stopped run had written already
    bool backupComplete = true;                 // every one of them also went into the backup file
    bool clockChecked = false;                  // "Saatleri Güncelle" was on for this row
    std::optional<protocol::TPanelClock> clock; // the terminal clock as read, when it came
    bool clockSet = false;                      // a set request went out
    // The terminal clock as read less the PC clock at that moment, in
    // seconds (ahead: positive); none when no clock came or it was no date.
    std::optional<qint64> clockOffset;
    // The `record_total` of the pull's first reply: how many records the
    // terminal said it held; none when no reply came.
    std::optional<qint32> recordTotal;
    double seconds = 0; // from the connect to the end of the pull
    // The files whose unended last line a writer of the run ended since the
    // row above was told (see RunLog::lineEnded).
    QStringList linesEnded;
    // The terminal the row means, by its MAC address, where it is known.
    QString mac;
    // Followed: the row's address in the device list, when its terminal
    // answered from `ip` and was pulled there.
    QString listedIp;
    // Another device: the MAC that answered at the row's address.
    QString foundMac;
    // Where the row's terminal answered the scan, when it was not pulled
    // there (following is off).
    QString seenAt;

    bool pulledToEnd() const { return outcome == RowOutcome::Connected; }
};

} // namespace ta::transfer
