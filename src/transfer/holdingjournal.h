#pragma once

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace ta::platform {
class FileSteps;
}

namespace ta::transfer {

class FolderEntries;

// One run's journal of held replies, in the holding folder beside the rows'
// holding files: every held row appends each entry it puts into its holding
// file here as well, and a request that deletes waits only until the
// journal's entries up to its own are on the disk. One flush of the journal
// carries the entries of every row that appended meanwhile (group commit):
// while one flush is under way, the rows that append wait for the next, and
// it serves them all. The holding files themselves are pushed to the disk
// only when their drain begins.
//
// Before a row's holding file is drained, its whole file is pushed to the
// disk and the journal notes, on the disk, that the file speaks for itself
// from then on (its drain may change and remove it). What the journal holds
// of a file without that note makes it whole again at the next run
// (recover(), before any holding file is drained): a power cut may have
// taken what never reached the disk.
//
// The file: one record after the other, each its length, a checksum and its
// payload (the holding file's name, the kind, the entry's bytes). A torn last
// record names a reply whose terminal was never told to delete it.
//
// Thread-safe.
class HoldingJournal {
public:
    HoldingJournal(QString path, std::shared_ptr<FolderEntries> entries);
    ~HoldingJournal();
    HoldingJournal(const HoldingJournal &) = delete;
    HoldingJournal &operator=(const HoldingJournal &) = delete;

    const QString &path() const { return path_; }
    // Whether anything was appended: the file exists.
    bool written() const;

    // Appends a held entry of the holding file `holdingPath` (its bytes as
    // they went there); 0 when it could not be written, else the ticket to
    // wait for.
    quint64 append(const QString &holdingPath, const QByteArray &entry);
    // Returns once every record up to `ticket` is on the disk; false when a
    // flush failed.
    bool waitOnDisk(quint64 ticket);
    // The holding file, pushed to the disk whole, speaks for itself from now
    // on: noted on the disk before it returns.
    bool released(const QString &holdingPath);

    // Makes the holding files that the journals in `folder` name whole again
    // where they lack entries, pushes them to the disk and removes the
    // journals. False, with `failure` naming the file, when a step failed:
    // nothing may be drained then.
    static bool recover(const QString &folder, QString *failure);

    // The journal's file name for the run named `runName`.
    static QString fileName(const QString &runName);

private:
    quint64 add(const QString &holdingPath, char kind, const QByteArray &bytes);

    const QString path_;
    std::shared_ptr<FolderEntries> entries_;
    std::mutex appendMutex_;                // one append at a time: records never interleave
    platform::FileSteps *keptBy_ = nullptr; // the steps that keep its handle
    mutable std::mutex m_;
    std::condition_variable cv_;
    quint64 appended_ = 0; // records appended whole
    quint64 onDisk_ = 0;   // records known to be on the disk
    bool flushing_ = false;
    bool failed_ = false;
};

} // namespace ta::transfer
