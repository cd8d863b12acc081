#pragma once

namespace ta::transfer {

// The device grid the run works on: a header row and 99 device rows.
inline constexpr int kGridRows = 100;

// Its columns: the three a device list line keeps, and the two the run writes.
enum class GridColumn { Id = 0, Ip = 1, G = 2, Durum = 3, Kayit = 4 };
inline constexpr int kGridColumns = 5;

} // namespace ta::transfer
