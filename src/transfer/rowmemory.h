#pragma once

#include "transfer/replymemory.h"

#include <QList>
#include <QString>
#include <optional>

namespace ta::platform {
class FileSteps;
}

namespace ta::transfer {

// The no-repeat memory of one row's terminal, its file in the memory folder
// (Silinecek, one file per terminal: its address and ID): the one place that
// reads, writes, marks and forgets it for the row.
//
//   load         the memory an earlier run left for the row's terminal
//   recognise    the head of the connection's first reply that an earlier
//                run wrote and its terminal did not delete
//   beforeLines  a row that writes straight remembers each reply just
//                before its lines go into the files
//   flushed      the files were pushed to the disk before a request that
//                deletes: the memory just written is marked so, with one
//                plain write in place (never pushed to the disk by itself)
//   placed       a held reply's lines reached the files (a drain): it is
//                remembered with where they went, and marked once the drain
//                pushed them to the disk
//   deleted      its terminal answered the request that deleted the
//                remembered reply: nothing is left to know again
//   voided       the reply's lines went into neither file
//
// Not thread-safe: used by its row's thread, and while the row waits for its
// turn by the thread that drains its held lines. Rows that name one terminal
// share its file; they pull it one after the other.
class RowMemory {
public:
    // `folder` empty: nothing is remembered.
    RowMemory(QString folder, int row);
    ~RowMemory() { letGo(); }
    RowMemory(const RowMemory &) = delete;
    RowMemory &operator=(const RowMemory &) = delete;

    bool enabled() const { return !folder_.isEmpty(); }
    const QString &folder() const { return folder_; }
    int row() const { return row_; }
    const QString &id() const { return id_; }
    const QString &ip() const { return ip_; }
    // The run is over: the handle kept for the terminal's memory goes.
    void letGo();

    // Reads the memory of the terminal with `id` at `ip` as an earlier run
    // left it (none when it is torn or unreadable); an earlier version's row
    // notes become their terminals' memories first.
    void load(const QString &id, const QString &ip);
    const std::optional<ReplyMemory> &remembered() const { return remembered_; }
    // The records at the head of `records` that the loaded memory names and
    // that are on the disk, for the row's terminal; std::nullopt when a file
    // that must be read cannot be.
    std::optional<QList<HeadRecord>> recognise(const QList<QByteArray> &records) const;

    // `memory`'s records whose lines are not placed yet go into the files at
    // these offsets (their ends now): written before the lines, so that a kill
    // in between leaves offsets the files do not hold, and nothing is skipped.
    void beforeLines(ReplyMemory memory, qint64 transferAt, qint64 backupAt);
    // Every line written so far is on the disk: the memory written last is
    // marked flushed.
    void flushed();
    // A drain placed a held reply's lines at these offsets (-1: not in that
    // file). A memory without records is the row learning that its terminal
    // deleted the one before: it is forgotten. Gives the memory written, to be
    // marked once the lines are on the disk.
    static std::optional<ReplyMemory> placed(const QString &folder, ReplyMemory memory, qint64 transferAt,
                                             qint64 backupAt);
    void deleted();
    void voided();

private:
    void forget();

    QString folder_;
    int row_;
    platform::FileSteps *keptBy_ = nullptr; // the steps that keep the memory's handle
    QString keptPath_;
    QString id_, ip_;
    std::optional<ReplyMemory> remembered_;
    std::optional<ReplyMemory> unmarked_; // written by this row, its lines not known to be on the disk yet
};

} // namespace ta::transfer
