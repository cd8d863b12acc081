#include "transfer/rowmemory.h"

#include "platform/filesteps.h"

#include <QFileInfo>

namespace ta::transfer {

RowMemory::RowMemory(QString folder, int row) : folder_(std::move(folder)), row_(row)
{}

void RowMemory::load(const QString &id, const QString &ip)
{
    id_ = id;
    ip_ = ip;
    unmarked_.reset();
    if (!enabled()) {
        remembered_.reset();
        return;
    }
    adoptRowNotes(folder_);
    remembered_ = readMemory(folder_, id_, ip_);
    // Written once or twice a reply: one handle for the run (letGo()).
    letGo();
    keptBy_ = &platform::fileSteps();
    keptPath_ = memoryFilePath(folder_, id_, ip_);
    keptBy_->keepOpen(keptPath_);
}

std::optional<QList<HeadRecord>> RowMemory::recognise(const QList<QByteArray> &records) const
{
    if (!remembered_)
        return QList<HeadRecord>();
    return recognisedHead(*remembered_, id_, ip_, records);
}

void RowMemory::beforeLines(ReplyMemory memory, qint64 transferAt, qint64 backupAt)
{
    if (!enabled())
        return;
    memory.placeLines(transferAt, backupAt);
    memory.flushed = false;
    // A memory that cannot be written must not leave the last one naming
    // lines that are about to be followed by others.
    if (writeMemory(folder_, memory)) {
        unmarked_ = std::move(memory);
    } else {
        forget();
    }
}

void RowMemory::flushed()
{
    if (unmarked_ && enabled())
        markFlushed(folder_, *unmarked_);
    unmarked_.reset();
}

std::optional<ReplyMemory> RowMemory::placed(const QString &folder, ReplyMemory memory, qint64 transferAt,
                                             qint64 backupAt)
{
    if (folder.isEmpty())
        return std::nullopt;
    if (memory.records.isEmpty()) {
        // An earlier version's holding file names the row only.
        if (memory.id.isEmpty() && memory.ip.isEmpty()) {
            const QString note = rowNotePath(folder, memory.row);
            if (QFileInfo::exists(note))
                platform::fileSteps().remove(note);
        } else {
            forgetMemory(folder, memory.id, memory.ip);
        }
        return std::nullopt;
    }
    memory.placeLines(transferAt, backupAt);
    memory.flushed = false;
    if (!writeMemory(folder, memory)) {
        forgetMemory(folder, memory.id, memory.ip);
        return std::nullopt;
    }
    return memory;
}

void RowMemory::letGo()
{
    if (keptBy_)
        keptBy_->letGo(keptPath_);
    keptBy_ = nullptr;
}

void RowMemory::deleted()
{
    forget();
}

void RowMemory::voided()
{
    forget();
}

void RowMemory::forget()
{
    unmarked_.reset();
    if (enabled())
        forgetMemory(folder_, id_, ip_);
}

} // namespace ta::transfer
