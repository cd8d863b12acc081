// The main window's side of the transfer run: the host the run works through,
// "Kayıtları Çek", and closing the window while a run works.
#include "gui/mainwindow.h"

#include "gui/dialogs.h"
#include "gui/healthwindow.h"
#include "health/loghistory.h"
#include "health/terminalhealth.h"
#include "transfer/runsession.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMap>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>

namespace ta::gui {

namespace {

// What the run writes into "Durum" and "Kayıt"; off unless asked for through
// the logging rules (the end-to-end runs read it).
Q_LOGGING_CATEGORY(lcGrid, "terminalaktarim.grid", QtInfoMsg)
// Where an unattended run reports a log file it cannot write: standard error,
// also from a windowed program on Windows (the program's own categories go
// there, see app/logoutput.h).
Q_LOGGING_CATEGORY(lcRunLog, "terminalaktarim.runlog", QtInfoMsg)

// The run reads and writes the window's controls from the window's thread
// only: the rows pull on threads of their own, and the run's thread (this
// one) takes their news and pumps at least every 16 ms, so the window paints
// and handles clicks at the pump points while connects and replies are waited
// for elsewhere. The "Kayıt" writes are kept back (the latest text per row)
// and reach the grid at most every 50 ms, so that a long pull does not cost a
// paint per record.
class WindowTransferHost final : public transfer::TransferHost {
public:
    explicit WindowTransferHost(TForm1 &form) : form_(form) {}
    ~WindowTransferHost() override { flush(); }
    WindowTransferHost(const WindowTransferHost &) = delete;
    WindowTransferHost &operator=(const WindowTransferHost &) = delete;

    int rowCount() const override { return transfer::kGridRows; }
    QString cell(int row, transfer::GridColumn column) const override
    {
        if (column == transfer::GridColumn::Kayit) {
            if (const auto it = pendingKayit_.constFind(row); it != pendingKayit_.cend())
                return *it;
        }
        return form_.cell(row, column);
    }
    void setCell(int row, transfer::GridColumn column, const QString &text) override
    {
        qCDebug(lcGrid).noquote() << row << static_cast<int>(column) << text;
        if (column == transfer::GridColumn::Kayit) {
            pendingKayit_.insert(row, text);
            return;
        }
        flush();
        form_.setCell(row, column, text);
    }
    QString transferPath() const override { return form_.AktarTxt->text(); }
    QString backupFolder() const override { return form_.YedekTxt->text(); }
    bool syncClocks() const override { return form_.CheckBox1->isChecked(); }
    bool deleteAfterPull() const override { return form_.CheckBox2->isChecked(); }
    void setClockText(const QString &text) override { form_.Saat->setText(text); }

    // Pending events run at the pump points, but at most every 16 ms: a
    // click or a repaint waits no longer than that while records flow, and a
    // fast terminal is not slowed down by a pass over the event queue per record.
    // The kept-back "Kayıt" texts reach the grid at most every 50 ms, often
    // enough for the operator and rare enough not to slow a long pull down.
    void pump() override
    {
        if (sincePump_.isValid() && sincePump_.elapsed() < kPumpIntervalMs)
            return;
        if (!sinceApply_.isValid() || sinceApply_.elapsed() >= kApplyIntervalMs)
            flush();
        QCoreApplication::processEvents();
        sincePump_.start();
    }

