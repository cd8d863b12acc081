/*
 * Tests for the device protocol and the text parsers. Frames are built and checked byte for byte
 * against hex strings, replies are judged as they arrive, datagrams are recognised, and log
 * entries and records are decoded and then encoded back. Integer and boolean texts are parsed.
 * Expected bytes are spelled in hex through hex(), and withTail() pads a frame head with zeros up
 * to a given size, so most cases write out only the head. In these frames the first four bytes are
 * sync bytes, the fifth is the command and the sixth is a length byte that gives the size of the
 * whole frame.
 */
#include "protocol/frame.h"
#include "protocol/logentry.h"
#include "protocol/payloads.h"
#include "protocol/textforms.h"
#include "text/numbertext.h"
#include "text/texterror.h"

#include "qtprint.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ta::protocol;

namespace {

QByteArray hex(const char *text)
{
    // QByteArray::fromHex skips characters that are not hex digits, so the spaces that split
    // fields in the test strings add no bytes.
    return QByteArray::fromHex(QByteArray(text));
}

QByteArray withTail(const char *head, int totalSize)
{
    QByteArray b = hex(head);
    // Pads with zero bytes up to totalSize, so totalSize must be at least the size of the decoded
    // head.
    b.append(QByteArray(totalSize - b.size(), '\0'));
    return b;
}

} // namespace

TEST(Frame, BuildsZeroFilledFramesWithHead)
{
    // A frame holds just its head when its length is 6: the sixth byte equals the length (06) and
    // nothing follows it. The discover frame of length 7 gets one zero byte after the head.
    EXPECT_EQ(TDeviceFrame(cmdGetTime, kGetTimeLength).bytes(), hex("5555cccc6306"));
    EXPECT_EQ(TDeviceFrame(cmdSetTimeReply, kSetTimeReplyLength).bytes(), hex("5555cccca406"));

    TDeviceFrame discover(cmdDiscover, kDiscoverLength);
    EXPECT_EQ(discover.bytes(), hex("5555cccc400700"));

    TDeviceFrame reset(cmdReset, kResetLength);
    // Little-endian at offset 6: 0x04030201 becomes 01 02 03 04.
    reset.setU32LE(6, 0x04030201u);
    // Only the low 8 bits are kept: 256 + 7 = 263 becomes 07 at offset 16, and -1 becomes ff at
    // offset 15. Offsets 10 to 14 stay zero, giving 17 bytes, the 0x11 in the head.
    reset.setLow8(16, 256 + 7);
    reset.setLow8(15, -1);
    EXPECT_EQ(reset.bytes(), hex("5555cccc4411"
                                 "01020304"
                                 "0000000000ff"
                                 "07"));
}

struct ReplyCase {
    const char *name;
    QByteArray bytes;
    // Bytes that one receive delivered. It may be 0 for a closed connection, -1 for an error, or
    // fewer than bytes holds.
    qsizetype received;
    std::uint8_t expected;
    bool records; // accepted lengths: records reply (true) or time reply
    bool valid;
};

void PrintTo(const ReplyCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReplyCheck : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyCheck, JudgesReply)
{
    const ReplyCase &c = GetParam();
    // Records replies and time replies are judged against different sets of accepted lengths.
    const std::span<const std::uint8_t> lengths = c.records ? std::span<const std::uint8_t>(kRecordsReplyLengths)
                                                            : std::span<const std::uint8_t>(kTimeReplyLengths);
    // What one receive delivered: none for a closed connection or a socket error.
    const QByteArrayView arrived = QByteArrayView(c.bytes).first(std::clamp<qsizetype>(c.received, 0, c.bytes.size()));
    // Only Complete counts as valid here, so Partial and Invalid both fail a case.
    EXPECT_EQ(judgeReply(arrived, c.expected, lengths) == ReplyState::Complete, c.valid) << c.name;
}

