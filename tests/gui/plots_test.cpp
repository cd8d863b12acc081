#include "gui/plots.h"
#include "plotimage.h"

#include <QApplication>
#include <gtest/gtest.h>

using ta::gui::ClockPlot;
using ta::gui::RecordsPlot;

namespace {

const QDate kToday(2026, 12, 12);
const QDateTime kNow(kToday, QTime(18, 0));

// The bar of day `index`: its height in pixels over the axis (0: none), and
// whether it stands on the axis line.
struct Bar {
    int height = 0;
    bool onAxis = false;
    int stray = 0; // bar-coloured pixels in the day's slot outside its bar
};

Bar barOf(const RecordsPlot &plot, const QImage &image, int index)
{
    const QRect area = plot.plotArea();
    const QRect slot = plot.slot(index);
    Bar bar;
    bar.height = runUp(image, slot.center().x(), area.bottom(), RecordsPlot::barColour());
    bar.onAxis = image.pixelColor(slot.center().x(), area.bottom() + 1) == RecordsPlot::axisColour();
    const QRect column(slot.left(), area.top(), slot.width(), area.height());
    bar.stray = pixelsOf(image, column, RecordsPlot::barColour())
                - pixelsOf(image, QRect(slot.left(), area.bottom() + 1 - bar.height, slot.width(), bar.height),
                           RecordsPlot::barColour());
    return bar;
}

} // namespace

TEST(RecordsPlot, EachDaysBarIsItsShareOfTheAxis)
{
    // 30 days: most empty, a few known ones, the most (10) today.
    QList<qint64> counts(30, 0);
    counts[0] = 3;  // the oldest day
    counts[12] = 5; // half the axis
    counts[25] = 7;
    counts[29] = 10;
    for (const QSize size : {QSize(520, 240), QSize(380, 180), QSize(900, 300)}) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        RecordsPlot plot;
        plot.resize(size);
        plot.setDays(kToday, counts);
        EXPECT_EQ(plot.axisLow(), 0);
        EXPECT_EQ(plot.axisHigh(), 10);
        EXPECT_TRUE(plot.message().isEmpty());
        EXPECT_TRUE(plot.title().contains(QStringLiteral("13.11.2026 – 12.12.2026"))) << plot.title().toStdString();
        const QImage image = drawn(&plot);
        const QRect area = plot.plotArea();
        ASSERT_GT(area.height(), 60);
        for (int d = 0; d < 30; ++d) {
            SCOPED_TRACE(d);
            const Bar bar = barOf(plot, image, d);
            EXPECT_EQ(bar.height, expectedBarHeight(plot, counts[d]));
            EXPECT_EQ(bar.stray, 0);
            EXPECT_TRUE(bar.onAxis);
            if (counts[d] == 0) {
                EXPECT_EQ(pixelsOf(image, plot.slot(d), RecordsPlot::barColour()), 0) << "an empty day has no bar";
            }
        }
        // The most reaches the top of the axis; half of it half way.
        EXPECT_EQ(barOf(plot, image, 29).height, area.height());
        EXPECT_LE(std::abs(2 * barOf(plot, image, 12).height - area.height()), 1);
    }
}

TEST(RecordsPlot, NothingToShowSaysSo)
{
    RecordsPlot plot;
    plot.resize(520, 240);
    plot.setDays(kToday, QList<qint64>(30, 0));
    EXPECT_TRUE(plot.message().contains(QStringLiteral("kayıt çekilmedi"))) << plot.message().toStdString();
    QImage image = drawn(&plot);
    EXPECT_EQ(pixelsOf(image, plot.rect(), RecordsPlot::barColour()), 0);

    plot.clear(QStringLiteral("Tablodan bir cihaz seçin."));
    EXPECT_EQ(plot.message(), QStringLiteral("Tablodan bir cihaz seçin."));
    image = drawn(&plot);
    EXPECT_EQ(pixelsOf(image, plot.rect(), RecordsPlot::barColour()), 0);
    // Too small to hold anything: still no crash.
    plot.resize(20, 10);
    drawn(&plot);
}

TEST(ClockPlot, PointsBeyondTheLimitLieOutsideTheBandInTheirOwnColour)
{
    ClockPlot plot;
    plot.resize(520, 240);
    const QDateTime from(kToday.addDays(-29), QTime(0, 0));
    // Limit 120 s: two checks inside, one 300 s ahead, one 400 s behind.
    plot.setChecks(
        from, kNow,
        {{kNow.addDays(-20), 2}, {kNow.addDays(-15), -60}, {kNow.addDays(-10), 300}, {kNow.addDays(-5), -400}}, 120);
    EXPECT_TRUE(plot.message().isEmpty());
    EXPECT_LE(plot.axisLow(), -400);
    EXPECT_GE(plot.axisHigh(), 300);
    const QImage image = drawn(&plot);
    const QRect area = plot.plotArea();

    // The band, read off the image at the left edge of the plot (no point there).
    const QRect band = extentOf(image, QRect(area.left() + 1, area.top(), 1, area.height()), ClockPlot::bandColour());
    ASSERT_FALSE(band.isNull());
    EXPECT_GT(band.height(), 10);

    // The two inside: their colour, within the band's rows.
    const QRect inside = extentOf(image, area, ClockPlot::insideColour());
    ASSERT_FALSE(inside.isNull());
    EXPECT_GE(inside.top(), band.top());
    EXPECT_LE(inside.bottom(), band.bottom());

    // The two beyond, in their own colour: the one ahead above the band, the
    // one behind below it, each left of the other as their times are.
    const int half = area.left() + area.width() * 3 / 4; // between day -10 and day -5
    const QRect ahead =
        extentOf(image, QRect(area.left(), area.top(), half - area.left(), area.height()), ClockPlot::beyondColour());
    const QRect behind =
        extentOf(image, QRect(half, area.top(), area.right() - half + 1, area.height()), ClockPlot::beyondColour());
    ASSERT_FALSE(ahead.isNull());
    ASSERT_FALSE(behind.isNull());
    EXPECT_LT(ahead.bottom(), band.top());
    EXPECT_GT(behind.top(), band.bottom());
    EXPECT_LT(ahead.right(), behind.left());
    EXPECT_EQ(ahead.size(), QSize(7, 7));
}

TEST(ClockPlot, NoChecksOrNoTerminalSaySo)
{
    ClockPlot plot;
    plot.resize(520, 240);
    plot.setChecks(QDateTime(kToday.addDays(-29), QTime(0, 0)), kNow, {}, 120);
    EXPECT_TRUE(plot.message().contains(QStringLiteral("ölçülmedi"))) << plot.message().toStdString();
    QImage image = drawn(&plot);
    EXPECT_GT(pixelsOf(image, plot.plotArea(), ClockPlot::bandColour()), 0) << "the limit is shown all the same";
    EXPECT_EQ(pixelsOf(image, plot.rect(), ClockPlot::insideColour()), 0);
    EXPECT_EQ(pixelsOf(image, plot.rect(), ClockPlot::beyondColour()), 0);

    plot.clear(QStringLiteral("Tablodan bir cihaz seçin."));
    image = drawn(&plot);
    EXPECT_EQ(pixelsOf(image, plot.rect(), ClockPlot::bandColour()), 0);
    EXPECT_EQ(plot.message(), QStringLiteral("Tablodan bir cihaz seçin."));
}
