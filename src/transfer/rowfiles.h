#pragma once

#include "transfer/holdingfile.h"
#include "transfer/recordwriter.h"
#include "transfer/rowmemory.h"

#include <QDate>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

namespace ta::transfer {

class RowOrder;

// Where one row's lines go: straight into the transfer file and the backup
// file once its turn has come (RowOrder), into its holding file before that;
// and what becomes of its memory, which follows the lines the same way.
//
// A row that holds its lines checks that its transfer and backup files can be
// written (once a run for each file that could) and, before each reply, that
// they have room for everything it holds, so that "Yazma Hatası" and "Yedek
// Hatası" keep their meaning; before a request that deletes, its held lines
// are on the disk (through the run's journal), as a row that writes straight
// has its files there.
//
// Used by its row's thread; moveHeldLinesIn() by the thread that gives the row
// its turn, with the turn taken.
class RowFiles {
public:
    RowFiles(int row, RowOrder &order, QString holdingPath, QString memoryFolder, std::function<QDate()> today,
             std::shared_ptr<FolderEntries> entries, std::shared_ptr<HoldingJournal> journal = {});

    QString backupFileFor(const QString &backupFolder) { return writer_.backupFileFor(backupFolder); }

    // Reads the memory of the row's terminal (`id` at `ip`) as an earlier run left it.
    void loadMemory(const QString &id, const QString &ip) { memory_.load(id, ip); }
    const std::optional<ReplyMemory> &remembered() const { return memory_.remembered(); }
    // The head of the connection's first reply that the memory names and
    // that is on the disk. Lines found by reading the files (a memory without
    // the flushed mark) are pushed to the disk now, since the next request
    // deletes the records. std::nullopt when a file that must be read or
    // pushed to the disk cannot be: the row must not go on.
    std::optional<QList<HeadRecord>> recognise(const QList<QByteArray> &records);

    // One reply's lines (and its memory), where both count as written when
    // they went into the holding file whole.
    StoreResult store(const ReplyLines &reply);
    // Before a request that deletes: every line stored so far is on the disk,
    // in the files or in the holding file; a memory written straight is
    // marked flushed.
    bool flush();
    // The terminal answered the request that deleted the remembered reply.
    void memoryDeleted();
    // The reply's lines went into neither file.
    void memoryVoided();

    // The row's turn has come: its held lines go into the files.
    bool moveHeldLinesIn();
    // Its lines could not all reach the files: its pull must not delete more.
    bool failed() const { return failed_; }
    // The run is over: the handles kept for its files go. True when its
    // holding file is left for the next run.
    bool letGo();

private:
    void forgetMemory(bool deleted);

    const int row_;
    RowOrder &order_;
    RecordWriter writer_;
    HoldingFile holding_;
    RowMemory memory_;
    bool failed_ = false;                       // its holding file could not be written or drained
    qint64 heldBytes_ = 0;                      // lines held so far
    QString heldTransfer, heldBackup;           // where the last of them go
    QString writableTransfer_, writableBackup_; // found writable by a held row in this run
};

} // namespace ta::transfer
