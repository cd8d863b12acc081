#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace ta::transfer {

// One transfer run at a time per program folder: a lock file in the Log
// folder, kept for the length of a run. A lock left by a program that was
// killed belongs to no running process and is taken over; a live run's lock
// never goes stale, however long the run takes.
class RunLock {
public:
    explicit RunLock(const QString &logFolder);
    ~RunLock();
    RunLock(const RunLock &) = delete;
    RunLock &operator=(const RunLock &) = delete;

    enum class Result {
        Taken,       // this copy may run
        Busy,        // another copy is running one
        Unavailable, // the lock file cannot be made (folder not writable): the run is refused
        Stuck,       // a lock file that no running copy holds cannot be removed: the run is refused
    };
    Result acquire();
    // Lets the next run in (also done when the lock goes).
    void release();
    // For Busy: the operator's text, naming the other process.
    const QString &busyText() const { return busyText_; }
    // For Stuck: the operator's text, naming the file, why it stays and what
    // the site can do.
    const QString &stuckText() const { return stuckText_; }
    QString path() const;

private:
    QString path_;
    std::unique_ptr<QLockFile> lock_;
    QString busyText_;
    QString stuckText_;
};

} // namespace ta::transfer
