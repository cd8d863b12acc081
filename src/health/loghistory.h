#pragma once

#include "health/terminalhealth.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace ta::health {

// A row of the device list, for the report: each row is an entry of its own
// (two rows with one ID, an entry and an exit reader, are two entries); what
// the logs name and no row holds is left out, and a row the logs never named
// is shown as such.
struct ListedTerminal {
    QString id;
    QString ip;
    int row = 0;
    QString g{}; // the "G(0)/Ç(1)" cell (a default, so that a row given without it has none)
};

// What the logs tell, row by row, at one moment.
struct HealthReport {
    QDateTime at;
    QList<TerminalHealth> terminals; // one per row, worst first
    qint64 lines = 0;                // lines read
    qint64 unreadable = 0;           // of them, those skipped
    int files = 0;                   // month files read
};

// The history of every terminal in the run logs of one Log folder
// ("Aktarim-yyyy-MM.log", read in the order of their names, so by month).
//
// Only the row lines ("SATIR n") count. A line that cannot be read (torn by a
// power cut, changed by hand) is skipped and counted, never fatal; a torn
// line that a later run wrote on behind is split where the later line starts
// (however many were glued so: the reader holds no stack per part).
// Fields the reader does not know are passed over, and a line without the
// clock offset and record_total fields (written before they existed) is read
// without them. Each update reads only what was appended since the last one,
// and reads everything again when an earlier file changed.
class LogHistory {
public:
    explicit LogHistory(QString logFolder);

    // Reads what is new in the folder. A folder that does not exist holds no
    // logs; false, with the reason in `error`, when a file or the folder
    // cannot be read (what was read before stays).
    bool update(QString *error = nullptr);

    // Reads the bytes of one month file as if they were the next file (for
    // the tests and the benchmark); `final`: nothing will be appended, so a
    // last line without its line end is torn.
    void readBytes(QByteArrayView bytes, bool final = true);

    qint64 lines() const { return lines_; }
    // Lines skipped, counting a torn last line that a later append may yet complete.
    qint64 unreadable() const { return unreadable_ + (tornTail_ ? 1 : 0); }
    int files() const { return static_cast<int>(readFiles_.size()); }

    // The rows as at `now`, judged by `limits`: one entry per row of `listed`
    // when given, else one per ID, G and address the logs name.
    //
    // A row's lines are those with its ID (see terminalKey()), its G (a line
    // written before lines named G fits any G) and its address. Lines of its
    // ID and G at another address are the row's too when no other row has
    // that ID and G (its address was changed in the list: its history goes
    // with it); with several such rows they are nobody's.
    HealthReport report(const QDateTime &now, const Thresholds &limits,
                        const std::optional<QList<ListedTerminal>> &listed = std::nullopt) const;

    // The key an ID is known by: leading zeros and blanks aside, so "001" and
    // "1" are one; an empty ID is known by its address.
    static QString terminalKey(const QString &id, const QString &ip);

private:
    struct Point {
        qint64 at; // local seconds: Julian day x 86400 + seconds of the day
        qint64 offset;
        bool set;
    };
    struct Day {
        qint64 julianDay;
        qint64 records;
    };
    // The lines of one ID, G and address. Lines are numbered in the order
    // they were read (`seq`), so that the tracks of one row can be put
    // together in the order their runs happened.
    struct Track {
        QString id, ip, g;
        bool gKnown = false; // the lines name G
        QString key;         // terminalKey() of the ID
        int row = 0;
        qint64 firstSeen = 0;
        qint64 lastSeq = -1;
        int lastOutcome = -1; // into outcomes_
        std::optional<qint64> lastOk;
        qint64 lastOkSeq = -1;
        std::vector<qint64> failures; // the seq of each line since lastOk not pulled to its end
        std::vector<Day> days;
        std::vector<Point> clocks;
        std::optional<qint64> clockOffset;
        std::optional<bool> clockSet;
        qint64 clockSeq = -1;
        std::optional<qint64> recordTotal;
        qint64 recordTotalSeq = -1;
    };
    // A row's last ID, address and G bytes and its track: rows seldom change
    // terminal, so most lines find theirs without a key.
    struct RowCache {
        QByteArray id, ip, g;
        bool gKnown = false;
        int track = -1;
    };

    void reset();
    // Reads the whole lines of `bytes`, and a last line without its line end
    // too when `final`; how many bytes were taken.
    qsizetype consume(QByteArrayView bytes, bool final);
    void readLines(const char *begin, const char *end);
    // One line without its line end; false when it cannot be read.
    bool readLine(const char *begin, const char *end);
    bool readRowLine(qint64 at, const char *fields, const char *end);
    int trackFor(int row, QByteArrayView id, QByteArrayView ip, std::optional<QByteArrayView> g);
    // The entry of a row whose lines are `tracks`.
    TerminalHealth entry(const std::vector<const Track *> &tracks, const QDateTime &now) const;
    int outcomeIndex(QByteArrayView text);

    QString folder_;
    std::vector<Track> tracks_;
    QHash<QString, int> byKey_; // ID key, G and address
    std::vector<RowCache> rows_;
    QList<QByteArray> outcomes_;
    qint64 lines_ = 0;
    qint64 unreadable_ = 0;
    qint64 rowLines_ = 0; // the next row line's seq
    bool tornTail_ = false;
    // Files read: name, size read up to (the end of its last whole line).
    struct ReadFile {
        QString name;
        qint64 consumed = 0;
        qint64 size = 0;
    };
    std::vector<ReadFile> readFiles_;
};

} // namespace ta::health
