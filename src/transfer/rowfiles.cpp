#include "transfer/rowfiles.h"

#include "platform/filesteps.h"
#include "platform/filesync.h"
#include "transfer/roworder.h"

#include <QFileInfo>

namespace ta::transfer {

namespace {

qint64 sizeOf(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

// Whether the volume of `path` has room for `bytes` more (true where the
// system cannot tell).
bool haveRoom(const QString &path, qint64 bytes)
{
    if (path.isEmpty())
        return true;
    const qint64 available = platform::bytesAvailable(QFileInfo(path).absolutePath());
    return available < 0 || available >= bytes;
}

} // namespace

RowFiles::RowFiles(int row, RowOrder &order, QString holdingPath, QString memoryFolder, std::function<QDate()> today,
                   std::shared_ptr<FolderEntries> entries, std::shared_ptr<HoldingJournal> journal)
    : row_(row), order_(order), writer_(std::move(today), entries),
      holding_(std::move(holdingPath), entries, std::move(journal)), memory_(std::move(memoryFolder), row)
{}

std::optional<QList<HeadRecord>> RowFiles::recognise(const QList<QByteArray> &records)
{
    const std::optional<QList<HeadRecord>> head = memory_.recognise(records);
    if (!head)
        return std::nullopt;
    QStringList files;
    for (qsizetype i = 0; i < head->size(); ++i) {
        const ReplyMemory &m = *memory_.remembered();
        const RememberedRecord &r = m.records[i];
        if ((*head)[i].inTransfer && !m.flushed && !r.transferDurable)
            files << r.transferPath;
        if ((*head)[i].inBackup && !m.flushed && !r.backupDurable)
            files << r.backupFile;
    }
    files.removeDuplicates();
    for (const QString &file : std::as_const(files))
        if (!platform::fileSteps().flushFile(file) || !writer_.entries().flushUpFrom(file))
            return std::nullopt;
    return head;
}

StoreResult RowFiles::store(const ReplyLines &reply)
{
    const RowOrder::Turn turn = order_.turn(row_);
    if (turn.straight()) {
        // The offsets the lines will get: behind the line end that an
        // unended last line gets first, in the same append.
        if (reply.memory)
            memory_.beforeLines(
                *reply.memory,
                reply.transferLines.isEmpty() ? sizeOf(reply.transferPath) : writer_.linesAt(reply.transferPath),
                reply.backupLines.isEmpty() ? sizeOf(reply.backupFile) : writer_.linesAt(reply.backupFile));
        return writer_.store(reply.transferPath, reply.transferLines, reply.backupFile, reply.backupLines);
    }
    StoreResult result;
    if (failed_)
        return result;
    // The files must take lines now, as they would for a row that writes
    // straight, and have room for what the row holds already and these.
    // A file found writable once in this run is not opened again to see:
    // should it stop taking lines later, its drain fails and the lines stay
    // held for the next run.
    StoreResult probed;
    probed.transferWritten = !reply.transferPath.isEmpty() && reply.transferPath == writableTransfer_;
    probed.backupWritten = !reply.backupFile.isEmpty() && reply.backupFile == writableBackup_;
    if (!probed.transferWritten || !probed.backupWritten) {
        const StoreResult looked = writer_.probe(reply.transferPath, reply.backupFile);
        if (looked.transferWritten)
            writableTransfer_ = reply.transferPath;
        if (looked.backupWritten)
            writableBackup_ = reply.backupFile;
        probed.transferWritten = probed.transferWritten || looked.transferWritten;
        probed.backupWritten = probed.backupWritten || looked.backupWritten;
    }
    const qint64 needed = heldBytes_ + reply.transferLines.size() + reply.backupLines.size();
    if (!probed.transferWritten || !haveRoom(reply.transferPath, needed))
        return result;
    const bool backupOk = probed.backupWritten && haveRoom(reply.backupFile, needed);
    ReplyLines held = reply;
    if (!backupOk) {
        // Its memory stays: it names the lines the transfer file gets, and
        // the backup file gets them at the next connection.
        held.backupFile.clear();
        held.backupLines.clear();
    }
    if (!holding_.append(held)) {
        failed_ = true;
        return result;
    }
    heldBytes_ += reply.transferLines.size() + reply.backupLines.size();
    heldTransfer = held.transferPath;
    heldBackup = held.backupFile;
    result.transferWritten = true;
    result.backupWritten = backupOk;
    return result;
}

bool RowFiles::flush()
{
    const RowOrder::Turn turn = order_.turn(row_);
    if (failed_)
        return false;
    if (turn.straight()) {
        const RecordWriter::FlushResult flushed = writer_.flushTouched();
        if (!flushed.transferFlushed || !flushed.backupFlushed)
            return false;
        memory_.flushed();
        return true;
    }
    // A held row deletes only while its files have room for what it holds:
    // a full disk stops it as it stops a row that writes straight.
    if (!haveRoom(heldTransfer, heldBytes_) || !haveRoom(heldBackup, heldBytes_) || !holding_.flush()) {
        failed_ = true;
        return false;
    }
    return true;
}

void RowFiles::memoryDeleted()
{
    forgetMemory(true);
}

void RowFiles::memoryVoided()
{
    forgetMemory(false);
}

void RowFiles::forgetMemory(bool deleted)
{
    if (!memory_.enabled())
        return;
    const RowOrder::Turn turn = order_.turn(row_);
    if (turn.straight() || !holding_.written() || failed_) {
        // Nothing held names a memory that could come after this.
        if (deleted)
            memory_.deleted();
        else
            memory_.voided();
        return;
    }
    // Held: behind the memories in the holding file. Should it not go in,
    // the memory the holding file names stays, and counts only for lines the
    // files hold.
    ReplyLines none;
    none.memory = ReplyMemory{row_, memory_.id(), memory_.ip(), {}};
    holding_.append(none);
}

bool RowFiles::moveHeldLinesIn()
{
    if (failed_)
        return false;
    if (!holding_.written())
        return true;
    failed_ = !holding_.drain(memory_.folder()).done;
    return !failed_;
}

bool RowFiles::letGo()
{
    memory_.letGo();
    platform::fileSteps().letGo(holding_.path());
    return QFileInfo::exists(holding_.path());
}

} // namespace ta::transfer
