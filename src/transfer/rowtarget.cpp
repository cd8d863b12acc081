#include "transfer/rowtarget.h"

#include "transfer/transferoptions.h"

#include <QHostAddress>

namespace ta::transfer {

std::function<QList<discovery::Sighting>(const TransferOptions::Enough &, const std::atomic<bool> &)>
networkScan(int ms)
{
    return [ms](const TransferOptions::Enough &enough, const std::atomic<bool> &stop) {
        return discovery::scanTerminals(discovery::broadcastingAddresses(), ms, stop, enough);
    };
}

QString addressKey(const QString &ip)
{
    const QHostAddress address(ip.trimmed());
    return address.isNull() ? ip.trimmed().toLower() : address.toString();
}

RowTarget decideTarget(const QString &listedIp, const std::optional<settings::TerminalIdentity> &identity,
                       const QList<discovery::Sighting> &seen, bool follow, const QStringList &othersKnown)
{
    const QString here = addressKey(listedIp);
    const discovery::Sighting *atAddress = nullptr;
    const discovery::Sighting *mine = nullptr;
    for (const discovery::Sighting &s : seen) {
        if (addressKey(s.ip) == here)
            atAddress = &s;
        if (identity && s.mac == identity->mac)
            mine = &s;
    }
    RowTarget target;
    target.ip = listedIp;
    const auto other = [&](const QString &mac) {
        target.kind = RowTarget::OtherDevice;
        target.foundMac = mac;
    };
    if (!identity) {
        if (atAddress && othersKnown.contains(atAddress->mac))
            other(atAddress->mac);
        return target;
    }
    if (mine && addressKey(mine->ip) == here)
        return target;
    if (mine && follow) {
        target.kind = RowTarget::Followed;
        target.ip = mine->ip;
        return target;
    }
    if (mine)
        target.seenAt = mine->ip;
    if (atAddress && atAddress->mac != identity->mac)
        other(atAddress->mac);
    return target;
}

} // namespace ta::transfer
