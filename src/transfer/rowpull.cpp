#include "transfer/rowpull.h"

#include "protocol/frame.h"
#include "protocol/payloads.h"
#include "text/texterror.h"
#include "transfer/clocksync.h"
#include "transfer/recordwriter.h"
#include "transfer/rowfiles.h"
#include "transfer/terminalconnection.h"

#include <QElapsedTimer>

namespace ta::transfer {

using namespace ta::protocol;

RowPull::RowPull(int row, QString ip, bool syncClocks, Run &run, RowFiles &files, const TransferOptions &options)
    : row_(row), ip_(std::move(ip)), syncClocks_(syncClocks), run_(run), files_(files), options_(options)
{}

RowPull::Ended RowPull::pull(TerminalLink &link)
{
    QElapsedTimer timer;
    timer.start();
    Ended ended;
    RowReport &report = ended.report;
    report.row = row_;
    report.id = run_.targets(row_).id;
    report.ip = ip_;
    report.g = run_.targets(row_).g;
    if (run_.stopRequested()) {
        // The run ended before this row's turn to connect came.
        report.outcome = RowOutcome::Stopped;
        return ended;
    }
    if (!link.connectTo(ip_, options_.port)) {
        report.outcome = RowOutcome::NotConnected;
        run_.setCell(row_, GridColumn::Durum, durumText(report.outcome));
    } else {
        run_.setCell(row_, GridColumn::Durum, durumText(RowOutcome::Connected));
        if (syncClocks_) {
            report.clockChecked = true;
            report.clockSet = SyncDeviceClock(link, options_.now, [&](const TPanelClock &clock) {
                report.clock = clock;
                report.clockOffset = clockOffsetSeconds(clock, options_.now());
                run_.setClockText(clockText(clock));
            });
        }
        End end = End::Done;
        try {
            end = pullRecords(link);
        } catch (const TextError &e) {
            ended.failure = e.text();
        }
        switch (end) {
        case End::NoAnswer:
            report.outcome = RowOutcome::NoAnswer;
            break;
        case End::InvalidReply:
            report.outcome = RowOutcome::InvalidReply;
            break;
        case End::WriteFailed:
            report.outcome = RowOutcome::WriteFailed;
            break;
        case End::Stopped:
            report.outcome = RowOutcome::Stopped;
            break;
        case End::RequestLimit:
            report.outcome = RowOutcome::RequestLimit;
            break;
        case End::Done:
            if (backupFailed_)
                report.outcome = RowOutcome::BackupFailed;
            break;
        }
        // A stopped row's cell keeps "Bağlandı": the run's error box says why.
        if (report.outcome != RowOutcome::Connected && report.outcome != RowOutcome::Stopped && !ended.failure)
            run_.setCell(row_, GridColumn::Durum, durumText(report.outcome));
        report.backupComplete = !backupFailed_;
    }
    link.close();
    report.records = records_;
    report.recognised = recognised_;
    report.recordTotal = recordTotal_;
    report.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    return ended;
}

RowPull::End RowPull::pullRecords(TerminalLink &link)
{
    files_.loadMemory(run_.targets(row_).id, ip_);
    // Set once the terminal holds records sent on this connection that are
    // not in both files (a failed write, an invalid reply): from then on no
    // request carrying 2 may go out, since it would delete them.
    std::optional<End> keep;
    End end = End::Done;
    int iteration = 1;
    for (; iteration <= options_.maxRequests; ++iteration) {
        if (run_.stopRequested()) {
            end = End::Stopped;
            break;
        }
        std::uint8_t pullFlag = 0;
        if (iteration > 1)
            pullFlag = run_.deleteAfterPull() ? 2 : 1;
        if (pullFlag == 2) {
            if (keep) {
                end = *keep;
                break;
            }
            // Every line written so far must be on the disk, in the files or
            // held for them, before the terminal deletes its record.
            if (!files_.flush()) {
                end = End::WriteFailed;
                break;
            }
            step(PullStep::Flushed);
        }
        link.send(recordsRequest(pullFlag));
        if (pullFlag == 2)
            step(PullStep::DeleteSent);
        const TerminalLink::Reply got = link.receive(cmdRecordsReply, kRecordsReplyLengths);
        if (got == TerminalLink::Reply::NoAnswer) {
            end = End::NoAnswer;
            break;
        }
        const std::optional<RecordsReply> reply =
            got == TerminalLink::Reply::Complete ? RecordsReply::decode(link.frame()) : std::nullopt;
        if (!reply) {
            keep = End::InvalidReply; // ignored; the next request decides
            continue;
        }
        step(PullStep::ReplyReceived);
        if (!recordTotal_)
            recordTotal_ = reply->record_total();
        // The terminal has dealt with the request that deleted the
        // remembered reply; an empty first reply leaves nothing to know
        // again either.
        if (pullFlag == 2 || (iteration == 1 && reply->record_count() == 0 && files_.remembered()))
            rememberedDeleted_ = true;
        if (reply->record_count() == 0)
            break;
        end = store(*reply, link.frame(), keep);
        if (end != End::Done)
            break;
    }
    // Every request went out and the terminal still sent records: the pull
    // did not reach its end.
    if (iteration > options_.maxRequests)
        end = End::RequestLimit;
    // A later run must not take a deleted reply for one that is in the files.
    if (rememberedDeleted_)
        files_.memoryDeleted();
    return end;
}

void RowPull::step(PullStep s) const
{
    if (options_.onStep)
        options_.onStep(row_, s);
}

RowPull::End RowPull::store(const RecordsReply &reply, const QByteArray &frame, std::optional<End> &keep)
{
    const Run::Targets t = run_.targets(row_);
    QList<QByteArray> lineOf;
    QList<QByteArray> raw;
    for (int i = 0; i < reply.record_count(); ++i) {
        const TPanelRecord &record = reply.record(i);
        raw << frame.mid(RecordsReplyField::record(i), kRecordSize);
        try {
            lineOf << transferLine(t.id, t.g, record.entry.data, record.entry.time);
        } catch (const TextError &) {
            // The grid shows the record the run stopped at.
            run_.setCell(row_, GridColumn::Kayit, kayitText(record.record_no, reply.record_total()));
            throw;
        }
    }
    // With deletion on, the head of the connection's first reply may be what
    // a killed run wrote and its terminal did not delete.
    const bool deletion = run_.deleteAfterPull();
    const std::optional<QList<HeadRecord>> recognised =
        firstReply_ && deletion ? files_.recognise(raw) : QList<HeadRecord>();
    firstReply_ = false;
    if (!recognised) {
        // Whether the files hold the head cannot be known now (a file that
        // cannot be read): nothing is written, and no request deletes it.
        keep = End::WriteFailed;
        return End::WriteFailed;
    }
    const QList<HeadRecord> &head = *recognised;
    const QString backupFile = t.backupFolder.isEmpty() ? QString() : files_.backupFileFor(t.backupFolder);
    // Each file gets the lines it does not hold; with deletion on, the reply
    // is remembered until its terminal has deleted it.
    ReplyLines lines{t.transferPath, backupFile, {}, {}, std::nullopt};
    ReplyMemory memory{row_, t.id, ip_, {}};
    int known = 0;
    for (int i = 0; i < reply.record_count(); ++i) {
        RememberedRecord r;
        if (i < head.size()) {
            // What the files hold of it is on the disk now (by the mark, or
            // pushed there by recognise()): it stays so in this reply's memory.
            r = files_.remembered()->records[i];
            r.transferDurable = head[i].inTransfer;
            r.backupDurable = head[i].inBackup;
            if (!head[i].inTransfer) {
                lines.transferLines += r.line;
                r.transferPath = t.transferPath;
                r.transferAt = -1;
            } else {
                ++known;
            }
            if (!head[i].inBackup) {
                lines.backupLines += r.line;
                r.backupFile = backupFile;
                r.backupAt = -1;
            }
        } else {
            lines.transferLines += lineOf[i];
            lines.backupLines += lineOf[i];
            r = {raw[i], lineOf[i], t.transferPath, -1, backupFile, -1};
        }
        memory.records << r;
    }
    if (deletion && !backupFile.isEmpty())
        lines.memory = memory;
    const StoreResult stored = files_.store(lines);
    // The cell shows the reply's last record once its lines are written.
    const TPanelRecord &last = reply.record(reply.record_count() - 1);
    run_.setCell(row_, GridColumn::Kayit, kayitText(last.record_no, reply.record_total()));
    if (lines.memory) {
        // The memory names this reply now, wherever its lines went; it is
        // void only when they went nowhere and no file held any of them.
        rememberedDeleted_ = false;
        if (!stored.transferWritten && !stored.backupWritten && head.isEmpty())
            files_.memoryVoided();
    }
    // Lines that are not in the transfer file end the pull: no further
    // request goes out on this connection.
    if (!stored.transferWritten) {
        keep = End::WriteFailed;
        return End::WriteFailed;
    }
    records_ += reply.record_count();
    recognised_ += known;
    if (!stored.backupWritten) {
        backupFailed_ = true;
        keep = End::WriteFailed;
        // With deletion on the pull ends here; without it the transfer file
        // is what counts, and the pull goes on.
        if (deletion)
            return End::WriteFailed;
    }
    step(PullStep::LinesStored);
    return End::Done;
}

} // namespace ta::transfer
