#include "transfer/terminalconnection.h"

#include "protocol/frame.h"

namespace ta::transfer {

using namespace ta::protocol;

TerminalConnection::TerminalConnection(ConnectionLimits limits) : limits_(limits)
{}

bool TerminalConnection::connectTo(const QString &host, quint16 port)
{
    close();
    socket_.connectToHost(host, port);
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

void TerminalConnection::dropUnread()
{
    // Also what has reached the system but not yet the socket's buffer; a
    // terminal that never stops sending is not followed for long.
    for (int round = 0; round < 16; ++round) {
        socket_.readAll();
        if (!connected() || !socket_.waitForReadyRead(0))
            break;
    }
    socket_.readAll();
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
        got += socket_.readAll();
        switch (judgeReply(got, expectedCommand, acceptedLengths)) {
        case ReplyState::Invalid:
            return Reply::Invalid; // the rest of it, if any, is not waited for
        case ReplyState::Complete:
            frame_ = got.left(byteAt(got, kLengthByte)); // what follows the frame is dropped
            return Reply::Complete;
        case ReplyState::Partial:
            break;
        }
        if (socket_.bytesAvailable() > 0)
            continue;
        if (!connected() || replyDeadline_.hasExpired()
            || !socket_.waitForReadyRead(static_cast<int>(replyDeadline_.remainingTime()))) {
            if (socket_.bytesAvailable() > 0)
                continue;
            return Reply::NoAnswer;
        }
    }
}

} // namespace ta::transfer
