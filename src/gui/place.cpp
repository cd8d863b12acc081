#include "gui/place.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QStyle>
#include <algorithm>

namespace ta::gui {

QFont designedFont()
{
    QFont font;
    // DejaVu Sans is the sans serif a fresh Linux machine has; it is named
    // because on Windows (and Wine) a missing family falls back to the first
    // font of the system, not to a sans serif.
    font.setFamilies(
        {QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

void autoSize(QLabel *label)
{
    label->resize(label->sizeHint());
}

namespace {

// The width a push button needs for its caption: the text, the style's margin
// around it and its frame on both sides (and the default-button ring where it
// has one). The style's minimum width for buttons is no need of the caption.
int pushButtonWidth(const QPushButton *button)
{
    const QStyle *style = button->style();
    int width = button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width()
                + style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button)
                + 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    if (button->autoDefault() || button->isDefault())
        width += 2 * style->pixelMetric(QStyle::PM_ButtonDefaultIndicator, nullptr, button);
    return width;
}

} // namespace

void fitCaption(QAbstractButton *button)
{
    int needed = 0;
    if (const auto *push = qobject_cast<const QPushButton *>(button))
        needed = pushButtonWidth(push);
    else
        needed = button->sizeHint().width(); // a check box: box, spacing and text, no minimum
    if (needed > button->width())
        button->resize(needed, button->height());
}

void keepClear(const QList<QLabel *> &labels, const QList<QWidget *> &named, int gap, int minLeft)
{
    int overrun = 0;
    for (qsizetype i = 0; i < labels.size() && i < named.size(); ++i)
        overrun = std::max(overrun, labels[i]->x() + labels[i]->width() + gap - named[i]->x());
    if (overrun <= 0)
        return;
    int leftmost = labels.front()->x();
    for (const QLabel *label : labels)
        leftmost = std::min(leftmost, label->x());
    const int shift = std::min(overrun, std::max(0, leftmost - minLeft));
    for (QLabel *label : labels)
        label->move(label->x() - shift, label->y());
    const int rest = overrun - shift;
    if (rest <= 0)
        return;
    for (QWidget *w : named)
        w->setGeometry(w->x() + rest, w->y(), w->width() - rest, w->height());
}

namespace {

// Moves `window`, whose frame will be `width` by `height`, so that its frame
// lies inside `available`.
void moveInto(QWidget *window, const QRect &frame, int width, int height, const QRect &available)
{
    // Right and bottom edges first, then left and top: where it cannot fit,
    // its top-left corner (title bar, close box) stays on the screen.
    int left = std::min(frame.left(), available.right() + 1 - width);
    int top = std::min(frame.top(), available.bottom() + 1 - height);
    left = std::max(left, available.left());
    top = std::max(top, available.top());
    if (left != frame.left() || top != frame.top())
        window->move(left, top); // move() places the frame's top-left corner
}

} // namespace

void keepInside(QWidget *window, const QRect &available)
{
    // The frame's share (title bar, borders), as far as the system has told it.
    const QRect frame = window->frameGeometry();
    const int extraWidth = frame.width() - window->width();
    const int extraHeight = frame.height() - window->height();
    const QSize fits(std::max(window->minimumWidth(), std::min(window->width(), available.width() - extraWidth)),
                     std::max(window->minimumHeight(), std::min(window->height(), available.height() - extraHeight)));
    if (fits != window->size())
        window->resize(fits);
    moveInto(window, frame, fits.width() + extraWidth, fits.height() + extraHeight, available);
}

void moveInside(QWidget *window, const QRect &available)
{
    const QRect frame = window->frameGeometry();
    moveInto(window, frame, frame.width(), frame.height(), available);
}

void follow(QLabel *value, const QLabel *caption, int gap)
{
    const int left = caption->x() + caption->width() + gap;
    if (left > value->x())
        value->move(left, value->y());
}

} // namespace ta::gui
