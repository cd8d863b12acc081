#pragma once

#include <QStyledItemDelegate>

namespace ta::gui {

// Draws a cell with its own background colour also while its row is
// selected, the selection shown as a frame in the highlight colour around
// it: a state's colour stays in sight in a chosen row.
class KeepColourDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace ta::gui
