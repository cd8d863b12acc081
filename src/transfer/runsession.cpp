#include "transfer/runsession.h"

#include "settings/settingsfolder.h"
#include "text/texterror.h"
#include "transfer/runlock.h"

namespace ta::transfer {

namespace {

// The text that ends a run: a refusal, the failure's text with its full stop,
// or the device list save's failure; empty for a completed run whose device
// list was saved.
QString endText(const RunResult &result, const settings::SettingsFolder &folder)
{
    switch (result.status) {
    case RunResult::NoTransferPath:
        return kChooseTransferFile;
    case RunResult::NoBackupFolder:
        return kChooseBackupFolder;
    case RunResult::Failed:
        return withFullStop(result.error);
    case RunResult::Completed:
        break;
    }
    try {
        folder.saveDeviceList(result.deviceLines);
    } catch (const TextError &e) {
        return withFullStop(e.text());
    }
    return {};
}

} // namespace

RunSession::RunSession(RunLog &log, const settings::SettingsFolder &folder) : log_(log), folder_(folder)
{}

void RunSession::logged(const QString &line) const
{
    if (echo_)
        echo_(line);
}

SessionResult RunSession::run(RunStart start, TransferHost &host, const TransferOptions &options)
{
    SessionResult session;
    // One run at a time per program folder, also across copies of the program.
    RunLock lock(log_.folder());
    if (lock.acquire() == RunLock::Result::Busy) {
        log_.runNotStarted(start, lock.busyText());
        session.end = SessionResult::End::Busy;
        session.text = lock.busyText();
        return session;
    }
    logged(log_.runStarted(start, host.syncClocks(), host.deleteAfterPull()));
    const RunResult result = TransferRun(host, options).run([this, &session](const RowReport &report) {
        session.allPulled = session.allPulled && report.pulledToEnd();
        logged(log_.rowEnded(report));
    });
    session.text = endText(result, folder_);
    switch (result.status) {
    case RunResult::NoTransferPath:
        session.end = SessionResult::End::NoTransferPath;
        break;
    case RunResult::NoBackupFolder:
        session.end = SessionResult::End::NoBackupFolder;
        break;
    case RunResult::Failed:
        session.end = SessionResult::End::Failed;
        break;
    case RunResult::Completed:
        session.end = session.text.isEmpty() ? SessionResult::End::Completed : SessionResult::End::Failed;
        break;
    }
    // The log's last line is written, and the next run let in, before the
    // host can show anything that waits for the operator.
    logged(log_.runEnded(session.text));
    lock.release();
    return session;
}

} // namespace ta::transfer
