// Saves and appends that meet a file another program has locked (a virus
// scanner, a backup or indexing service, an editor): on Windows they wait a
// moment for it instead of failing at once; a file locked for longer fails as
// before, after a bounded wait. Elsewhere an open file blocks no writer.
#include "apprun.h"
#include "platform/filesync.h"
#include "programfolder.h"
#include "settings/settingsfolder.h"
#include "text/texterror.h"
#include "transfer/recordwriter.h"
#include "transfer/runlock.h"
#include "transfer/runlog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace ta;

namespace {

#ifdef Q_OS_WIN
constexpr bool kLockedFilesBlockWriters = true;
#else
constexpr bool kLockedFilesBlockWriters = false;
#endif

const QDateTime kNow(QDate(2026, 3, 5), QTime(7, 0, 0));
const protocol::PanelTime kTime{26, 3, 5, 7, 0, 0};

// file-locker locking one file: for `ms` milliseconds, or (ms < 0) until release().
class Locker {
public:
    Locker(const QString &path, int ms)
    {
        QStringList args{QDir::toNativeSeparators(path)};
        if (ms >= 0)
            args << QString::number(ms);
        process_.start(QStringLiteral(TA_FILE_LOCKER_PATH), args);
        EXPECT_TRUE(process_.waitForStarted(10000));
        while (!process_.canReadLine() && process_.state() == QProcess::Running && process_.waitForReadyRead(10000)) {}
        locked_ = process_.readLine().trimmed() == "locked";
        EXPECT_TRUE(locked_) << process_.readAllStandardError().toStdString();
    }
    ~Locker() { release(); }
    bool locked() const { return locked_; }
    void release()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.closeWriteChannel();
        EXPECT_TRUE(waitForEnd(process_, 10000));
        EXPECT_EQ(process_.exitCode(), 0) << process_.readAllStandardError().toStdString();
    }

private:
    QProcess process_;
    bool locked_ = false;
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// One kind of write: the file it writes (made beforehand with `before`), the
// write itself, and the file's bytes after it.
struct LockedWrite {
    const char *name;
    QString file;
    QByteArray before;
    std::function<bool(const QString &folder)> write;
    QByteArray after;
};

bool saved(const std::function<void()> &save)
{
    try {
        save();
        return true;
    } catch (const TextError &e) {
        ADD_FAILURE() << e.what();
        return false;
    }
}

const QByteArray kLine = transfer::transferLine(QStringLiteral("7"), QStringLiteral("1"), 42, kTime);

QList<LockedWrite> lockedWrites()
{
    const QByteArray logBefore = "\xEF\xBB\xBF"
                                 "first\r\n";
    return {
        {"an option", QStringLiteral("Ayarlar/Saat.txt"), "0",
         [](const QString &folder) {
             return saved([&] {
                 settings::SettingsFolder(folder + QStringLiteral("/Ayarlar")).saveOption(settings::kSaatFile, true);
             });
         },
         "-1"},
        {"the device list", QStringLiteral("Ayarlar/Cihazlar.txt"), "001:127.0.0.2;0\r\n",
         [](const QString &folder) {
             return saved([&] {
                 settings::SettingsFolder(folder + QStringLiteral("/Ayarlar"))
                     .saveDeviceList({QStringLiteral("001:127.0.0.2;0"), QStringLiteral("002:127.0.0.3;1")});
             });
         },
         "001:127.0.0.2;0\r\n002:127.0.0.3;1\r\n"},
        {"a run log line", QStringLiteral("Log/Aktarim-2026-03.log"), logBefore,
         [](const QString &folder) {
             transfer::RunLog log(folder + QStringLiteral("/Log"), [] { return kNow; });
             bool failed = false;
             log.setFailureHandler([&](const QString &) { failed = true; });
             log.runNotStarted(transfer::RunStart::CommandLine, QStringLiteral("test"));
             return !failed;
         },
         logBefore + "2026-03-05 07:00:00 | BAŞLAMADI | komut satırı (--transfer) | test\r\n"},
        {"a record in the transfer file, flushed", QStringLiteral("aktar.txt"), "old\r\n",
         [](const QString &folder) {
             transfer::RecordWriter writer([] { return kNow.date(); });
             const auto r = writer.StoreRecord(folder + QStringLiteral("/aktar.txt"), folder + QStringLiteral("/yedek"),
                                               QStringLiteral("7"), QStringLiteral("1"), 42, kTime);
             const auto f = writer.flushTouched();
             return r.transferWritten && r.backupWritten && f.transferFlushed && f.backupFlushed;
         },
         "old\r\n" + kLine},
        {"a record in the backup file", QStringLiteral("yedek/2026/03/Backups.TXT"), "old\r\n",
         [](const QString &folder) {
             transfer::RecordWriter writer([] { return kNow.date(); });
             const auto r = writer.StoreRecord(folder + QStringLiteral("/aktar.txt"), folder + QStringLiteral("/yedek"),
                                               QStringLiteral("7"), QStringLiteral("1"), 42, kTime);
             return r.transferWritten && r.backupWritten && writer.flushTouched().backupFlushed;
         },
         "old\r\n" + kLine},
    };
}

} // namespace

