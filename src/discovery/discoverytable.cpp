/*
 * Writes one discovery reply into the Discoverer2 table. The row holding the same key and MAC is
 * found by scanning below the header, or else a free row at the bottom is taken. Every column of
 * that row is then rewritten from the payload.
 */
#include "discovery/discoverytable.h"

#include "protocol/frame.h"
#include "protocol/payloads.h"
#include "protocol/textforms.h"
#include "text/cp1254.h"
#include "text/numbertext.h"

namespace ta::discovery {

using namespace ta::protocol;

namespace {

// The name's single-byte characters, each NUL shown as a blank.
QString nameText(QByteArrayView sixteen)
{
    QByteArray bytes = sixteen.toByteArray();
    bytes.replace('\0', ' ');
    return text::fromCp1254(bytes);
}

} // namespace

int enterDiscoverReply(DiscoveryTable &table, QByteArrayView payload)
{
    namespace F = DiscoverReplyField;
    const std::uint32_t key = u32le(payload, inPayload(F::key));
    const QString mac = macText(payload.sliced(inPayload(F::mac), kMacSize));

    int target = -1;
    // Rows with an empty or non-numeric key cell never match. The unsigned key is widened to 64
    // bits, so a key such as 4000000000 still equals its cell text.
    for (int row = 1; row < table.rowCount() && target < 0; ++row) {
        const QString keyCell = table.cellText(row, DiscoveryColumn::Key);
        if (keyCell.isEmpty())
            continue;
        const auto cellKey = text::tryInteger64Text(keyCell);
        if (cellKey && *cellKey == static_cast<std::int64_t>(key) && table.cellText(row, DiscoveryColumn::Mac) == mac)
            target = row;
    }
    if (target < 0) {
        // With only the header row, or with a filled last row, a row is added; an empty No cell
        // marks the last row as reusable.
        if (table.rowCount() < 2 || !table.cellText(table.rowCount() - 1, DiscoveryColumn::No).isEmpty())
            table.addRow();
        target = table.rowCount() - 1;
    }

    table.setCellText(target, DiscoveryColumn::No, QString::number(target));
    table.setCellText(target, DiscoveryColumn::Key, keyText(key));
    table.setCellText(target, DiscoveryColumn::Mac, mac);
    table.setCellText(target, DiscoveryColumn::Name, nameText(payload.sliced(inPayload(F::name), kNetBiosNameSize)));
    table.setCellText(target, DiscoveryColumn::Ip, ipv4Text(payload.sliced(inPayload(F::ip), kAddressSize)));
    table.setCellText(target, DiscoveryColumn::Mask, ipv4Text(payload.sliced(inPayload(F::mask), kAddressSize)));
    table.setCellText(target, DiscoveryColumn::Gateway, ipv4Text(payload.sliced(inPayload(F::gateway), kAddressSize)));
    table.setCellText(target, DiscoveryColumn::Dhcp, QString::number(byteAt(payload, inPayload(F::dhcp))));
    // Row 1 is made current whichever row was written.
    table.makeCurrent(1);
    return target;
}

} // namespace ta::discovery
