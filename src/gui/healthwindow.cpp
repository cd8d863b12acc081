#include "gui/healthwindow.h"

#include "gui/place.h"
#include "health/statustext.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>

#ifdef TA_HAVE_CHARTS
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QValueAxis>
#endif

namespace ta::gui {

using health::State;
using health::TerminalHealth;

namespace {

QColor stateColour(State state)
{
    switch (state) {
    case State::Good:
        return QColor(0xC8, 0xE6, 0xC9);
    case State::Warning:
        return QColor(0xFF, 0xE0, 0x82);
    case State::Problem:
        return QColor(0xEF, 0x9A, 0x9A);
    }
    return {};
}

QTableWidgetItem *cellItem(const QString &text, bool number = false)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setTextAlignment(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
    return item;
}

#ifdef TA_HAVE_CHARTS
QChartView *chartView(QWidget *parent, const char *name)
{
    auto *view = new QChartView(new QChart, parent);
    view->setObjectName(QLatin1String(name));
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(220);
    view->chart()->legend()->hide();
    view->chart()->setMargins(QMargins(4, 4, 4, 4));
    return view;
}

// Empties a chart of its series and axes.
void clearChart(QChart *chart)
{
    chart->removeAllSeries();
    for (QAbstractAxis *axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
}
#endif

} // namespace

HealthWindow::HealthWindow(QString logFolder, QString limitsFile, std::function<QList<health::ListedTerminal>()> listed,
                           QWidget *parent)
    : QWidget(parent, Qt::Window), history_(std::move(logFolder)), limitsFile_(std::move(limitsFile)),
      listed_(std::move(listed))
{
    setObjectName(QStringLiteral("CihazDurumu"));
    setWindowTitle(QStringLiteral("Cihaz Durumu"));
    setFont(designedFont());
    resize(1100, 700);

    DurumTable = new QTableWidget(this);
    DurumTable->setObjectName(QStringLiteral("DurumTable"));
    DurumTable->setColumnCount(ColumnCount);
    const QStringList headers{QStringLiteral("Durum"),
                              QStringLiteral("ID"),
                              QStringLiteral("IP"),
                              QStringLiteral("G"),
                              QStringLiteral("Satır"),
                              QStringLiteral("Son Başarılı Çekme"),
                              QStringLiteral("Başarısız"),
                              QStringLiteral("Son Sonuç"),
                              QStringLiteral("Bugün"),
                              QStringLiteral("7 Gün"),
                              QStringLiteral("30 Gün"),
                              QStringLiteral("Saat Farkı"),
                              QStringLiteral("Cihazdaki Kayıt"),
                              QStringLiteral("Neden")};
    DurumTable->setHorizontalHeaderLabels(headers);
    DurumTable->horizontalHeaderItem(ColFailed)->setToolTip(
        QStringLiteral("Son başarılı çekmeden bu yana sonuna kadar gitmeyen çalışmalar"));
    DurumTable->horizontalHeaderItem(ColG)->setToolTip(QStringLiteral("Cihaz listesindeki G(0)/Ç(1) sütunu"));
    DurumTable->horizontalHeaderItem(ColRow)->setToolTip(QStringLiteral("Cihaz listesindeki satır"));
    DurumTable->horizontalHeaderItem(ColRecordTotal)
        ->setToolTip(QStringLiteral("Son çekmede cihazın bildirdiği kayıt sayısı (record_total)"));
    DurumTable->verticalHeader()->hide();
    DurumTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    DurumTable->setSelectionMode(QAbstractItemView::SingleSelection);
    DurumTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DurumTable->setWordWrap(false);
    // Every column as wide as its texts (the reasons can be long): the table
    // scrolls sideways rather than cut one off.
    DurumTable->horizontalHeader()->setStretchLastSection(false);
    DurumTable->horizontalHeader()->setHighlightSections(false);

    GrafikBaslik = new QLabel(this);
    GrafikBaslik->setObjectName(QStringLiteral("GrafikBaslik"));
    auto *charts = new QHBoxLayout;
#ifdef TA_HAVE_CHARTS
    KayitGrafik = chartView(this, "KayitGrafik");
    SaatGrafik = chartView(this, "SaatGrafik");
    charts->addWidget(KayitGrafik, 1);
    charts->addWidget(SaatGrafik, 1);
#else
    GrafikYok = new QLabel(QStringLiteral("Grafikler bu derlemede yok (Qt Charts olmadan derlendi)."), this);
    GrafikYok->setObjectName(QStringLiteral("GrafikYok"));
    charts->addWidget(GrafikYok);
#endif

    OzetLabel = new QLabel(this);
    OzetLabel->setObjectName(QStringLiteral("OzetLabel"));
    OzetLabel->setWordWrap(true);
    OzetLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    YenileButton = new QPushButton(QStringLiteral("Yenile"), this);
    YenileButton->setObjectName(QStringLiteral("YenileButton"));
    KapatButton = new QPushButton(QStringLiteral("Kapat"), this);
    KapatButton->setObjectName(QStringLiteral("KapatButton"));
    for (QPushButton *b : {YenileButton, KapatButton})
        b->setMinimumSize(std::max(100, b->sizeHint().width()), 30);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(OzetLabel, 1);
    bottom->addWidget(YenileButton, 0, Qt::AlignBottom);
    bottom->addWidget(KapatButton, 0, Qt::AlignBottom);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(DurumTable, 3);
    layout->addWidget(GrafikBaslik);
    layout->addLayout(charts, 2);
    layout->addLayout(bottom);

    connect(DurumTable, &QTableWidget::itemSelectionChanged, this, &HealthWindow::showChosen);
    connect(YenileButton, &QPushButton::clicked, this, &HealthWindow::refresh);
    connect(KapatButton, &QPushButton::clicked, this, &QWidget::close);
}

const TerminalHealth *HealthWindow::chosen() const
{
    const QList<QTableWidgetItem *> items = DurumTable->selectedItems();
    if (items.isEmpty())
        return nullptr;
    const int row = items.first()->row();
    return row >= 0 && row < report_.terminals.size() ? &report_.terminals[row] : nullptr;
}

void HealthWindow::refresh()
{
    // A row is known by its number, ID, address and G: the same row after a
    // refresh unless the list changed under it.
    const auto rowKey = [](const TerminalHealth &t) {
        return QStringList{QString::number(t.row), health::LogHistory::terminalKey(t.id, t.ip), t.ip, t.g};
    };
    QStringList keep;
    if (const TerminalHealth *t = chosen())
        keep = rowKey(*t);
    limitWarnings_.clear();
    limits_ = health::Thresholds::load(limitsFile_, &limitWarnings_);
    readError_.clear();
    if (!history_.update(&readError_) && readError_.isEmpty())
        readError_ = QStringLiteral("Günlükler okunamadı.");
    report_ = history_.report(now_(), limits_, listed_ ? std::optional(listed_()) : std::nullopt);
    fillTable();
    int row = 0;
    for (qsizetype i = 0; i < report_.terminals.size(); ++i) {
        const TerminalHealth &t = report_.terminals[i];
        if (rowKey(t) == keep)
            row = static_cast<int>(i);
    }
    if (DurumTable->rowCount() > 0)
        DurumTable->selectRow(row);
    showChosen();
}

void HealthWindow::fillTable()
{
    const QSignalBlocker block(DurumTable);
    DurumTable->clearContents();
    DurumTable->setRowCount(static_cast<int>(report_.terminals.size()));
    int counts[3] = {0, 0, 0};
    for (int r = 0; r < DurumTable->rowCount(); ++r) {
        const TerminalHealth &t = report_.terminals[r];
        ++counts[static_cast<int>(t.state)];
        auto *state = cellItem(health::stateText(t.state));
        state->setBackground(stateColour(t.state));
        state->setForeground(QColor(Qt::black));
        state->setTextAlignment(Qt::AlignCenter);
        state->setToolTip(t.reason);
        DurumTable->setItem(r, ColState, state);
        DurumTable->setItem(r, ColId, cellItem(t.id));
        DurumTable->setItem(r, ColIp, cellItem(t.ip));
        DurumTable->setItem(r, ColG, cellItem(t.g.isEmpty() ? QStringLiteral("-") : t.g));
        DurumTable->setItem(r, ColRow, cellItem(t.row > 0 ? QString::number(t.row) : QStringLiteral("-"), true));
        DurumTable->setItem(r, ColLastOk, cellItem(health::lastOkText(t, report_.at)));
        DurumTable->setItem(r, ColFailed, cellItem(QString::number(t.failedSince), true));
        DurumTable->setItem(r, ColLastOutcome, cellItem(t.lastOutcome.isEmpty() ? QStringLiteral("-") : t.lastOutcome));
        DurumTable->setItem(r, ColToday, cellItem(QString::number(t.recordsToday), true));
        DurumTable->setItem(r, Col7d, cellItem(QString::number(t.records7d), true));
        DurumTable->setItem(r, Col30d, cellItem(QString::number(t.records30d), true));
        QString clock = health::offsetText(t.clockOffset);
        if (t.clockOffset && t.clockSet.value_or(false))
            clock += QStringLiteral(" (ayarlandı)");
        DurumTable->setItem(r, ColClock, cellItem(clock, true));
        DurumTable->setItem(r, ColRecordTotal,
                            cellItem(t.recordTotal ? QString::number(*t.recordTotal) : QStringLiteral("-"), true));
        auto *reason = cellItem(t.reason.isEmpty() ? QStringLiteral("-") : t.reason);
        reason->setToolTip(t.reason);
        DurumTable->setItem(r, ColReason, reason);
    }
    DurumTable->resizeColumnsToContents();

    QStringList summary;
    summary << QStringLiteral("%1 cihaz: %2 sorun, %3 dikkat, %4 iyi.")
                   .arg(report_.terminals.size())
                   .arg(counts[2])
                   .arg(counts[1])
                   .arg(counts[0]);
    QString read = QStringLiteral("Günlükler %1 okundu: %2 dosya, %3 satır")
                       .arg(report_.at.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")))
                       .arg(report_.files)
                       .arg(report_.lines);
    if (report_.unreadable > 0)
        read += QStringLiteral(", %1 satır okunamadı ve atlandı").arg(report_.unreadable);
    summary << read + QLatin1Char('.');
    summary << QStringLiteral("Sınırlar (%1): %2.").arg(health::kThresholdsFile, limits_.text());
    QString text = summary.join(QLatin1Char(' '));
    for (const QString &w : std::as_const(limitWarnings_))
        text += QLatin1Char('\n') + w;
    if (!readError_.isEmpty())
        text += QLatin1Char('\n') + readError_;
    OzetLabel->setText(text);
}

void HealthWindow::showChosen()
{
    const TerminalHealth *t = chosen();
    GrafikBaslik->setText(t ? QStringLiteral("ID %1, IP %2").arg(t->id, t->ip) : QStringLiteral("Cihaz seçilmedi"));
#ifdef TA_HAVE_CHARTS
    QChart *records = KayitGrafik->chart();
    QChart *clock = SaatGrafik->chart();
    clearChart(records);
    clearChart(clock);
    records->setTitle(QStringLiteral("Günlük kayıt (son 30 gün)"));
    clock->setTitle(QStringLiteral("Saat farkı (sn, cihaz − bilgisayar)"));
    if (!t)
        return;
    const QDate today = report_.at.date();

    auto *set = new QBarSet(QStringLiteral("Kayıt"));
    set->setColor(QColor(0x1E, 0x88, 0xE5));
    QStringList days;
    qint64 most = 0;
    for (qsizetype d = 0; d < t->dailyRecords.size(); ++d) {
        *set << static_cast<qreal>(t->dailyRecords[d]);
        most = std::max(most, t->dailyRecords[d]);
        // The day of the month; with its month where 30 days hold that day twice
        // (a category axis needs distinct names).
        const QDate day = today.addDays(d - t->dailyRecords.size() + 1);
        const QString name = QString::number(day.day());
        days << (days.contains(name) ? name + QLatin1Char('.') + QString::number(day.month()) : name);
    }
    records->setTitle(QStringLiteral("Günlük kayıt, son 30 gün (%1 – %2)")
                          .arg(today.addDays(1 - t->dailyRecords.size()).toString(QStringLiteral("dd.MM.yyyy")),
                               today.toString(QStringLiteral("dd.MM.yyyy"))));
    auto *bars = new QBarSeries;
    bars->setBarWidth(0.8);
    bars->append(set);
    records->addSeries(bars);
    auto *dayAxis = new QBarCategoryAxis;
    dayAxis->append(days);
    dayAxis->setLabelsAngle(-90);
    dayAxis->setTruncateLabels(false);
    auto *countAxis = new QValueAxis;
    countAxis->setRange(0, static_cast<qreal>(std::max<qint64>(most, 4)));
    countAxis->setLabelFormat(QStringLiteral("%d"));
    countAxis->applyNiceNumbers();
    records->addAxis(dayAxis, Qt::AlignBottom);
    records->addAxis(countAxis, Qt::AlignLeft);
    bars->attachAxis(dayAxis);
    bars->attachAxis(countAxis);

    auto *offsets = new QLineSeries;
    offsets->setName(QStringLiteral("Saat farkı"));
    offsets->setPointsVisible(true);
    offsets->setColor(QColor(0x6A, 0x1B, 0x9A));
    qint64 low = -limits_.clockSeconds, high = limits_.clockSeconds;
    for (const health::ClockCheck &c : t->clockChecks) {
        offsets->append(static_cast<qreal>(c.at.toMSecsSinceEpoch()), static_cast<qreal>(c.offsetSeconds));
        low = std::min(low, c.offsetSeconds);
        high = std::max(high, c.offsetSeconds);
    }
    clock->addSeries(offsets);
    // The limit either way, dashed.
    const QDateTime from(today.addDays(-29), QTime(0, 0));
    const QDateTime to = std::max(report_.at, from.addSecs(3600));
    for (const int sign : {1, -1}) {
        auto *limit = new QLineSeries;
        limit->setName(QStringLiteral("Sınır"));
        QPen pen(QColor(0xC6, 0x28, 0x28));
        pen.setStyle(Qt::DashLine);
        limit->setPen(pen);
        limit->append(static_cast<qreal>(from.toMSecsSinceEpoch()), sign * limits_.clockSeconds);
        limit->append(static_cast<qreal>(to.toMSecsSinceEpoch()), sign * limits_.clockSeconds);
        clock->addSeries(limit);
    }
    auto *timeAxis = new QDateTimeAxis;
    timeAxis->setFormat(QStringLiteral("dd.MM"));
    timeAxis->setRange(from, to);
    timeAxis->setTickCount(6);
    auto *secondsAxis = new QValueAxis;
    const qint64 margin = std::max<qint64>(1, (high - low) / 10);
    secondsAxis->setRange(static_cast<qreal>(low - margin), static_cast<qreal>(high + margin));
    secondsAxis->applyNiceNumbers();
    secondsAxis->setLabelFormat(QStringLiteral("%d"));
    clock->addAxis(timeAxis, Qt::AlignBottom);
    clock->addAxis(secondsAxis, Qt::AlignLeft);
    for (QAbstractSeries *s : clock->series()) {
        s->attachAxis(timeAxis);
        s->attachAxis(secondsAxis);
    }
    if (t->clockChecks.isEmpty())
        clock->setTitle(QStringLiteral("Saat farkı: son 30 günde ölçüm yok"));
#endif
}

} // namespace ta::gui
