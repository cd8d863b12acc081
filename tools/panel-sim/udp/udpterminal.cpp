/*
 * Simulates a terminal's UDP side. parseTerminalConfig turns one command-line definition into a
 * UdpTerminalConfig. UdpTerminal binds the shared UDP port, answers discovery, and applies
 * set-network and reset requests addressed to its key and MAC. It logs every datagram it receives.
 * Name, I/O and log status frames are broadcast either on a timer or after each discovery,
 * depending on "every". A MAC changed by set-network waits in pendingMac_ until a reset.
 * addUdpOptions and createUdpTerminals connect this to the command line, one terminal per repeated
 * option.
 */
#include "udpterminal.h"

#include "platform/udpbroadcast.h"
#include "protocol/frame.h"
#include "protocol/logentry.h"
#include "protocol/payloads.h"
#include "protocol/textforms.h"
#include "text/cp1254.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QTimer>
#include <QUdpSocket>

namespace panelsim {

using namespace ta::protocol;

namespace {

bool parseMac(const QString &text, std::array<std::uint8_t, 6> &out)
{
    // '-' and ':' are both accepted as separators, even mixed. Each part must be exactly two hex
    // digits, so "0a-1b-2c-3d-4e-5f" passes and "0a-1b-2c-3d-4e-5" fails.
    const QStringList parts = text.split(QRegularExpression(QStringLiteral("[-:]")));
    if (parts.size() != 6)
        return false;
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        const uint v = parts[i].toUInt(&ok, 16);
        if (!ok || v > 255 || parts[i].size() != 2)
            return false;
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
    }
    return true;
}

bool parseAddress(const QString &text, std::array<std::uint8_t, 4> &out)
{
    bool ok = false;
    const quint32 v = QHostAddress(text).toIPv4Address(&ok);
    if (!ok)
        return false;
    out = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
           static_cast<std::uint8_t>(v)};
    return true;
}

QString hexText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

QByteArrayView view(const auto &array)
{
    // A view over the array's own bytes, valid only while the array lives.
    return QByteArrayView(reinterpret_cast<const char *>(array.data()), static_cast<qsizetype>(array.size()));
}

const QHostAddress kBroadcast(QHostAddress::Broadcast);

} // namespace

std::optional<UdpTerminalConfig> parseTerminalConfig(const QString &text, QString *error)
{
    // error may be null; fail returns nullopt either way.
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QStringList items = text.split(QLatin1Char(','));
    UdpTerminalConfig c;
    // The first item is the bind address, and it also fills ip, which discovery reports unless ip=
    // overrides it.
    c.bindAddress = items.value(0).trimmed();
    if (!parseAddress(c.bindAddress, c.ip))
        return fail(QStringLiteral("bad bind address '%1'").arg(c.bindAddress));
    for (qsizetype i = 1; i < items.size(); ++i) {
        const QString item = items[i].trimmed();
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const QString name = item.left(eq);
        const QString value = eq < 0 ? QString() : item.mid(eq + 1);
        // Without '=' ok starts false. name, broadcast and status keep that start; the other
        // options replace it with their own parse, which fails on an empty value.
        bool ok = eq > 0;
        if (name == QLatin1String("key"))
            c.key = value.toUInt(&ok);
        else if (name == QLatin1String("mac"))
            ok = parseMac(value, c.mac);
        else if (name == QLatin1String("name"))
            c.name = value;
        else if (name == QLatin1String("ip"))
            ok = parseAddress(value, c.ip);
        else if (name == QLatin1String("mask"))
            ok = parseAddress(value, c.mask);
        else if (name == QLatin1String("gw"))
            ok = parseAddress(value, c.gateway);
        else if (name == QLatin1String("dhcp")) {
            const uint v = value.toUInt(&ok);
            ok = ok && v <= 255;
            c.dhcp = static_cast<std::uint8_t>(v);
        } else if (name == QLatin1String("broadcast"))
            c.answerByBroadcast = value == QLatin1String("1");
        else if (name == QLatin1String("status")) {
            // Kinds are joined with '+', as in status=name+log; an unknown kind fails the whole
            // item.
            for (const QString &kind : value.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
                if (kind == QLatin1String("name"))
                    c.statusName = true;
                else if (kind == QLatin1String("io"))
                    c.statusIO = true;
                else if (kind == QLatin1String("log"))
                    c.statusLog = true;
                else
                    ok = false;
            }
        } else if (name == QLatin1String("every"))
            c.statusIntervalMs = value.toInt(&ok);
        else
            ok = false;
        if (!ok)
            return fail(QStringLiteral("bad terminal option '%1'").arg(item));
    }
    return c;
}

