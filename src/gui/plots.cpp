/*
 * Draws two charts by hand. Plot paints in this order: the background, the title, the value grid
 * with its labels, the subclass's marks clipped to plotArea(), the axes, the subclass's time
 * labels, and any message on top. setScale() turns a value range into round bounds and a step, and
 * ticks() and yOf() follow from these. plotArea() is measured again from the font and the tick
 * labels at each paint. RecordsPlot lays one bar per day in equal slots, and ClockPlot puts each
 * check as a square against time, with a band for the limit. Their setters store the data, set the
 * scale, then call setTexts(), whose update() asks for a repaint.
 */
#include "gui/plots.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace ta::gui {

namespace {

const QColor kBackground(Qt::white);
const QColor kGrid(0xE6, 0xE6, 0xE6);
const QColor kText(0x21, 0x21, 0x21);
const QColor kMessage(0x61, 0x61, 0x61);
constexpr int kPad = 6;
constexpr int kPointRadius = 3;
constexpr int kEnds = kPointRadius + 1;

// The smallest of 1, 2 and 5 times a power of ten not below `raw`.
qint64 roundStep(qint64 raw)
{
    // Tries 1, 2, 5, 10, 20, 50 and so on in turn: raw 7 gives 10, raw 3 gives 5, and raw 1 or
    // less gives 1.
    qint64 power = 1;
    while (true) {
        for (const qint64 m : {1, 2, 5})
            if (m * power >= raw)
                return m * power;
        power *= 10;
    }
}

qint64 floorTo(qint64 v, qint64 step)
{
    // Rounds down toward minus infinity, not toward zero as / does: v -7 with step 5 gives
    // -((7+4)/5)*5 = -10, while v 7 gives 5; step must be positive.
    return (v >= 0 ? v / step : -((-v + step - 1) / step)) * step;
}

qint64 ceilTo(qint64 v, qint64 step)
{
    // Mirrors floorTo: ceilTo(7, 5) = -floorTo(-7, 5) = 10.
    return -floorTo(-v, step);
}

} // namespace

