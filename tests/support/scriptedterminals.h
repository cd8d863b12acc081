#pragma once

#include "simrecords.h"
#include "transfer/terminalconnection.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <memory>
#include <mutex>

// Terminals held in memory, for tests of a row's exchange and of whole runs
// without sockets: each answers the record request as a terminal does (a
// pull_flag 0 starts from its first record, a 2 deletes what was sent on this
// connection) and the clock frames, in the same thread that asks. Safe to use
// from many rows' threads at once.
class ScriptedTerminals {
public:
    struct Terminal {
        QString address;
        QList<SimRecord> records;
        int batch = 6;           // records per reply, 1 to 6
        int delayMs = 0;         // before every records reply
        qint64 clockOffsetS = 0; // terminal clock minus PC clock
        // Its replies from this one on (counted per connection from 1) wait
        // until every terminal at the addresses of `waitFor` has had a
        // connection since it was added or restored and has none open (for at
        // most 5 s): a row that must still be pulling while others end.
        QStringList waitFor;
        // From the same reply on, they also wait until the terminal at this
        // address has had a request that deletes (for at most 5 s): its row's
        // first reply is written by then.
        QString waitForDeletingAt;
        int waitFromReply = 2;
        // This reply of a connection carries a wrong command (0: none); its
        // records are not sent.
        int invalidReply = 0;
        // This request that deletes (counted from 1 since the terminal was
        // added or restored; 0: none) is lost on its way, as when the
        // connection breaks: no answer, nothing deleted.
        int lostDeletingRequest = 0;
    };

    void add(const Terminal &terminal);
    // Changes how a terminal answers from its next connection on; what it
    // stores stays.
    void configure(const QString &address, const QStringList &waitFor, int waitFromReply = 2);

    // A link for TransferOptions::openLink: it reaches any terminal here by
    // its address, on any port; elsewhere no connection is made.
    std::unique_ptr<ta::transfer::TerminalLink> link();

    // What a terminal stores now.
    QList<SimRecord> stored(const QString &address) const;
    // The record numbers of each reply with records that it sent since it was
    // added or restored, in order.
    QList<QList<int>> replies(const QString &address) const;
    // Set terminals' clocks, by address.
    int clocksSet(const QString &address) const;

    // What every terminal stores and how it answers, to come back to.
    struct State {
        QMap<QString, QList<SimRecord>> stored;
        QMap<QString, Terminal> config;
    };
    State state() const;
    void restore(const State &state);

private:
    class Link;
    struct Site {
        Terminal config;
        QList<SimRecord> store;
        QList<QList<int>> replies;
        int clocksSet = 0;
        int deletingRequests = 0;
        int open = 0;   // connections open now
        int closed = 0; // connections closed since it was added or restored
    };

    mutable std::mutex m_;
    std::condition_variable closed_;
    QMap<QString, Site> sites_;
};
