#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <optional>

namespace ta::discovery {

// One terminal as a discovery answer shows it: its key, its MAC address and
// the address it says it has now (text forms as the Discoverer2 table's).
struct Sighting {
    quint32 key = 0;
    QString mac;
    QString ip;
    friend bool operator==(const Sighting &, const Sighting &) = default;
};

// The terminal a received datagram names, when it is a discovery answer.
std::optional<Sighting> sightingOf(QByteArrayView datagram);

// Adds `s` to `seen`: a terminal (by its MAC address) is kept once, where it
// answered last.
void addSighting(QList<Sighting> &seen, const Sighting &s);

// The addresses of this computer that the scan asks from: IPv4 addresses of
// interfaces that are up and have a broadcast address (loopback has none).
QStringList broadcastingAddresses();

// The transfer run's scan: one discovery request to 255.255.255.255 port 9781
// from each of `from`, then every answer for up to `ms` milliseconds, or until
// `stop` is set, or `enough` (when given) says the answers so far are all
// that is needed.
//
// It leaves Discoverer2 and the window's endpoint alone: each request goes
// from a socket of its own on a port the system chooses (answers sent back to
// it arrive there), and answers sent to port 9781 are taken by a socket on the
// wildcard address that shares the port with nobody; where another socket
// (an open Discoverer2, another program) holds that port, this one is not
// opened and the scan lives with what reaches its own ports. `notes` gets a
// line for each address it could not use.
QList<Sighting> scanTerminals(const QStringList &from, int ms, const std::atomic<bool> &stop,
                              const std::function<bool(const QList<Sighting> &)> &enough = {},
                              QStringList *notes = nullptr);

} // namespace ta::discovery