Plot::Plot(QWidget *parent) : QWidget(parent)
{
    setFont(plotFont());
    // The widget promises to paint every pixel itself, which paintEvent keeps by filling rect()
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QFont Plot::plotFont()
{
    QFont font;
    // Named, not left to a style hint: Windows falls back to its first font.
    // Arial where DejaVu Sans is missing (a Windows of its own, not Wine).
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void Plot::setScale(qint64 low, qint64 high)
{
    // An empty or reversed range would make range zero or negative, and yOf() divides by it.
    if (high <= low)
        high = low + 1;
    // About five steps of a round size.
    step_ = roundStep(std::max<qint64>(1, (high - low + 4) / 5));
    // (high - low + 4) / 5 is the range over five, rounded up: 0 to 23 gives 5, a step of 5, and
    // bounds 0 and 25, both multiples of the step so ticks() ends exactly on high_.
    low_ = floorTo(low, step_);
    high_ = ceilTo(high, step_);
    if (high_ == low_)
        high_ = low_ + step_;
}

void Plot::setTexts(QString title, QString message)
{
    title_ = std::move(title);
    message_ = std::move(message);
    update();
}

QList<qint64> Plot::ticks() const
{
    QList<qint64> values;
    // Includes high_ itself, since low_ and high_ are both multiples of step_ and the loop lands
    // on it.
    for (qint64 v = low_; v <= high_; v += step_)
        values << v;
    return values;
}

QRect Plot::plotArea() const
{
    // Recomputed on every call from the current ticks and widget size, so it follows setScale()
    // and resizes.
    const QFontMetrics fm(plotFont());
    int labelWidth = 0;
    for (const qint64 v : ticks())
        labelWidth = std::max(labelWidth, fm.horizontalAdvance(QString::number(v)));
    // The left margin holds the widest tick label, with kPad on either side.
    const int left = kPad + labelWidth + kPad;
    const int top = kPad + fm.height() + kPad;
    const int bottom = height() - (kPad + fm.height() + 4); // the time labels below the axis
    const int right = width() - 2 * kPad;
    // The area ends one row above `bottom`, the row where the time axis is drawn; std::max keeps
    // right and bottom from falling before left and top on a very small widget.
    return QRect(QPoint(left, top), QPoint(std::max(left, right), std::max(top, bottom - 1)));
}

int Plot::yOf(const QRect &area, qint64 value) const
{
    // Rounded to the nearest row, in integers: the same on every platform.
    const qint64 range = high_ - low_;
    const qint64 span = static_cast<qint64>(area.height()) * (value - low_);
    // Rounds half away from zero in integers: with height 100 and scale 0 to 25, value 10 gives
    // span 1000 and rows (2000+25)/50 = 40.
    const qint64 rows = (2 * span + (span >= 0 ? range : -range)) / (2 * range);
    // The low value lands on bottom()+1, the axis row just outside the area, and the high value on
    // top().
    return area.bottom() + 1 - static_cast<int>(rows);
}

void Plot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Marks drawn without antialiasing give the same pixels on every platform.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(plotFont());
    painter.fillRect(rect(), kBackground);
    const QFontMetrics fm(plotFont());
    const QRect area = plotArea();

    painter.setPen(kText);
    painter.drawText(QRect(kPad, kPad, width() - 2 * kPad, fm.height()), Qt::AlignHCenter | Qt::AlignVCenter,
                     fm.elidedText(title_, Qt::ElideRight, width() - 2 * kPad));

    // Grid and value labels.
    for (const qint64 v : ticks()) {
        const int y = yOf(area, v);
        // The lowest tick falls on the axis row, which the axis line covers instead.
        if (y <= area.bottom()) {
            painter.setPen(kGrid);
            painter.drawLine(area.left(), y, area.right(), y);
        }
        painter.setPen(kText);
        // Each label is centred on its grid row and right-aligned kPad to the left of the area.
        painter.drawText(QRect(kPad, y - fm.height() / 2, area.left() - 2 * kPad, fm.height()),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(v));
    }

    // The clip keeps marks out of the labels and margins; restore() lifts it before the axes,
    // which lie outside the area.
    painter.save();
    painter.setClipRect(area);
    drawMarks(painter, area);
    painter.restore();

    // The axes: up the left edge, along the bottom, just outside the area.
    painter.setPen(axisColour());
    painter.drawLine(area.left() - 1, area.top(), area.left() - 1, area.bottom() + 1);
    painter.drawLine(area.left() - 1, area.bottom() + 1, area.right(), area.bottom() + 1);
    painter.setPen(kText);
    drawTimeLabels(painter, area);

    if (!message_.isEmpty()) {
        // The box is the wrapped text's bounds padded by 6 and 4 pixels, filled so that marks do
        // not show through the message.
        const QRect box = fm.boundingRect(area, Qt::AlignCenter | Qt::TextWordWrap, message_).adjusted(-6, -4, 6, 4);
        painter.fillRect(box, kBackground);
        painter.setPen(kMessage);
        painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, message_);
    }
}

// ---------------------------------------------------------------- records

RecordsPlot::RecordsPlot(QWidget *parent) : Plot(parent)
{
    // Starts empty, with a scale of 0 to 4 and the bare title.
    clear(QString());
}

void RecordsPlot::setDays(const QDate &lastDay, const QList<qint64> &counts)
{
    lastDay_ = lastDay;
    counts_ = counts;
    qint64 most = 0;
    for (const qint64 c : counts)
        most = std::max(most, c);
    // A floor of 4 keeps an axis of 0 to 4 when every count is zero or small.
    setScale(0, std::max<qint64>(most, 4));
    // The first day lies counts.size() - 1 days before lastDay.
    const QDate first = lastDay.addDays(1 - counts.size());
    setTexts(QStringLiteral("Günlük kayıt, son %1 gün (%2 – %3)")
                 .arg(counts.size())
                 .arg(first.toString(QStringLiteral("dd.MM.yyyy")), lastDay.toString(QStringLiteral("dd.MM.yyyy"))),
             most == 0 ? QStringLiteral("Son %1 günde kayıt çekilmedi.").arg(counts.size()) : QString());
}

