#include "transfer/runsession.h"

#include "settings/settingsfolder.h"
#include "text/texterror.h"
#include "transfer/holdingfile.h"
#include "transfer/replymemory.h"
#include "transfer/rowtarget.h"
#include "transfer/runlock.h"

namespace ta::transfer {

namespace {

// The reason a run pulled nothing because no device row has an address.
QString noTerminalText(const settings::SettingsFolder &folder, bool listLoaded)
{
    QString text = QStringLiteral("Cihaz listesinde IP adresi olan bir cihaz yok; hiçbir cihazdan kayıt çekilmedi. "
                                  "Cihaz listesi (\"%1\") değiştirilmedi.")
                       .arg(folder.filePath(settings::kCihazlarFile));
    if (!listLoaded)
        text += QStringLiteral(" Program açılırken ayarlar yüklenemediği için liste okunmadı: ayar dosyasını "
                               "düzeltip programı yeniden başlatın.");
    return text;
}

// How a run ended, and the text that ends it: a refusal, the failure's text
// with its full stop, or the device list save's failure; empty for a
// completed run whose device list was saved. A device list that was not
// loaded is never saved: the rows the run pulled may be a few typed into an
// empty grid, and the file the whole site's list.
void endRun(const RunResult &result, const settings::SettingsFolder &folder, bool listLoaded, SessionResult &session)
{
    using End = SessionResult::End;
    switch (result.status) {
    case RunResult::NoTransferPath:
        session.end = End::NoTransferPath;
        session.text = kChooseTransferFile;
        return;
    case RunResult::NoBackupFolder:
        session.end = End::NoBackupFolder;
        session.text = kChooseBackupFolder;
        return;
    case RunResult::NoTerminal:
        session.end = End::NoTerminal;
        session.text = noTerminalText(folder, listLoaded);
        return;
    case RunResult::Failed:
        session.end = End::Failed;
        session.text = withFullStop(result.error);
        return;
    case RunResult::Completed:
        break;
    }
    if (!listLoaded) {
        session.end = End::Failed;
        session.text = QStringLiteral("Cihaz listesi kaydedilmedi: program açılırken ayarlar yüklenemediği için "
                                      "\"%1\" okunmadı ve üzerine yazılmadı. Ayar dosyasını düzeltip programı "
                                      "yeniden başlatın.")
                           .arg(folder.filePath(settings::kCihazlarFile));
        return;
    }
    try {
        folder.saveDeviceList(result.deviceLines);
        session.end = End::Completed;
    } catch (const TextError &e) {
        session.end = End::Failed;
        session.text = withFullStop(e.text());
    }
}

} // namespace

void applyIdentities(const settings::IdentityList &identities, RunSnapshot &snapshot)
{
    snapshot.follow = identities.follow();
    std::map<QString, int> rowsOf;
    for (const RunSnapshot::Row &r : snapshot.rows)
        ++rowsOf[settings::identityRowKey(r.id, r.g)];
    for (RunSnapshot::Row &r : snapshot.rows)
        if (rowsOf[settings::identityRowKey(r.id, r.g)] == 1)
            r.identity = identities.of(r.id, r.g);
}

bool learnIdentities(settings::IdentityList &identities, const RunSnapshot &snapshot,
                     const std::map<int, RowReport> &reports, const QList<discovery::Sighting> &seen)
{
    std::map<QString, int> rowsOf;
    for (const RunSnapshot::Row &r : snapshot.rows)
        ++rowsOf[settings::identityRowKey(r.id, r.g)];
    bool changed = false;
    for (const RunSnapshot::Row &r : snapshot.rows) {
        const auto report = reports.find(r.row);
        if (r.identity || rowsOf[settings::identityRowKey(r.id, r.g)] != 1 || report == reports.end()
            || report->second.outcome == RowOutcome::OtherDevice)
            continue;
        for (const discovery::Sighting &s : seen)
            if (addressKey(s.ip) == addressKey(r.ip))
                changed = identities.set(r.id, r.g, {s.key, s.mac}) || changed;
    }
    return changed;
}

ExitStatus exitStatusOf(const SessionResult &session)
{
    if (session.end != SessionResult::End::Completed)
        return ExitError;
    return session.allPulled ? ExitPulled : ExitRowFailed;
}

RunSession::RunSession(RunLog &log, const settings::SettingsFolder &folder) : log_(log), folder_(folder)
{}

void RunSession::logged(const QString &line) const
{
    if (echo_)
        echo_(line);
}

SessionResult RunSession::run(RunStart start, TransferHost &host, const TransferOptions &options)
{
    // What the run writes is fixed here, at its start.
    RunSnapshot snapshot = RunSnapshot::of(host);
    SessionResult session;
    // One run at a time per program folder, also across copies of the program.
    // A run without the lock could drain and remove another copy's live
    // holding files: it does not go ahead.
    RunLock lock(log_.folder());
    switch (lock.acquire()) {
    case RunLock::Result::Taken:
        break;
    case RunLock::Result::Busy:
        log_.runNotStarted(start, lock.busyText());
        session.end = SessionResult::End::Busy;
        session.text = lock.busyText();
        return session;
    case RunLock::Result::Stuck:
        session.end = SessionResult::End::NoRunLock;
        session.text = lock.stuckText();
        log_.runNotStarted(start, session.text);
        return session;
    case RunLock::Result::Unavailable:
        session.end = SessionResult::End::NoRunLock;
        session.text = QStringLiteral("Aktarım kilidi oluşturulamıyor: \"%1\". Bir klasörde iki aktarım aynı anda "
                                      "çalışmasın diye kilitsiz aktarım yapılmaz. Bu aktarım başlatılmadı.")
                           .arg(lock.path());
        log_.runNotStarted(start, session.text);
        return session;
    }
    // Lines a killed run held for its later rows reach the files first, so
    // that the files keep the order of the runs and rows that pulled them.
    TransferOptions runOptions = options;
    runOptions.holdingFolder = holdingFolderBeside(folder_.folderPath());
    runOptions.memoryFolder = memoryFolderBeside(folder_.folderPath());
    const HoldingFile::Leftovers held = HoldingFile::drainLeftovers(runOptions.holdingFolder, runOptions.memoryFolder);
    const auto linesEnded = [this](const QStringList &files) {
        for (const QString &file : files)
            logged(log_.lineEnded(file));
    };
    if (!held.failure.isEmpty()) {
        linesEnded(held.linesEnded);
        session.end = SessionResult::End::Failed;
        session.text = QStringLiteral("Önceki aktarımdan bekleyen kayıtlar dosyalara yazılamadı (\"%1\"). "
                                      "Kayıtlar silinmedi; yazılabildiklerinde aktarım yapılabilir.")
                           .arg(held.failure);
        log_.runNotStarted(start, session.text);
        return session;
    }
    logged(log_.runStarted(start, snapshot.syncClocks, snapshot.deleteAfterPull));
    // Which terminal each row means, as the scans so far taught it.
    settings::IdentityList identities = settings::IdentityList::load(folder_);
    for (const QString &error : identities.errors())
        logged(log_.append(
            QStringLiteral("KİMLİK | \"%1\": %2").arg(folder_.filePath(settings::kCihazKimlikFile), error)));
    applyIdentities(identities, snapshot);
    std::map<int, RowReport> reports;
    if (held.files > 0)
        logged(log_.heldLinesWritten(held.files, held.lines));
    linesEnded(held.linesEnded);
    const RunResult result = TransferRun(host, runOptions).run(snapshot, [&](const RowReport &report) {
        reports[report.row] = report;
        session.allPulled = session.allPulled && report.pulledToEnd();
        if (!report.pulledToEnd())
            session.notPulled << report;
        linesEnded(report.linesEnded);
        logged(log_.rowEnded(report));
    });
    linesEnded(result.linesEnded);
    if (result.status == RunResult::Completed && learnIdentities(identities, snapshot, reports, result.sightings)) {
        try {
            identities.save(folder_);
        } catch (const TextError &e) {
            logged(log_.append(QStringLiteral("KİMLİK | %1").arg(withFullStop(e.text()))));
        }
    }
    endRun(result, folder_, deviceListLoaded_, session);
    // The log's last line is written, and the next run let in, before the
    // host can show anything that waits for the operator.
    logged(log_.runEnded(session.text));
    lock.release();
    return session;
}

} // namespace ta::transfer
