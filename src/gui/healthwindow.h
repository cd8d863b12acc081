#pragma once

#include "health/loghistory.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;

namespace ta::gui {

class AboutBox;
class ClockPlot;
class RecordsPlot;

// The "Cihaz Durumu" window: every row of the device grid as the run logs
// tell of its terminal, worst first, its state in colour; the row chosen in
// the table has its records per day over the last 30 days and its clock
// offset over time drawn below. It only shows: the figures come from
// health::LogHistory, which reads only what the logs gained since the last
// refresh.
class HealthWindow : public QWidget {
    Q_OBJECT

public:
    // The table's columns.
    enum Column {
        ColState,
        ColId,
        ColIp,
        ColG,
        ColRow,
        ColLastOk,
        ColFailed,
        ColLastOutcome,
        ColToday,
        Col7d,
        Col30d,
        ColClock,
        ColRecordTotal,
        ColReason,
        ColumnCount
    };

    // `logFolder`: the Log folder; `limitsFile`: Ayarlar/CihazDurumu.txt;
    // `listed`: the device grid's rows at the moment of a refresh.
    HealthWindow(QString logFolder, QString limitsFile, std::function<QList<health::ListedTerminal>()> listed,
                 QWidget *parent = nullptr);

    // Reads what the logs gained and shows the rows anew, keeping the chosen
    // row chosen.
    void refresh();
    // The clock the window goes by (tests fix it).
    void setClock(std::function<QDateTime()> now) { now_ = std::move(now); }

    const health::HealthReport &report() const { return report_; }
    // The terminal whose plots are shown, or none.
    const health::TerminalHealth *chosen() const;

    QTableWidget *DurumTable = nullptr;
    QLabel *GrafikBaslik = nullptr;     // names the chosen terminal above the plots
    RecordsPlot *KayitGrafik = nullptr; // records per day, last 30 days
    ClockPlot *SaatGrafik = nullptr;    // clock offset at each check
    QLabel *OzetLabel = nullptr;
    QPushButton *HakkindaButton = nullptr;
    QPushButton *YenileButton = nullptr;
    QPushButton *KapatButton = nullptr;

    // The "Hakkında" box while it is open.
    AboutBox *aboutBox() const { return aboutBox_; }

protected:
    // Opens inside the screen it opens on.
    void showEvent(QShowEvent *event) override;

private:
    void showAbout();
    void fillTable();
    void showChosen();

    health::LogHistory history_;
    QString limitsFile_;
    std::function<QList<health::ListedTerminal>()> listed_;
    std::function<QDateTime()> now_ = &QDateTime::currentDateTime;
    health::HealthReport report_;
    QString readError_;
    QStringList limitWarnings_;
    health::Thresholds limits_;
    AboutBox *aboutBox_ = nullptr;
};

} // namespace ta::gui
