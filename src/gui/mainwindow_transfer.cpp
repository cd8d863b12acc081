// The main window's side of the transfer run: the host the run works through,
// "Kayıtları Çek", and closing the window while a run works.
#include "gui/dialogs.h"
#include "gui/mainwindow.h"
#include "text/texterror.h"
#include "transfer/runlock.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMap>
#include <QTableWidget>
#include <QTimer>

namespace ta::gui {

namespace {

// What the run writes into "Durum" and "Kayıt"; off unless asked for through
// the logging rules (the end-to-end runs read it).
Q_LOGGING_CATEGORY(lcGrid, "terminalaktarim.grid", QtInfoMsg)
// Where an unattended run reports a log file it cannot write: standard error,
// also from a windowed program on Windows (the program's own categories go
// there, see app/logoutput.h).
Q_LOGGING_CATEGORY(lcRunLog, "terminalaktarim.runlog", QtInfoMsg)

// The run reads and writes the window's controls at the moments it needs them.
// The window keeps painting throughout; only the per-record "Kayıt" writes are
// held back (the latest text per row) and reach the grid at most every 50 ms,
// so that a long pull does not cost a paint per record.
class WindowTransferHost final : public transfer::TransferHost {
public:
    WindowTransferHost(TForm1 &form, transfer::RunLog &log) : form_(form), log_(log) {}
    ~WindowTransferHost() override { flush(); }
    WindowTransferHost(const WindowTransferHost &) = delete;
    WindowTransferHost &operator=(const WindowTransferHost &) = delete;

    int rowCount() const override { return TForm1::kGridRows; }
    QString cell(int row, int column) const override
    {
        if (column == TForm1::ColKayit) {
            if (const auto it = pendingKayit_.constFind(row); it != pendingKayit_.cend())
                return *it;
        }
        return form_.cell(row, column);
    }
    void setCell(int row, int column, const QString &text) override
    {
        qCDebug(lcGrid).noquote() << row << column << text;
        if (column == TForm1::ColKayit) {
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
    void rowEnded(const transfer::RowReport &report) override { log_.rowEnded(report); }

    // Pending events run at the pump points, but at most every 16 ms: a
    // click or a repaint waits no longer than that while records flow, and a
    // fast terminal is not held up by a pass over the event queue per record.
    // The held-back "Kayıt" texts reach the grid at most every 50 ms, often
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

    // Every held-back "Kayıt" text into the grid.
    void flush()
    {
        for (auto it = pendingKayit_.cbegin(); it != pendingKayit_.cend(); ++it)
            form_.setCell(it.key(), TForm1::ColKayit, it.value());
        pendingKayit_.clear();
        sinceApply_.start();
    }

private:
    static constexpr int kPumpIntervalMs = 16;
    static constexpr int kApplyIntervalMs = 50;
    TForm1 &form_;
    transfer::RunLog &log_;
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
    const transfer::RunStart start = timerRun_ ? transfer::RunStart::Automatic : transfer::RunStart::Button;
    // One run at a time per program folder, also across copies of the program.
    transfer::RunLock lock(runLog_.folder());
    if (lock.acquire() == transfer::RunLock::Result::Busy) {
        runLog_.runNotStarted(start, lock.busyText());
        dialogs_.messageBox(lock.busyText());
        reportLogFailure(!timerRun_);
        return;
    }
    transferRunning_ = true;
    runLog_.runStarted(start, CheckBox1->isChecked(), CheckBox2->isChecked());
    WindowTransferHost host(*this, runLog_);
    const transfer::RunResult result = transfer::TransferRun(host, transferOptions_).run();
    host.flush(); // the grid is complete before any box opens
    transferRunning_ = false;

    // The text of the box that ends the run, for the log; none when the run
    // completed and its device list was saved.
    const QString ended = transfer::finishRun(result, settings_);
    const bool closeNow = closeAfterRun_ || (ended.isEmpty() && CheckBox3->isChecked());
    // The log's last line is written, and the next run let in, before any box
    // can hold this copy.
    runLog_.runEnded(ended);
    lock.release();
    reportLogFailure(!timerRun_);
    if (result.status == transfer::RunResult::NoTransferPath || result.status == transfer::RunResult::NoBackupFolder)
        dialogs_.messageBox(ended);
    else if (!ended.isEmpty())
        dialogs_.errorBox(ended);
    closeAfterRun_ = false;
    if (closeNow)
        close();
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
