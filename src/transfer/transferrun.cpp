#include "transfer/transferrun.h"

#include "protocol/frame.h"
#include "protocol/payloads.h"
#include "settings/devicelist.h"
#include "text/texterror.h"
#include "transfer/clocksync.h"

namespace ta::transfer {

using namespace ta::protocol;

TransferRun::TransferRun(TransferHost &host, TransferOptions options)
    : host_(host), options_(std::move(options)), connection_(options_.limits), writer_(options_.today)
{}

RunResult TransferRun::run(const RowEnded &rowEnded)
{
    RunResult result;
    if (host_.transferPath().isEmpty()) {
        result.status = RunResult::NoTransferPath;
        return result;
    }
    if (host_.backupFolder().isEmpty()) {
        result.status = RunResult::NoBackupFolder;
        return result;
    }
    const int rows = host_.rowCount();
    try {
        for (int row = 1; row < rows; ++row) {
            const QString ip = host_.cell(row, GridColumn::Ip);
            if (ip.isEmpty())
                continue;
            result.deviceLines.append(
                settings::deviceLineText(host_.cell(row, GridColumn::Id), ip, host_.cell(row, GridColumn::G)));
            QElapsedTimer rowTimer;
            rowTimer.start();
            rowRecords_ = 0;
            RowReport report;
            report.row = row;
            report.id = host_.cell(row, GridColumn::Id);
            report.ip = ip;
            if (!connection_.connectTo(ip, options_.port)) {
                report.outcome = RowOutcome::NotConnected;
                host_.setCell(row, GridColumn::Durum, durumText(report.outcome));
                connection_.close();
            } else {
                host_.setCell(row, GridColumn::Durum, durumText(RowOutcome::Connected));
                host_.pump();
                if (host_.syncClocks()) {
                    report.clockChecked = true;
                    report.clockSet =
                        SyncDeviceClock(connection_, options_.now, [this, &report](const protocol::TPanelClock &clock) {
                            report.clock = clock;
                            host_.setClockText(clockText(clock));
                        });
                }
                bool backupFailed = false;
                switch (pullRecords(row, backupFailed)) {
                case PullEnd::NoAnswer:
                    report.outcome = RowOutcome::NoAnswer;
                    break;
                case PullEnd::InvalidReply:
                    report.outcome = RowOutcome::InvalidReply;
                    break;
                case PullEnd::WriteFailed:
                    report.outcome = RowOutcome::WriteFailed;
                    break;
                case PullEnd::Done:
                    if (backupFailed)
                        report.outcome = RowOutcome::BackupFailed;
                    break;
                }
                if (report.outcome != RowOutcome::Connected)
                    host_.setCell(row, GridColumn::Durum, durumText(report.outcome));
                report.backupComplete = !backupFailed;
                host_.pump();
                connection_.close();
            }
            report.records = rowRecords_;
            report.seconds = static_cast<double>(rowTimer.nsecsElapsed()) / 1e9;
            if (rowEnded)
                rowEnded(report);
        }
    } catch (const TextError &e) {
        connection_.close();
        return RunResult{RunResult::Failed, {}, e.text()};
    }
    return result;
}

TransferRun::PullEnd TransferRun::pullRecords(int row, bool &backupFailed)
{
    // Set once the terminal holds records sent on this connection that are not
    // in both files (a failed write, an invalid reply): from then on no request
    // carrying 2 may go out, since it would delete them.
    std::optional<PullEnd> keep;
    // Files written for an earlier connection may since have been taken away
    // (the importing application takes the transfer file): not this pull's.
    writer_.forgetTouched();
    for (int iteration = 1; iteration <= options_.maxRequests; ++iteration) {
        std::uint8_t pullFlag = 0;
        if (iteration > 1)
            pullFlag = host_.deleteAfterPull() ? 2 : 1;
        if (pullFlag == 2) {
            if (keep)
                return *keep;
            // Every line written so far must be on the disk before the terminal
            // deletes its record.
            const auto flushed = writer_.flushTouched();
            if (!flushed.transferFlushed || !flushed.backupFlushed)
                return PullEnd::WriteFailed;
        }
        connection_.send(recordsRequest(pullFlag));
        const TerminalConnection::Reply got = connection_.receive(cmdRecordsReply, kRecordsReplyLengths);
        if (got == TerminalConnection::Reply::NoAnswer)
            return PullEnd::NoAnswer;
        // A record_count beyond the records that the length byte covers makes a
        // reply invalid too: the terminal may count records as sent that never arrived.
        const std::optional<RecordsReply> reply =
            got == TerminalConnection::Reply::Complete ? RecordsReply::decode(connection_.frame()) : std::nullopt;
        if (!reply) {
            keep = PullEnd::InvalidReply; // ignored; the next request decides
            continue;
        }
        if (reply->record_count() == 0)
            return PullEnd::Done;
        const PullEnd stored = storeReply(row, *reply, backupFailed, keep);
        if (stored != PullEnd::Done)
            return stored;
    }
    return PullEnd::Done;
}

TransferRun::PullEnd TransferRun::storeReply(int row, const RecordsReply &reply, bool &backupFailed,
                                             std::optional<PullEnd> &keep)
{
    for (int i = 0; i < reply.record_count(); ++i) {
        const TPanelRecord &record = reply.record(i);
        const QString id = host_.cell(row, GridColumn::Id);
        const QString g = host_.cell(row, GridColumn::G);
        host_.pump();
        host_.setCell(row, GridColumn::Kayit, kayitText(record.record_no, reply.record_total()));
        const StoreResult stored = writer_.StoreRecord(host_.transferPath(), host_.backupFolder(), id, g,
                                                       record.entry.data, record.entry.time);
        // A line that is not in the transfer file ends the pull: no further
        // request goes out on this connection.
        if (stored.transferWritten)
            ++rowRecords_;
        if (!stored.transferWritten) {
            keep = PullEnd::WriteFailed;
            return PullEnd::WriteFailed;
        }
        if (!stored.backupWritten) {
            backupFailed = true;
            keep = PullEnd::WriteFailed;
            // With deletion on the pull ends here; without it the transfer
            // file is what counts, and the pull goes on.
            if (host_.deleteAfterPull())
                return PullEnd::WriteFailed;
        }
    }
    return PullEnd::Done;
}

} // namespace ta::transfer
