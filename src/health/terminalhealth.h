#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace ta::health {

// How a row's terminal is doing, worst last: iyi, dikkat, sorun.
enum class State { Good = 0, Warning = 1, Problem = 2 };

// "iyi", "dikkat", "sorun".
QString stateText(State state);

// The site's own limits, kept in Ayarlar/CihazDurumu.txt beside the six
// settings files ("key=value" lines, "#" starts a comment); a key that is not
// there keeps its default.
inline const QString kThresholdsFile = QStringLiteral("CihazDurumu.txt");

struct Thresholds {
    // dikkat_saat: no pull that reached its end for this long (or never one)
    int warningHours = 24;
    int problemHours = 72;  // sorun_saat: the same, longer
    int clockSeconds = 120; // saat_farki_sn: the clock this far off at its last check
    qint64 recordLimit = 0; // kayit_siniri: the terminal holds this many records or more (0: off)
    // sorun_basarisiz: this many runs in a row not pulled to their end (0: off);
    // a single one (the last run) is dikkat.
    int failedRuns = 3;

    // The limits in `path`; a missing file gives the defaults. A line that
    // cannot be read keeps that key's default and adds a text to `warnings`.
    static Thresholds load(const QString &path, QStringList *warnings = nullptr);
    // The limits as one line for the operator.
    QString text() const;
};

// One check of a terminal's clock.
struct ClockCheck {
    QDateTime at;         // the time of the row's line
    qint64 offsetSeconds; // the terminal clock less the PC's (ahead: positive)
    bool set;             // the program set the clock
};

// What the run logs tell of one device row's terminal.
struct TerminalHealth {
    QString id;
    QString ip; // as listed (without a list: the address of its lines)
    QString g;  // the "G(0)/Ç(1)" cell, likewise
    int row = 0;
    bool seen = false;               // it has a line in the logs
    std::optional<QDateTime> lastOk; // the last pull that reached its end
    // Seconds since then (since it was first seen, when it never had one);
    // none for a terminal the logs never named.
    std::optional<qint64> secondsWithoutOk;
    int failedSince = 0; // runs since then whose pull did not reach its end
    QString lastOutcome; // the "Durum" text of its last run
    qint64 recordsToday = 0;
    qint64 records7d = 0;
    qint64 records30d = 0;
    QList<qint64> dailyRecords; // the last 30 days, oldest first, today last
    // At the last clock check: the offset (none when no clock came or the
    // line is older than the offset field) and whether the program set it.
    std::optional<qint64> clockOffset;
    std::optional<bool> clockSet;
    QList<ClockCheck> clockChecks;     // every check with an offset, oldest first
    std::optional<qint64> recordTotal; // record_total at its last pull
    State state = State::Good;
    QString reason; // why it is not iyi, for the operator; empty when it is
};

// Sets the terminal's state and reason from its figures and the limits.
void judge(TerminalHealth &terminal, const Thresholds &limits);

// Worst first: sorun before dikkat before iyi; within a state those never
// named in the logs, then those never pulled to their end, then the longest
// without a pull that reached its end; then by ID, then by row.
void sortWorstFirst(QList<TerminalHealth> &terminals);

// "3 gün 4 saat", "5 saat 10 dk", "12 dk", "40 sn".
QString durationText(qint64 seconds);

} // namespace ta::health
