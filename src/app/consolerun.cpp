#include "consolerun.h"

#include "text/texterror.h"
#include "settings/settingsfolder.h"
#include "transfer/runlock.h"
#include "transfer/runlog.h"

#include <QList>
#include <cstdio>

namespace ta::app {

namespace {

// Standard output and error carry UTF-8 whatever the console's code page is,
// so that what reads them (a scheduler's redirect, a test) need not know it.
void printLine(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// The grid of the window, held in memory: rows 1 to 99 from the device list.
class ConsoleTransferHost final : public transfer::TransferHost {
public:
    static constexpr int kRows = 100;
    static constexpr int kColumns = 5;

    ConsoleTransferHost(transfer::RunLog &log, QString aktar, QString yedek, bool saat, bool veriSil)
        : grid_(kRows, QList<QString>(kColumns)), log_(log), aktar_(std::move(aktar)), yedek_(std::move(yedek)),
          saat_(saat), veriSil_(veriSil)
    {
    }

    void setDevice(int row, const settings::DeviceLine &device)
    {
        grid_[row][transfer::ColId] = device.id;
        grid_[row][transfer::ColIp] = device.ip;
        grid_[row][transfer::ColG] = device.g;
    }

    int rowCount() const override { return kRows; }
    QString cell(int row, int column) const override { return grid_[row][column]; }
    void setCell(int row, int column, const QString &text) override { grid_[row][column] = text; }
    QString transferPath() const override { return aktar_; }
    QString backupFolder() const override { return yedek_; }
    bool syncClocks() const override { return saat_; }
    bool deleteAfterPull() const override { return veriSil_; }
    void pump() override {}
    void setClockText(const QString &) override {}
    void rowEnded(const transfer::RowReport &report) override
    {
        printLine(stdout, log_.rowEnded(report));
        allPulled_ = allPulled_ && report.pulledToEnd();
    }

    bool allPulled() const { return allPulled_; }

private:
    QList<QList<QString>> grid_;
    transfer::RunLog &log_;
    QString aktar_, yedek_;
    bool saat_, veriSil_;
    bool allPulled_ = true;
};

} // namespace

int runTransferFromCommandLine(const QString &programDir, const transfer::TransferOptions &options)
{
    const settings::SettingsFolder folder = settings::SettingsFolder::besideProgram(programDir);
    transfer::RunLog log(transfer::logFolderBeside(folder.folderPath()));
    log.setFailureHandler([](const QString &text) { printLine(stderr, text); });
    constexpr auto start = transfer::RunStart::CommandLine;

    // The settings as the window loads them at start; an empty option keeps
    // the window's designed state (both on).
    QString aktar, yedek;
    bool saat = true, veriSil = true;
    QList<settings::DeviceLine> devices;
    try {
        aktar = folder.loadPath(settings::kAktarFile);
        yedek = folder.loadPath(settings::kYedekFile);
        saat = folder.loadOption(settings::kSaatFile).value_or(true);
        veriSil = folder.loadOption(settings::kVeriSilFile).value_or(true);
        folder.loadOption(settings::kOtomatikAktarFile); // not used here, but a broken file is reported as at start
        devices = folder.loadDeviceList(ConsoleTransferHost::kRows - 1);
    } catch (const TextError &e) {
        const QString text = withFullStop(e.text());
        log.runNotStarted(start, text);
        printLine(stderr, text);
        return ExitError;
    }

    transfer::RunLock lock(log.folder());
    if (lock.acquire() == transfer::RunLock::Result::Busy) {
        log.runNotStarted(start, lock.busyText());
        printLine(stderr, lock.busyText());
        return ExitError;
    }

    printLine(stdout, log.runStarted(start, saat, veriSil));
    ConsoleTransferHost host(log, aktar, yedek, saat, veriSil);
    for (int i = 0; i < devices.size(); ++i)
        host.setDevice(i + 1, devices[i]);
    const transfer::RunResult result = transfer::TransferRun(host, options).run();

    const QString error = transfer::finishRun(result, folder);
    printLine(stdout, log.runEnded(error));
    if (!error.isEmpty()) {
        printLine(stderr, error);
        return ExitError;
    }
    return host.allPulled() ? ExitPulled : ExitRowFailed;
}

} // namespace ta::app
