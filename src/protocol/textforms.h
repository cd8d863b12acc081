#pragma once

#include <QByteArrayView>
#include <QString>
#include <cstdint>

namespace ta::protocol {

// A key: the unsigned 32-bit value in decimal.
QString keyText(std::uint32_t key);
// A MAC address: six two-digit upper-case hex numbers joined by "-".
QString macText(QByteArrayView sixBytes);
// An IPv4 address, mask or gateway: four decimal numbers joined by ".".
QString ipv4Text(QByteArrayView fourBytes);

} // namespace ta::protocol
