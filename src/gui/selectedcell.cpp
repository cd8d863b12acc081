/*
 * Paints a selected cell that has its own background as if unselected, then draws a 2-pixel frame
 * in the active highlight colour just inside the cell; every other cell paints as usual.
 */
#include "gui/selectedcell.h"

#include <QPainter>

namespace ta::gui {

void KeepColourDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!(option.state & QStyle::State_Selected) || !index.data(Qt::BackgroundRole).isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem plain(option);
    // Clearing focus as well keeps the style from drawing its focus mark.
    plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    QStyledItemDelegate::paint(painter, plain, index);
    painter->save();
    QPen frame(option.palette.color(QPalette::Active, QPalette::Highlight));
    frame.setWidth(2);
    frame.setJoinStyle(Qt::MiterJoin);
    painter->setPen(frame);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(QRectF(option.rect).adjusted(1, 1, -1, -1));
    painter->restore();
}

} // namespace ta::gui
