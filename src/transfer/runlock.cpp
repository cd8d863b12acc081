#include "transfer/runlock.h"

#include <QDir>
#include <QFileInfo>

namespace ta::transfer {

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
    lock_->getLockInfo(&pid, &host, &app);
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
