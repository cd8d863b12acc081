#pragma once

#include <QString>
#include <Qt>
#include <optional>

class QTableWidget;

namespace ta::gui {

// The cells of a grid whose row 0 is its fixed header row: the table's header
// bar, which stays in view when the rows scroll. Row r (r >= 1) is the
// table's row r - 1.
QString headedCell(const QTableWidget *table, int row, int column);
// A new cell gets `flags` where given, else the table's defaults.
void setHeadedCell(QTableWidget *table, int row, int column, const QString &text,
                   std::optional<Qt::ItemFlags> flags = std::nullopt);

} // namespace ta::gui
