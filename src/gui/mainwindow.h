#pragma once

#include "discovery/panelstatus.h"
#include "discovery/terminalscan.h"
#include "settings/settingsfolder.h"
#include "text/texterror.h"
#include "transfer/grid.h"
#include "transfer/runlog.h"
#include "transfer/runsession.h"
#include "transfer/transferoptions.h"

#include <QAbstractItemView>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace ta::discovery {
class UdpEndpoint;
}
namespace ta::health {
class LogHistory;
}

namespace ta::gui {

// The IP address picked in the Discoverer2 window; empty outside a discovery scan.
extern QString PickedIp;

class Dialogs;
class HealthWindow;
class TForm11;

// The main window "Terminal Aktarım": settings, device grid, transfer run and
// the start of a discovery scan. Controls carry their designed names.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    static constexpr int kGridRows = transfer::kGridRows; // header row + 99 device rows
    // The open-file dialog's filter: display name | pattern.
    static inline const QString kOpenDialogFilter = QStringLiteral("Txt Dosyaları|*.Txt");
    using GridColumn = transfer::GridColumn;

    // Builds the window and runs FormCreate, loading from `programDir`/Ayarlar.
    TForm1(Dialogs &dialogs, const QString &programDir, QWidget *parent = nullptr);
    ~TForm1() override;

    // Device grid cell access: row 0 is the fixed header row (the table's
    // header bar), rows 1..99 the device rows (table rows 0..98).
    QString cell(int row, GridColumn column) const;
    void setCell(int row, GridColumn column, const QString &text);

    const settings::SettingsFolder &settingsFolder() const { return settings_; }
    Dialogs &dialogs() { return dialogs_; }

    // The Discoverer2 window, or none.
    TForm11 *form11() const;
    void setForm11(TForm11 *window);

    // How the transfer run reaches the terminals (port, time limits, clock).
    void setTransferOptions(transfer::TransferOptions options) { transferOptions_ = std::move(options); }
    bool transferRunning() const { return transferRunning_; }

    // The status the program exits with once this window has closed, so that
    // a scheduler that starts the window ("Otomatik Aktar") learns what its
    // run did, as from the command line: the last run's status (0 every
    // listed terminal pulled, 1 some row not, 2 refused, stopped by an error
    // or another copy running), 0 when no run was made; 2 whatever the runs
    // did when the start-up could not load the settings.
    int exitStatus() const;

    // The run log in the Log folder beside Ayarlar; Discoverer2 logs its actions there too.
    transfer::RunLog &runLog() { return runLog_; }
    // Shows a log that could not be written, once in the program's life; with
    // nobody at the window (an automatic run) it goes to standard error instead.
    void reportLogFailure(bool operatorPresent);

    // Controls (names as designed).
    QGroupBox *GroupBox1 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QLineEdit *YedekTxt = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *AktarTxt = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QCheckBox *CheckBox2 = nullptr;
    QCheckBox *CheckBox3 = nullptr;
    QPushButton *Button3 = nullptr;
    QPushButton *BitBtn2 = nullptr;
    QTableWidget *Grid = nullptr;
    QLineEdit *IpTxt = nullptr;
    QLabel *Label3 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QTimer *Timer1 = nullptr;
    QWidget *Panel1 = nullptr;
    QLabel *Saat = nullptr;
    QLineEdit *TimeMaskEdit = nullptr;
    discovery::UdpEndpoint *IdUDPServer = nullptr;
    // Opens the "Cihaz Durumu" window; placed clear of every designed control.
    QPushButton *CihazDurumuButton = nullptr;
    // Ours, between "Kapat" and "Kayıtları Çek": after a run, the rows that
    // became sorun in it and the terminals found at another address.
    QLabel *DurumSatiri = nullptr;
    QAction *CihazKimligiUnutAction = nullptr;
    QAction *YeniAdresAction = nullptr;
    // The panels' last status per sender, kept for the program's life.
    discovery::PanelStatusLists PanelStatus;

public slots:
    void FormCreate();
    void FormActivate();
    void Timer1Timer();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void BitBtn1Click();
    void BitBtn2Click();
    void CheckBox1Click();
    void CheckBox2Click();
    void CheckBox3Click();
    void IdUDPServerUDPRead(const QByteArray &AData, const QString &peerIp);
    // Shows the "Cihaz Durumu" window, refreshed.
    void CihazDurumuButtonClick();
    // The grid's menu: the current row forgets its terminal (a replaced one
    // is learnt at the next scan); its address becomes the one where its
    // terminal answered the last run.
    void CihazKimligiUnutClick();
    void YeniAdresClick();
    // Each device row's tooltip: the terminal it means (key and MAC).
    void refreshIdentityTips();

public:
    // The "Cihaz Durumu" window, or none while it was never opened.
    HealthWindow *healthWindow() const { return healthWindow_; }

protected:
    bool event(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override; // mainwindow_transfer.cpp

private:
    void buildLayout();
    // Runs a handler body; a failure that leaves it is shown in an error box.
    // False after such a failure.
    bool guarded(const std::function<void()> &body);
    void saveOption(QCheckBox *box, const QString &fileName);
    // While a run works, the controls that feed it take no edits: what it
    // writes is fixed when it starts. An edit left open in the grid is taken
    // in first. "Otomatik Aktar" stays free: it decides only whether the
    // window closes after the run.
    void holdRunInputs(bool hold);
    void createEndpoint();

    Dialogs &dialogs_;
    settings::SettingsFolder settings_;
    QPointer<TForm11> Form11;
    bool activated_ = false;
    bool placed_ = false; // moved inside its screen at its first show
    transfer::TransferOptions transferOptions_;
    bool transferRunning_ = false;
    bool closeAfterRun_ = false;                       // closing asked for while a run works
    bool timerRun_ = false;                            // the run was started by Timer1 ("Otomatik Aktar")
    bool settingsLoaded_ = true;                       // FormCreate loaded every setting, the device list last
    QAbstractItemView::EditTriggers gridEditTriggers_; // the grid's, while a run holds them
    int lastRunStatus_ = transfer::ExitPulled;
    transfer::RunLog runLog_;
    QString logFailure_; // the log's failure, until it is shown
    bool logFailureShown_ = false;
    // While FormCreate loads the options, a failing save is kept here (not
    // shown) and FormCreate ends with it once the check box has changed.
    bool loadingOptions_ = false;
    std::optional<TextError> optionSaveFailure_;
    HealthWindow *healthWindow_ = nullptr;
    // The run logs as the status line judges them, read on from run to run.
    std::unique_ptr<health::LogHistory> runHistory_;
    // Where the last run found each row's terminal at another address (following off).
    std::map<int, QString> seenAt_;
    // The terminals the open discovery scan has seen.
    QList<discovery::Sighting> discovered_;
    // Learns, for each device row that means no terminal yet, the one that
    // answers at its address; `pickedRow` (a row a picked address went into)
    // means the picked terminal from now on, whatever it meant before.
    void learnIdentities(int pickedRow = 0);
    // The device rows' states in the run logs now.
    QList<std::pair<int, QString>> problemRows();
    // What the status line says after a run: `before` the rows that were sorun before it.
    void showRunNews(const QList<std::pair<int, QString>> &before, const transfer::SessionResult &session);
};

} // namespace ta::gui