// pendingMac_ starts as the configured MAC, so a reset without an earlier set-network keeps it.
UdpTerminal::UdpTerminal(UdpTerminalConfig config, QObject *parent)
    : QObject(parent), config_(std::move(config)), pendingMac_(config_.mac)
{}

UdpTerminal::~UdpTerminal()
{
    stop();
}

bool UdpTerminal::start(QString *error)
{
    // This lets start be called again: sockets and the timer from an earlier start are released
    // first.
    stop();
    // Terminals, and the program on the same machine, share port 9781; the
    // limited broadcast reaches each of them through a wildcard socket.
    const bool needWildcard = !ta::platform::unicastSocketsReceiveBroadcasts();
    // Where unicast-bound sockets miss broadcasts, a second socket on AnyIPv4 is added. Reuse lets
    // several simulated terminals and the program all hold the same port.
    const auto mode = needWildcard ? QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint
                                   : QAbstractSocket::ShareAddress;
    socket_ = new QUdpSocket(this);
    bool ok = socket_->bind(QHostAddress(config_.bindAddress), kUdpPort, mode);
    if (ok && needWildcard) {
        wildcard_ = new QUdpSocket(this);
        ok = wildcard_->bind(QHostAddress::AnyIPv4, kUdpPort, mode);
    }
    if (!ok) {
        if (error)
            *error = QStringLiteral("%1:%2: %3")
                         .arg(config_.bindAddress)
                         .arg(kUdpPort)
                         .arg((wildcard_ ? wildcard_ : socket_)->errorString());
        stop();
        return false;
    }
    // Each existing socket hands itself to readPending, so handle() sees datagrams from both.
    for (QUdpSocket *s : {socket_, wildcard_})
        if (s)
            connect(s, &QUdpSocket::readyRead, this, [this, s] { readPending(s); });
    // A positive interval broadcasts status periodically; with 0, handle() sends status after each
    // discovery instead.
    if (config_.statusIntervalMs > 0) {
        statusTimer_ = new QTimer(this);
        connect(statusTimer_, &QTimer::timeout, this, &UdpTerminal::sendStatus);
        statusTimer_->start(config_.statusIntervalMs);
    }
    return true;
}

void UdpTerminal::stop()
{
    for (QUdpSocket **s : {&socket_, &wildcard_}) {
        if (*s) {
            (*s)->close();
            (*s)->deleteLater();
            *s = nullptr;
        }
    }
    delete statusTimer_;
    statusTimer_ = nullptr;
}

void UdpTerminal::readPending(QUdpSocket *socket)
{
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram d = socket->receiveDatagram();
        bool ok = false;
        // Turns an IPv4-mapped sender address into plain IPv4, so the log and replies use the
        // short form.
        const quint32 v4 = d.senderAddress().toIPv4Address(&ok);
        handle(d.data(), ok ? QHostAddress(v4) : d.senderAddress(), static_cast<quint16>(d.senderPort()));
    }
}

QByteArray UdpTerminal::discoverReply() const
{
    TDeviceFrame f(cmdDiscoverReply, kDiscoverReplyLength);
    f.setU32LE(DiscoverReplyField::key, config_.key);
    f.setBytes(DiscoverReplyField::mac, config_.mac);
    // The name is cut to kNetBiosNameSize characters before conversion to code page 1254; name
    // bytes beyond it are left untouched.
    const QByteArray name = ta::text::toCp1254(config_.name.left(kNetBiosNameSize));
    for (qsizetype i = 0; i < name.size(); ++i)
        f.setByte(DiscoverReplyField::name + static_cast<int>(i), static_cast<std::uint8_t>(name[i]));
    f.setBytes(DiscoverReplyField::ip, config_.ip);
    f.setBytes(DiscoverReplyField::mask, config_.mask);
    f.setBytes(DiscoverReplyField::gateway, config_.gateway);
    f.setByte(DiscoverReplyField::dhcp, config_.dhcp);
    return f.bytes();
}