void RecordsPlot::clear(const QString &text)
{
    counts_.clear();
    lastDay_ = QDate();
    setScale(0, 4);
    setTexts(QStringLiteral("Günlük kayıt"), text);
}

QRect RecordsPlot::slotIn(const QRect &area, int index) const
{
    // n is at least 1, so an empty list still divides. Each edge comes from its own index, so the
    // slots tile the area with no gap: width 305 over 30 days puts edges at 0, 10, 20, …, 294 and
    // 305.
    const auto n = static_cast<int>(std::max<qsizetype>(1, counts_.size()));
    const int left = area.left() + area.width() * index / n;
    const int right = area.left() + area.width() * (index + 1) / n;
    return QRect(left, area.top(), right - left, area.height());
}

QRect RecordsPlot::slot(int index) const
{
    return slotIn(plotArea(), index);
}

void RecordsPlot::drawMarks(QPainter &painter, const QRect &area) const
{
    for (int i = 0; i < counts_.size(); ++i) {
        if (counts_[i] <= 0)
            continue;
        const QRect s = slotIn(area, i);
        // A sixth of the slot on each side, at least one pixel, keeps neighbouring bars apart: a
        // 10-pixel slot gives a bar from left+1 to right-1.
        const int gap = std::max(1, s.width() / 6);
        const int top = yOf(area, counts_[i]);
        painter.fillRect(QRect(QPoint(s.left() + gap, top), QPoint(s.right() - gap, area.bottom())), barColour());
    }
}

void RecordsPlot::drawTimeLabels(QPainter &painter, const QRect &area) const
{
    if (counts_.isEmpty())
        return;
    const QFontMetrics fm(plotFont());
    const int need = fm.horizontalAdvance(QStringLiteral("30")) + 4;
    const int slotWidth = std::max(1, area.width() / static_cast<int>(counts_.size()));
    // need over slotWidth, rounded up: need 18 with 10-pixel slots gives every 2.
    const int every = (need + slotWidth - 1) / slotWidth; // every day where the numbers fit, else every other...
    const auto n = static_cast<int>(counts_.size());
    for (int i = 0; i < n; ++i) {
        // Counted back from the last index, so the last day is always labelled.
        if ((n - 1 - i) % every != 0)
            continue; // today always named
        const QRect s = slotIn(area, i);
        const QDate day = lastDay_.addDays(i - n + 1);
        // A box twice `need` wide, centred on the slot and starting two rows below the axis.
        const QRect box(s.center().x() - need, area.bottom() + 3, 2 * need, fm.height());
        painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop, QString::number(day.day()));
    }
}

// ---------------------------------------------------------------- clock

ClockPlot::ClockPlot(QWidget *parent) : Plot(parent)
{
    clear(QString());
}

void ClockPlot::setChecks(const QDateTime &from, const QDateTime &to, const QList<Check> &checks, qint64 limitSeconds)
{
    from_ = from;
    // At least an hour, so xOf() never divides by zero.
    to_ = std::max(to, from.addSecs(3600));
    checks_ = checks;
    limit_ = std::max<qint64>(0, limitSeconds);
    // The scale covers the band and every offset, with a tenth of the range (at least 1) added on
    // each side: limit 2 and offsets -1 to 7 give setScale(-3, 8), a step of 5 and an axis of -5
    // to 10.
    qint64 low = -limit_, high = limit_;
    for (const Check &c : checks) {
        low = std::min(low, c.offsetSeconds);
        high = std::max(high, c.offsetSeconds);
    }
    const qint64 margin = std::max<qint64>(1, (high - low) / 10);
    setScale(low - margin, high + margin);
    setTexts(QStringLiteral("Saat farkı (sn, cihaz − bilgisayar), sınır ±%1 sn").arg(limit_),
             checks.isEmpty() ? QStringLiteral("Son 30 günde saat ölçülmedi.") : QString());
}

