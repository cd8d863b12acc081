#include "transfer/transferrun.h"

#include "platform/filesteps.h"
#include "settings/devicelist.h"
#include "transfer/holdingfile.h"
#include "transfer/holdingjournal.h"
#include "transfer/recordwriter.h"
#include "transfer/rowfiles.h"
#include "transfer/roworder.h"
#include "transfer/rowpull.h"
#include "transfer/rowtarget.h"
#include "transfer/terminalconnection.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace ta::transfer {

namespace {

// What the rows' threads and the run's own thread share. The rows read the
// run's values, fixed when it started, and post what the host is to show;
// the run's thread alone touches the host.
class Shared final : public RowPull::Run {
public:
    explicit Shared(const RunSnapshot &snapshot)
        : transferPath_(snapshot.transferPath), backupFolder_(snapshot.backupFolder),
          deleteAfterPull_(snapshot.deleteAfterPull)
    {
        for (const RunSnapshot::Row &r : snapshot.rows)
            rows_.emplace(r.row, std::pair{r.id, r.g});
    }

    bool deleteAfterPull() const override { return deleteAfterPull_; }
    Targets targets(int row) const override
    {
        std::lock_guard lock(m_);
        const auto &[id, g] = rows_.at(row);
        return {transferPath_, backupFolder_, id, g};
    }

    // Every "Durum" text reaches the host in turn, at once; of the "Kayıt"
    // texts that come between two pumps only a row's latest, at the next
    // pump: a fast terminal does not wake the run's thread for every reply.
    void setCell(int row, GridColumn column, const QString &text) override
    {
        std::lock_guard lock(m_);
        if (column == GridColumn::Kayit) {
            if (const auto at = pendingKayit_.find(row); at != pendingKayit_.end()) {
                cells_[at->second].text = text;
                return;
            }
            pendingKayit_[row] = cells_.size();
            cells_.push_back({row, column, text});
            return;
        }
        cells_.push_back({row, column, text});
        wakeUp();
    }
    // Moved in: the row's thread keeps no share of the text that another
    // thread frees later (Qt's own reference counts are out of the thread
    // sanitizer's sight).
    void setClockText(QString text) override
    {
        std::lock_guard lock(m_);
        clockText_ = std::move(text);
        wakeUp();
    }
    // The row's pull has ended; `failure` is the text of an error that ends the run.
    void ended(const RowReport &report, const std::optional<QString> &failure)
    {
        std::lock_guard lock(m_);
        if (failure) {
            failures_.emplace(report.row, *failure);
            stop_ = true;
        } else {
            reports_.emplace(report.row, report);
        }
        ++endedRows_;
        endedSet_.insert(report.row);
        wakeUp();
        rowEnded_.notify_all();
    }
    // Set once a row ends the run with an error: the others make no further request.
    bool stopRequested() const override { return stop_; }
    // A row's thread: waits until `row` has ended, or the run is stopping.
    void waitForEnd(int row)
    {
        std::unique_lock lock(m_);
        rowEnded_.wait(lock, [&] { return stop_ || endedSet_.count(row) > 0; });
    }

    // The run's thread: waits up to `ms` for news, then takes it.
    struct CellText {
        int row;
        GridColumn column;
        QString text;
    };
    struct News {
        std::vector<CellText> cells;
        std::optional<QString> clockText;
        std::map<int, RowReport> reports;
        std::map<int, QString> failures;
        int endedRows = 0;
    };
    News wait(int ms)
    {
        // Woken by any news, or at the latest after `ms`; the news itself is
        // taken under the lock. (A condition variable: GCC 12's timed wait of
        // std::binary_semaphore overslept by 100 ms and more while 99 rows
        // were busy, and the window waited with it.)
        std::unique_lock lock(m_);
        wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return signaled_; });
        signaled_ = false;
        News news;
        news.cells.swap(cells_);
        pendingKayit_.clear();
        news.clockText.swap(clockText_);
        news.reports.swap(reports_);
        news.failures.swap(failures_);
        taken_ = endedRows_;
        news.endedRows = endedRows_;
        return news;
    }

