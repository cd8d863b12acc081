#pragma once

#include "transfer/recordwriter.h"
#include "transfer/terminalconnection.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace ta::settings {
class SettingsFolder;
}

namespace ta::transfer {

// Grid columns the run reads and writes.
enum GridColumn { ColId = 0, ColIp = 1, ColG = 2, ColDurum = 3, ColKayit = 4 };

// "Durum" texts.
inline const QString kConnected = QStringLiteral("Bağlandı");
inline const QString kNotConnected = QStringLiteral("Bağlanamadı");
inline const QString kNoAnswer = QStringLiteral("Yanıt Yok");
inline const QString kWriteFailed = QStringLiteral("Yazma Hatası");
inline const QString kBackupFailed = QStringLiteral("Yedek Hatası");
inline const QString kInvalidReply = QStringLiteral("Geçersiz Yanıt");

// How one device row's pull ended, as the run log and the command line tell it.
struct RowReport {
    int row = 0;
    QString id, ip;
    QString outcome;              // the row's "Durum" text
    int records = 0;              // lines that went into the transfer file
    bool backupComplete = true;   // every one of them also went into the backup file
    bool clockChecked = false;    // "Saatleri Güncelle" was on for this row
    QString clock;                // the terminal clock as read ("Time: ..."), empty when none came
    bool clockSet = false;        // a set request went out
    double seconds = 0;           // from the connect to the end of the pull

    // Pulled to its end: connected, every reply taken, every record in both files.
    bool pulledToEnd() const { return outcome == kConnected; }
};

// What the run needs of whoever shows it: the main window, or a benchmark.
// Every value is read at the moment the run needs it, so changes made while
// the run pumps take effect from then on.
class TransferHost {
public:
    virtual ~TransferHost() = default;

    virtual int rowCount() const = 0; // header row included
    virtual QString cell(int row, int column) const = 0;
    virtual void setCell(int row, int column, const QString &text) = 0;
    virtual QString transferPath() const = 0; // "Aktarım Dosya"
    virtual QString backupFolder() const = 0; // "Yedek Klasör"
    virtual bool syncClocks() const = 0;      // "Saatleri Güncelle"
    virtual bool deleteAfterPull() const = 0; // "Kayıt Çektikten Sonra Verileri Sil"
    // Lets pending events run and the view repaint (the host may do so less often).
    virtual void pump() = 0;
    virtual void setClockText(const QString &text) = 0;
    // Told as each device row's pull ends (a row that ends the run with an
    // error is not told).
    virtual void rowEnded(const RowReport &report) { Q_UNUSED(report); }
};

struct TransferOptions {
    quint16 port = kTerminalPort;
    ConnectionLimits limits;
    int maxRequests = 100000; // per connection
    std::function<QDateTime()> now = &QDateTime::currentDateTime; // the PC clock, for the clock check
    std::function<QDate()> today = &currentDay;                   // the day, for the backup folder
};

struct RunResult {
    enum Status { Completed, NoTransferPath, NoBackupFolder, Failed } status = Completed;
    QStringList deviceLines; // gathered device list lines, for a completed run
    QString error;           // the failure's text, for a failed run
};

// The messages of a run that refuses to start.
inline const QString kChooseTransferFile = QStringLiteral("Lütfen Aktarılacak Dosya Seçiniz");
inline const QString kChooseBackupFolder = QStringLiteral("Lütfen Yedek Klasörü Seçiniz");

// Ends a run: a completed run's device list lines are saved into `folder`.
// Returns the text of the box that ends the run, empty when it completed and
// its device list was saved: a refusal, or the failure's text with its full stop.
QString finishRun(const RunResult &result, const settings::SettingsFolder &folder);

// One transfer run over rows 1 to rowCount()-1 of the host's grid.
class TransferRun {
public:
    explicit TransferRun(TransferHost &host, TransferOptions options = {});

    RunResult run();

private:
    // How the record pull on one connection ended.
    enum class PullEnd { Done, NoAnswer, InvalidReply, WriteFailed };
    PullEnd pullRecords(int row, bool &backupFailed);
    // Hands the records of one reply to the record writer. `keep` is set when a
    // record is missing from one of the files, so that the terminal must keep it.
    PullEnd storeReply(int row, const QByteArray &reply, bool &backupFailed, std::optional<PullEnd> &keep);
    void endRow(RowReport &report, const QString &outcome);

    TransferHost &host_;
    TransferOptions options_;
    TerminalConnection connection_;
    RecordWriter writer_;
    // The row being pulled, for its report.
    int rowRecords_ = 0;
    QElapsedTimer rowTimer_;
};

} // namespace ta::transfer
