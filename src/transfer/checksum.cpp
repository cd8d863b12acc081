#include "transfer/checksum.h"

#include <array>
#include <cstdint>

namespace ta::transfer {

namespace {

// Tables for the reflected polynomial 0x1021: kTables[0] takes one byte;
// kTables[k] takes a byte that has k more bytes behind it in the step.
using Tables = std::array<std::array<quint16, 256>, 8>;

constexpr Tables makeTables()
{
    Tables t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0x8408u : crc >> 1;
        t[0][i] = static_cast<quint16>(crc);
    }
    for (std::size_t k = 1; k < t.size(); ++k)
        for (unsigned i = 0; i < 256; ++i)
            t[k][i] = static_cast<quint16>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
    return t;
}

constexpr Tables kTables = makeTables();

} // namespace

quint16 checksum16(QByteArrayView data)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data.data());
    qsizetype n = data.size();
    unsigned crc = 0xFFFF;
    for (; n >= 8; n -= 8, p += 8) {
        const unsigned a = (p[0] | (p[1] << 8)) ^ crc;
        crc = kTables[7][a & 0xFF] ^ kTables[6][a >> 8] ^ kTables[5][p[2]] ^ kTables[4][p[3]] ^ kTables[3][p[4]]
              ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^ kTables[0][p[7]];
    }
    for (; n > 0; --n, ++p)
        crc = (crc >> 8) ^ kTables[0][(crc ^ *p) & 0xFF];
    return static_cast<quint16>(~crc & 0xFFFF);
}

} // namespace ta::transfer
