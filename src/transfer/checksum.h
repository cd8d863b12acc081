#pragma once

#include <QByteArrayView>
#include <QtGlobal>

namespace ta::transfer {

// The CRC-16 of ISO 3309 (X.25) over `data`: the value qChecksum gives, so
// files written with either read with either, at a fraction of its cost
// (qChecksum goes half a byte at a time; this takes eight bytes a step). The
// holding files and the rows' memories check every entry with it.
quint16 checksum16(QByteArrayView data);

} // namespace ta::transfer
