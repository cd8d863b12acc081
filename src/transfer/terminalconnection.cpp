#include "transfer/terminalconnection.h"

#include "protocol/frame.h"

namespace ta::transfer {

using namespace ta::protocol;

namespace {

// One read takes at most this much: more than any frame, whose length byte
// counts at most 255 bytes.
constexpr qint64 kReadPiece = 256;

} // namespace

TerminalConnection::TerminalConnection(ConnectionLimits limits) : limits_(limits)
{}

bool TerminalConnection::connectTo(const QString &host, quint16 port)
{
    close();
    // Unbuffered: a read takes what the system holds, straight into the
    // reply; no connection keeps buffers of its own (99 of them pull at once).
    socket_.connectToHost(host, port, QIODevice::ReadWrite | QIODevice::Unbuffered);
    return socket_.waitForConnected(limits_.connectMs);
}

void TerminalConnection::close()
{
    socket_.abort();
    frame_.clear();
}

bool TerminalConnection::connected() const
{
    return socket_.state() == QAbstractSocket::ConnectedState;
}

QByteArray TerminalConnection::readSome()
{
    // An unbuffered socket learns here, from a read, that the terminal has
    // closed the connection: it is no longer connected() afterwards.
    return socket_.read(kReadPiece);
}

void TerminalConnection::dropUnread()
{
    // Also what reaches the system meanwhile; a terminal that never stops
    // sending is not followed for long.
    for (int round = 0; round < 16; ++round) {
        for (int piece = 0; piece < 64 && connected() && !readSome().isEmpty(); ++piece) {}
        if (!connected() || !socket_.waitForReadyRead(0))
            break;
    }
}

void TerminalConnection::send(const QByteArray &frame)
{
    dropUnread(); // the tail of an earlier reply is no part of the next one
    frame_.clear();
    if (!connected())
        return;
    socket_.write(frame);
    socket_.flush();
    replyDeadline_ = QDeadlineTimer(limits_.replyMs);
}

TerminalConnection::Reply TerminalConnection::receive(std::uint8_t expectedCommand,
                                                      std::span<const std::uint8_t> acceptedLengths)
{
    frame_.clear();
    QByteArray got;
    for (;;) {
        got += readSome();
        switch (judgeReply(got, expectedCommand, acceptedLengths)) {
        case ReplyState::Invalid:
            return Reply::Invalid; // the rest of it, if any, is not waited for
        case ReplyState::Complete:
            frame_ = got.left(byteAt(got, kLengthByte)); // what follows the frame is dropped
            return Reply::Complete;
        case ReplyState::Partial:
            break;
        }
        if (!connected())
            return Reply::NoAnswer;
        if (replyDeadline_.hasExpired()
            || !socket_.waitForReadyRead(static_cast<int>(replyDeadline_.remainingTime()))) {
            // What came with the limit is still judged.
            const QByteArray last = readSome();
            if (last.isEmpty())
                return Reply::NoAnswer;
            got += last;
        }
    }
}

} // namespace ta::transfer