    // Every kept-back "Kayıt" text into the grid.
    void flush()
    {
        for (auto it = pendingKayit_.cbegin(); it != pendingKayit_.cend(); ++it)
            form_.setCell(it.key(), transfer::GridColumn::Kayit, it.value());
        pendingKayit_.clear();
        sinceApply_.start();
    }

private:
    static constexpr int kPumpIntervalMs = 16;
    static constexpr int kApplyIntervalMs = 50;
    TForm1 &form_;
    QMap<int, QString> pendingKayit_;
    QElapsedTimer sinceApply_;
    QElapsedTimer sincePump_;
};

} // namespace

void TForm1::BitBtn1Click()
{
    // A click while a run works (delivered by its pump) starts nothing.
    if (transferRunning_)
        return;
    Timer1->stop();
    using End = transfer::SessionResult::End;
    const transfer::RunStart start = timerRun_ ? transfer::RunStart::Automatic : transfer::RunStart::Button;
    transferRunning_ = true;
    holdRunInputs(true);
    const QList<std::pair<int, QString>> problemsBefore = problemRows();
    DurumSatiri->clear();
    WindowTransferHost host(*this);
    transfer::RunSession runSession(runLog_, settings_);
    runSession.setDeviceListLoaded(settingsLoaded_);
    const transfer::SessionResult session = runSession.run(start, host, transferOptions_);
    host.flush(); // the grid is complete before any box opens
    holdRunInputs(false);
    transferRunning_ = false;
    lastRunStatus_ = transfer::exitStatusOf(session);
    // The run's lines are in the log: an open "Cihaz Durumu" shows them.
    if (healthWindow_ && healthWindow_->isVisible())
        healthWindow_->refresh();
    if (session.end == End::Completed || session.end == End::Failed)
        showRunNews(problemsBefore, session);

    if (session.end == End::Busy || session.end == End::NoRunLock) {
        dialogs_.messageBox(session.text);
        reportLogFailure(!timerRun_);
        return;
    }
    const bool closeNow = closeAfterRun_ || (session.end == End::Completed && CheckBox3->isChecked());
    reportLogFailure(!timerRun_);
    if (session.end == End::NoTransferPath || session.end == End::NoBackupFolder || session.end == End::NoTerminal)
        dialogs_.messageBox(session.text);
    else if (session.end == End::Failed)
        dialogs_.errorBox(session.text);
    closeAfterRun_ = false;
    if (closeNow)
        close();
}

void TForm1::holdRunInputs(bool hold)
{
    if (hold) {
        // An edit left open (a run started by Timer1 while the operator types
        // in a cell) is taken in, as leaving the cell would: the run takes
        // what the operator sees. Moving the current cell away and back
        // commits it; without an edit open it changes nothing.
        const QModelIndex current = Grid->currentIndex();
        Grid->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        Grid->selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
        gridEditTriggers_ = Grid->editTriggers();
        Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    } else {
        Grid->setEditTriggers(gridEditTriggers_);
    }
    AktarTxt->setReadOnly(hold);
    YedekTxt->setReadOnly(hold);
    // The pickers, the two options a run reads, and the discovery scan,
    // which writes a picked address into the grid.
    for (QWidget *w : std::initializer_list<QWidget *>{Button1, Button2, CheckBox1, CheckBox2, Button3})
        w->setEnabled(!hold);
}

QList<std::pair<int, QString>> TForm1::problemRows()
{
    if (!runHistory_)
        runHistory_ = std::make_unique<health::LogHistory>(runLog_.folder());
    runHistory_->update();
    QList<health::ListedTerminal> listed;
    for (int row = 1; row < kGridRows; ++row)
        if (!cell(row, GridColumn::Ip).isEmpty())
            listed.append({cell(row, GridColumn::Id), cell(row, GridColumn::Ip), row, cell(row, GridColumn::G)});
    const health::Thresholds limits = health::Thresholds::load(settings_.filePath(health::kThresholdsFile));
    QList<std::pair<int, QString>> rows;
    for (const health::TerminalHealth &t : runHistory_->report(QDateTime::currentDateTime(), limits, listed).terminals)
        if (t.state == health::State::Problem)
            rows.append({t.row, QStringLiteral("SATIR %1 (ID %2, IP %3)").arg(t.row).arg(t.id, t.ip)});
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TForm1::showRunNews(const QList<std::pair<int, QString>> &before, const transfer::SessionResult &session)
{
    QStringList became;
    for (const auto &row : problemRows()) {
        const bool already =
            std::any_of(before.begin(), before.end(), [&](const auto &b) { return b.first == row.first; });
        if (!already)
            became << row.second;
    }
    QStringList lines;
    if (!became.isEmpty())
        lines << QStringLiteral("Sorunlu hale gelen cihazlar (nedeni \"Cihaz Durumu\"nda): %1")
                     .arg(became.join(QStringLiteral("; ")));
    // Following off: where each row's terminal answers now; the operator
    // changes the row's address if it is the one meant.
    seenAt_.clear();
    for (const transfer::RowReport &r : session.notPulled) {
        if (r.seenAt.isEmpty())
            continue;
        seenAt_[r.row] = r.seenAt;
        lines << QStringLiteral(
                     "SATIR %1 (ID %2): cihaz şimdi %3 adresinde (%4); satırın IP adresi %5. Adresi almak için "
                     "satıra sağ tıklayıp \"Cihazın yeni adresini al\" seçin.")
                     .arg(r.row)
                     .arg(r.id, r.seenAt, r.mac, r.ip);
    }
    refreshIdentityTips();
    DurumSatiri->setText(lines.join(QLatin1Char('\n')));
    DurumSatiri->setToolTip(DurumSatiri->text());
    // Nobody at the window: the system says it, once for the run.
    if (timerRun_ && !became.isEmpty()) {
        // The notification may wait for its balloon: no run starts meanwhile.
        const QScopedValueRollback holdRuns(transferRunning_, true);
        dialogs_.notify(QStringLiteral("Terminal Aktarım"), lines.first());
    }
}

int TForm1::exitStatus() const
{
    return settingsLoaded_ ? lastRunStatus_ : transfer::ExitError;
}

void TForm1::reportLogFailure(bool operatorPresent)
{
    if (logFailure_.isEmpty() || logFailureShown_)
        return;
    logFailureShown_ = true;
    if (operatorPresent)
        dialogs_.messageBox(logFailure_);
    else
        qCWarning(lcRunLog).noquote() << logFailure_;
}

void TForm1::closeEvent(QCloseEvent *e)
{
    // "Kapat" or the close box during a run: the run finishes first.
    if (transferRunning_) {
        closeAfterRun_ = true;
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
}

} // namespace ta::gui
