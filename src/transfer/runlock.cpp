#include "transfer/runlock.h"

#include "platform/filesync.h"
#include "transfer/recordwriter.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

namespace ta::transfer {

namespace {

// How long a copy that is making its lock file may take to write its name into it.
constexpr unsigned long kOwnerWriteMs = 200;

QString textForStuckLock(const QString &file, platform::Unremovable why)
{
    QString reason, remedy;
    switch (why) {
    case platform::Unremovable::ReadOnly:
        reason = QStringLiteral("dosya salt okunur");
        remedy = QStringLiteral("dosyanın Özellikler penceresinde \"Salt okunur\" işaretini kaldırın ya da dosyayı "
                                "silin");
        break;
    case platform::Unremovable::NoDeleteRight:
        reason = QStringLiteral("bu kullanıcının Log klasöründe silme izni yok");
        remedy = QStringLiteral("bu kullanıcıya Log klasöründe değiştirme izni verin ya da dosyayı yetkili bir "
                                "kullanıcıyla silin");
        break;
    case platform::Unremovable::HeldOpen:
        reason = QStringLiteral("başka bir program (yedekleme, virüs tarayıcı, düzenleyici) dosyayı açık tutuyor");
        remedy = QStringLiteral("o programı kapatın ya da bilgisayarı yeniden başlatın");
        break;
    case platform::Unremovable::Unknown:
        reason = QStringLiteral("sistem silmeye izin vermiyor");
        remedy = QStringLiteral("dosyayı silin");
        break;
    }
    return QStringLiteral("Aktarım kilidi \"%1\" kaldırılamıyor: %2. Kilidi çalışan bir Terminal Aktarım kopyası "
                          "tutmuyor; önceki bir aktarımdan kalmış. Bu kilit kaldırılamadıkça hiçbir aktarım "
                          "yapılamaz: %3, sonra aktarımı yeniden başlatın. Bu aktarım başlatılmadı.")
        .arg(file, reason, remedy);
}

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
    makeFolder(QFileInfo(path_).absolutePath());
    lock_ = std::make_unique<QLockFile>(path_);
    // Staleness by age would let a second copy into a long, live run.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0))
        return Result::Taken;
    if (lock_->error() != QLockFile::LockFailedError)
        return Result::Unavailable;
    // QLockFile takes a lock for live while a process of the program's name
    // has the number it names. That proves nothing: Windows hands a killed
    // copy's number to the next process at once, this very copy included. What
    // proves a live copy is the lock file's own handle: a copy holds its lock
    // file open for as long as it runs (locked with flock on POSIX, open without
    // sharing it for deletion on Windows), and the system lets go of both when
    // the process ends, however it ends. So a lock file that can be removed
    // belongs to no live copy, whatever number it names.
    qint64 pid = 0;
    QString host, app;
    if (!lock_->getLockInfo(&pid, &host, &app)) {
        // A lock file that names no process: a copy making it this moment
        // (on POSIX it locks the file just after making it) or one killed or
        // cut off by a power failure before it wrote its name. A moment
        // later a live copy holds it.
        QThread::msleep(kOwnerWriteMs);
    }
    if (lock_->removeStaleLockFile() && lock_->tryLock(0))
        return Result::Taken;
    lock_->getLockInfo(&pid, &host, &app);
    // A live copy holds a lock file that names it, and it runs. One that
    // names no running process and still cannot be removed is held by
    // nothing of ours: read-only, in a folder the user may not delete in, or
    // held open by another program. Waiting does not help, and saying that
    // another copy runs would send the site looking for one.
    if (!platform::processRuns(pid)) {
        const platform::Unremovable why = platform::whyUnremovable(path_);
        // Nothing that keeps it any more: its holder let go a moment ago.
        if (why == platform::Unremovable::Unknown && lock_->removeStaleLockFile() && lock_->tryLock(0))
            return Result::Taken;
        stuckText_ = textForStuckLock(path(), why);
        return Result::Stuck;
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
