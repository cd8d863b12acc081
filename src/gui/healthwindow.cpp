/*
 * Builds and fills the terminal health window. `refresh` reloads the limits, reads the logs
 * through `history_` and builds `report_`. `fillTable` then writes one table row per entry of
 * `report_.terminals` in the same order, so a table row number is also an index into that list.
 * `showChosen` follows the table's selection and draws the two plots for that terminal. The
 * summary label collects the counts, the read totals, the limits and any warnings.
 */
#include "gui/healthwindow.h"

#include "gui/aboutbox.h"
#include "gui/place.h"
#include "gui/plots.h"
#include "gui/selectedcell.h"
#include "health/statustext.h"
#include "settings/identityfile.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <algorithm>

namespace ta::gui {

using health::State;
using health::TerminalHealth;

namespace {

// Gives each state one fixed background; a value outside the three listed states gets a
// default-constructed, invalid QColor.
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

// Omitting Qt::ItemIsEditable keeps every cell read-only. Numbers align right so their digits line
// up.
QTableWidgetItem *cellItem(const QString &text, bool number = false)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setTextAlignment(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
    return item;
}

} // namespace

// Only widgets, headers, the layout and connections are set up here; the table stays empty until
// the first `refresh`.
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
    // A chosen row keeps its state's colour in sight.
    DurumTable->setItemDelegateForColumn(ColState, new KeepColourDelegate(DurumTable));

    GrafikBaslik = new QLabel(this);
    GrafikBaslik->setObjectName(QStringLiteral("GrafikBaslik"));
    auto *charts = new QHBoxLayout;
    KayitGrafik = new RecordsPlot(this);
    KayitGrafik->setObjectName(QStringLiteral("KayitGrafik"));
    SaatGrafik = new ClockPlot(this);
    SaatGrafik->setObjectName(QStringLiteral("SaatGrafik"));
    charts->addWidget(KayitGrafik, 1);
    charts->addWidget(SaatGrafik, 1);

    OzetLabel = new QLabel(this);
    OzetLabel->setObjectName(QStringLiteral("OzetLabel"));
    OzetLabel->setWordWrap(true);
    OzetLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    HakkindaButton = new QPushButton(QStringLiteral("Hakkında"), this);
    HakkindaButton->setObjectName(QStringLiteral("HakkindaButton"));
    YenileButton = new QPushButton(QStringLiteral("Yenile"), this);
    YenileButton->setObjectName(QStringLiteral("YenileButton"));
    KapatButton = new QPushButton(QStringLiteral("Kapat"), this);
    KapatButton->setObjectName(QStringLiteral("KapatButton"));
    for (QPushButton *b : {HakkindaButton, YenileButton, KapatButton})
        b->setMinimumSize(std::max(100, b->sizeHint().width()), 30);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(OzetLabel, 1);
    bottom->addWidget(HakkindaButton, 0, Qt::AlignBottom);
    bottom->addWidget(YenileButton, 0, Qt::AlignBottom);
    bottom->addWidget(KapatButton, 0, Qt::AlignBottom);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(DurumTable, 3);
    layout->addWidget(GrafikBaslik);
    layout->addLayout(charts, 2);
    layout->addLayout(bottom);

    // Any change of selection redraws the plots, so the chart title and plots always follow the
    // chosen row.
    connect(DurumTable, &QTableWidget::itemSelectionChanged, this, &HealthWindow::showChosen);
    connect(HakkindaButton, &QPushButton::clicked, this, &HealthWindow::showAbout);
    connect(YenileButton, &QPushButton::clicked, this, &HealthWindow::refresh);
    connect(KapatButton, &QPushButton::clicked, this, &QWidget::close);
}