// Locked for a moment (300 ms): the write waits for it and goes through whole.
TEST(LockedFile, AWriteWaitsForAFileLockedForAMoment)
{
    for (const LockedWrite &w : lockedWrites()) {
        SCOPED_TRACE(w.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(w.file);
        ASSERT_TRUE(writeFile(path, w.before));
        QElapsedTimer clock;
        {
            Locker locker(path, 300);
            ASSERT_TRUE(locker.locked());
            clock.start();
            EXPECT_TRUE(w.write(dir.path()));
        }
        EXPECT_LT(clock.elapsed(), ta::platform::kLockedFileWaitMs) << "done within the wait";
        EXPECT_EQ(readAll(path), w.after);
        EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files).size(), 1) << "no temporary file left";
    }
}

// Locked for longer than the wait: a settings save fails with the text it always
// had, after the bounded wait, and leaves the file as it was.
TEST(LockedFile, ASaveGivesUpOnAFileLockedLongerThanTheWait)
{
    QTemporaryDir dir;
    const settings::SettingsFolder folder(dir.filePath(QStringLiteral("Ayarlar")));
    const QString path = folder.filePath(settings::kSaatFile);
    ASSERT_TRUE(writeFile(path, "0"));
    Locker locker(path, -1);
    ASSERT_TRUE(locker.locked());
    QElapsedTimer clock;
    clock.start();
    QString error;
    try {
        folder.saveOption(settings::kSaatFile, true);
    } catch (const TextError &e) {
        error = e.text();
    }
    const qint64 waited = clock.elapsed();
    locker.release();
    if (!kLockedFilesBlockWriters) {
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(readAll(path), QByteArray("-1"));
        return;
    }
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(path))) << error.toStdString();
    EXPECT_GE(waited, ta::platform::kLockedFileWaitMs - 100);
    EXPECT_LT(waited, ta::platform::kLockedFileWaitMs + 2000);
    EXPECT_EQ(readAll(path), QByteArray("0")) << "left as it was";
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files).size(), 1) << "no temporary file left";
    // Free again: the next save goes through.
    folder.saveOption(settings::kSaatFile, true);
    EXPECT_EQ(readAll(path), QByteArray("-1"));
}

// Appends to a file locked for longer than the wait: the first one waits and
// fails, the next ones fail at once (a backup file locked for hours costs one
// wait, not one per record), and once the file is free they go through again.
// Nothing is written twice or in part.
TEST(LockedFile, AppendsGiveUpOnceOnAFileLockedLongerThanTheWait)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("aktar.txt"));
    ASSERT_TRUE(writeFile(path, "old\r\n"));
    auto locker = std::make_unique<Locker>(path, -1);
    ASSERT_TRUE(locker->locked());
    QElapsedTimer clock;
    clock.start();
    const bool first = platform::appendToFile(path, "1\r\n");
    const qint64 firstWait = clock.restart();
    const bool second = platform::appendToFile(path, "2\r\n");
    const qint64 secondWait = clock.elapsed();
    locker.reset();
    const bool third = platform::appendToFile(path, "3\r\n");
    if (!kLockedFilesBlockWriters) {
        EXPECT_TRUE(first && second && third);
        EXPECT_EQ(readAll(path), QByteArray("old\r\n1\r\n2\r\n3\r\n"));
        return;
    }
    EXPECT_FALSE(first);
    EXPECT_GE(firstWait, ta::platform::kLockedFileWaitMs - 100);
    EXPECT_LT(firstWait, ta::platform::kLockedFileWaitMs + 2000);
    EXPECT_FALSE(second);
    EXPECT_LT(secondWait, 500) << "no second wait";
    EXPECT_TRUE(third);
    EXPECT_EQ(readAll(path), QByteArray("old\r\n3\r\n"));
    // Locked again for a moment after that success: waited for once more.
    {
        Locker again(path, 300);
        ASSERT_TRUE(again.locked());
        EXPECT_TRUE(platform::appendToFile(path, "4\r\n"));
    }
    EXPECT_EQ(readAll(path), QByteArray("old\r\n3\r\n4\r\n"));
}

