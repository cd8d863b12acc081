#include "transfer/runlock.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

namespace ta::transfer {

namespace {
// How long a copy that is making its lock file may take to write its name into it.
constexpr unsigned long kOwnerWriteMs = 200;
} // namespace

RunLock::RunLock(const QString &logFolder) : path_(QDir(logFolder).filePath(QStringLiteral("aktarim.lock")))
{}

RunLock::~RunLock() = default; // QLockFile removes the file it holds

QString RunLock::path() const
{
    return QDir::toNativeSeparators(path_);
}

RunLock::Result RunLock::acquire()
{
    QDir().mkpath(QFileInfo(path_).absolutePath());
    lock_ = std::make_unique<QLockFile>(path_);
    // Staleness by age would let a second copy into a long, live run; a lock
    // is stale only when the process that made it is gone.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0))
        return Result::Held;
    if (lock_->error() != QLockFile::LockFailedError)
        return Result::Unavailable;
    qint64 pid = 0;
    QString host, app;
    if (!lock_->getLockInfo(&pid, &host, &app)) {
        // A lock file that names no process: a copy making it this moment
        // (it writes its name right after), or one killed or cut off by a
        // power failure before it wrote it. QLockFile never takes the latter
        // for stale, so every later run would be refused. A moment later it
        // is taken over; the removal fails while a live copy holds the file.
        QThread::msleep(kOwnerWriteMs);
        if (!lock_->getLockInfo(&pid, &host, &app) && lock_->removeStaleLockFile() && lock_->tryLock(0))
            return Result::Held;
    }
    busyText_ = QStringLiteral("Başka bir Terminal Aktarım kopyası şu anda aktarım yapıyor (işlem %1). "
                               "Bu aktarım başlatılmadı.")
                    .arg(pid);
    return Result::Busy;
}

void RunLock::release()
{
    lock_.reset();
}

} // namespace ta::transfer