// Single row selection is set in the constructor, so the first selected item's row is the chosen
// row. That row indexes `report_.terminals`, because `fillTable` writes the rows in list order.
// The bounds check returns null while a selection outlasts a shorter report.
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
    // An empty key matches no row, so with nothing chosen the loop below leaves row 0 selected.
    QStringList keep;
    if (const TerminalHealth *t = chosen())
        keep = rowKey(*t);
    limitWarnings_.clear();
    // The limits file is read again on every refresh, so edits to it show without a restart.
    limits_ = health::Thresholds::load(limitsFile_, &limitWarnings_);
    readError_.clear();
    // A failed update that gave no reason still leaves a message for the summary.
    if (!history_.update(&readError_) && readError_.isEmpty())
        readError_ = QStringLiteral("Günlükler okunamadı.");
    // Without a `listed_` callback the report is built with no grid rows to compare against.
    report_ = history_.report(now_(), limits_, listed_ ? std::optional(listed_()) : std::nullopt);
    fillTable();
    int row = 0;
    // The loop keeps the last match, so if two rows share a key the later one is chosen. With no
    // match, row 0 is chosen.
    for (qsizetype i = 0; i < report_.terminals.size(); ++i) {
        const TerminalHealth &t = report_.terminals[i];
        if (rowKey(t) == keep)
            row = static_cast<int>(i);
    }
    if (DurumTable->rowCount() > 0)
        DurumTable->selectRow(row);
    // Called directly because `selectRow` emits no change when the same row stays selected, and an
    // empty table selects nothing.
    showChosen();
}