private:
    // Called with m_ held: one wake-up stands for any number of posts.
    void wakeUp()
    {
        if (!signaled_) {
            signaled_ = true;
            wake_.notify_one();
        }
    }

    mutable std::mutex m_;
    std::condition_variable wake_;
    std::condition_variable rowEnded_;
    std::set<int> endedSet_;
    bool signaled_ = false;
    const QString transferPath_, backupFolder_;
    const bool deleteAfterPull_;
    std::map<int, std::pair<QString, QString>> rows_; // row -> its ID and G
    std::vector<CellText> cells_;
    std::map<int, std::size_t> pendingKayit_; // row -> its "Kayıt" text in cells_
    std::optional<QString> clockText_;
    std::map<int, RowReport> reports_;
    std::map<int, QString> failures_;
    int endedRows_ = 0;
    int taken_ = 0;
    std::atomic<bool> stop_{false};
};

// The run's scan, on a thread of its own: rows that need its answers wait
// for them.
class ScanBox {
public:
    void done(QList<discovery::Sighting> seen)
    {
        std::lock_guard lock(m_);
        seen_ = std::move(seen);
        done_ = true;
        cv_.notify_all();
    }
    QList<discovery::Sighting> wait()
    {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return done_; });
        return seen_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    QList<discovery::Sighting> seen_;
};

// One lock per terminal address: a row that follows its terminal to an
// address another row lists does not pull it at the same time.
class AddressLocks {
public:
    std::mutex &of(const QString &key)
    {
        std::lock_guard lock(m_);
        auto &slot = locks_[key];
        if (!slot)
            slot = std::make_unique<std::mutex>();
        return *slot;
    }

private:
    std::mutex m_;
    std::map<QString, std::unique_ptr<std::mutex>> locks_;
};

} // namespace

TransferRun::TransferRun(TransferHost &host, TransferOptions options) : host_(host), options_(std::move(options))
{}

RunResult TransferRun::run(const RowEnded &rowEnded)
{
    return run(RunSnapshot::of(host_), rowEnded);
}