void ClockPlot::clear(const QString &text)
{
    // An invalid from_ is what drawMarks() and drawTimeLabels() test before drawing anything.
    from_ = to_ = QDateTime();
    checks_.clear();
    limit_ = 0;
    setScale(-2, 2);
    setTexts(QStringLiteral("Saat farkı"), text);
}

int ClockPlot::xOf(const QRect &area, const QDateTime &at) const
{
    const qint64 span = std::max<qint64>(1, from_.secsTo(to_));
    // Times outside from_ to to_ are pinned to its ends.
    const qint64 s = std::clamp<qint64>(from_.secsTo(at), 0, span);
    // A point's half width kept free at both ends, so the first and the last show whole.
    const qint64 usable = std::max(1, area.width() - 1 - 2 * kEnds);
    // Rounded to the nearest pixel: area width 400 gives usable 391, so the span's midpoint lands
    // at left+4+196 and its end at left+395, leaving room for a point's radius.
    return area.left() + kEnds + static_cast<int>((usable * s * 2 + span) / (2 * span));
}

QPoint ClockPlot::pointIn(const QRect &area, const Check &check) const
{
    // A check at the scale's low value would land on the axis row, so it is held on the area's
    // last row.
    return QPoint(xOf(area, check.at), std::min(yOf(area, check.offsetSeconds), area.bottom()));
}

void ClockPlot::drawMarks(QPainter &painter, const QRect &area) const
{
    if (!from_.isValid())
        return;
    // The band: within the limit either way, its edges dashed.
    const int top = yOf(area, limit_);
    const int bottom = std::min(yOf(area, -limit_), area.bottom());
    painter.fillRect(QRect(QPoint(area.left(), top), QPoint(area.right(), bottom)), bandColour());
    QPen dashed(limitColour());
    dashed.setStyle(Qt::DashLine);
    painter.setPen(dashed);
    painter.drawLine(area.left(), top, area.right(), top);
    painter.drawLine(area.left(), bottom, area.right(), bottom);
    painter.setPen(axisColour());
    const int zero = yOf(area, 0);
    painter.drawLine(area.left(), zero, area.right(), zero);

    constexpr int r = kPointRadius;
    painter.setPen(Qt::NoPen);
    for (const Check &c : checks_) {
        // An offset equal to the limit counts as inside.
        const bool beyond = c.offsetSeconds > limit_ || c.offsetSeconds < -limit_;
        const QPoint p = pointIn(area, c);
        painter.setBrush(beyond ? beyondColour() : insideColour());
        // A square of 2r+1 = 7 pixels, centred on the point.
        painter.drawRect(QRect(p.x() - r, p.y() - r, 2 * r + 1, 2 * r + 1));
    }
}

void ClockPlot::drawTimeLabels(QPainter &painter, const QRect &area) const
{
    if (!from_.isValid())
        return;
    // A date every five days back from the last, at its midnight.
    const QFontMetrics fm(plotFont());
    painter.setPen(axisColour());
    // Starts at midnight of to_'s date and steps back five days while still at or after from_.
    for (QDate day = to_.date(); QDateTime(day, QTime(0, 0)) >= from_; day = day.addDays(-5)) {
        const int x = xOf(area, QDateTime(day, QTime(0, 0)));
        painter.drawLine(x, area.bottom() + 1, x, area.bottom() + 3);
        const QString text = day.toString(QStringLiteral("dd.MM"));
        const int w = fm.horizontalAdvance(text);
        // Labels near either end are pushed inward so they stay within the widget.
        const int left = std::clamp(x - w / 2, 0, std::max(0, width() - w));
        painter.drawText(QRect(left, area.bottom() + 3, w, fm.height()), Qt::AlignCenter, text);
    }
}

} // namespace ta::gui
