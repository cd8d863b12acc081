/*
 * Simulates one panel terminal on TCP. SimTerminal accepts connections and cuts each socket's byte
 * stream into frames by sync and length byte. It answers records, get-time and set-time requests
 * from its record store and an offset clock. Each connection keeps its own cursor into the store,
 * its request and reply counts, and an outbox of delayed pieces, so Faults switches that name a
 * reply number act per connection. Every answer passes through reply(), which applies silence,
 * trailing junk, splitting and closing, and then through sendNext(), which sends the outbox piece
 * by piece on timers.
 */
#include "simterminal.h"

#include "protocol/frame.h"
#include "protocol/payloads.h"

#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <utility>

using namespace ta::protocol;

namespace {

// A named fault switch and the parser that writes its value into Faults; Faults::set matches the
// name exactly.
struct Switch {
    const char *name;
    std::function<bool(Faults &, const QString &)> apply;
};

// Accepts only an int of at least min, and writes out only after both checks pass.
bool toInt(const QString &value, int min, int &out)
{
    bool ok = false;
    const int v = value.toInt(&ok);
    if (!ok || v < min)
        return false;
    out = v;
    return true;
}

// "none" for no answer at all, else hexadecimal bytes ("55", "5555cccca3").
bool toBytes(const QString &value, std::optional<QByteArray> &out)
{
    if (value == QLatin1String("none")) {
        // An empty value, unlike nullopt, makes reply() send nothing at all.
        out = QByteArray();
        return true;
    }
    const QByteArray hex = value.toLatin1();
    const QByteArray bytes = QByteArray::fromHex(hex);
    // The round trip rejects anything fromHex would skip. For example, "zz" decodes to no bytes,
    // which re-encode as "" and not "zz". Empty text and odd digit counts fail as well.
    if (value.isEmpty() || hex.size() % 2 != 0 || bytes.toHex() != hex.toLower())
        return false;
    out = bytes;
    return true;
}

const QList<Switch> &switches()
{
    // Built once on first use. "split" without a value means 5-byte pieces and "overcount" without
    // a value means every reply. "silent", "bad-clock" and "wait-peers" accept only an empty
    // value.
    static const QList<Switch> list{
        {"batch", [](Faults &f, const QString &v) { return toInt(v, 1, f.batch) && f.batch <= kMaxRecordsPerReply; }},
        {"delay", [](Faults &f, const QString &v) { return toInt(v, 0, f.delayMs); }},
        {"split",
         [](Faults &f, const QString &v) { return toInt(v.isEmpty() ? QStringLiteral("5") : v, 1, f.splitBytes); }},
        {"split-delay", [](Faults &f, const QString &v) { return toInt(v, 0, f.splitDelayMs); }},
        {"silent",
         [](Faults &f, const QString &v) {
             f.silentAfter = 0;
             return v.isEmpty();
         }},
        {"silent-after", [](Faults &f, const QString &v) { return toInt(v, 0, f.silentAfter); }},
        {"close-after", [](Faults &f, const QString &v) { return toInt(v, 0, f.closeAfter); }},
        {"invalid-reply", [](Faults &f, const QString &v) { return toInt(v, 1, f.invalidReply); }},
        {"overcount",
         [](Faults &f, const QString &v) { return toInt(v.isEmpty() ? QStringLiteral("0") : v, 0, f.overcount); }},
        {"bad-length", [](Faults &f, const QString &v) { return toInt(v, 1, f.badLength); }},
        {"extra-bytes", [](Faults &f, const QString &v) { return toInt(v, 0, f.extraBytes); }},
        {"clock-offset",
         [](Faults &f, const QString &v) {
             bool ok;
             f.clockOffsetS = v.toInt(&ok);
             return ok;
         }},
        {"bad-clock",
         [](Faults &f, const QString &v) {
             f.badClock = true;
             return v.isEmpty();
         }},
        {"wait-peers",
         [](Faults &f, const QString &v) {
             f.waitPeers = true;
             return v.isEmpty();
         }},
        {"junk-head", [](Faults &f, const QString &v) { return toInt(v, 1, f.junkHead); }},
        {"junk-before", [](Faults &f, const QString &v) { return toInt(v, 1, f.junkBefore); }},
        {"time-reply", [](Faults &f, const QString &v) { return toBytes(v, f.timeReply); }},
        {"set-time-reply", [](Faults &f, const QString &v) { return toBytes(v, f.setTimeReply); }},
    };
    return list;
}

// The terminals with "wait-peers", and the first requests they hold back.
struct Peers {
    // total counts every constructed terminal that has waitPeers; arrived counts those whose first
    // records request has come in.
    int total = 0;
    int arrived = 0;
    // Deferred answers, each bound to its terminal and connection; all of them run when the last
    // peer's first request arrives.
    QList<std::function<void()>> held;
};

Peers &peers()
{
    // One instance shared by every SimTerminal in the process.
    static Peers p;
    return p;
}

} // namespace

