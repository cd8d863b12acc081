/*
 * Finds terminals on the local networks by sending a discovery request from each chosen local
 * address and gathering the answers. sightingOf turns one datagram into a Sighting, or nothing
 * when it is not a discovery answer. addSighting merges each new sighting into the caller's list
 * by MAC address. broadcastingAddresses supplies the usual `from` list. scanTerminals opens its
 * own sockets, sends, then polls every socket until time runs out, `stop` is set or `enough`
 * agrees, and closes them on return.
 */
#include "discovery/terminalscan.h"

#include "discovery/netframes.h"
#include "discovery/udpendpoint.h"
#include "protocol/frame.h"
#include "protocol/payloads.h"
#include "protocol/textforms.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>
#include <memory>
#include <vector>

namespace ta::discovery {

std::optional<Sighting> sightingOf(QByteArrayView datagram)
{
    using namespace ta::protocol;
    const auto d = recogniseDatagram(datagram);
    // A datagram that is not recognised, or is of another kind, gives nullopt, so other traffic on
    // these ports is ignored.
    if (!d || d->kind != DatagramKind::DiscoverReply)
        return std::nullopt;
    namespace F = DiscoverReplyField;
    Sighting s;
    // Field positions are mapped into the payload by inPayload; the key is read little-endian.
    s.key = u32le(d->payload, inPayload(F::key));
    s.mac = macText(d->payload.sliced(inPayload(F::mac), kMacSize));
    s.ip = ipv4Text(d->payload.sliced(inPayload(F::ip), kAddressSize));
    return s;
}

void addSighting(QList<Sighting> &seen, const Sighting &s)
{
    for (Sighting &known : seen) {
        if (known.mac == s.mac) {
            known = s;
            return;
        }
    }
    seen.append(s);
}

QStringList broadcastingAddresses()
{
    QStringList addresses;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)
            || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            // Entries without a broadcast address are skipped; the contains check keeps an address
            // listed once.
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !entry.broadcast().isNull()
                && !addresses.contains(entry.ip().toString()))
                addresses.append(entry.ip().toString());
        }
    }
    return addresses;
}

QList<Sighting> scanTerminals(const QStringList &from, int ms, const std::atomic<bool> &stop,
                              const std::function<bool(const QList<Sighting> &)> &enough, QStringList *notes)
{
    QList<Sighting> seen;
    // With no address to ask from, nothing is bound and no time is spent waiting.
    if (from.isEmpty())
        return seen;
    const auto note = [notes](const QString &text) {
        if (notes)
            notes->append(text);
    };
    std::vector<std::unique_ptr<QUdpSocket>> sockets;
    // Answers sent to port 9781, broadcast or not: only where nobody else
    // listens there.
    auto shared = std::make_unique<QUdpSocket>();
    // DontShareAddress makes the bind fail, not share, when the port is held; that failure only
    // adds a note.
    if (shared->bind(QHostAddress::AnyIPv4, kDiscoveryPort, QAbstractSocket::DontShareAddress))
        sockets.push_back(std::move(shared));
    else
        note(QStringLiteral("%1 numaralı UDP kapısı kullanımda; yalnızca isteğin kapısına gelen yanıtlar alındı")
                 .arg(kDiscoveryPort));
    const QByteArray request = discoverRequest();
    for (const QString &address : from) {
        auto sender = std::make_unique<QUdpSocket>();
        // Port 0 lets the system pick a free port; binding to the address makes the request leave
        // with it as source.
        if (!sender->bind(QHostAddress(address), 0)) {
            note(QStringLiteral("%1 adresinden arama yapılamadı: %2").arg(address, sender->errorString()));
            continue;
        }
        // A short write is only noted; the socket is still kept, and anything sent to its port is
        // read.
        if (sender->writeDatagram(request, QHostAddress(kBroadcastHost), kDiscoveryPort) != request.size())
            note(QStringLiteral("%1 adresinden arama isteği gönderilemedi: %2").arg(address, sender->errorString()));
        sockets.push_back(std::move(sender));
    }
    QElapsedTimer clock;
    clock.start();
    bool complete = false;
    // The time limit counts from after every request was sent, not from the call.
    while (!complete && !stop.load() && clock.elapsed() < ms) {
        bool any = false;
        for (const auto &socket : sockets) {
            while (socket->hasPendingDatagrams()) {
                any = true;
                const QNetworkDatagram d = socket->receiveDatagram();
                if (const auto s = sightingOf(d.data())) {
                    addSighting(seen, *s);
                    // Once true, `complete` stays true; the pass still drains every socket before
                    // the loop ends.
                    complete = complete || (enough && enough(seen));
                }
            }
        }
        // Waits only when a pass read nothing, and on the first socket alone, so each socket is
        // polled at least every 20 ms; with ms 1000 and 995 elapsed it waits 5 ms, and never less
        // than 1.
        if (!any && !sockets.empty())
            sockets.front()->waitForReadyRead(int(std::min<qint64>(20, std::max<qint64>(1, ms - clock.elapsed()))));
    }
    // The sockets are freed here, closing their ports.
    return seen;
}

} // namespace ta::discovery