void UdpTerminal::handle(const QByteArray &data, const QHostAddress &from, quint16 fromPort)
{
    QJsonObject record{{QStringLiteral("to"), config_.bindAddress},
                       {QStringLiteral("from"), from.toString()},
                       {QStringLiteral("length"), static_cast<int>(data.size())},
                       {QStringLiteral("hex"), hexText(data)}};
    bool applied = false;
    const QByteArrayView b(data);
    // Parsed only if a head with sync is present and the length byte claims no more than arrived;
    // anything else is only logged, with applied false.
    if (data.size() >= kHeadSize && hasSync(b) && byteAt(b, kLengthByte) <= data.size()) {
        const std::uint8_t command = byteAt(b, kCommandByte);
        const int length = byteAt(b, kLengthByte);
        record.insert(QStringLiteral("command"), QStringLiteral("0x%1").arg(command, 2, 16, QLatin1Char('0')));
        // cmdSetNetwork and cmdReset name the terminal alike.
        static_assert(SetNetworkField::key == ResetField::key && SetNetworkField::mac == ResetField::mac);
        // The length is checked to cover the key and MAC before they are read; the key is read
        // little-endian.
        const bool namesMe = length >= ResetField::mac + kMacSize && u32le(b, ResetField::key) == config_.key
                             && b.sliced(ResetField::mac, kMacSize) == view(config_.mac);
        if (command == cmdDiscover && length == kDiscoverLength) {
            // With broadcast=1 the reply goes to the limited broadcast on the shared port instead
            // of back to the sender's address and port.
            send(discoverReply(), config_.answerByBroadcast ? kBroadcast : from,
                 config_.answerByBroadcast ? kUdpPort : fromPort);
            applied = true;
            // Only an interval of exactly 0 sends status here; a negative one sends status neither
            // way.
            if (config_.statusIntervalMs == 0)
                sendStatus();
        } else if (command == cmdSetNetwork && length == kSetNetworkLength && namesMe) {
            // A new MAC address takes effect when the terminal restarts.
            for (int i = 0; i < kMacSize; ++i)
                pendingMac_[static_cast<std::size_t>(i)] = byteAt(b, SetNetworkField::new_mac + i);
            // The name field has a fixed length; the text ends at the first NUL, or fills the
            // field if there is none.
            QByteArray name = b.sliced(SetNetworkField::name, kNetBiosNameSize).toByteArray();
            const qsizetype nul = name.indexOf('\0');
            config_.name = ta::text::fromCp1254(nul >= 0 ? name.left(nul) : name);
            for (int i = 0; i < kAddressSize; ++i) {
                config_.ip[static_cast<std::size_t>(i)] = byteAt(b, SetNetworkField::ip + i);
                config_.mask[static_cast<std::size_t>(i)] = byteAt(b, SetNetworkField::mask + i);
                config_.gateway[static_cast<std::size_t>(i)] = byteAt(b, SetNetworkField::gateway + i);
            }
            // The new addresses change only what discovery reports; the sockets stay bound to
            // bindAddress.
            config_.dhcp = byteAt(b, SetNetworkField::dhcp);
            applied = true;
        } else if (command == cmdReset && length == kResetLength && namesMe) {
            // The reset count and erase flag are kept as a record; only here does the pending MAC
            // replace the current one.
            ++resetCount_;
            lastErase_ = byteAt(b, ResetField::erase_memory);
            config_.mac = pendingMac_;
            applied = true;
        }
    }
    record.insert(QStringLiteral("applied"), applied);
    received_.append(record);
    // Every datagram, matched or not, is recorded and announced.
    emit datagramHandled(record);
}

void UdpTerminal::send(const QByteArray &bytes, const QHostAddress &to, quint16 port)
{
    // Nothing goes out while the terminal is stopped.
    if (socket_)
        socket_->writeDatagram(bytes, to, port);
}

void UdpTerminal::sendNameInfo()
{
    TDeviceFrame f(cmdNameInfo, kNameInfoLength);
    const QByteArray name = ta::text::toCp1254(config_.name.left(kNetBiosNameSize));
    for (qsizetype i = 0; i < name.size(); ++i)
        f.setByte(NameInfoField::name + static_cast<int>(i), static_cast<std::uint8_t>(name[i]));
    f.setBytes(NameInfoField::mac, config_.mac);
    send(f.bytes(), kBroadcast, kUdpPort);
}