bool Faults::set(const QString &name, const QString &value)
{
    // A linear search by exact name; the matching switch's parser decides whether the value is
    // accepted.
    for (const Switch &s : switches())
        if (name == QLatin1String(s.name))
            return s.apply(*this, value);
    return false;
}

QStringList Faults::names()
{
    QStringList out;
    for (const Switch &s : switches())
        out << QLatin1String(s.name);
    return out;
}

// initial_ keeps every record for the report, while store_ is what flag-2 pulls delete from. The
// clock offset starts from the config until a valid set-time replaces it.
SimTerminal::SimTerminal(const TerminalConfig &config, QList<SimRecord> records, QObject *parent)
    : QObject(parent), config_(config), initial_(records), store_(std::move(records)),
      clockOffsetS_(config.faults.clockOffsetS)
{
    connect(&server_, &QTcpServer::newConnection, this, &SimTerminal::accept);
    // Counted at construction, so the hold covers only terminals that exist before the first
    // request arrives.
    if (config_.faults.waitPeers)
        ++peers().total;
}

SimTerminal::~SimTerminal()
{
    // Each socket is disconnected from this object before its Connection is deleted, so none of
    // the readyRead or disconnected lambdas, whose context is this, can reach a deleted
    // Connection.
    for (Connection *c : std::as_const(connections_)) {
        if (c->socket)
            c->socket->disconnect(this);
        delete c;
    }
}

bool SimTerminal::listen(QString *error)
{
    if (server_.listen(config_.address, config_.port))
        return true;
    *error = QStringLiteral("cannot listen on %1:%2: %3")
                 .arg(config_.address.toString())
                 .arg(config_.port)
                 .arg(server_.errorString());
    return false;
}

bool SimTerminal::moveTo(const QHostAddress &address, QString *error)
{
    // Open connections stay as they are; only the listening socket moves, and it keeps
    // config_.port.
    server_.close();
    config_.address = address;
    return listen(error);
}

void SimTerminal::addRecords(const QList<SimRecord> &records)
{
    // Added to both lists: the report lists them, and the next pull with flag 0 counts them in its
    // total.
    initial_ += records;
    store_ += records;
}

void SimTerminal::accept()
{
    // Drains every pending connection, since one newConnection signal can stand for several.
    while (QTcpSocket *socket = server_.nextPendingConnection()) {
        auto *c = new Connection;
        c->socket = socket;
        c->number = ++connectionCount_;
        connections_.append(c);
        // The raw Connection pointer stays valid because connections_ holds every Connection until
        // the terminal is destroyed.
        connect(socket, &QTcpSocket::readyRead, this, [this, c] { readFrames(*c); });
        connect(socket, &QTcpSocket::disconnected, this, [c] {
            // Pieces still queued are dropped. The Connection stays in connections_, and its
            // QPointer becomes null once deleteLater has run.
            c->outbox.clear();
            if (c->socket)
                c->socket->deleteLater();
        });
        emit activity();
    }
}

void SimTerminal::readFrames(Connection &c)
{
    emit activity();
    c.pending += c.socket->readAll();
    // Each pass cuts one whole frame off the front. A frame split across several readyRead signals
    // waits in pending until its length byte is covered.
    while (c.pending.size() >= kHeadSize) {
        if (!hasSync(c.pending)) {
            c.pending.clear(); // out of step: wait for the next request
            return;
        }
        const int length = byteAt(c.pending, kLengthByte);
        // A length shorter than the head could never move the loop forward, so the buffer is
        // dropped.
        if (length < kHeadSize) {
            c.pending.clear();
            return;
        }
        // For example, a head that says 20 bytes when 12 have arrived waits here for the rest.
        if (c.pending.size() < length)
            return;
        const QByteArray frame = c.pending.left(length);
        c.pending.remove(0, length);
        handle(c, frame);
    }
}

QDateTime SimTerminal::clock() const
{
    // The terminal's time is the PC's current time plus the offset, so after a set-time the clock
    // keeps running from the new value.
    return QDateTime::currentDateTime().addSecs(clockOffsetS_);
}