TEST(StuckRunLock, ALockNoCopyHoldsThatCannotBeRemovedIsToldFromAnotherCopy)
{
    // A run lock left by a copy that has ended (it names a process that runs
    // no more) and that cannot be removed: the run is refused all the same,
    // but the text names the file, says why it stays and what the site can
    // do, and does not send anyone looking for another copy. A live copy's
    // lock is still "another copy".
    const auto naming = [](qint64 pid) {
        return QByteArray::number(pid) + '\n' + QCoreApplication::applicationName().toUtf8() + '\n'
               + QSysInfo::machineHostName().toUtf8() + '\n';
    };
    enum class Way { ReadOnly, FolderWithoutWriteRight, HeldByAnotherProgram, LiveCopy };
    const struct {
        const char *name;
        Way way;
        transfer::RunLock::Result result;
        const char *says; // a part of the text
    } cases[] = {
        {"read-only", Way::ReadOnly, transfer::RunLock::Result::Stuck, "salt okunur"},
        {"a Log folder without write right", Way::FolderWithoutWriteRight, transfer::RunLock::Result::Stuck,
         "silme izni yok"},
        {"held open by another program without delete sharing", Way::HeldByAnotherProgram,
         transfer::RunLock::Result::Stuck, "başka bir program"},
        {"held by a live copy", Way::LiveCopy, transfer::RunLock::Result::Busy, "Başka bir Terminal Aktarım kopyası"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString folder = root.filePath(QStringLiteral("Log"));
        const QString lockPath = QDir(folder).filePath(QStringLiteral("aktarim.lock"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const auto write = [](const QString &path, const QByteArray &bytes) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        ASSERT_TRUE(write(lockPath, naming(0x7ffffffe)));
        std::unique_ptr<Locker> other;
        std::unique_ptr<transfer::RunLock> live;
        switch (c.way) {
        case Way::ReadOnly: {
            // A user the system lets write and remove a read-only file (root
            // on Linux) takes the lock over: nothing stuck to tell.
            const QString probe = QDir(folder).filePath(QStringLiteral("probe"));
            ASSERT_TRUE(write(probe, "p") && makeReadOnly(probe));
            if (QFile(probe).open(QIODevice::WriteOnly | QIODevice::Append) && QFile::remove(probe)) {
                std::printf("  case skipped (%s): this user may write and remove a read-only file (root)\n", c.name);
                continue;
            }
            ASSERT_TRUE(makeReadOnly(lockPath));
            break;
        }
        case Way::FolderWithoutWriteRight: {
            const QString probe = QDir(folder).filePath(QStringLiteral("probe"));
            ASSERT_TRUE(write(probe, "p"));
            ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                          | QFileDevice::ReadGroup | QFileDevice::ExeGroup));
            if (QFile::remove(probe)) {
                QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::WriteOwner);
                std::printf("  case skipped (%s): this user may delete in a folder without write permission "
                            "(root)\n",
                            c.name);
                continue;
            }
            break;
        }
        case Way::HeldByAnotherProgram:
            other = std::make_unique<Locker>(lockPath, -1);
            ASSERT_TRUE(other->locked());
            break;
        case Way::LiveCopy:
            ASSERT_TRUE(QFile::remove(lockPath));
            live = std::make_unique<transfer::RunLock>(folder);
            ASSERT_EQ(live->acquire(), transfer::RunLock::Result::Taken);
            break;
        }
        transfer::RunLock lock(folder);
        EXPECT_EQ(lock.acquire(), c.result);
        const QString text = c.result == transfer::RunLock::Result::Stuck ? lock.stuckText() : lock.busyText();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.says))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("Bu aktarım başlatılmadı."))) << text.toStdString();
        if (c.result == transfer::RunLock::Result::Stuck) {
            EXPECT_TRUE(text.contains(QDir::toNativeSeparators(lockPath))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("kopyası şu anda"))) << text.toStdString();
        }
        // Once the cause is gone, the lock is taken over.
        other.reset();
        live.reset();
        QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::WriteOwner);
        QFile::setPermissions(lockPath, QFile::permissions(lockPath) | QFileDevice::WriteOwner);
        transfer::RunLock after(folder);
        EXPECT_EQ(after.acquire(), transfer::RunLock::Result::Taken);
    }
}
