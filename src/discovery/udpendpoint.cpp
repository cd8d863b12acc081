#include "discovery/udpendpoint.h"

#include "platform/udpbroadcast.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QThread>
#include <QUdpSocket>
#include <QVariant>

namespace ta::discovery {

namespace {

// Asked of each receiving socket; the system may grant less.
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

} // namespace

UdpEndpoint::UdpEndpoint(QObject *parent) : QObject(parent)
{}

UdpEndpoint::~UdpEndpoint()
{
    deactivate();
}

void UdpEndpoint::addBinding(const QString &ip, quint16 port)
{
    bindings_.append({ip, port});
}

void UdpEndpoint::clearBindings()
{
    bindings_.clear();
}

bool belongsToLocalNetwork(const QHostAddress &local, int prefixLength, int localInterface, const QHostAddress &sender,
                           int arrivalInterface)
{
    if (arrivalInterface > 0 && localInterface > 0)
        return arrivalInterface == localInterface;
    return sender.isInSubnet(local, prefixLength);
}

void UdpEndpoint::activate()
{
    if (active_)
        return;
    deactivate();
    const QHostAddress address(bindings_.isEmpty() ? QString() : bindings_.first().ip);
    const quint16 port = bindings_.isEmpty() ? 0 : bindings_.first().port;
    if (address.isNull() || address.protocol() != QAbstractSocket::IPv4Protocol)
        throw EndpointError(kBindErrorText);

    const bool sharedPort = !platform::unicastSocketsReceiveBroadcasts();
    // A socket on the wildcard address itself receives everything: no extra one.
    const bool needWildcard = sharedPort && address != QHostAddress::AnyIPv4;
    // Where a wildcard socket may share the port, both sockets must allow sharing
    // (on Linux: a second program that also shares the port is not detected);
    // elsewhere a port already taken is a bind error.
    const auto mode = sharedPort ? QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint
                                 : QAbstractSocket::DontShareAddress;
    socket_ = new QUdpSocket(this);
    bool bound = socket_->bind(address, port, mode);
    if (bound && needWildcard) {
        wildcard_ = new QUdpSocket(this);
        bound = wildcard_->bind(QHostAddress::AnyIPv4, port, mode);
    }
    if (!bound) {
        deactivate();
        throw EndpointError(kBindErrorText);
    }

    localAddress_ = address;
    localPrefix_ = 32;
    localInterface_ = 0;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip() == address) {
                localPrefix_ = entry.prefixLength() >= 0 ? entry.prefixLength() : 32;
                localInterface_ = iface.index();
            }
        }
    }
    // Room for a burst of answers: hundreds of terminals may answer while the
    // requests are still being sent and nothing is read.
    for (QUdpSocket *s : {socket_, wildcard_})
        if (s)
            s->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(kReceiveBufferBytes));
    // Each socket is read only from its own readyRead: Qt raises readyRead for a
    // datagram socket again only after a datagram was read from it since the
    // last one, so a socket emptied elsewhere would stay silent.
    connect(socket_, &QUdpSocket::readyRead, this, [this, s = socket_] { readPending(s); });
    if (wildcard_)
        connect(wildcard_, &QUdpSocket::readyRead, this, [this, s = wildcard_] { readPending(s); });
    active_ = true;
}

void UdpEndpoint::deactivate()
{
    active_ = false;
    queue_.clear(); // closed: nothing more is received
    for (QUdpSocket **s : {&socket_, &wildcard_}) {
        if (*s) {
            (*s)->disconnect(this);
            (*s)->close();       // frees the address and port at once
            (*s)->deleteLater(); // it may still be on the stack
            *s = nullptr;
        }
    }
}

void UdpEndpoint::send(const QString &host, quint16 port, const QByteArray &bytes)
{
    if (!active_ || !socket_)
        throw EndpointError(QStringLiteral("Socket is not active."));
    const QHostAddress destination(host);
    if (destination.isNull())
        throw EndpointError(QStringLiteral("Host not found: %1").arg(host));
    if (destination.isBroadcast() && !broadcastEnabled_)
        throw EndpointError(QStringLiteral("Broadcasts are not enabled."));
    const qint64 written = socket_->writeDatagram(bytes, destination, port);
    if (written != bytes.size())
        throw EndpointError(socket_->errorString());
}

void UdpEndpoint::readPending(QUdpSocket *socket)
{
    // Never delivers from here: a handler's own loop must not run while readyRead
    // is on the stack, or the socket's next readyRead would not be raised.
    const bool wildcard = socket == wildcard_;
    while (active_ && socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        if (!datagram.isValid())
            continue;
        QHostAddress sender = datagram.senderAddress();
        bool ok = false;
        const quint32 v4 = sender.toIPv4Address(&ok);
        if (ok)
            sender = QHostAddress(v4);
        if (wildcard
            && !belongsToLocalNetwork(localAddress_, localPrefix_, localInterface_, sender, datagram.interfaceIndex()))
            continue;
        queue_.push_back({datagram.data(), sender.toString()});
    }
    if (!queue_.empty() && !deliveryPosted_) {
        deliveryPosted_ = true;
        QMetaObject::invokeMethod(this, &UdpEndpoint::deliverQueued, Qt::QueuedConnection);
    }
}

void UdpEndpoint::deliverQueued()
{
    deliveryPosted_ = false;
    // A handler may run a loop of its own; datagrams read meanwhile are delivered
    // by a nested call, so this loop may find the queue emptied when it returns.
    // A handler may also close the endpoint, which empties the queue.
    while (active_ && !queue_.empty()) {
        const Received next = std::move(queue_.front());
        queue_.pop_front();
        emit datagramReceived(next.data, next.peerIp);
    }
}

void broadcastThrice(UdpEndpoint &endpoint, const QByteArray &bytes)
{
    for (int i = 0; i < 3; ++i) {
        endpoint.send(kBroadcastHost, endpoint.defaultPort(), bytes);
        QThread::msleep(100); // replies wait in the socket meanwhile
    }
}

} // namespace ta::discovery
