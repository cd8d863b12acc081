#pragma once

#include "settings/identityfile.h"
#include "transfer/runlog.h"
#include "transfer/transferhost.h"
#include "transfer/transferoptions.h"
#include "transfer/transferrun.h"

#include <QString>
#include <functional>
#include <map>

namespace ta::settings {
class SettingsFolder;
}

namespace ta::transfer {

// The messages of a run that refuses to start.
inline const QString kChooseTransferFile = QStringLiteral("Lütfen Aktarılacak Dosya Seçiniz");
inline const QString kChooseBackupFolder = QStringLiteral("Lütfen Yedek Klasörü Seçiniz");

// How a session ended, for its host to show.
struct SessionResult {
    enum class End {
        Completed,      // every row visited and the device list saved
        Busy,           // another copy of the program makes a run: nothing was pulled
        NoRunLock,      // the run lock could not be made, or one no copy holds cannot be removed: nothing was pulled
        NoTransferPath, // refused: no transfer file chosen
        NoBackupFolder, // refused: no backup folder chosen
        NoTerminal,     // refused: no device row has an address; the device list was left as it was
        Failed,         // the run stopped with an error, or its device list could not be (or was not) saved
    } end = End::Completed;
    // What the operator must see: the refusal or the failure, with its full
    // stop; empty for a completed run.
    QString text;
    // Every visited row was pulled to its end.
    bool allPulled = true;
    // The rows that were not, in row order.
    QList<RowReport> notPulled;
};

// What a run's end tells a scheduler that started the program: the exit
// status of the command-line run, and of the window after its last run.
enum ExitStatus {
    ExitPulled = 0,    // every listed terminal was pulled to its end
    ExitRowFailed = 1, // some row was not ("Bağlanamadı", "Yanıt Yok", ...)
    ExitError = 2      // settings not loadable, the run refused (no terminal listed, ...) or stopped with an error,
                       // its device list not saved, or another copy runs one
};
ExitStatus exitStatusOf(const SessionResult &session);

// Gives the rows of `snapshot` the terminals `identities` names for them,
// and the run its following. Rows that share ID and G get none: which of
// them a terminal is cannot be told.
void applyIdentities(const settings::IdentityList &identities, RunSnapshot &snapshot);
// Learns, for each row that knows no terminal yet, the one that answered the
// scan at the row's address (a row refused as another device learns none).
// Whether anything changed.
bool learnIdentities(settings::IdentityList &identities, const RunSnapshot &snapshot,
                     const std::map<int, RowReport> &reports, const QList<discovery::Sighting> &seen);

// One transfer run from its start to its end, the same for the window and the
// command line: the run lock (one run at a time per program folder), the run
// log's lines, the rows' terminals (CihazKimlik.txt) and the run's scan, the
// run itself, the device list save, and the lock let go before the host shows
// anything.
class RunSession {
public:
    RunSession(RunLog &log, const settings::SettingsFolder &folder);

    // Hands over every line the session writes to the log, as written (the
    // command line prints them). A run that does not start is not echoed.
    void setEcho(std::function<void(const QString &)> echo) { echo_ = std::move(echo); }
    // False when the host's device rows are not the device list file's (the
    // window's start-up could not load it): the run pulls them, but never
    // writes them over the file, which may hold rows nobody has seen.
    void setDeviceListLoaded(bool loaded) { deviceListLoaded_ = loaded; }

    SessionResult run(RunStart start, TransferHost &host, const TransferOptions &options);

private:
    void logged(const QString &line) const;

    RunLog &log_;
    const settings::SettingsFolder &folder_;
    std::function<void(const QString &)> echo_;
    bool deviceListLoaded_ = true;
};

} // namespace ta::transfer
