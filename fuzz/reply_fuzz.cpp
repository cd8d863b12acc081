// A TCP reply as the record pull and the clock check receive it, whole and as
// it comes in byte by byte, then the same bytes through the shared text
// conversions (integer and Boolean texts, key, MAC and IPv4 forms).

#include "fuzzbytes.h"
#include "protocol/frame.h"
#include "protocol/logentry.h"
#include "protocol/payloads.h"
#include "protocol/textforms.h"
#include "text/numbertext.h"
#include "text/texterror.h"

#include <QString>
#include <QStringList>
#include <algorithm>

using namespace ta::protocol;
using ta::fuzz::check;
using ta::fuzz::ExactBytes;

namespace {

// The exchange receives into a buffer of this size.
constexpr qsizetype kReceiveBuffer = 256;

void decodeRecords(QByteArrayView frame)
{
    // Only the records that the length byte covers; the copy ends at the length
    // byte, so a record read past it is caught.
    const int length = byteAt(frame, 5);
    const ExactBytes exact(frame.first(length));
    const QByteArrayView reply = exact.view();
    const int covered = (length - kRecordsReplyHead) / kRecordSize;
    check(covered >= 0 && covered <= kMaxRecordsPerReply, "records covered by an accepted length byte");
    const std::optional<RecordsReply> decoded = RecordsReply::decode(reply);
    check(decoded.has_value() == (byteAt(reply, RecordsReplyField::record_count) <= covered),
          "a reply is refused exactly when record_count exceeds the records covered");
    if (!decoded)
        return;
    check(decoded->record_total() == s32le(reply, RecordsReplyField::record_total), "record_total");
    for (int i = 0; i < decoded->record_count(); ++i) {
        const TPanelRecord &record = decoded->record(i);
        check(record.entry.data < (std::uint64_t(1) << 40), "record data is 40 bits");
        check(record.encode() == reply.sliced(RecordsReplyField::record(i), kRecordSize).toByteArray(),
              "record decoded in place");
    }
}

// The five checks of a reply, each on the bytes one receive delivered.
bool passesReplyChecks(QByteArrayView arrived, std::uint8_t command, std::span<const std::uint8_t> lengths)
{
    return arrived.size() >= kHeadSize && hasSync(arrived) && byteAt(arrived, 4) == command
           && std::find(lengths.begin(), lengths.end(), byteAt(arrived, 5)) != lengths.end()
           && arrived.size() >= byteAt(arrived, 5);
}

// Whether the exchange accepts what one receive delivered: `received` bytes
// (0 for a closed connection, -1 for a socket error).
bool acceptsReply(QByteArrayView bytes, qsizetype received, std::uint8_t command, std::span<const std::uint8_t> lengths)
{
    // Only the bytes that arrived exist for the judgement: reading past them is caught.
    const ExactBytes arrived(bytes.first(std::clamp<qsizetype>(received, 0, bytes.size())));
    return judgeReply(arrived.view(), command, lengths) == ReplyState::Complete;
}

void checkAsReply(QByteArrayView bytes, qsizetype received, std::uint8_t command, std::span<const std::uint8_t> lengths)
{
    const bool accepted = acceptsReply(bytes, received, command, lengths);
    // Bytes past the count received are not looked at.
    const QByteArrayView arrived = bytes.first(std::clamp<qsizetype>(received, 0, bytes.size()));
    check(accepted == passesReplyChecks(arrived, command, lengths), "accepted exactly when the five checks pass");
    if (!accepted)
        return;
    check(received >= kHeadSize && hasSync(bytes) && byteAt(bytes, 4) == command, "accepted reply head");
    const std::uint8_t length = byteAt(bytes, 5);
    check(std::find(lengths.begin(), lengths.end(), length) != lengths.end(), "accepted length byte");
    check(received >= length && bytes.size() >= length, "accepted reply is complete");
    // Nor past the length byte.
    const ExactBytes frame(bytes.first(length));
    check(judgeReply(frame.view(), command, lengths) == ReplyState::Complete, "reply check looks past the length byte");
    if (command == cmdRecordsReply)
        decodeRecords(bytes);
}

// The reply as it comes in, byte by byte: once its head has failed it stays
// invalid, it is complete exactly when the five checks pass on what has
// arrived, and only bytes that have arrived are looked at.
void judgeAsItComesIn(QByteArrayView bytes, std::uint8_t command, std::span<const std::uint8_t> lengths)
{
    bool failed = false;
    bool completed = false;
    for (qsizetype n = 0; n <= bytes.size(); ++n) {
        const ExactBytes prefix(bytes.first(n));
        const ReplyState state = judgeReply(prefix.view(), command, lengths);
        check(!failed || state == ReplyState::Invalid, "a failed head stays invalid");
        check(!completed || state == ReplyState::Complete, "a complete reply stays complete");
        check((state == ReplyState::Complete) == passesReplyChecks(prefix.view(), command, lengths),
              "complete exactly when the reply checks pass");
        if (state == ReplyState::Invalid)
            check(n >= 1 && !acceptsReply(bytes, bytes.size(), command, lengths),
                  "a failed head is never accepted later");
        if (state == ReplyState::Partial)
            check(n < kHeadSize || n < byteAt(prefix.view(), 5), "partial only while bytes are missing");
        failed = state == ReplyState::Invalid;
        completed = state == ReplyState::Complete;
    }
}

void replyCheck(QByteArrayView input)
{
    const ExactBytes received(input.first(std::min(input.size(), kReceiveBuffer)));
    const QByteArrayView bytes = received.view();
    // Receive results: all of it, short by one, the length byte's count and one
    // less, a closed connection and a socket error.
    std::array<qsizetype, 6> counts{bytes.size(), bytes.size() - 1, 0, -1, 0, 0};
    if (bytes.size() > 5) {
        counts[4] = byteAt(bytes, 5);
        counts[5] = counts[4] - 1;
    }
    for (const qsizetype count : counts) {
        checkAsReply(bytes, count, cmdRecordsReply, kRecordsReplyLengths);
        checkAsReply(bytes, count, cmdTimeReply, kTimeReplyLengths);
        checkAsReply(bytes, count, cmdSetTimeReply, kSetTimeReplyLengths);
    }
    judgeAsItComesIn(bytes, cmdRecordsReply, kRecordsReplyLengths);
    judgeAsItComesIn(bytes, cmdTimeReply, kTimeReplyLengths);
    judgeAsItComesIn(bytes, cmdSetTimeReply, kSetTimeReplyLengths);
}

void integerTexts(const QString &text)
{
    const std::optional<std::int32_t> v32 = ta::text::tryIntegerText(text);
    try {
        const std::int32_t thrown = ta::text::integerText(text);
        check(v32 && *v32 == thrown, "integerText agrees with tryIntegerText");
    } catch (const ta::TextError &e) {
        check(!v32, "integerText throws only for what tryIntegerText refuses");
        check(e.text() == ta::text::invalidIntegerMessage(text), "integer failure text");
    }
    if (v32)
        check(ta::text::tryIntegerText(QString::number(*v32)) == v32, "32-bit value reads back from its decimal text");

    const std::optional<std::int64_t> v64 = ta::text::tryInteger64Text(text);
    try {
        const std::int64_t thrown = ta::text::integer64Text(text);
        check(v64 && *v64 == thrown, "integer64Text agrees with tryInteger64Text");
    } catch (const ta::TextError &) {
        check(!v64, "integer64Text throws only for what tryInteger64Text refuses");
    }
    if (v64)
        check(ta::text::tryInteger64Text(QString::number(*v64)) == v64,
              "64-bit value reads back from its decimal text");

    try {
        const bool b = ta::text::booleanText(text);
        if (v64)
            check(b == (*v64 != 0), "a number is true when not zero");
    } catch (const ta::TextError &e) {
        check(!v64, "every integer text is a Boolean text");
        check(e.text() == QStringLiteral("'%1' is not a valid boolean value").arg(text), "Boolean failure text");
    }
}

void deviceValueTexts(QByteArrayView input)
{
    if (input.size() >= 4) {
        const ExactBytes four(input.first(4));
        const std::uint32_t key = u32le(four.view(), 0);
        check(ta::text::tryInteger64Text(keyText(key)) == std::optional<std::int64_t>(key), "key text reads back");

        const QString ip = ipv4Text(four.view());
        const QStringList parts = ip.split(QLatin1Char('.'));
        check(parts.size() == 4, "IPv4 text has four numbers");
        for (int i = 0; i < 4; ++i)
            check(parts[i] == QString::number(byteAt(four.view(), i)),
                  "IPv4 numbers in dotted order, no leading zeros");
    }
    if (input.size() >= 6) {
        const ExactBytes six(input.first(6));
        const QString mac = macText(six.view());
        check(mac.size() == 17 && mac == mac.toUpper(), "MAC text is 17 upper-case characters");
        check(QByteArray::fromHex(mac.toLatin1()) == six.view().toByteArray(), "MAC text reads back");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView input = ta::fuzz::inputView(data, size);
    replyCheck(input);
    integerTexts(QString::fromUtf8(input));
    integerTexts(QString::fromLatin1(input));
    deviceValueTexts(input);
    return 0;
}
