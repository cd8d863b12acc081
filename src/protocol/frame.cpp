/*
 * Builds outgoing terminal frames and reads incoming ones. A TDeviceFrame starts zero-filled with
 * the sync bytes, command and length byte already in place, and every setter writes through
 * setByte. The free readers decode fixed-width integers from raw bytes with no bounds check of
 * their own. judgeReply grades a growing reply, and recogniseDatagram matches a whole datagram
 * against a fixed table of kinds.
 */
#include "protocol/frame.h"

#include <algorithm>
#include <cassert>

namespace ta::protocol {

TDeviceFrame::TDeviceFrame(std::uint8_t command, int length) : bytes_(length, '\0')
{
    // The length is stored in one byte and must cover the six head bytes, so only 6 to 255 can be
    // carried; the uint8_t cast below relies on this.
    assert(length >= kHeadSize && length <= kMaxFrameSize);
    for (int i = 0; i < 4; ++i)
        setByte(i, kSync[static_cast<std::size_t>(i)]);
    setByte(kCommandByte, command);
    setByte(kLengthByte, static_cast<std::uint8_t>(length));
}

void TDeviceFrame::setByte(int offset, std::uint8_t value)
{
    assert(offset >= 0 && offset < bytes_.size());
    // With assertions compiled out, an offset outside the frame is dropped rather than written, so
    // a field that runs past the end loses only its overflowing bytes.
    if (offset < 0 || offset >= bytes_.size())
        return;
    bytes_[offset] = static_cast<char>(value);
}

void TDeviceFrame::setU32LE(int offset, std::uint32_t value)
{
    // Least significant byte first: 0x12345678 written at offset 6 becomes 78 56 34 12 in bytes 6
    // to 9.
    for (int i = 0; i < 4; ++i)
        setByte(offset + i, static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
}

void TDeviceFrame::setBytes(int offset, std::span<const std::uint8_t> bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i)
        setByte(offset + static_cast<int>(i), bytes[i]);
}

std::uint8_t byteAt(QByteArrayView b, qsizetype offset)
{
    return static_cast<std::uint8_t>(b[offset]);
}

std::uint16_t u16le(QByteArrayView b, qsizetype offset)
{
    return static_cast<std::uint16_t>(byteAt(b, offset) | (byteAt(b, offset + 1) << 8));
}

std::uint32_t u32le(QByteArrayView b, qsizetype offset)
{
    return std::uint32_t(byteAt(b, offset)) | (std::uint32_t(byteAt(b, offset + 1)) << 8)
           | (std::uint32_t(byteAt(b, offset + 2)) << 16) | (std::uint32_t(byteAt(b, offset + 3)) << 24);
}

std::int32_t s32le(QByteArrayView b, qsizetype offset)
{
    return static_cast<std::int32_t>(u32le(b, offset));
}

std::uint64_t u40be(QByteArrayView b, qsizetype offset)
{
    std::uint64_t v = 0;
    // Most significant byte first: 01 02 03 04 05 gives 0x0102030405, and the top 24 bits of the
    // result stay zero.
    for (int i = 0; i < 5; ++i)
        v = (v << 8) | byteAt(b, offset + i);
    return v;
}

bool hasSync(QByteArrayView bytes)
{
    if (bytes.size() < 4)
        return false;
    for (int i = 0; i < 4; ++i)
        if (byteAt(bytes, i) != kSync[static_cast<std::size_t>(i)])
            return false;
    return true;
}

ReplyState judgeReply(QByteArrayView received, std::uint8_t expectedCommand,
                      std::span<const std::uint8_t> acceptedLengths)
{
    const qsizetype n = received.size();
    for (qsizetype i = 0; i < std::min<qsizetype>(n, qsizetype(kSync.size())); ++i)
        if (byteAt(received, i) != kSync[static_cast<std::size_t>(i)])
            return ReplyState::Invalid;
    if (n > kCommandByte && byteAt(received, kCommandByte) != expectedCommand)
        return ReplyState::Invalid;
    // The length byte must be one of acceptedLengths; with kTimeReplyLengths that is only 13, so
    // any other value makes the reply Invalid before its body arrives.
    if (n > kLengthByte
        && std::find(acceptedLengths.begin(), acceptedLengths.end(), byteAt(received, kLengthByte))
               == acceptedLengths.end())
        return ReplyState::Invalid;
    // Bytes beyond the length byte's count do not make a reply Invalid: with length 13, both 13
    // and 14 received bytes give Complete, while 12 give Partial.
    if (n < kHeadSize || n < byteAt(received, kLengthByte))
        return ReplyState::Partial;
    return ReplyState::Complete;
}

std::optional<RecognisedDatagram> recogniseDatagram(QByteArrayView datagram)
{
    if (datagram.size() < kHeadSize || !hasSync(datagram))
        return std::nullopt;
    struct Kind {
        std::uint8_t command;
        int length;
        DatagramKind kind;
    };
    static constexpr Kind kinds[] = {
        {cmdLogExtInfo, kLogExtInfoLength, DatagramKind::LogExtInfo},
        {cmdIOInfo, kIOInfoLength, DatagramKind::IOInfo},
        {cmdNameInfo, kNameInfoLength, DatagramKind::NameInfo},
        {cmdDiscoverReply, kDiscoverReplyLength, DatagramKind::DiscoverReply},
    };
    const std::uint8_t command = byteAt(datagram, kCommandByte);
    const int length = byteAt(datagram, kLengthByte);
    for (const Kind &k : kinds) {
        if (k.command == command && k.length == length) {
            // A datagram shorter than its own length byte is refused; a longer one is trimmed to
            // that length, so trailing bytes never reach the payload.
            if (datagram.size() < length)
                return std::nullopt;
            const QByteArrayView frame = datagram.first(length);
            // Both views point into the caller's datagram and are valid only while its bytes live;
            // the payload skips the six head bytes, so a 10-byte IOInfo frame has a 4-byte
            // payload.
            return RecognisedDatagram{k.kind, frame, frame.sliced(kHeadSize)};
        }
    }
    return std::nullopt;
}

} // namespace ta::protocol
