#include "platform/filesteps.h"

#include "platform/filesync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cstdio>
#endif

namespace ta::platform {

namespace {

class SystemFileSteps final : public FileSteps {
public:
    bool append(const QString &path, const QByteArray &bytes, bool *created) override
    {
        if (created)
            *created = false;
        if (const std::shared_ptr<Kept> kept = keptHandle(path, true, created)) {
            // Only this program writes it: its end is where the bytes go.
            std::lock_guard writing(kept->writing);
            const qint64 before = sizeOfHeld(kept->handle);
            if (before >= 0 && writeHeld(kept->handle, before, bytes))
                return true;
            if (before >= 0)
                cutHeld(kept->handle, before);
            dropHandle(path, kept);
            return false;
        }
        return appendToFile(path, bytes, created);
    }

    bool appendLines(const QString &path, const QByteArray &lines, LinesPlaced &placed, bool *created) override
    {
        return appendToFile(path, lines, created, &placed);
    }

    bool writeInPlace(const QString &path, qint64 offset, const QByteArray &bytes, bool create) override
    {
        if (path.isEmpty())
            return false;
        if (const std::shared_ptr<Kept> kept = keptHandle(path, create, nullptr)) {
            std::lock_guard writing(kept->writing);
            if (writeHeld(kept->handle, offset, bytes))
                return true;
            dropHandle(path, kept);
            return false;
        }
        QFile file(path);
        // ReadWrite: a file opened write-only would be truncated.
        QIODevice::OpenMode mode = QIODevice::ReadWrite | QIODevice::Unbuffered;
        if (!create)
            mode |= QIODevice::ExistingOnly;
        if (!retryWhileLocked(path, [&file, mode] { return file.open(mode); }) || !file.seek(offset))
            return false;
        const bool written = file.write(bytes) == bytes.size();
        file.close();
        return written && file.error() == QFileDevice::NoError;
    }

    bool flushFile(const QString &path) override
    {
        std::shared_ptr<Kept> kept;
        {
            std::lock_guard lock(m_);
            const auto it = open_.find(path);
            if (it != open_.end())
                kept = it->second;
        }
        return kept ? syncDescriptor(kept->handle) : syncPathToDisk(path);
    }

    void keepOpen(const QString &path) override
    {
        std::lock_guard lock(m_);
        kept_.insert(path);
    }

    void letGo(const QString &path) override
    {
        std::lock_guard lock(m_);
        kept_.erase(path);
        open_.erase(path);
    }

    bool createFolder(const QString &path) override
    {
        if (path.isEmpty())
            return false;
        // Each missing folder from the top down, one that another thread made
        // a moment ago counting as made. (QDir::mkpath on Windows gives up
        // when a folder of the chain appears between two of its own steps: the
        // rows pulled side by side make a month's backup folders at the same
        // moment.)
        const QString folder = QDir::cleanPath(QDir(path).absolutePath());
        if (QFileInfo(folder).isDir())
            return true;
        const QString parent = QFileInfo(folder).path();
        if (parent != folder && !createFolder(parent))
            return false;
        return QDir().mkdir(folder) || QFileInfo(folder).isDir();
    }

    bool rename(const QString &from, const QString &to) override
    {
        if (from.isEmpty() || to.isEmpty())
            return false;
        letGo(from);
        letGo(to);
#ifdef Q_OS_WIN
        const std::wstring source = QDir::toNativeSeparators(from).toStdWString();
        const std::wstring target = QDir::toNativeSeparators(to).toStdWString();
        // Replacing `to`, and on the disk before it returns.
        return retryWhileLocked(to, [&] {
            return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        });
#else
        return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
    }

    bool remove(const QString &path) override
    {
        if (path.isEmpty())
            return false;
        letGo(path);
        // A file another program has open cannot be removed on Windows for a moment.
        return retryWhileLocked(path, [&path] { return QFile::remove(path) || !QFileInfo::exists(path); });
    }

    bool flushFolder(const QString &path) override
    {
        return syncFolderToDisk(path);
    }

private:
    // A kept file's handle; its appends one at a time, its flushes beside
    // them (through the system's handle, which no append changes).
    struct Kept {
        ~Kept() { closeHeld(handle); }
        std::mutex writing;
        int handle = -1;
    };

    // The kept handle of `path`, opened with its first step (and the file
    // made when missing and `create` allows it); none for a file not kept,
    // or one that cannot be opened so: its step goes the usual way.
    std::shared_ptr<Kept> keptHandle(const QString &path, bool create, bool *created)
    {
        std::lock_guard lock(m_);
        if (!kept_.contains(path))
            return nullptr;
        if (const auto it = open_.find(path); it != open_.end())
            return it->second;
        const bool existed = QFileInfo::exists(path);
        if ((!existed && !create) || (existed && isReadOnlyFile(path)))
            return nullptr;
        auto kept = std::make_shared<Kept>();
        kept->handle = openHeld(path, create);
        if (kept->handle < 0)
            return nullptr;
        if (created)
            *created = !existed;
        open_.emplace(path, kept);
        return kept;
    }

    // A step through the handle failed: the next one opens the file anew.
    void dropHandle(const QString &path, const std::shared_ptr<Kept> &kept)
    {
        std::lock_guard lock(m_);
        if (const auto it = open_.find(path); it != open_.end() && it->second == kept)
            open_.erase(it);
    }

    std::mutex m_;
    std::set<QString> kept_;
    std::map<QString, std::shared_ptr<Kept>> open_;
};

std::atomic<FileSteps *> chosen{nullptr};

} // namespace

bool FileSteps::appendLines(const QString &path, const QByteArray &lines, LinesPlaced &placed, bool *created)
{
    // Steps that do not read through their own handle: the last byte read
    // first, then one append.
    QFile file(path);
    placed = LinesPlaced{0, false};
    if (file.open(QIODevice::ReadOnly) && file.size() > 0) {
        placed.at = file.size();
        char last = '\n';
        if (!lines.isEmpty() && file.seek(file.size() - 1) && file.getChar(&last) && last != '\n')
            placed = LinesPlaced{file.size() + 2, true};
    }
    file.close();
    return append(path, placed.lineEnded ? QByteArrayLiteral("\r\n") + lines : lines, created);
}

FileSteps &systemFileSteps()
{
    static SystemFileSteps steps;
    return steps;
}

FileSteps &fileSteps()
{
    FileSteps *steps = chosen.load(std::memory_order_acquire);
    return steps ? *steps : systemFileSteps();
}

void useFileSteps(FileSteps *steps)
{
    chosen.store(steps, std::memory_order_release);
}

} // namespace ta::platform
