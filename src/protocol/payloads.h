#pragma once

#include "protocol/frame.h"
#include "protocol/logentry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <cstdint>
#include <optional>

namespace ta::protocol {

// Where each frame kind keeps its payload fields. Offsets count from the first
// sync byte, as the length byte does, so a payload starts at kHeadSize; a reader
// holding only the payload (a received datagram) goes through inPayload().
// Integers are little-endian unless a field says otherwise.

inline constexpr int kMacSize = 6;
inline constexpr int kAddressSize = 4; // an IPv4 address, mask or gateway
inline constexpr int kNetBiosNameSize = 16;

constexpr qsizetype inPayload(int frameOffset)
{
    return frameOffset - kHeadSize;
}

// cmdGetRecords: 0 opens the pull on a connection, 1 asks for the next records,
// 2 also deletes those sent before.
namespace GetRecordsField {
inline constexpr int pull_flag = 6;
} // namespace GetRecordsField

// cmdRecordsReply.
namespace RecordsReplyField {
inline constexpr int record_count = 6; // one byte
inline constexpr int record_total = 7; // signed 32 bits
inline constexpr int records = 11;     // record_count TPanelRecord blocks, kRecordSize bytes each

// The offset of record i, counted from 0.
constexpr int record(int i)
{
    return records + kRecordSize * i;
}
} // namespace RecordsReplyField

static_assert(RecordsReplyField::records == kRecordsReplyHead);
static_assert(RecordsReplyField::record_total + 4 == RecordsReplyField::records);
static_assert(kRecordSize == 4 + kLogEntrySize, "record_no and a TPanelLogEntry");
static_assert(RecordsReplyField::record(kMaxRecordsPerReply) == kRecordsReplyLengths.back());

// The terminal clock of cmdTimeReply and cmdSetTime, one byte each.
namespace ClockField {
inline constexpr int day = 6;
inline constexpr int month = 7;
inline constexpr int year = 8;    // counted from 2000
inline constexpr int weekday = 9; // 1 = Sunday ... 7 = Saturday
inline constexpr int hour = 10;
inline constexpr int minute = 11;
inline constexpr int second = 12;
} // namespace ClockField

static_assert(ClockField::second + 1 == kTimeReplyLength && kTimeReplyLength == kSetTimeLength);

// cmdDiscoverReply.
namespace DiscoverReplyField {
inline constexpr int key = 6;
inline constexpr int mac = 10;
inline constexpr int name = 16; // kNetBiosNameSize single-byte characters, a NUL for a blank
inline constexpr int ip = 32;
inline constexpr int mask = 36;
inline constexpr int gateway = 40;
inline constexpr int dhcp = 44;
} // namespace DiscoverReplyField

static_assert(DiscoverReplyField::dhcp + 1 == kDiscoverReplyLength);

// cmdSetNetwork: the terminal named by key and mac takes the rest.
namespace SetNetworkField {
inline constexpr int key = 6;
inline constexpr int mac = 10;
inline constexpr int new_mac = 16;
inline constexpr int name = 22; // kNetBiosNameSize single-byte characters, 0 after a shorter name
inline constexpr int ip = 38;
inline constexpr int mask = 42;
inline constexpr int gateway = 46;
inline constexpr int dhcp = 50;
} // namespace SetNetworkField

static_assert(SetNetworkField::dhcp + 1 == kSetNetworkLength);

// cmdReset of the terminal named by key and mac.
namespace ResetField {
inline constexpr int key = 6;
inline constexpr int mac = 10;
inline constexpr int erase_memory = 16;
} // namespace ResetField

static_assert(ResetField::erase_memory + 1 == kResetLength);

// cmdLogExtInfo: a passage event and the reader and counter states.
namespace LogExtInfoField {
inline constexpr int entry = 6; // a TPanelLogEntry
inline constexpr int reader_type = 30;
inline constexpr int reader_in_out = 31;
inline constexpr int reader_level = 32;
inline constexpr int reader_anti_passback_valid = 33;
inline constexpr int reader_level_pass_valid = 34;
inline constexpr int level_counter_valid = 35;
inline constexpr int level_limit = 36;   // 16 bits
inline constexpr int level_counter = 38; // 16 bits
inline constexpr int same_id_level = 40;
inline constexpr int same_id_limit = 41;
inline constexpr int same_id_counter = 42;
inline constexpr int id_credit_valid = 43;
inline constexpr int id_credit = 44; // 16 bits
inline constexpr int id_limit_counter = 46;
inline constexpr int group_cluster_id = 47;
inline constexpr int group_credit_value = 48;
inline constexpr int group_limit = 49;
} // namespace LogExtInfoField

static_assert(LogExtInfoField::entry + kLogEntrySize == LogExtInfoField::reader_type);
static_assert(LogExtInfoField::group_limit + 1 == kLogExtInfoLength);

// cmdIOInfo: two flag words, most significant byte first; bit i of outputs is
// R<i> (R0..R9), bit i of inputs is I<i> (I0..I8).
namespace IOInfoField {
inline constexpr int outputs = 6;
inline constexpr int inputs = 8;
} // namespace IOInfoField

static_assert(IOInfoField::inputs + 2 == kIOInfoLength);

// cmdNameInfo.
namespace NameInfoField {
inline constexpr int name = 6; // kNetBiosNameSize single-byte characters, ending at the first NUL
inline constexpr int mac = 22;
} // namespace NameInfoField

static_assert(NameInfoField::mac + kMacSize == kNameInfoLength);

// The record request with its pull_flag.
QByteArray recordsRequest(std::uint8_t pull_flag);

// The head and the records of a cmdRecordsReply, decoded.
class RecordsReply {
public:
    // Decodes a reply frame (bytes behind its length byte are not read).
    // std::nullopt when the frame is shorter than its length byte or than a
    // reply without records, or when record_count counts more records than
    // the length byte covers: such a reply may count records as sent that
    // never arrived.
    static std::optional<RecordsReply> decode(QByteArrayView frame);