void UdpTerminal::sendIOInfo(std::uint16_t outputs, std::uint16_t inputs)
{
    // Remembered so that the next simulateIOChange toggles one bit of this state.
    outputs_ = outputs;
    inputs_ = inputs;
    TDeviceFrame f(cmdIOInfo, kIOInfoLength);
    // Most significant byte first.
    f.setByte(IOInfoField::outputs, static_cast<std::uint8_t>(outputs >> 8));
    f.setByte(IOInfoField::outputs + 1, static_cast<std::uint8_t>(outputs & 0xFF));
    f.setByte(IOInfoField::inputs, static_cast<std::uint8_t>(inputs >> 8));
    f.setByte(IOInfoField::inputs + 1, static_cast<std::uint8_t>(inputs & 0xFF));
    send(f.bytes(), kBroadcast, kUdpPort);
}

void UdpTerminal::sendLogExtInfo(const QByteArray &payload44)
{
    TDeviceFrame f(cmdLogExtInfo, kLogExtInfoLength);
    // Copies at most the payload area after the head; a longer payload is cut, and a shorter one
    // leaves the rest as built.
    for (qsizetype i = 0; i < payload44.size() && i < kLogExtInfoLength - kHeadSize; ++i)
        f.setByte(kHeadSize + static_cast<int>(i), static_cast<std::uint8_t>(payload44[i]));
    send(f.bytes(), kBroadcast, kUdpPort);
}

void UdpTerminal::simulatePassage()
{
    ++passages_;
    const QDateTime now = QDateTime::currentDateTime();
    TPanelLogEntry e;
    e.valid = 1;
    e.reader_index = 0;
    // For example, the third passage carries data 1000003 and id 3.
    e.data = 1000000ULL + passages_; // card data
    e.id = static_cast<std::uint16_t>(passages_);
    const QByteArray group = QByteArrayLiteral("GROUP1");
    for (qsizetype i = 0; i < group.size(); ++i)
        e.group_name[static_cast<std::size_t>(i)] = group[i];
    e.result = 1;
    const auto low8 = [](int v) { return static_cast<std::uint8_t>(v); };
    e.time = PanelTime{low8(now.date().day()),  low8(now.date().month()),  low8(now.date().year() - 2000),
                       low8(now.time().hour()), low8(now.time().minute()), low8(now.time().second())};
    // The reader and counter states stay 0.
    sendLogExtInfo(e.encode());
}

void UdpTerminal::simulateIOChange()
{
    // Toggles output bit passages_ % 10. Without passages in between, the same bit flips on every
    // call and so alternates on and off.
    const int bit = passages_ % 10;
    sendIOInfo(static_cast<std::uint16_t>(outputs_ ^ (1U << bit)), inputs_);
}

void UdpTerminal::sendStatus()
{
    // The order matters: the I/O step picks its bit from passages_ before the log step increments
    // it.
    if (config_.statusName)
        sendNameInfo();
    if (config_.statusIO)
        simulateIOChange();
    if (config_.statusLog)
        simulatePassage();
}

void addUdpOptions(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("udp-terminal"),
                      QStringLiteral("A terminal's UDP side: address[,key=N][,mac=XX-XX-XX-XX-XX-XX][,name=TEXT]"
                                     "[,ip=A.B.C.D][,mask=A.B.C.D][,gw=A.B.C.D][,dhcp=N][,broadcast=1]"
                                     "[,status=name+io+log][,every=MS]. Repeatable."),
                      QStringLiteral("definition")});
}

std::optional<QList<UdpTerminal *>> createUdpTerminals(const QCommandLineParser &parser, QObject *parent,
                                                       QString *error)
{
    QList<UdpTerminal *> terminals;
    // Each repeated option becomes one terminal. The first bad definition deletes the terminals
    // made so far and returns with error set by the parser.
    for (const QString &text : parser.values(QStringLiteral("udp-terminal"))) {
        auto config = parseTerminalConfig(text, error);
        if (!config) {
            qDeleteAll(terminals);
            return std::nullopt;
        }
        // Created here but not started.
        terminals << new UdpTerminal(*config, parent);
    }
    return terminals;
}

} // namespace panelsim
