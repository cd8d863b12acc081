/*
 * Reads and writes a grid's cells with row 0 mapped to the table's header bar and row r to table
 * row r - 1; a write reuses the cell's item, else creates one.
 */
#include "gui/headedtable.h"

#include <QTableWidget>

namespace ta::gui {

QString headedCell(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = row == 0 ? table->horizontalHeaderItem(column) : table->item(row - 1, column);
    return item ? item->text() : QString();
}

void setHeadedCell(QTableWidget *table, int row, int column, const QString &text, std::optional<Qt::ItemFlags> flags)
{
    QTableWidgetItem *item = row == 0 ? table->horizontalHeaderItem(column) : table->item(row - 1, column);
    if (item) {
        item->setText(text);
        return;
    }
    // Only a new body cell takes `flags`; a new header item ignores them, and an existing item
    // keeps its own.
    item = new QTableWidgetItem(text);
    if (row == 0) {
        table->setHorizontalHeaderItem(column, item);
        return;
    }
    if (flags)
        item->setFlags(*flags);
    table->setItem(row - 1, column, item);
}

} // namespace ta::gui
