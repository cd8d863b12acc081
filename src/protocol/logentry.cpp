/*
 * Converts the 24-byte passage event block and the 28-byte stored record between raw bytes and
 * their structs. decode and encode use the same offsets, which cover every byte of the block, so
 * decoding a block and encoding it again gives back the same bytes.
 */
#include "protocol/logentry.h"

#include "protocol/frame.h"

namespace ta::protocol {

namespace {

// Offsets within the block.
constexpr int kValid = 0;
constexpr int kReaderIndex = 1;
constexpr int kData = 2; // 40 bits, most significant byte first
constexpr int kId = 7;
constexpr int kGroupName = 9;
constexpr int kResult = 17;
constexpr int kTime = 18; // day, month, year, hour, minute, second
constexpr int kTimeSize = 6;
// The six clock bytes end the block exactly, so no byte of the 24 is left without a field.
static_assert(kTime + kTimeSize == kLogEntrySize);

// Offsets within a stored record.
constexpr int kRecordNo = 0;
constexpr int kRecordEntry = 4;

void put(QByteArray &b, int offset, std::uint8_t value)
{
    b[offset] = static_cast<char>(value);
}

} // namespace

PanelTime PanelTime::fromBytes(QByteArrayView b)
{
    return PanelTime{byteAt(b, 0), byteAt(b, 1), byteAt(b, 2), byteAt(b, 3), byteAt(b, 4), byteAt(b, 5)};
}

TPanelLogEntry TPanelLogEntry::decode(QByteArrayView b)
{
    TPanelLogEntry e;
    e.valid = byteAt(b, kValid);
    e.reader_index = byteAt(b, kReaderIndex);
    e.data = u40be(b, kData);
    e.id = u16le(b, kId);
    // The eight group name bytes are copied raw, with no terminator added or trimmed.
    for (int i = 0; i < 8; ++i)
        e.group_name[static_cast<std::size_t>(i)] = b[kGroupName + i];
    e.result = byteAt(b, kResult);
    e.time = PanelTime::fromBytes(b.sliced(kTime, kTimeSize));
    return e;
}

QByteArray TPanelLogEntry::encode() const
{
    QByteArray b(kLogEntrySize, '\0');
    put(b, kValid, valid);
    put(b, kReaderIndex, reader_index);
    for (int i = 0; i < 5; ++i)
        put(b, kData + i, static_cast<std::uint8_t>((data >> (8 * (4 - i))) & 0xFF));
    put(b, kId, static_cast<std::uint8_t>(id & 0xFF));
    put(b, kId + 1, static_cast<std::uint8_t>(id >> 8));
    for (int i = 0; i < 8; ++i)
        b[kGroupName + i] = group_name[static_cast<std::size_t>(i)];
    put(b, kResult, result);
    const std::uint8_t clock[kTimeSize] = {time.day, time.month, time.year, time.hour, time.minute, time.second};
    for (int i = 0; i < kTimeSize; ++i)
        put(b, kTime + i, clock[i]);
    return b;
}

TPanelRecord TPanelRecord::decode(QByteArrayView b)
{
    return TPanelRecord{s32le(b, kRecordNo), TPanelLogEntry::decode(b.sliced(kRecordEntry, kLogEntrySize))};
}

QByteArray TPanelRecord::encode() const
{
    QByteArray b(kRecordEntry, '\0');
    for (int i = 0; i < 4; ++i)
        put(b, kRecordNo + i, static_cast<std::uint8_t>((static_cast<std::uint32_t>(record_no) >> (8 * i)) & 0xFF));
    return b + entry.encode();
}

} // namespace ta::protocol