void SimTerminal::handle(Connection &c, const QByteArray &frame)
{
    const std::uint8_t command = byteAt(frame, kCommandByte);
    const int length = byteAt(frame, kLengthByte);
    // A request is recognised only when both the command and the length byte match; anything else
    // falls through to the end unanswered.
    if (command == cmdGetRecords && length == kGetRecordsLength) {
        const int pullFlag = byteAt(frame, GetRecordsField::pull_flag);
        // Logged before any hold, so a held request still appears in the report.
        requests_.append(
            QJsonObject{{QStringLiteral("connection"), c.number}, {QStringLiteral("pull_flag"), pullFlag}});
        // Only this terminal's first records request takes part; later ones are answered at once.
        if (config_.faults.waitPeers && !firstRequestSeen_) {
            firstRequestSeen_ = true;
            Peers &p = peers();
            // For example, with three wait-peers terminals, the first two requests are held. The
            // third releases both, and then its own request is answered after them.
            if (++p.arrived < p.total) {
                Connection *held = &c; // connections are kept to the end
                p.held.append([this, held, pullFlag] { recordsRequest(*held, pullFlag); });
                return;
            }
            // Taken out before running, so the shared list is empty afterwards.
            const QList<std::function<void()>> release = std::exchange(p.held, {});
            for (const auto &answer : release)
                answer();
        }
        recordsRequest(c, pullFlag);
        return;
    }
    if (command == cmdGetTime && length == kGetTimeLength) {
        clockFrames_.append(QJsonObject{{QStringLiteral("connection"), c.number},
                                        {QStringLiteral("command"), QStringLiteral("get_time")}});
        TDeviceFrame r(cmdTimeReply, kTimeReplyLength);
        const QDateTime now = clock();
        // Affects replies only until a valid set-time. Until then day 31 and month 13 go out, an
        // impossible date.
        const bool bad = config_.faults.badClock && !clockSet_;
        r.setLow8(ClockField::day, bad ? 31 : now.date().day());
        r.setLow8(ClockField::month, bad ? 13 : now.date().month());
        r.setLow8(ClockField::year, now.date().year() - 2000);
        // Qt numbers Monday 1 through Sunday 7; % 7 + 1 turns that into Sunday 1, Monday 2, up to
        // Saturday 7.
        r.setLow8(ClockField::weekday, now.date().dayOfWeek() % 7 + 1);
        r.setLow8(ClockField::hour, now.time().hour());
        r.setLow8(ClockField::minute, now.time().minute());
        r.setLow8(ClockField::second, now.time().second());
        // Clock requests count toward silent-after just as records requests do.
        ++c.requests;
        // A time-reply fault replaces the built frame entirely; an empty one means no answer.
        reply(c, config_.faults.timeReply.value_or(r.bytes()));
        return;
    }
    if (command == cmdSetTime && length == kSetTimeLength) {
        const TPanelClock set = TPanelClock::decode(frame);
        // The year byte counts from 2000. An invalid day, month or time is still logged but leaves
        // the clock as it was.
        const QDate d(2000 + set.year, set.month, set.day);
        const QTime t(set.hour, set.minute, set.second);
        clockFrames_.append(
            QJsonObject{{QStringLiteral("connection"), c.number},
                        {QStringLiteral("command"), QStringLiteral("set_time")},
                        {QStringLiteral("bytes"), QString::fromLatin1(frame.toHex(' '))},
                        {QStringLiteral("weekday"), set.weekday},
                        {QStringLiteral("time"), QDateTime(d, t).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))}});
        if (d.isValid() && t.isValid()) {
            // Stored as an offset so that the set time keeps running.
            clockOffsetS_ = QDateTime::currentDateTime().secsTo(QDateTime(d, t));
            clockSet_ = true;
        }
        ++c.requests;
        reply(c, config_.faults.setTimeReply.value_or(TDeviceFrame(cmdSetTimeReply, kSetTimeReplyLength).bytes()));
        return;
    }
    // Anything else is no request of this terminal: no answer.
}

