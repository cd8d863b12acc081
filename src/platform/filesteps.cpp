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
        {
            std::unique_lock lock(m_);
            if (kept_.contains(path))
                return appendKept(lock, path, bytes, created);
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
        std::mutex writing;
        QFile file;
        int handle = -1;
    };

    // An append through the file's kept handle, opened with the first one.
    // All of `bytes` or nothing: a write that falls short is cut off again.
    bool appendKept(std::unique_lock<std::mutex> &lock, const QString &path, const QByteArray &bytes, bool *created)
    {
        if (created)
            *created = false;
        auto it = open_.find(path);
        if (it == open_.end()) {
            const bool existed = QFileInfo::exists(path);
            if (existed && isReadOnlyFile(path))
                return false;
            auto kept = std::make_shared<Kept>();
            kept->file.setFileName(path);
            if (!kept->file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
                lock.unlock();
                return appendToFile(path, bytes, created);
            }
            kept->handle = kept->file.handle();
            if (created)
                *created = !existed;
            it = open_.emplace(path, std::move(kept)).first;
        }
        const std::shared_ptr<Kept> kept = it->second;
        lock.unlock();
        std::lock_guard writing(kept->writing);
        const qint64 before = kept->file.size();
        if (kept->file.seek(before) && kept->file.write(bytes) == bytes.size())
            return true;
        kept->file.resize(before);
        lock.lock();
        if (open_.count(path) && open_[path] == kept)
            open_.erase(path);
        return false;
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
