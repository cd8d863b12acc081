#include "terminalhost.h"

#include "simrecords.h"
#include "simterminal.h"
#include "udpterminal.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QSemaphore>
#include <QThread>
#include <QUdpSocket>

QByteArray discoverReply(quint32 key, const QString &name, const QHostAddress &ip)
{
    QByteArray f = QByteArray::fromHex("5555cccc432d");
    for (int i = 0; i < 4; ++i)
        f += char((key >> (8 * i)) & 0xFF);
    f += QByteArray::fromHex("0004a300") + char((key >> 8) & 0xFF) + char(key & 0xFF);
    f += name.toLatin1().leftJustified(16, '\0', true);
    const quint32 a = ip.toIPv4Address();
    for (int i = 3; i >= 0; --i)
        f += char((a >> (8 * i)) & 0xFF);
    f += QByteArray::fromHex("ff000000"
                             "00000000"
                             "00");
    return f;
}

// Terminals that answer from a thread of their own, so that their answers
// arrive while the program's main thread is still sending its requests (and
// reads nothing). Each sends its answer once for every request it hears,
// directly to the computer's address or by broadcast.
class AnsweringThread {
public:
    struct Terminal {
        QHostAddress address;
        quint32 key;
        bool broadcast;
    };

    AnsweringThread(QList<Terminal> terminals, QHostAddress to, int rounds)
        : terminals_(std::move(terminals)), to_(std::move(to)), rounds_(rounds)
    {
        thread_.reset(QThread::create([this] { run(); }));
        thread_->start();
        ready_.acquire(); // listening, every sender bound
    }
    ~AnsweringThread() { finish(); }
    bool finish() { return thread_->wait(15000); }
    QString error() const { return error_; }

private:
    void run()
    {
        QUdpSocket listener; // the requests are broadcasts
        std::vector<std::unique_ptr<QUdpSocket>> senders;
        bool ok = listener.bind(QHostAddress::AnyIPv4, panelsim::kUdpPort,
                                QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
        for (const Terminal &t : terminals_) {
            senders.push_back(std::make_unique<QUdpSocket>());
            ok = ok && senders.back()->bind(t.address, 0);
        }
        if (!ok)
            error_ = QStringLiteral("could not bind the answering terminals");
        ready_.release();
        QElapsedTimer clock;
        clock.start();
        int requests = 0;
        while (ok && requests < rounds_ && clock.elapsed() < 10000) {
            if (!listener.hasPendingDatagrams() && !listener.waitForReadyRead(100))
                continue;
            if (listener.receiveDatagram().data() != QByteArray::fromHex("5555cccc400700"))
                continue;
            ++requests;
            for (qsizetype i = 0; i < terminals_.size(); ++i) {
                const Terminal &t = terminals_[i];
                senders[i]->writeDatagram(discoverReply(t.key, QStringLiteral("T%1").arg(t.key), t.address),
                                          t.broadcast ? QHostAddress(QHostAddress::Broadcast) : to_,
                                          panelsim::kUdpPort);
            }
        }
    }

    const QList<Terminal> terminals_;
    const QHostAddress to_;
    const int rounds_;
    QSemaphore ready_;
    QString error_;
    std::unique_ptr<QThread> thread_;
};

namespace {

QJsonObject failure(const QString &why)
{
    return {{QStringLiteral("error"), why}};
}

QString hexOf(const auto &bytes)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())).toHex());
}

} // namespace

TerminalHost::TerminalHost() = default;

TerminalHost::~TerminalHost() = default;

namespace {

// The UDP side of a whole terminal at `address`.
std::unique_ptr<panelsim::UdpTerminal> panelUdp(const QString &address, quint32 key, QString *error)
{
    const auto hex = [](quint32 byte) { return QString::number(byte & 0xFF, 16).toUpper().rightJustified(2, u'0'); };
    const QString text =
        QStringLiteral("%1,key=%2,mac=00-04-A3-00-%3-%4,name=P%2").arg(address).arg(key).arg(hex(key >> 8), hex(key));
    const auto config = panelsim::parseTerminalConfig(text, error);
    if (!config)
        return nullptr;
    auto udp = std::make_unique<panelsim::UdpTerminal>(*config);
    if (!udp->start(error))
        return nullptr;
    return udp;
}

} // namespace

QJsonObject TerminalHost::panelCommand(const QString &what, const QJsonObject &c)
{
    const QString address = c.value(QStringLiteral("address")).toString();
    QString error;
    if (what == QLatin1String("panel")) {
        Panel p;
        p.key = quint32(c.value(QStringLiteral("key")).toInteger());
        TerminalConfig config;
        config.address = QHostAddress(address);
        p.tcp = std::make_unique<SimTerminal>(config, generatedRecords(c.value(QStringLiteral("first")).toInt(),
                                                                       c.value(QStringLiteral("records")).toInt()));
        if (!p.tcp->listen(&error))
            return failure(error);
        p.udp = panelUdp(address, p.key, &error);
        if (!p.udp)
            return failure(error);
        panels_.push_back(std::move(p));
        return {{QStringLiteral("id"), int(panels_.size() - 1)}};
    }
    const int id = c.value(QStringLiteral("id")).toInt(-1);
    if (id < 0 || id >= int(panels_.size()))
        return failure(QStringLiteral("no panel %1 for '%2'").arg(id).arg(what));
    Panel &p = panels_[size_t(id)];
    if (what == QLatin1String("move")) {
        p.udp.reset();
        if (!p.tcp->moveTo(QHostAddress(address), &error))
            return failure(error);
        p.udp = panelUdp(address, p.key, &error);
        if (!p.udp)
            return failure(error);
        return {};
    }
    if (what == QLatin1String("add")) {
        p.tcp->addRecords(
            generatedRecords(c.value(QStringLiteral("first")).toInt(), c.value(QStringLiteral("records")).toInt()));
        return {};
    }
    return p.tcp->report();
}