RunResult TransferRun::run(const RunSnapshot &snapshot, const RowEnded &rowEnded)
{
    RunResult result;
    if (snapshot.transferPath.isEmpty()) {
        result.status = RunResult::NoTransferPath;
        return result;
    }
    if (snapshot.backupFolder.isEmpty()) {
        result.status = RunResult::NoBackupFolder;
        return result;
    }
    // A run that pulls nothing says so: it must not pass for one that pulled
    // every terminal, nor save an empty device list over one with rows.
    if (snapshot.rows.isEmpty()) {
        result.status = RunResult::NoTerminal;
        return result;
    }
    result.deviceLines = snapshot.deviceLines();
    struct Listed {
        int row;
        QString ip;
    };
    std::vector<Listed> listed;
    for (const RunSnapshot::Row &r : snapshot.rows)
        listed.push_back({r.row, r.ip});

    std::optional<QTemporaryDir> ownFolder;
    QString holdingFolder = options_.holdingFolder;
    if (holdingFolder.isEmpty()) {
        ownFolder.emplace();
        holdingFolder = ownFolder->path();
    }
    QList<int> rowNumbers;
    for (const Listed &l : listed)
        rowNumbers.append(l.row);
    // Each row's files; a row's held lines go in when its turn comes.
    std::map<int, std::unique_ptr<RowFiles>> files;
    RowOrder order(rowNumbers, [&files](int row) { return files.at(row)->moveHeldLinesIn(); });
    const QString runName = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmsszzz"));
    const auto entries = std::make_shared<FolderEntries>();
    // One journal for every held row: one flush serves all of them.
    const auto journal =
        std::make_shared<HoldingJournal>(QDir(holdingFolder).filePath(HoldingJournal::fileName(runName)), entries);
    for (const Listed &l : listed)
        files.emplace(l.row, std::make_unique<RowFiles>(
                                 l.row, order, QDir(holdingFolder).filePath(HoldingFile::fileName(runName, l.row)),
                                 options_.memoryFolder, options_.today, entries, journal));

    Shared shared(snapshot);
    const bool syncClocks = snapshot.syncClocks;
    std::vector<std::unique_ptr<RowPull>> pulls(listed.size());
    std::vector<std::thread> threads;

    // The scan runs beside the pulls. When some row knows its terminal's MAC,
    // every row waits for it before it connects: a known row must know
    // whether its address answers with another MAC (or its terminal answers
    // elsewhere) before it pulls or deletes anything, and a row whose MAC is
    // not known must not take over a known terminal that moved to its
    // address. When none knows one, no row waits: the scan only teaches the
    // rows their terminals for the next run.
    bool anyKnown = false;
    for (const RunSnapshot::Row &r : snapshot.rows)
        anyKnown = anyKnown || r.identity.has_value();
    const bool waitForScan = anyKnown && bool(options_.scan);
    ScanBox scanBox;
    std::atomic<bool> stopScan{false};
    std::thread scanThread;
    if (options_.scan) {
        // Everything a row needs is in once each known terminal and each
        // listed address has answered.
        const TransferOptions::Enough enough = [&snapshot](const QList<discovery::Sighting> &seen) {
            for (const RunSnapshot::Row &r : snapshot.rows) {
                bool mine = !r.identity, here = false;
                for (const discovery::Sighting &s : seen) {
                    mine = mine || s.mac == r.identity->mac;
                    here = here || addressKey(s.ip) == addressKey(r.ip);
                }
                if (!mine || !here)
                    return false;
            }
            return true;
        };
        scanThread = std::thread([&, enough] { scanBox.done(options_.scan(enough, stopScan)); });
    }
    AddressLocks addressLocks;
    const auto knownElsewhere = [&snapshot](const RunSnapshot::Row &row) {
        QStringList macs;
        for (const RunSnapshot::Row &r : snapshot.rows)
            if (r.identity && addressKey(r.ip) != addressKey(row.ip))
                macs << r.identity->mac;
        return macs;
    };
    // Every row at once: each thread mostly waits for its terminal, and the
    // grid holds 99 rows at most. Rows that name one terminal pull it one
    // after the other, in row order, as a run that pulls one row after the
    // other would: side by side, both would get its records.
    std::map<QString, int> lastRowAt;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const QString key = addressKey(listed[i].ip);
        const auto before = lastRowAt.find(key);
        const int after = before == lastRowAt.end() ? 0 : before->second;
        lastRowAt[key] = listed[i].row;
        threads.emplace_back([&, i, after] {
            if (after > 0)
                shared.waitForEnd(after);
            const RunSnapshot::Row &row = snapshot.rows[qsizetype(i)];
            RowTarget target;
            target.ip = row.ip;
            if (waitForScan && !shared.stopRequested())
                target = decideTarget(row.ip, row.identity, scanBox.wait(), snapshot.follow, knownElsewhere(row));
            RowPull::Ended end;
            if (target.kind == RowTarget::OtherDevice) {
                // Not this row's terminal: nothing is asked of it, nothing deleted.
                RowReport &r = end.report;
                r.row = row.row;
                r.id = row.id;
                r.ip = row.ip;
                r.g = row.g;
                r.outcome = RowOutcome::OtherDevice;
                shared.setCell(row.row, GridColumn::Durum, durumText(r.outcome));
            } else {
                pulls[i] =
                    std::make_unique<RowPull>(row.row, target.ip, syncClocks, shared, *files.at(row.row), options_);
                std::lock_guard terminal(addressLocks.of(addressKey(target.ip)));
                const std::unique_ptr<TerminalLink> link =
                    options_.openLink ? options_.openLink() : std::make_unique<TerminalConnection>(options_.limits);
                end = pulls[i]->pull(*link);
            }
            if (row.identity)
                end.report.mac = row.identity->mac;
            end.report.foundMac = target.foundMac;
            end.report.seenAt = target.seenAt;
            if (target.kind == RowTarget::Followed)
                end.report.listedIp = row.ip;
            // The rows below may now write into the files.
            order.finish(listed[i].row);
            shared.ended(end.report, end.failure);
        });
    }

    std::map<int, RowReport> reports;
    std::map<int, QString> failures;
    std::size_t nextReport = 0;
    int ended = 0;
    const auto total = static_cast<int>(listed.size());
    while (true) {
        Shared::News news = shared.wait(16);
        for (const Shared::CellText &cell : news.cells)
            host_.setCell(cell.row, cell.column, cell.text);
        if (news.clockText)
            host_.setClockText(*news.clockText);
        reports.merge(news.reports);
        failures.merge(news.failures);
        ended = news.endedRows;
        // In row order: a row's report once it and every row above it ended.
        while (nextReport < listed.size()) {
            const int row = listed[nextReport].row;
            if (failures.count(row)) {
                ++nextReport;
                continue;
            }
            const auto it = reports.find(row);
            if (it == reports.end())
                break;
            RowReport &report = it->second;
            // A terminal followed to its new address: the grid and the device
            // list the run saves name it there.
            if (!report.listedIp.isEmpty()) {
                host_.setCell(row, GridColumn::Ip, report.ip);
                const auto at = std::find_if(snapshot.rows.begin(), snapshot.rows.end(),
                                             [row](const RunSnapshot::Row &r) { return r.row == row; });
                result.deviceLines[at - snapshot.rows.begin()] = settings::deviceLineText(at->id, report.ip, at->g);
            }
            // Lines still held when every row above has ended could not reach the files.
            if (report.records > 0 && !order.inFiles(row) && report.outcome != RowOutcome::WriteFailed) {
                report.outcome = RowOutcome::WriteFailed;
                host_.setCell(row, GridColumn::Durum, durumText(report.outcome));
            }
            // A row below one that ended the run with an error is not told,
            // as if the run had stopped there.
            if (rowEnded && (failures.empty() || failures.begin()->first > row)) {
                report.linesEnded = entries->takeEndedLines();
                rowEnded(report);
            }
            ++nextReport;
        }
        if (ended == total)
            break;
        host_.pump();
    }
    for (std::thread &t : threads)
        t.join();
    // Once every holding file of the run is drained, its journal has nothing
    // left to speak for; otherwise the next run takes both up.
    // The handles kept for the run's holding files and journal go.
    bool heldLeft = false;
    for (const auto &[row, rowFiles] : files)
        heldLeft = rowFiles->letGo() || heldLeft;
    platform::fileSteps().letGo(journal->path());
    if (journal->written() && !heldLeft)
        platform::fileSteps().remove(journal->path());
    // A row that knows no terminal yet needs the scan's answers to learn
    // one: the run waits for them (until every listed address has answered,
    // or the scan's bound). Otherwise no row needs it any longer, and what it
    // has is taken as it stands.
    bool anyUnknown = false;
    for (const RunSnapshot::Row &r : snapshot.rows)
        anyUnknown = anyUnknown || !r.identity;
    if (!anyUnknown || !failures.empty())
        stopScan = true;
    if (scanThread.joinable()) {
        scanThread.join();
        result.sightings = scanBox.wait();
    }
    // Held lines that could not reach the files are kept for the next run.
    if (ownFolder && !QDir(ownFolder->path()).isEmpty())
        ownFolder->setAutoRemove(false);
    host_.pump();
    if (!failures.empty()) {
        RunResult failed;
        failed.status = RunResult::Failed;
        failed.error = failures.begin()->second;
        failed.linesEnded = entries->takeEndedLines();
        return failed;
    }
    result.linesEnded = entries->takeEndedLines();
    return result;
}

} // namespace ta::transfer