// Length byte 0x0b = 11 is an empty records reply. 0xb3 = 179 = 11 + 6 × 28 carries six records. A
// length byte of 12 is not accepted for a records reply, and a time reply is 0x0d = 13 bytes long.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyCheck,
    ::testing::Values(
        ReplyCase{"empty records reply", withTail("5555ccccb60b00", 11), 11, cmdRecordsReply, true, true},
        ReplyCase{"six records", withTail("5555ccccb6b306", 179), 179, cmdRecordsReply, true, true},
        ReplyCase{"extra bytes ignored", withTail("5555ccccb60b00", 40), 40, cmdRecordsReply, true, true},
        ReplyCase{"length byte 12", withTail("5555ccccb60c00", 12), 12, cmdRecordsReply, true, false},
        ReplyCase{"command b7", withTail("5555ccccb70b00", 11), 11, cmdRecordsReply, true, false},
        ReplyCase{"short receive", withTail("5555ccccb62700", 39), 38, cmdRecordsReply, true, false},
        ReplyCase{"receive closed", withTail("5555ccccb60b00", 11), 0, cmdRecordsReply, true, false},
        ReplyCase{"receive error", withTail("5555ccccb60b00", 11), -1, cmdRecordsReply, true, false},
        ReplyCase{"five bytes", hex("5555ccccb6"), 5, cmdRecordsReply, true, false},
        ReplyCase{"bad sync", withTail("5555cccdb60b00", 11), 11, cmdRecordsReply, true, false},
        ReplyCase{"time reply", hex("5555cccca30d090c180210 1921"), 13, cmdTimeReply, false, true},
        ReplyCase{"time reply length 14", withTail("5555cccca30e", 14), 14, cmdTimeReply, false, false},
        ReplyCase{"time reply wrong command", withTail("5555cccca40d", 13), 13, cmdTimeReply, false, false},
        ReplyCase{"time reply 12 of 13 bytes", withTail("5555cccca30d", 13), 12, cmdTimeReply, false, false}),
    [](const auto &param_info) {
        // gtest accepts only letters, digits and underscores in parameter names, so "empty records
        // reply" becomes "empty_records_reply".
        std::string n = param_info.param.name;
        for (char &ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST(ReplyJudgement, WhileTheReplyComesIn)
{
    // The bytes received since the request so far, against a records reply.
    struct Case {
        const char *name;
        QByteArray received;
        ReplyState state;
    };
    // Each prefix is judged on its own. It stays Partial while every byte so far fits a reply,
    // turns Invalid at the first byte that does not, and becomes Complete once as many bytes as
    // the length byte gives have arrived. Judgement starts at the first byte, so junk or a
    // leftover 5555 in front of a good frame makes it Invalid.
    const Case cases[] = {
        {"nothing yet", QByteArray(), ReplyState::Partial},
        {"first sync byte", hex("55"), ReplyState::Partial},
        {"first byte wrong", hex("5a"), ReplyState::Invalid},
        {"second byte wrong", hex("555a"), ReplyState::Invalid},
        {"three sync bytes", hex("5555cc"), ReplyState::Partial},
        {"fourth byte wrong", hex("5555cccd"), ReplyState::Invalid},
        {"wrong command", hex("5555ccccb7"), ReplyState::Invalid},
        {"right command", hex("5555ccccb6"), ReplyState::Partial},
        {"length byte 12", hex("5555ccccb60c"), ReplyState::Invalid},
        {"head of a 39-byte reply", hex("5555ccccb627"), ReplyState::Partial},
        {"38 of 39 bytes", withTail("5555ccccb62701", 38), ReplyState::Partial},
        {"39 of 39 bytes", withTail("5555ccccb62701", 39), ReplyState::Complete},
        {"bytes behind the frame", withTail("5555ccccb60b00", 20), ReplyState::Complete},
        {"junk ahead of a frame", hex("5a5a5a") + withTail("5555ccccb60b00", 11), ReplyState::Invalid},
        {"tail of an earlier frame ahead of a frame", hex("5555") + withTail("5555ccccb60b00", 11),
         ReplyState::Invalid},
    };
    for (const Case &c : cases)
        EXPECT_EQ(judgeReply(c.received, cmdRecordsReply, kRecordsReplyLengths), c.state) << c.name;

    // The clock frames: the set reply is complete with its six head bytes.
    EXPECT_EQ(judgeReply(hex("5555cccca406"), cmdSetTimeReply, kSetTimeReplyLengths), ReplyState::Complete);
    EXPECT_EQ(judgeReply(hex("06"), cmdSetTimeReply, kSetTimeReplyLengths), ReplyState::Invalid);
    // 8 of the 13 bytes of a time reply are still Partial.
    EXPECT_EQ(judgeReply(hex("5555cccca30d090c"), cmdTimeReply, kTimeReplyLengths), ReplyState::Partial);
}

struct DatagramCase {
    const char *name;
    QByteArray bytes;
    std::optional<DatagramKind> kind;
    // 0 when the datagram is not recognised.
    int frameSize;
};

TEST(Datagram, RecognisesByCommandAndLength)
{
    // A datagram is recognised only when both its command and its length byte match a known kind
    // and it holds at least that many bytes. For example, 0x2d = 45 is accepted at 60 bytes, cut
    // down to 45, but refused at 36 or 40. Frames with commands 40, 42 and 44, the ones the tests
    // name as the program's own, are not recognised.
    const DatagramCase cases[] = {
        {"discover reply", withTail("5555cccc432d", 45), DatagramKind::DiscoverReply, 45},
        {"discover reply, 36 bytes", withTail("5555cccc432d", 36), std::nullopt, 0},
        {"discover reply, 40 bytes", withTail("5555cccc432d", 40), std::nullopt, 0},
        {"discover reply, 60 bytes", withTail("5555cccc432d", 60), DatagramKind::DiscoverReply, 45},
        {"discover reply, length 2e", withTail("5555cccc432e", 60), std::nullopt, 0},
        {"log ext info, 60 bytes", withTail("5555cccc1532", 60), DatagramKind::LogExtInfo, 50},
        {"io info", withTail("5555cccc160a", 10), DatagramKind::IOInfo, 10},
        {"name info", withTail("5555cccc171c", 28), DatagramKind::NameInfo, 28},
        {"bad sync", withTail("5555cccd432d", 45), std::nullopt, 0},
        {"five bytes", hex("5555cccc43"), std::nullopt, 0},
        {"own discover", withTail("5555cccc4007", 7), std::nullopt, 0},
        {"own set network", withTail("5555cccc4233", 51), std::nullopt, 0},
        {"own reset", withTail("5555cccc4411", 17), std::nullopt, 0},
    };
    for (const auto &c : cases) {
        const auto r = recogniseDatagram(c.bytes);
        ASSERT_EQ(r.has_value(), c.kind.has_value()) << c.name;
        if (r) {
            EXPECT_EQ(r->kind, *c.kind) << c.name;
            EXPECT_EQ(r->frame.size(), c.frameSize) << c.name;
            // The payload is what follows the head inside the trimmed frame.
            EXPECT_EQ(r->payload.size(), c.frameSize - kHeadSize) << c.name;
        }
    }
}

TEST(LogEntry, DecodesFieldsAndByteOrders)
{
    // valid, reader_index, data (BE), id (LE), group_name, result, time
    const QByteArray block = hex("01 02 000012d687 0100 41424300 44454647 09 090c18101921");
    ASSERT_EQ(block.size(), kLogEntrySize);
    const TPanelLogEntry e = TPanelLogEntry::decode(block);
    EXPECT_EQ(e.valid, 1);
    EXPECT_EQ(e.reader_index, 2);
    // data is read as 5 big-endian bytes: 00 00 12 d6 87 = 0x12d687 = 1234567. id is read
    // little-endian: 01 00 = 1.
    EXPECT_EQ(e.data, 1234567u);
    EXPECT_EQ(e.id, 1);
    // group_name keeps all 8 bytes as they are, including the NUL after "ABC".
    EXPECT_EQ(QByteArray(e.group_name.data(), 8), QByteArray("ABC\0DEFG", 8));
    EXPECT_EQ(e.result, 9);
    // The six time bytes are read as plain binary: 09 0c 18 10 19 21 = 9, 12, 24, 16, 25, 33.
    EXPECT_EQ(e.time, (PanelTime{9, 12, 24, 16, 25, 33}));

    // 01 followed by four zero bytes is 2^32. Five ff bytes give 2^40 − 1.
    EXPECT_EQ(u40be(hex("0100000000"), 0), 4294967296u);
    EXPECT_EQ(u40be(hex("ffffffffff"), 0), 1099511627775u);
    EXPECT_EQ(u40be(hex("0000000100"), 0), 256u);

    // A record adds a signed 4-byte little-endian record_no in front of the entry, and f9ffffff
    // reads as -7.
    const QByteArray record = hex("f9ffffff") + block;
    const TPanelRecord r = TPanelRecord::decode(record);
    EXPECT_EQ(r.record_no, -7);
    EXPECT_EQ(r.entry.data, 1234567u);
}

TEST(LogEntry, EncodesWhatItDecodes)
{
    const QByteArray block = hex("01 02 000012d687 0100 41424300 44454647 09 090c18101921");
    // Encoding gives back every byte, including the NUL inside group_name, so decode loses
    // nothing.
    EXPECT_EQ(TPanelLogEntry::decode(block).encode(), block);
    const QByteArray record = hex("f9ffffff") + block;
    EXPECT_EQ(TPanelRecord::decode(record).encode(), record);
}

TEST(RecordsExchange, RequestCarriesPullFlag)
{
    // The argument goes into the seventh byte as it is, after a head with length 7.
    EXPECT_EQ(recordsRequest(0), hex("5555cccc760700"));
    EXPECT_EQ(recordsRequest(1), hex("5555cccc760701"));
    EXPECT_EQ(recordsRequest(2), hex("5555cccc760702"));
}

TEST(RecordsExchange, DecodesReplyHeadAndRecords)
{
    // record_no 12 and -7; data 1234567 and 4294967296.
    const QByteArray first = hex("0c000000 01 00 000012d687 0100 5045525320202020 01 090c18101921");
    const QByteArray second = hex("f9ffffff 01 01 0100000000 0200 5045525320202020 01 0a0c18101922");
    ASSERT_EQ(first.size(), kRecordSize);
    ASSERT_EQ(second.size(), kRecordSize);

    struct Case {
        const char *name;
        QByteArray frame;
        std::optional<int> count; // std::nullopt: refused
        std::int32_t total;
    };
    // Head layout: the seventh byte is the record count, followed by a little-endian total
    // (59010000 = 345, ffffffff = -1), with records from offset 11, 28 bytes each. Length 0x43 =
    // 67 = 11 + 2 × 28. A reply is refused when the count needs more records than the length byte
    // allows (0x27 = 39 fits one), when it is shorter than its length byte (11 + 27 = 38 < 39), or
    // when its length byte is below the 11-byte head. A count lower than the records present is
    // taken as it stands.
    const Case cases[] = {
        {"no records", hex("5555ccccb60b00 59010000"), 0, 345},
        {"two records", hex("5555ccccb64302 ffffffff") + first + second, 2, -1},
        {"one of two records counted", hex("5555ccccb64301 59010000") + first + second, 1, 345},
        {"six records", hex("5555ccccb6b306 06000000") + first.repeated(6), 6, 6},
        {"bytes behind the frame", hex("5555ccccb62701 01000000") + first + hex("5a5a"), 1, 1},
        {"record_count beyond the length byte", hex("5555ccccb62702 02000000") + first, std::nullopt, 0},
        {"a counted record behind the length byte", hex("5555ccccb60b01 01000000") + first, std::nullopt, 0},
        {"shorter than its length byte", hex("5555ccccb62701 01000000") + first.first(27), std::nullopt, 0},
        {"shorter than the head", hex("5555ccccb60b00 000000"), std::nullopt, 0},
        {"length byte below the head", hex("5555ccccb60600 00000000"), std::nullopt, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<RecordsReply> reply = RecordsReply::decode(c.frame);
        ASSERT_EQ(reply.has_value(), c.count.has_value());
        if (!reply)
            continue;
        EXPECT_EQ(reply->record_count(), *c.count);
        EXPECT_EQ(reply->record_total(), c.total);
        // Encoding each record back and comparing it with its 28-byte slice at 11 + 28 × i checks
        // the record offsets.
        for (int i = 0; i < reply->record_count(); ++i)
            EXPECT_EQ(reply->record(i).encode(), c.frame.sliced(11 + 28 * i, 28)) << "record " << i;
    }

    const std::optional<RecordsReply> two = RecordsReply::decode(hex("5555ccccb64302 ffffffff") + first + second);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->record(0).record_no, 12);
    EXPECT_EQ(two->record(0).entry.data, 1234567u);
    EXPECT_EQ(two->record(1).record_no, -7);
    EXPECT_EQ(two->record(1).entry.data, 4294967296u);
    EXPECT_EQ(two->record(1).entry.time, (PanelTime{10, 12, 24, 16, 25, 34}));
}

TEST(ClockExchange, RequestsAndClock)
{
    EXPECT_EQ(timeRequest(), hex("5555cccc6306"));
    // The 7 clock bytes after the 6-byte head map in order onto TPanelClock's fields.
    EXPECT_EQ(TPanelClock::decode(hex("5555cccca30d090c180210 1921")), (TPanelClock{9, 12, 24, 2, 16, 25, 33}));
    // Sunday, 1 June 2025, 07:08:09.
    EXPECT_EQ(setTimeRequest(TPanelClock{1, 6, 25, 1, 7, 8, 9}), hex("5555cccc640d 01061901070809"));
    // decode reads the set request's frame (command 64) as well, so this round trip checks that
    // both frames put the clock at the same place after the head.
    const QByteArray set = setTimeRequest(TPanelClock{31, 12, 99, 7, 23, 59, 59});
    EXPECT_EQ(TPanelClock::decode(set), (TPanelClock{31, 12, 99, 7, 23, 59, 59}));
}

TEST(TextForms, KeyMacAndAddress)
{
    // The key is shown unsigned, so ffffffff gives 4294967295 and not -1.
    EXPECT_EQ(keyText(u32le(hex("ffffffff"), 0)), QStringLiteral("4294967295"));
    EXPECT_EQ(keyText(u32le(hex("01000000"), 0)), QStringLiteral("1"));
    // Upper-case hex pairs joined with dashes. The address bytes come out in order, first byte
    // first.
    EXPECT_EQ(macText(hex("000a1b2c3d4e")), QStringLiteral("00-0A-1B-2C-3D-4E"));
    EXPECT_EQ(ipv4Text(hex("7f000007")), QStringLiteral("127.0.0.7"));
    EXPECT_EQ(ipv4Text(hex("ff00ff00")), QStringLiteral("255.0.255.0"));
}

TEST(TextForms, IntegerTexts)
{
    struct Case {
        const char *text;
        std::optional<std::int32_t> value;
    };
    // Leading spaces are allowed, but a leading tab or any trailing character is not. Hex takes $,
    // x, X or 0x with an optional sign. Hex covers 32 bits and wraps ($FFFFFFFF = -1), while
    // decimal beyond the int32 range gives no value.
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"  42", 42},
        {"+7", 7},
        {"-7", -7},
        {"$A3", 0xA3},
        {"xff", 255},
        {"Xff", 255},
        {"0x1F", 31},
        {"0XaB", 0xAB},
        {"-$10", -16},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"$FFFFFFFF", -1},
        {"$100000000", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"12 ", std::nullopt},
        {"1 2", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"-", std::nullopt},
        {"abc", std::nullopt},
        {"$ 0", std::nullopt},
        {"1.5", std::nullopt},
        {"\t1", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ta::text::tryIntegerText(QString::fromLatin1(c.text)), c.value) << c.text;

    EXPECT_EQ(ta::text::tryInteger64Text(QStringLiteral("4294967295")), 4294967295LL);
    EXPECT_EQ(ta::text::tryInteger64Text(QStringLiteral("-9223372036854775808")), INT64_MIN);
    EXPECT_EQ(ta::text::tryInteger64Text(QStringLiteral("9223372036854775808")), std::nullopt);
    // The 64-bit form wraps the same way: sixteen F digits give -1.
    EXPECT_EQ(ta::text::tryInteger64Text(QStringLiteral("$FFFFFFFFFFFFFFFF")), -1);

    try {
        ta::text::integerText(QStringLiteral("abc"));
        FAIL() << "no error";
    } catch (const ta::TextError &e) {
        // integerText throws a TextError that quotes the rejected text.
        EXPECT_EQ(e.text(), QStringLiteral("'abc' is not a valid integer value"));
    }
}

TEST(TextForms, BooleanTexts)
{
    struct Case {
        const char *text;
        std::optional<bool> value;
    };
    // Any integer text other than zero is true (-1, 1, 2), and "0.0" is false. True and False
    // match in any case, but a trailing space or "yes" is rejected.
    const Case cases[] = {{"-1", true},           {"0", false},   {"1", true},           {"2", true},
                          {"True", true},         {"true", true}, {"TRUE", true},        {"False", false},
                          {"fAlSe", false},       {"0.0", false}, {"yes", std::nullopt}, {"", std::nullopt},
                          {"True ", std::nullopt}};
    for (const auto &c : cases) {
        const QString text = QString::fromLatin1(c.text);
        if (c.value) {
            EXPECT_EQ(ta::text::booleanText(text), *c.value) << c.text;
        } else {
            try {
                ta::text::booleanText(text);
                ADD_FAILURE() << "accepted " << c.text;
            } catch (const ta::TextError &e) {
                EXPECT_EQ(e.text(), QStringLiteral("'%1' is not a valid boolean value").arg(text));
            }
        }
    }
}
