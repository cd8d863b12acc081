#pragma once

#include "gui/plots.h"

#include <QImage>
#include <QRect>

// A widget drawn into an image of its size, as it shows on the screen.
inline QImage drawn(QWidget *w)
{
    QImage image(w->size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    w->render(&image);
    return image;
}

// The rows of pixels of `colour` in column `x`, from `bottom` upwards without a gap.
inline int runUp(const QImage &image, int x, int bottom, const QColor &colour)
{
    int rows = 0;
    while (bottom - rows >= 0 && image.pixelColor(x, bottom - rows) == colour)
        ++rows;
    return rows;
}

// How many pixels inside `box` have `colour`.
inline int pixelsOf(const QImage &image, const QRect &box, const QColor &colour)
{
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            n += image.pixelColor(x, y) == colour ? 1 : 0;
    return n;
}

// The smallest rectangle holding every pixel of `colour` inside `box` (null when none).
inline QRect extentOf(const QImage &image, const QRect &box, const QColor &colour)
{
    QRect extent;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (image.pixelColor(x, y) == colour)
                extent |= QRect(x, y, 1, 1);
    return extent;
}

// The height a bar of `count` records must have over the axis of `plot`:
// its share of the plot area's height, to the nearest pixel.
inline int expectedBarHeight(const ta::gui::RecordsPlot &plot, qint64 count)
{
    const double share =
        static_cast<double>(count - plot.axisLow()) / static_cast<double>(plot.axisHigh() - plot.axisLow());
    return static_cast<int>(share * plot.plotArea().height() + 0.5);
}
