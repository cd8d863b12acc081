#pragma once

#include "transfer/replymemory.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace ta::platform {
class FileSteps;
}

namespace ta::transfer {

class FolderEntries;
class HoldingJournal;

// One reply's lines as a row writes them, straight or into its holding file:
// the lines each of the two files lacks, and what becomes of the row's memory.
struct ReplyLines {
    QString transferPath, backupFile; // empty: that file gets none of them
    QByteArray transferLines, backupLines;
    // The reply remembered until its terminal deleted it (its lines'
    // offsets are found when they reach the files); a memory without records
    // forgets the row's memory then; none leaves it as it is.
    std::optional<ReplyMemory> memory;
};

// A row's holding file in the holding folder (Bekleyen): the replies it pulled
// while a row above it was still pulling, in order, for the transfer file and
// the backup file, and drained into them when the row's turn comes, or by the
// next run when a kill came first.
//
// The file: a head (a mark, and where its drain got to), then one entry per
// reply (its length and checksum, the two files, the lines for each, the
// memory). A torn last entry, a reply whose terminal has not deleted it yet,
// is dropped when the file is read.
//
// A drain appends the entries in pieces of up to 16 KiB of lines, one write
// per file. Before it appends any, it notes in the head, on the disk, the
// entry it starts from and how long the two files are then; it moves the head
// on only once what it appended is on the disk. So a drain stopped anywhere (a
// kill, a power cut, a write that failed) is taken up by the next one, which
// finds what stands in the files from those offsets on and completes it,
// never repeating a line; and the file goes only once every line it holds is
// on the disk in both files, whichever run appended it.
//
// Not thread-safe: one row's, used by one thread at a time.
class HoldingFile {
public:
    // `entries`: the run's record of names on the disk (none: its own);
    // `journal`: the run's journal of held entries (none: the holding file
    // itself is pushed to the disk before each request that deletes).
    explicit HoldingFile(QString path, std::shared_ptr<FolderEntries> entries = {},
                         std::shared_ptr<HoldingJournal> journal = {});
    ~HoldingFile();
    HoldingFile(const HoldingFile &) = delete;
    HoldingFile &operator=(const HoldingFile &) = delete;

    const QString &path() const { return path_; }
    // Something was appended: the file exists.
    bool written() const { return written_; }

    // Appends one reply, the file and its folder made with the first one.
    bool append(const ReplyLines &reply);
    // Pushes what was appended to the disk: the journal's records of it, or
    // without a journal the file itself, with its name in its folder.
    bool flush();

    struct Drained {
        bool done = false; // every entry is in the files and on the disk; the file is gone
        qint64 lines = 0;  // transfer lines of the entries this drain went through
    };
    // Appends the holding file at `path` to the files its entries name, from
    // where an earlier drain got to, and removes it; each memory among its
    // entries goes to `memoryFolder` with the offsets its lines got. A file
    // that is not there is done.
    static Drained drain(const QString &path, const QString &memoryFolder, std::shared_ptr<FolderEntries> entries = {});
    // This row's file: with a journal, once the file is on the disk whole
    // (with the flush that notes where the drain starts) and before anything
    // of it reaches the files, the journal notes on the disk that the file
    // speaks for itself from then on.
    Drained drain(const QString &memoryFolder) const;

    // Drains the holding files an earlier run left in `folder`, oldest first
    // (the order of the runs and rows that wrote them), and stops at the first
    // that does not go.
    struct Leftovers {
        int files = 0;
        qint64 lines = 0;
        QString failure;        // the holding file that could not be drained, empty when all went
        QStringList linesEnded; // files whose unended last line a drain ended first
    };
    static Leftovers drainLeftovers(const QString &folder, const QString &memoryFolder);

    // The file name of a row's holding file for the run named `runName`
    // (names sort in the order of the runs, then of the rows).
    static QString fileName(const QString &runName, int row);

private:
    QString path_;
    std::shared_ptr<FolderEntries> entries_;
    std::shared_ptr<HoldingJournal> journal_;
    quint64 ticket_ = 0;                    // the journal's record of the last entry
    platform::FileSteps *keptBy_ = nullptr; // the steps that keep its handle
    bool written_ = false;
    bool onDisk_ = true; // everything appended is on the disk
};

// The holding folder beside the Ayarlar folder `settingsFolder`.
QString holdingFolderBeside(const QString &settingsFolder);

} // namespace ta::transfer