    int record_count() const { return record_count_; }
    std::int32_t record_total() const { return record_total_; }
    // Record i, counted from 0, for i below record_count().
    const TPanelRecord &record(int i) const;

private:
    int record_count_ = 0;
    std::int32_t record_total_ = 0;
    std::array<TPanelRecord, kMaxRecordsPerReply> records_{};
};

// A terminal clock as cmdTimeReply and cmdSetTime carry it.
struct TPanelClock {
    std::uint8_t day = 0;
    std::uint8_t month = 0;
    std::uint8_t year = 0;    // counted from 2000
    std::uint8_t weekday = 0; // 1 = Sunday ... 7 = Saturday
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;

    // The clock of a frame of at least kTimeReplyLength bytes.
    static TPanelClock decode(QByteArrayView frame);
    // Writes the clock into a frame of at least kTimeReplyLength bytes.
    void writeTo(TDeviceFrame &frame) const;
    friend bool operator==(const TPanelClock &, const TPanelClock &) = default;
};

// The clock request and the set request carrying `clock`.
QByteArray timeRequest();
QByteArray setTimeRequest(const TPanelClock &clock);

// A cmdLogExtInfo payload (frame bytes 6..49), decoded.
struct LogExtInfo {
    TPanelLogEntry entry;
    std::uint8_t reader_type = 0;
    std::uint8_t reader_in_out = 0;
    std::uint8_t reader_level = 0;
    std::uint8_t reader_anti_passback_valid = 0;
    std::uint8_t reader_level_pass_valid = 0;
    std::uint8_t level_counter_valid = 0;
    std::uint16_t level_limit = 0;
    std::uint16_t level_counter = 0;
    std::uint8_t same_id_level = 0;
    std::uint8_t same_id_limit = 0;
    std::uint8_t same_id_counter = 0;
    std::uint8_t id_credit_valid = 0;
    std::uint16_t id_credit = 0;
    std::uint8_t id_limit_counter = 0;
    std::uint8_t group_cluster_id = 0;
    std::uint8_t group_credit_value = 0;
    std::uint8_t group_limit = 0;

    static LogExtInfo decode(QByteArrayView payload);
};

// A cmdIOInfo payload (frame bytes 6..9), decoded.
struct IOInfo {
    std::uint16_t outputs = 0;
    std::uint16_t inputs = 0;

    static IOInfo decode(QByteArrayView payload);
};

} // namespace ta::protocol