void SimTerminal::recordsRequest(Connection &c, int pullFlag)
{
    const Faults &f = config_.faults;
    // Flag 0 restarts the pull from the front, and so does a connection's first request whatever
    // its flag. The total is fixed at the current store size.
    if (pullFlag == 0 || c.total < 0) {
        c.cursor = 0;
        c.total = static_cast<int>(store_.size());
    }
    // Deletion always starts at index 0, and afterwards the cursor resets so the next batch starts
    // at the new front.
    if (pullFlag == 2) {
        // Deletes what it has sent on this connection.
        for (int i = 0; i < c.cursor; ++i)
            deleted_.append(store_[i].record_no);
        store_.remove(0, c.cursor);
        c.cursor = 0;
    }
    ++c.requests;
    // For example, with batch 6, 14 stored and cursor 12, count is 2. At the end of the store
    // count is 0 and the reply carries no records.
    const int count = std::min<int>(f.batch, static_cast<int>(store_.size()) - c.cursor);
    TDeviceFrame r(cmdRecordsReply, recordsReplyLength(count));
    const int replyNo = c.replies + 1;
    // overcount -1 never matches, since reply numbers start at 1; 0 matches every reply.
    const bool overcount = f.overcount == 0 || f.overcount == replyNo;
    r.setLow8(RecordsReplyField::record_count, count + (overcount ? 1 : 0));
    // record_total stays what the store held when the pull began, not its current size.
    r.setU32LE(RecordsReplyField::record_total, static_cast<std::uint32_t>(c.total));
    for (int i = 0; i < count; ++i) {
        const QByteArray rec = store_[c.cursor + i].encode();
        r.setBytes(RecordsReplyField::record(i), std::span(reinterpret_cast<const std::uint8_t *>(rec.constData()),
                                                           static_cast<std::size_t>(rec.size())));
    }
    QByteArray bytes = r.bytes();
    // A reply with a wrong command is taken back; one with a wrong length byte
    // or record_count counts as sent, as a terminal would count it.
    if (f.invalidReply == replyNo)
        bytes[kCommandByte] = static_cast<char>(0xB7);
    else
        c.cursor += count;
    if (f.badLength == replyNo)
        bytes[kLengthByte] = static_cast<char>(bytes.size() + 1);
    // The sync bytes are overwritten in place, so the frame keeps its length.
    if (f.junkHead == replyNo)
        bytes.replace(0, qsizetype(kSync.size()), QByteArray(qsizetype(kSync.size()), '\x5A'));
    // Three junk bytes go in front, so the frame starts three bytes late.
    if (f.junkBefore == replyNo)
        bytes.prepend(QByteArray(3, '\x5A'));
    reply(c, bytes);
}

void SimTerminal::reply(Connection &c, QByteArray bytes)
{
    const Faults &f = config_.faults;
    // silent-after 0 drops every reply; with 2, the third request and all later ones go
    // unanswered. Callers count the request before calling, so the check sees the current one.
    if (f.silentAfter >= 0 && c.requests > f.silentAfter)
        return;
    // Returning before ++replies means an empty answer does not use up a reply number.
    if (bytes.isEmpty())
        return; // a request this terminal leaves unanswered
    ++c.replies;
    // Junk is added before splitting, so it is split along with the frame.
    bytes += QByteArray(f.extraBytes, '\x5A');
    const bool closeAfter = f.closeAfter >= 0 && c.replies >= f.closeAfter;
    // For example, 40 bytes with split 5 give eight pieces. The first waits delayMs, each later
    // one splitDelayMs, and only the last carries closeAfter.
    const int pieceSize = f.splitBytes > 0 ? f.splitBytes : static_cast<int>(bytes.size());
    for (qsizetype at = 0; at < bytes.size(); at += pieceSize) {
        const bool last = at + pieceSize >= bytes.size();
        c.outbox.append({at == 0 ? f.delayMs : f.splitDelayMs, bytes.mid(at, pieceSize), last && closeAfter});
    }
    // If a chain is already running, the new pieces simply queue behind it.
    if (!c.sending)
        sendNext(c);
}

void SimTerminal::sendNext(Connection &c)
{
    // sending stays true while pieces remain, which keeps reply() from starting a second chain.
    c.sending = !c.outbox.isEmpty() && c.socket;
    if (!c.sending)
        return;
    const int delayMs = c.outbox.constFirst().delayMs;
    auto send = [this, &c] {
        // Checked again when the timer fires, because the disconnected handler may have cleared
        // the outbox or the socket may be gone.
        if (c.outbox.isEmpty() || !c.socket)
            return;
        const Connection::Piece piece = c.outbox.takeFirst();
        c.socket->write(piece.bytes);
        c.socket->flush();
        if (piece.closeAfter) {
            // Pieces queued behind a closing piece are dropped.
            c.outbox.clear();
            c.socket->disconnectFromHost();
        }
        // Continues the chain; with zero delays this recurses once per piece.
        sendNext(c);
    };
    if (delayMs == 0)
        send();
    else
        QTimer::singleShot(delayMs, this, send);
}

QJsonObject SimTerminal::report() const
{
    QJsonArray stored, records;
    // stored lists the record numbers still held, while records lists every record ever given,
    // deleted ones included.
    for (const SimRecord &r : store_)
        stored.append(r.record_no);
    for (const SimRecord &r : initial_)
        records.append(r.toJson());
    int open = 0;
    // Counts only connections whose socket still exists and is connected.
    for (const Connection *c : connections_)
        open += c->socket && c->socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return QJsonObject{
        {QStringLiteral("address"), config_.address.toString()},
        {QStringLiteral("open_connections"), open},
        {QStringLiteral("port"), port()},
        {QStringLiteral("connections"), connectionCount_},
        {QStringLiteral("requests"), requests_},
        {QStringLiteral("clock_frames"), clockFrames_},
        {QStringLiteral("deleted"), deleted_},
        {QStringLiteral("stored"), stored},
        {QStringLiteral("records"), records},
    };
}
