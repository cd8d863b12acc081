#include "discovery/discoverytable.h"

#include "protocol/frame.h"
#include "protocol/textforms.h"
#include "text/numbertext.h"
#include "text/cp1254.h"

namespace ta::discovery {

using namespace ta::protocol;

namespace {

// Payload offsets (frame offset minus the 6 head bytes).
constexpr int kKey = 0;
constexpr int kMac = 4;
constexpr int kName = 10;
constexpr int kNameSize = 16;
constexpr int kIp = 26;
constexpr int kMask = 30;
constexpr int kGateway = 34;
constexpr int kDhcp = 38;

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
    const std::uint32_t key = u32le(payload, kKey);
    const QString mac = macText(payload.sliced(kMac, 6));

    int target = -1;
    for (int row = 1; row < table.rowCount() && target < 0; ++row) {
        const QString keyCell = table.cellText(row, DiscoveryColumn::Key);
        if (keyCell.isEmpty())
            continue;
        const auto cellKey = text::tryInteger64Text(keyCell);
        if (cellKey && *cellKey == static_cast<std::int64_t>(key) && table.cellText(row, DiscoveryColumn::Mac) == mac)
            target = row;
    }
    if (target < 0) {
        if (table.rowCount() < 2 || !table.cellText(table.rowCount() - 1, DiscoveryColumn::No).isEmpty())
            table.addRow();
        target = table.rowCount() - 1;
    }

    table.setCellText(target, DiscoveryColumn::No, QString::number(target));
    table.setCellText(target, DiscoveryColumn::Key, keyText(key));
    table.setCellText(target, DiscoveryColumn::Mac, mac);
    table.setCellText(target, DiscoveryColumn::Name, nameText(payload.sliced(kName, kNameSize)));
    table.setCellText(target, DiscoveryColumn::Ip, ipv4Text(payload.sliced(kIp, 4)));
    table.setCellText(target, DiscoveryColumn::Mask, ipv4Text(payload.sliced(kMask, 4)));
    table.setCellText(target, DiscoveryColumn::Gateway, ipv4Text(payload.sliced(kGateway, 4)));
    table.setCellText(target, DiscoveryColumn::Dhcp, QString::number(byteAt(payload, kDhcp)));
    table.makeCurrent(1);
    return target;
}

} // namespace ta::discovery
