/*
 * Builds the request frames and decodes the replies and notices of the terminal protocol. Requests
 * are TDeviceFrame objects with just their fields set. The records reply is decoded from the whole
 * frame after its length is checked, while the event notices are read from a payload through
 * inPayload. TPanelClock uses one set of ClockField offsets both to read a time reply and to write
 * a set-time request.
 */
#include "protocol/payloads.h"

#include <cassert>

namespace ta::protocol {

QByteArray recordsRequest(std::uint8_t pull_flag)
{
    TDeviceFrame frame(cmdGetRecords, kGetRecordsLength);
    frame.setByte(GetRecordsField::pull_flag, pull_flag);
    return frame.bytes();
}

std::optional<RecordsReply> RecordsReply::decode(QByteArrayView frame)
{
    if (frame.size() < kRecordsReplyHead)
        return std::nullopt;
    const int length = byteAt(frame, kLengthByte);
    // The frame must hold as many bytes as its own length byte says, and that length must at least
    // cover the 11-byte records reply head.
    if (length < kRecordsReplyHead || frame.size() < length)
        return std::nullopt;
    RecordsReply reply;
    reply.record_count_ = byteAt(frame, RecordsReplyField::record_count);
    // The count must fit the length: a length of 67 leaves 56 bytes, room for 2 records, so a
    // count of 3 is refused.
    if (reply.record_count_ > (length - kRecordsReplyHead) / kRecordSize)
        return std::nullopt;
    reply.record_total_ = s32le(frame, RecordsReplyField::record_total);
    // Only the first record_count_ entries are filled; record() asserts that no later one is asked
    // for.
    for (int i = 0; i < reply.record_count_; ++i)
        reply.records_[static_cast<std::size_t>(i)] =
            TPanelRecord::decode(frame.sliced(RecordsReplyField::record(i), kRecordSize));
    return reply;
}

const TPanelRecord &RecordsReply::record(int i) const
{
    assert(i >= 0 && i < record_count_);
    return records_[static_cast<std::size_t>(i)];
}

TPanelClock TPanelClock::decode(QByteArrayView frame)
{
    namespace F = ClockField;
    return TPanelClock{byteAt(frame, F::day),     byteAt(frame, F::month), byteAt(frame, F::year),
                       byteAt(frame, F::weekday), byteAt(frame, F::hour),  byteAt(frame, F::minute),
                       byteAt(frame, F::second)};
}

void TPanelClock::writeTo(TDeviceFrame &frame) const
{
    frame.setByte(ClockField::day, day);
    frame.setByte(ClockField::month, month);
    frame.setByte(ClockField::year, year);
    frame.setByte(ClockField::weekday, weekday);
    frame.setByte(ClockField::hour, hour);
    frame.setByte(ClockField::minute, minute);
    frame.setByte(ClockField::second, second);
}

QByteArray timeRequest()
{
    // A get-time request is the six head bytes alone, with no payload.
    return TDeviceFrame(cmdGetTime, kGetTimeLength).bytes();
}

QByteArray setTimeRequest(const TPanelClock &clock)
{
    TDeviceFrame frame(cmdSetTime, kSetTimeLength);
    // The clock fields are written at the same ClockField offsets that decode reads, so a clock
    // read from a time reply lands in the same places here.
    clock.writeTo(frame);
    return frame.bytes();
}

LogExtInfo LogExtInfo::decode(QByteArrayView p)
{
    namespace F = LogExtInfoField;
    const auto b = [p](int field) { return byteAt(p, inPayload(field)); };
    const auto w = [p](int field) { return u16le(p, inPayload(field)); };
    LogExtInfo info;
    info.entry = TPanelLogEntry::decode(p.sliced(inPayload(F::entry), kLogEntrySize));
    info.reader_type = b(F::reader_type);
    info.reader_in_out = b(F::reader_in_out);
    info.reader_level = b(F::reader_level);
    info.reader_anti_passback_valid = b(F::reader_anti_passback_valid);
    info.reader_level_pass_valid = b(F::reader_level_pass_valid);
    info.level_counter_valid = b(F::level_counter_valid);
    info.level_limit = w(F::level_limit);
    info.level_counter = w(F::level_counter);
    info.same_id_level = b(F::same_id_level);
    info.same_id_limit = b(F::same_id_limit);
    info.same_id_counter = b(F::same_id_counter);
    info.id_credit_valid = b(F::id_credit_valid);
    info.id_credit = w(F::id_credit);
    info.id_limit_counter = b(F::id_limit_counter);
    info.group_cluster_id = b(F::group_cluster_id);
    info.group_credit_value = b(F::group_credit_value);
    info.group_limit = b(F::group_limit);
    return info;
}

IOInfo IOInfo::decode(QByteArrayView p)
{
    const auto word = [p](int field) {
        // Unlike the little-endian words that w reads in LogExtInfo::decode, these words are taken
        // high byte first: 01 02 gives 0x0102.
        return static_cast<std::uint16_t>((byteAt(p, inPayload(field)) << 8) | byteAt(p, inPayload(field) + 1));
    };
    return IOInfo{word(IOInfoField::outputs), word(IOInfoField::inputs)};
}

} // namespace ta::protocol
