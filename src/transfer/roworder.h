#pragma once

#include "transfer/recordwriter.h"
#include "transfer/replymemory.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <map>
#include <memory>
#include <mutex>

namespace ta::transfer {

// Where the lines of rows pulled side by side wait, so that the transfer file
// and the backup files get them in row order, exactly as a run that pulls one
// row after the other would write them.
//
// The lowest unfinished row writes straight into the files. Every other row
// appends each reply's lines to a holding file of its own in the holding
// folder (beside Ayarlar), together with the two files they are meant for.
// When a row becomes the lowest unfinished one, its holding file is appended
// to the files, pushed to the disk and removed, and the row goes on writing
// straight. A holding file that a killed program left behind is appended the
// same way at the start of the next run (drainLeftovers), in the order of
// the runs and rows that wrote it.
//
// Each entry of a holding file carries its length and a checksum, so a torn
// last entry (a reply whose terminal has not deleted it yet) is dropped, and
// before each write to the files (many entries at a time) the holding file's
// head notes how far the files were: an append cut short by a kill is
// completed, never repeated.
//
// With a memory folder, a reply stored with a memory (see ReplyMemory) is
// remembered for its row: a row that writes straight writes the memory file
// before its lines; a held row puts the memory into its holding file right
// behind the lines, in the same write, and the memory file is written when
// the holding file reaches the files.
//
// Thread-safe: every row's pull may call it from a thread of its own.
class RowOrder {
public:
    // `folder`: the holding folder; `runName`: what this run's holding files
    // are named after (they sort in the order of the runs); `rows`: the rows
    // that will pull, any order; `memoryFolder`: where the rows' memories are
    // kept (empty: none).
    RowOrder(QString folder, QString runName, const QList<int> &rows, QString memoryFolder = {});
    ~RowOrder();
    RowOrder(const RowOrder &) = delete;
    RowOrder &operator=(const RowOrder &) = delete;

    // One reply's lines of `row`: into the files (through `writer`) when the
    // row writes straight, else into its holding file, where both count as
    // written when the entry went in whole.
    //
    // `backupOnly`: lines that go ahead of them into the backup file only
    // (the transfer file has them already). `remember`: the reply's memory;
    // its records without offsets are those of `backupOnly` (backup offset)
    // and `lines` (both offsets), in order, and get their offsets here.
    // Without a memory the row's memory is left as it is.
    StoreResult store(int row, RecordWriter &writer, const QString &transferPath, const QString &backupFile,
                      const QByteArray &lines, const QByteArray &backupOnly = {}, ReplyMemory *remember = nullptr);
    // The row's memory is void: its terminal has answered the request that
    // deleted the remembered reply, or the reply's lines did not go in.
    void forget(int row);
    // Before a request that deletes: every line `row` stored so far is on the
    // disk, in the files or in its holding file.
    bool flush(int row, RecordWriter &writer);
    // The row's pull has ended: the rows that now come first append their
    // holding files to the files.
    void finish(int row);
    // Every line the row stored is in the files (not false while it pulls
    // into its holding file; false for good once its holding file could not
    // be appended, or when a row above it stopped the order).
    bool inFiles(int row) const;
    // The row's lines could not all reach the files: its pull must not delete more.
    bool failed(int row) const;

    // Appends the holding files left in `folder` by an earlier run, oldest
    // first. Returns how many lines reached the files, or std::nullopt with
    // the failure's text when a holding file could not be appended (it stays,
    // with every later one).
    struct Leftovers {
        int files = 0;
        qint64 lines = 0;
        QString failure; // empty when every holding file reached the files
    };
    // The memories of the rows whose held lines are appended go into `memoryFolder`.
    static Leftovers drainLeftovers(const QString &folder, const QString &memoryFolder = {});

private:
    struct Row;
    Row &rowState(int row) const;
    void advance();

    QString folder_;
    QString runName_;
    QString memoryFolder_;
    std::map<int, std::unique_ptr<Row>> rows_;
    std::mutex orderMutex_;
    // Rows before this key have ended and are in the files.
    int first_ = 0;
    bool blocked_ = false; // a holding file could not be appended: the order stops there
};

// The holding folder beside the Ayarlar folder `settingsFolder`.
QString holdingFolderBeside(const QString &settingsFolder);

} // namespace ta::transfer
