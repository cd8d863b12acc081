/*
 * Turns status datagrams from terminals into reports for the window. takeStatus checks each
 * payload's size first. The per-sender caches then suppress a cmdLogExtInfo or cmdIOInfo that
 * repeats that sender's last one, while every well-sized cmdNameInfo passes. The three description
 * functions render the payloads as one-line texts.
 */
#include "discovery/panelstatus.h"

#include "protocol/logentry.h"
#include "protocol/payloads.h"
#include "protocol/textforms.h"
#include "text/cp1254.h"

namespace ta::discovery {

using namespace ta::protocol;

QString statusKindName(DatagramKind kind)
{
    // cmdDiscoverReply is not a status kind; it and any value outside the switch share the
    // fallback name.
    switch (kind) {
    case DatagramKind::LogExtInfo:
        return QStringLiteral("cmdLogExtInfo");
    case DatagramKind::IOInfo:
        return QStringLiteral("cmdIOInfo");
    case DatagramKind::NameInfo:
        return QStringLiteral("cmdNameInfo");
    case DatagramKind::DiscoverReply:
        break;
    }
    return QStringLiteral("cmdDiscoverReply");
}

std::optional<StatusReport> takeStatus(PanelStatusLists &lists, DatagramKind kind, QByteArrayView payload,
                                       const QString &ip)
{
    switch (kind) {
    case DatagramKind::LogExtInfo:
        // The size is checked first, so a short or long payload never enters the cache and cannot
        // replace a sender's last good status.
        if (payload.size() != kLogExtInfoPayload || !lists.LogExtInfoList.update(ip, payload))
            return std::nullopt;
        return StatusReport{kind, ip, logExtInfoText(payload)};
    case DatagramKind::IOInfo:
        if (payload.size() != kIOInfoPayload || !lists.IOInfoList.update(ip, payload))
            return std::nullopt;
        return StatusReport{kind, ip, ioInfoText(payload)};
    case DatagramKind::NameInfo:
        // cmdNameInfo has no cache, so each repeat is reported again.
        if (payload.size() != kNameInfoPayload)
            return std::nullopt;
        return StatusReport{kind, ip, nameInfoText(payload, ip)};
    case DatagramKind::DiscoverReply:
        break;
    }
    return std::nullopt;
}

QString logExtInfoText(QByteArrayView p)
{
    const LogExtInfo info = LogExtInfo::decode(p);
    const TPanelLogEntry &e = info.entry;
    // The group name keeps its full width, with NULs turned into blanks, unlike nameInfoText,
    // which cuts at the first NUL.
    QByteArray group(e.group_name.data(), static_cast<qsizetype>(e.group_name.size()));
    group.replace('\0', ' ');
    const auto n = [](auto v) { return QString::number(v); };
    const PanelTime &t = e.time;
    QString s;
    s += QStringLiteral("valid:") + n(e.valid);
    s += QStringLiteral(", reader_index:") + n(e.reader_index);
    s += QStringLiteral(", data:") + n(e.data);
    s += QStringLiteral(", id:") + n(e.id);
    s += QStringLiteral(", group_name:\"") + text::fromCp1254(group) + QLatin1Char('"');
    s += QStringLiteral(", result:") + n(e.result);
    // The time is joined with a blank rather than a comma and is unpadded: day 5 and month 3 give
    // '5/3/', and minute 7 gives ':7'.
    s += QStringLiteral(" time:%1/%2/%3 %4:%5:%6")
             .arg(t.day)
             .arg(t.month)
             .arg(t.year)
             .arg(t.hour)
             .arg(t.minute)
             .arg(t.second);
    s += QStringLiteral(", reader_type:") + n(info.reader_type);
    s += QStringLiteral(", reader_in_out:") + n(info.reader_in_out);
    s += QStringLiteral(", reader_level:") + n(info.reader_level);
    s += QStringLiteral(", reader_anti_passback_valid:") + n(info.reader_anti_passback_valid);
    s += QStringLiteral(", reader_level_pass_valid:") + n(info.reader_level_pass_valid);
    s += QStringLiteral(", level_counter_valid:") + n(info.level_counter_valid);
    s += QStringLiteral(", level_limit:") + n(info.level_limit);
    s += QStringLiteral(", level_counter:") + n(info.level_counter);
    s += QStringLiteral(", same_id_level:") + n(info.same_id_level);
    s += QStringLiteral(", same_id_limit:") + n(info.same_id_limit);
    s += QStringLiteral(", same_id_counter:") + n(info.same_id_counter);
    s += QStringLiteral(", id_credit_valid:") + n(info.id_credit_valid);
    s += QStringLiteral(", id_credit:") + n(info.id_credit);
    s += QStringLiteral(", id_limit_counter:") + n(info.id_limit_counter);
    s += QStringLiteral(", group_cluster_id:") + n(info.group_cluster_id);
    s += QStringLiteral(", group_credit_value:") + n(info.group_credit_value);
    s += QStringLiteral(", group_limit:") + n(info.group_limit);
    return s;
}

QString ioInfoText(QByteArrayView p)
{
    // Outputs R0..R9, inputs I0..I8, bit i for number i.
    const IOInfo io = IOInfo::decode(p);
    QString s;
    // Each item starts with ', ', so the whole text does too; an outputs word of 5 (binary 101)
    // gives R0:T, R1:F, R2:T.
    const auto flags = [&s](QLatin1Char letter, unsigned word, int count) {
        for (int i = 0; i < count; ++i)
            s += QStringLiteral(", %1%2:%3")
                     .arg(letter)
                     .arg(i)
                     .arg((word >> i) & 1U ? QLatin1Char('T') : QLatin1Char('F'));
    };
    // Bits above R9 and above I8 are ignored.
    flags(QLatin1Char('R'), io.outputs, 10);
    flags(QLatin1Char('I'), io.inputs, 9);
    return s;
}

QString nameInfoText(QByteArrayView p, const QString &ip)
{
    // The name stops at its first NUL; the ip shown is the sender's address passed in, not read
    // from the payload.
    QByteArrayView name = p.sliced(inPayload(NameInfoField::name), kNetBiosNameSize);
    const qsizetype nul = name.indexOf('\0');
    if (nul >= 0)
        name = name.first(nul);
    return QLatin1Char('"') + text::fromCp1254(name.toByteArray()) + QStringLiteral("\", mac:")
           + macText(p.sliced(inPayload(NameInfoField::mac), kMacSize)) + QStringLiteral(", ip:") + ip;
}

} // namespace ta::discovery