QJsonObject TerminalHost::handle(const QJsonObject &c)
{
    const QString what = c.value(QStringLiteral("do")).toString();
    if (what == QLatin1String("panel") || what == QLatin1String("move") || what == QLatin1String("add")
        || what == QLatin1String("report"))
        return panelCommand(what, c);
    const qsizetype id = c.value(QStringLiteral("id")).toInt(-1);
    panelsim::UdpTerminal *terminal =
        id >= 0 && id < qsizetype(terminals_.size()) ? terminals_[size_t(id)].get() : nullptr;
    if (what == QLatin1String("start")) {
        QString error;
        const auto config = panelsim::parseTerminalConfig(c.value(QStringLiteral("terminal")).toString(), &error);
        if (!config)
            return failure(error);
        auto t = std::make_unique<panelsim::UdpTerminal>(*config);
        if (!t->start(&error))
            return failure(error);
        terminals_.push_back(std::move(t));
        return {{QStringLiteral("id"), int(terminals_.size() - 1)}};
    }
    if (what == QLatin1String("answer")) {
        QList<AnsweringThread::Terminal> list;
        for (const QJsonValue &v : c.value(QStringLiteral("terminals")).toArray()) {
            const QJsonObject o = v.toObject();
            list.append({QHostAddress(o.value(QStringLiteral("address")).toString()),
                         quint32(o.value(QStringLiteral("key")).toInteger()),
                         o.value(QStringLiteral("broadcast")).toBool()});
        }
        answering_.push_back(std::make_unique<AnsweringThread>(
            list, QHostAddress(c.value(QStringLiteral("to")).toString()), c.value(QStringLiteral("rounds")).toInt()));
        if (!answering_.back()->error().isEmpty())
            return failure(answering_.back()->error());
        return {};
    }
    if (what == QLatin1String("send")) {
        QUdpSocket s;
        if (!s.bind(QHostAddress(c.value(QStringLiteral("from")).toString()), 0))
            return failure(s.errorString());
        const QByteArray bytes = QByteArray::fromHex(c.value(QStringLiteral("hex")).toString().toLatin1());
        if (s.writeDatagram(bytes, QHostAddress(c.value(QStringLiteral("to")).toString()), panelsim::kUdpPort)
            != bytes.size())
            return failure(s.errorString());
        return {};
    }
    if (what == QLatin1String("finish")) {
        bool finished = true;
        for (const auto &a : answering_)
            finished = a->finish() && finished;
        return {{QStringLiteral("finished"), finished}};
    }
    if (what == QLatin1String("stop")) {
        answering_.clear();
        terminals_.clear();
        panels_.clear();
        return {};
    }
    if (!terminal)
        return failure(QStringLiteral("no terminal %1 for '%2'").arg(id).arg(what));
    if (what == QLatin1String("state")) {
        const panelsim::UdpTerminalConfig &cfg = terminal->config();
        return {{QStringLiteral("received"), terminal->received()},
                {QStringLiteral("ip"), hexOf(cfg.ip)},
                {QStringLiteral("mac"), hexOf(cfg.mac)},
                {QStringLiteral("name"), cfg.name},
                {QStringLiteral("resets"), terminal->resetCount()},
                {QStringLiteral("erase"), terminal->lastEraseMemory()}};
    }
    if (what == QLatin1String("name")) {
        terminal->sendNameInfo();
        return {};
    }
    if (what == QLatin1String("io")) {
        terminal->sendIOInfo(std::uint16_t(c.value(QStringLiteral("outputs")).toInt()),
                             std::uint16_t(c.value(QStringLiteral("inputs")).toInt()));
        return {};
    }
    if (what == QLatin1String("log")) {
        terminal->sendLogExtInfo(QByteArray::fromHex(c.value(QStringLiteral("hex")).toString().toLatin1()));
        return {};
    }
    return failure(QStringLiteral("unknown command '%1'").arg(what));
}

TerminalLink::TerminalLink()
{
    const QString farEnd = qEnvironmentVariable("TA_FAR_END");
    if (farEnd.isEmpty()) {
        local_ = std::make_unique<TerminalHost>();
        return;
    }
    const qsizetype colon = farEnd.lastIndexOf(QLatin1Char(':'));
    socket_.connectToHost(QHostAddress(farEnd.left(colon)), quint16(farEnd.mid(colon + 1).toUInt()));
    socket_.waitForConnected(10000);
}

QJsonObject TerminalLink::call(const QJsonObject &command)
{
    if (local_)
        return local_->handle(command);
    if (socket_.state() != QAbstractSocket::ConnectedState)
        return failure(QStringLiteral("far end not reached: ") + socket_.errorString());
    socket_.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    QElapsedTimer clock;
    clock.start();
    while (!socket_.canReadLine() && clock.elapsed() < 20000 && socket_.state() == QAbstractSocket::ConnectedState)
        socket_.waitForReadyRead(100);
    if (!socket_.canReadLine())
        return failure(
            QStringLiteral("the far end did not answer '%1'").arg(command.value(QStringLiteral("do")).toString()));
    return QJsonDocument::fromJson(socket_.readLine()).object();
}
