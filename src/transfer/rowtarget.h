#pragma once

#include "discovery/terminalscan.h"
#include "settings/identityfile.h"

#include <QList>
#include <QString>
#include <optional>

namespace ta::transfer {

// Where a row's pull goes, decided from what the run's scan saw.
struct RowTarget {
    enum Kind {
        AsListed,    // its listed address
        Followed,    // its terminal answered from `ip`: pulled there
        OtherDevice, // its address answered with another terminal's MAC: not pulled
    } kind = AsListed;
    QString ip;       // the address pulled
    QString foundMac; // OtherDevice: the MAC that answered at the row's address
    QString seenAt;   // following off: where its terminal answered instead
};

// The same address written two ways ("198.18.0.003", " 198.18.0.3") is one.
QString addressKey(const QString &ip);

// A row at `listedIp` that means `identity` (none: not known), among the
// terminals `seen`, with following on or off. `othersKnown` are the MACs the
// run's other rows mean: a row whose own terminal is not known is not pulled
// where one of those answers (it would take another row's records as its own).
//
// - Not known: its listed address, unless one of `othersKnown` answered there.
// - Known and seen at its listed address: there.
// - Known and seen elsewhere: followed there; following off, its listed
//   address (seenAt says where it is), unless another MAC answered there.
// - Known, not seen: its listed address, unless another MAC answered there
//   (a terminal that did not answer the scan is pulled as it always was).
RowTarget decideTarget(const QString &listedIp, const std::optional<settings::TerminalIdentity> &identity,
                       const QList<discovery::Sighting> &seen, bool follow, const QStringList &othersKnown);

} // namespace ta::transfer
