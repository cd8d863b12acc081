/*
 * Reports each terminal's health from the run logs and turns it into an exit status. Thresholds
 * and the device list come from the settings folder. The log history is then brought up to date
 * and summarised against them. Warnings gathered on the way go to standard error before any table
 * or JSON reaches standard output.
 */
#include "statusrun.h"

#include "consolerun.h"
#include "health/loghistory.h"
#include "health/statustext.h"
#include "logoutput.h"
#include "settings/settingsfolder.h"
#include "text/texterror.h"
#include "transfer/grid.h"
#include "transfer/runlog.h"

#include <algorithm>
#include <cstdio>

namespace ta::app {

int printStatus(const QString &programDir, bool json, const QDateTime &now)
{
    const settings::SettingsFolder folder = settings::SettingsFolder::besideProgram(programDir);
    QStringList warnings;
    const health::Thresholds limits = health::Thresholds::load(folder.filePath(health::kThresholdsFile), &warnings);

    // The rows of the device list; without one, everything the logs name.
    std::optional<QList<health::ListedTerminal>> listed;
    try {
        const QList<settings::DeviceLine> devices = folder.loadDeviceList(transfer::kGridRows - 1);
        listed.emplace();
        // Lines without an IP are skipped, but each kept entry carries its 1-based place in the
        // list, so a third line gives 3 even when the second was skipped.
        for (qsizetype i = 0; i < devices.size(); ++i) {
            if (!devices[i].ip.isEmpty())
                listed->append({devices[i].id, devices[i].ip, static_cast<int>(i + 1), devices[i].g});
        }
    } catch (const TextError &e) {
        // An unreadable list leaves `listed` unset, so the report falls back to every terminal the
        // logs name.
        warnings << withFullStop(e.text()) + QStringLiteral(" Günlüklerdeki bütün cihazlar gösteriliyor.");
    }
    // A list that names no terminal pulls nothing: no run makes it "every
    // terminal iyi".
    if (listed && listed->isEmpty()) {
        // The warnings go out first so that they are not lost when this early exit is taken.
        for (const QString &w : std::as_const(warnings))
            writeLine(stderr, w);
        writeLine(stderr, QStringLiteral("Cihaz listesinde IP adresi olan bir cihaz yok (\"%1\"): hiçbir cihaz "
                                         "aktarılmıyor.")
                              .arg(folder.filePath(settings::kCihazlarFile)));
        return ExitError;
    }

    health::LogHistory history(transfer::logFolderBeside(folder.folderPath()));
    QString error;
    if (!history.update(&error)) {
        writeLine(stderr, withFullStop(error));
        return ExitError;
    }
    const health::HealthReport report = history.report(now, limits, listed);
    if (report.unreadable > 0)
        warnings << QStringLiteral("Günlüklerin %1 satırı okunamadı ve atlandı.").arg(report.unreadable);
    for (const QString &w : std::as_const(warnings))
        writeLine(stderr, w);

    if (json)
        writeText(stdout, QString::fromUtf8(health::statusJson(report)));
    else
        for (const QString &line : health::statusTable(report))
            writeLine(stdout, line);
    // An empty report also counts as all good, since all_of over nothing is true.
    const bool allGood = std::all_of(report.terminals.cbegin(), report.terminals.cend(),
                                     [](const health::TerminalHealth &t) { return t.state == health::State::Good; });
    return allGood ? ExitPulled : ExitRowFailed;
}

} // namespace ta::app
