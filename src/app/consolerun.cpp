#include "consolerun.h"

#include "health/loghistory.h"
#include "health/terminalhealth.h"
#include "logoutput.h"
#include "settings/settingsfolder.h"
#include "text/texterror.h"
#include "transfer/memoryhost.h"
#include "transfer/runlog.h"
#include "transfer/runsession.h"

#include <QDateTime>
#include <algorithm>
#include <cstdio>
#include <utility>

namespace ta::app {

namespace {

// The device rows that are sorun in the run logs now (row, its text).
QList<std::pair<int, QString>> problemRows(const settings::SettingsFolder &folder,
                                           const transfer::MemoryTransferHost &host, health::LogHistory &history)
{
    history.update();
    QList<health::ListedTerminal> listed;
    for (int row = 1; row < transfer::kGridRows; ++row) {
        const QString ip = host.cell(row, transfer::GridColumn::Ip);
        if (!ip.isEmpty())
            listed.append({host.cell(row, transfer::GridColumn::Id), ip, row, host.cell(row, transfer::GridColumn::G)});
    }
    const health::Thresholds limits = health::Thresholds::load(folder.filePath(health::kThresholdsFile));
    QList<std::pair<int, QString>> rows;
    for (const health::TerminalHealth &t : history.report(QDateTime::currentDateTime(), limits, listed).terminals)
        if (t.state == health::State::Problem)
            rows.append({t.row, QStringLiteral("SATIR %1: ID %2, IP %3").arg(t.row).arg(t.id, t.ip)});
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace

int runTransferFromCommandLine(const QString &programDir, const transfer::TransferOptions &options,
                               const std::function<void(const QString &)> &notify)
{
    const settings::SettingsFolder folder = settings::SettingsFolder::besideProgram(programDir);
    transfer::RunLog log(transfer::logFolderBeside(folder.folderPath()));
    log.setFailureHandler([](const QString &text) { writeLine(stderr, text); });
    constexpr auto start = transfer::RunStart::CommandLine;

    // The settings as the window loads them at start; an empty option keeps
    // the window's designed state (both on).
    transfer::MemoryTransferHost host;
    try {
        host.setTransferPath(folder.loadPath(settings::kAktarFile));
        host.setBackupFolder(folder.loadPath(settings::kYedekFile));
        host.setSyncClocks(folder.loadOption(settings::kSaatFile).value_or(true));
        host.setDeleteAfterPull(folder.loadOption(settings::kVeriSilFile).value_or(true));
        folder.loadOption(settings::kOtomatikAktarFile); // not used here, but a broken file is reported as at start
        host.setDevices(folder.loadDeviceList(transfer::kGridRows - 1));
    } catch (const TextError &e) {
        const QString text = withFullStop(e.text());
        log.runNotStarted(start, text);
        writeLine(stderr, text);
        return ExitError;
    }

    health::LogHistory history(log.folder());
    const QList<std::pair<int, QString>> problemsBefore = problemRows(folder, host, history);
    transfer::RunSession session(log, folder);
    session.setEcho([](const QString &line) { writeLine(stdout, line); });
    const transfer::SessionResult result = session.run(start, host, options);
    if (result.end != transfer::SessionResult::End::Completed)
        writeLine(stderr, result.text);
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The rows that became sorun in this run (the health rules of --durum).
    if (result.end == transfer::SessionResult::End::Completed) {
        QStringList became{QStringLiteral("SORUNLU HALE GELEN SATIRLAR")};
        for (const auto &row : problemRows(folder, host, history))
            if (std::none_of(problemsBefore.begin(), problemsBefore.end(),
                             [&](const auto &b) { return b.first == row.first; }))
                became << row.second;
        if (became.size() > 1) {
            writeLine(stdout, now + QStringLiteral(" | ") + became.join(QStringLiteral(" | ")));
            // Nobody watches a scheduled run: the desktop hears of it, once.
            if (notify)
                notify(QStringLiteral("Sorunlu hale gelen cihazlar (nedeni \"Cihaz Durumu\"nda): %1")
                           .arg(became.mid(1).join(QStringLiteral("; "))));
        }
    }
    // Whoever reads only the last line learns which rows need a look (printed
    // in the form of the log's lines, but not a line of the log).
    if (result.end == transfer::SessionResult::End::Completed && !result.notPulled.isEmpty()) {
        QStringList fields{QStringLiteral("ÇEKİLEMEYEN SATIRLAR")};
        for (const transfer::RowReport &r : result.notPulled)
            fields << QStringLiteral("SATIR %1: ID %2, IP %3, %4")
                          .arg(r.row)
                          .arg(r.id, r.ip, transfer::durumText(r.outcome));
        writeLine(stdout, now + QStringLiteral(" | ") + fields.join(QStringLiteral(" | ")));
    }
    return transfer::exitStatusOf(result);
}

} // namespace ta::app
