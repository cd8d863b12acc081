#pragma once

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QFont>
#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

namespace ta::gui {

// The two plots of "Cihaz Durumu", drawn by hand with QPainter: no animation,
// no antialiasing of the marks, a font of a fixed pixel size, so that Linux
// and Windows draw the same picture and a test can measure it in an image.
// Each draws its own title above its plot area and, where it has nothing to
// plot, a text saying so in its middle.
class Plot : public QWidget {
    Q_OBJECT

public:
    explicit Plot(QWidget *parent = nullptr);

    // The title above the plot.
    QString title() const { return title_; }
    // The text shown in place of the marks (nothing to plot), or empty.
    QString message() const { return message_; }
    // Where the marks go, in the widget's coordinates: the value axis runs up
    // its left edge, the time axis along its bottom edge (the row of pixels
    // just below it).
    QRect plotArea() const;
    // The values at the plot area's bottom and top edges.
    qint64 axisLow() const { return low_; }
    qint64 axisHigh() const { return high_; }

    // The font of titles, labels and messages: DejaVu Sans (Linux, and Wine,
    // which takes the system's fonts), else Arial, at a fixed pixel size.
    static QFont plotFont();
    static QColor axisColour() { return QColor(0x42, 0x42, 0x42); }

    QSize sizeHint() const override { return {520, 240}; }
    QSize minimumSizeHint() const override { return {360, 170}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // Draws the marks inside plotArea(); the frame, the title, the value
    // axis with its labels and the message are drawn around them.
    virtual void drawMarks(QPainter &painter, const QRect &area) const = 0;
    // Draws the labels below the time axis.
    virtual void drawTimeLabels(QPainter &painter, const QRect &area) const = 0;

    // Sets the value axis to run from `low` to `high` (made round numbers
    // that hold both), and the title and message.
    void setScale(qint64 low, qint64 high);
    void setTexts(QString title, QString message);
    // The pixel row of a value inside `area`.
    int yOf(const QRect &area, qint64 value) const;

private:
    QList<qint64> ticks() const;

    QString title_;
    QString message_;
    qint64 low_ = 0;
    qint64 high_ = 1;
    qint64 step_ = 1;
};

// Records per day: one bar a day, oldest left, the day of the month below
// each (every other one where they would touch).
class RecordsPlot : public Plot {
    Q_OBJECT

public:
    explicit RecordsPlot(QWidget *parent = nullptr);

    // `counts`: one figure a day, oldest first, the last for `lastDay`.
    void setDays(const QDate &lastDay, const QList<qint64> &counts);
    // Nothing to show: no bars, `text` in the middle.
    void clear(const QString &text);

    static QColor barColour() { return QColor(0x1E, 0x88, 0xE5); }
    // The pixel columns of day `index`'s slot inside the plot area.
    QRect slot(int index) const;

protected:
    void drawMarks(QPainter &painter, const QRect &area) const override;
    void drawTimeLabels(QPainter &painter, const QRect &area) const override;

private:
    QRect slotIn(const QRect &area, int index) const;

    QDate lastDay_;
    QList<qint64> counts_;
};

// The clock offset (terminal less PC, in seconds) at each check as a point,
// over a time span; the limit either way as a band around zero. Points
// beyond the limit are drawn in a colour of their own.
class ClockPlot : public Plot {
    Q_OBJECT

public:
    struct Check {
        QDateTime at;
        qint64 offsetSeconds = 0;
    };

    explicit ClockPlot(QWidget *parent = nullptr);

    // `checks` between `from` and `to`; `limitSeconds`: the band's half width.
    void setChecks(const QDateTime &from, const QDateTime &to, const QList<Check> &checks, qint64 limitSeconds);
    void clear(const QString &text);

    static QColor bandColour() { return QColor(0xE3, 0xF2, 0xE4); }
    static QColor limitColour() { return QColor(0xC6, 0x28, 0x28); }
    static QColor insideColour() { return QColor(0x6A, 0x1B, 0x9A); }
    static QColor beyondColour() { return QColor(0xE6, 0x51, 0x00); }

protected:
    void drawMarks(QPainter &painter, const QRect &area) const override;
    void drawTimeLabels(QPainter &painter, const QRect &area) const override;

private:
    QPoint pointIn(const QRect &area, const Check &check) const;
    int xOf(const QRect &area, const QDateTime &at) const;

    QDateTime from_;
    QDateTime to_;
    QList<Check> checks_;
    qint64 limit_ = 0;
};

} // namespace ta::gui