void HealthWindow::fillTable()
{
    // Blocking signals keeps `showChosen` from running against a half-filled table.
    const QSignalBlocker block(DurumTable);
    DurumTable->clearContents();
    DurumTable->setRowCount(static_cast<int>(report_.terminals.size()));
    int counts[3] = {0, 0, 0};
    // The identity list is loaded from the folder that holds the limits file. A row whose ID and G
    // are not in it gets an empty tooltip on its ID and IP cells.
    const settings::IdentityList identities =
        settings::IdentityList::load(settings::SettingsFolder(QFileInfo(limitsFile_).absolutePath()));
    for (int r = 0; r < DurumTable->rowCount(); ++r) {
        const TerminalHealth &t = report_.terminals[r];
        // Each count is indexed by the state's integer value; the summary below prints index 2, 1
        // and 0 in that order, so the State values must keep their order.
        ++counts[static_cast<int>(t.state)];
        auto *state = cellItem(health::stateText(t.state));
        state->setBackground(stateColour(t.state));
        state->setForeground(QColor(Qt::black));
        state->setTextAlignment(Qt::AlignCenter);
        state->setToolTip(t.reason);
        DurumTable->setItem(r, ColState, state);
        // The terminal the row means, as the scans taught it.
        QString identity;
        if (const auto known = identities.of(t.id, t.g))
            identity = QStringLiteral("Cihaz: anahtar %1, MAC %2").arg(known->key).arg(known->mac);
        for (const auto &[column, text] : {std::pair{ColId, t.id}, std::pair{ColIp, t.ip}}) {
            auto *item = cellItem(text);
            item->setToolTip(identity);
            DurumTable->setItem(r, column, item);
        }
        DurumTable->setItem(r, ColG, cellItem(t.g.isEmpty() ? QStringLiteral("-") : t.g));
        DurumTable->setItem(r, ColRow, cellItem(t.row > 0 ? QString::number(t.row) : QStringLiteral("-"), true));
        DurumTable->setItem(r, ColLastOk, cellItem(health::lastOkText(t, report_.at)));
        DurumTable->setItem(r, ColFailed, cellItem(QString::number(t.failedSince), true));
        DurumTable->setItem(r, ColLastOutcome, cellItem(t.lastOutcome.isEmpty() ? QStringLiteral("-") : t.lastOutcome));
        DurumTable->setItem(r, ColToday, cellItem(QString::number(t.recordsToday), true));
        DurumTable->setItem(r, Col7d, cellItem(QString::number(t.records7d), true));
        DurumTable->setItem(r, Col30d, cellItem(QString::number(t.records30d), true));
        QString clock = health::offsetText(t.clockOffset);
        // The note is added only when an offset exists and its check reported the clock as set. A
        // missing `clockSet` counts as not set.
        if (t.clockOffset && t.clockSet.value_or(false))
            clock += QStringLiteral(" (ayarlandı)");
        DurumTable->setItem(r, ColClock, cellItem(clock, true));
        DurumTable->setItem(r, ColRecordTotal,
                            cellItem(t.recordTotal ? QString::number(*t.recordTotal) : QStringLiteral("-"), true));
        auto *reason = cellItem(t.reason.isEmpty() ? QStringLiteral("-") : t.reason);
        reason->setToolTip(t.reason);
        DurumTable->setItem(r, ColReason, reason);
    }
    // Columns widen to their longest text, so long reasons scroll the table sideways instead of
    // being cut off.
    DurumTable->resizeColumnsToContents();

    QStringList summary;
    // For 5 terminals with 1 in index 2, 1 in index 1 and 3 in index 0, the counts read 5, 1, 1,
    // 3.
    summary << QStringLiteral("%1 cihaz: %2 sorun, %3 dikkat, %4 iyi.")
                   .arg(report_.terminals.size())
                   .arg(counts[2])
                   .arg(counts[1])
                   .arg(counts[0]);
    QString read = QStringLiteral("Günlükler %1 okundu: %2 dosya, %3 satır")
                       .arg(report_.at.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")))
                       .arg(report_.files)
                       .arg(report_.lines);
    // Skipped lines are mentioned only when there are any.
    if (report_.unreadable > 0)
        read += QStringLiteral(", %1 satır okunamadı ve atlandı").arg(report_.unreadable);
    summary << read + QLatin1Char('.');
    summary << QStringLiteral("Sınırlar (%1): %2.").arg(health::kThresholdsFile, limits_.text());
    // The sentences share one line. Each limit warning and the read error follow on their own
    // lines.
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
    // With nothing chosen, both plots are emptied and show a prompt instead of data.
    if (!t) {
        KayitGrafik->clear(QStringLiteral("Tablodan bir cihaz seçin."));
        SaatGrafik->clear(QStringLiteral("Tablodan bir cihaz seçin."));
        return;
    }
    // A terminal listed in the grid but never found in the logs has no data to draw, so the plots
    // show a note instead.
    if (!t->seen) {
        const QString never = QStringLiteral("Günlüklerde bu cihaz yok: henüz hiç çekilmedi.");
        KayitGrafik->clear(never);
        SaatGrafik->clear(never);
        return;
    }
    const QDate today = report_.at.date();
    KayitGrafik->setDays(today, t->dailyRecords);
    QList<ClockPlot::Check> checks;
    for (const health::ClockCheck &c : t->clockChecks)
        checks << ClockPlot::Check{c.at, c.offsetSeconds};
    // The clock plot spans from 00:00 twenty-nine days before the report's date up to the report's
    // time. That is 30 calendar days including today; with a report date of 15 March, it starts on
    // 14 February. The plot is given `limits_.clockSeconds` as its threshold.
    SaatGrafik->setChecks(QDateTime(today.addDays(-29), QTime(0, 0)), report_.at, checks, limits_.clockSeconds);
}

void HealthWindow::showEvent(QShowEvent *event)
{
    // The base handler runs first, so the window has its screen and size before `keepInside` moves
    // it.
    QWidget::showEvent(event);
    if (const QScreen *s = screen())
        keepInside(this, s->availableGeometry());
}

void HealthWindow::showAbout()
{
    // The box is built on first use and reused after that.
    if (!aboutBox_) {
        aboutBox_ = new AboutBox(QCoreApplication::applicationDirPath(), this);
        // If the box is destroyed, the pointer is cleared so a later click builds a new one
        // instead of using a dangling pointer.
        connect(aboutBox_, &QObject::destroyed, this, [this] { aboutBox_ = nullptr; });
    }
    // Raising and activating the box brings an already open box to the front.
    aboutBox_->show();
    aboutBox_->raise();
    aboutBox_->activateWindow();
}

} // namespace ta::gui
