#include "platform/filesync.h"

#include "platform/filesteps.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <QDeadlineTimer>
#include <QDir>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <fcntl.h>
#include <io.h>
#include <mutex>
#include <share.h>
#include <string>
#include <sys/stat.h>
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace ta::platform {

namespace {

bool syncHandle(int fd)
{
    if (fd < 0)
        return false;
#ifdef Q_OS_WIN
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return h != INVALID_HANDLE_VALUE && FlushFileBuffers(h) != 0;
#else
    return ::fsync(fd) == 0;
#endif
}

#ifdef Q_OS_WIN
enum class Lock { None, NoFile, Locked };

std::wstring nativeName(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdWString();
}

// Whether `path` is an existing file that another program has locked against
// a writer or a replacement at this moment. A read-only file is never written
// (see isReadOnlyFile), so nothing to wait for there.
Lock lockOn(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || isReadOnlyFile(path))
        return Lock::NoFile;
    const std::wstring name = nativeName(path);
    const HANDLE h =
        CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return Lock::None;
    }
    const DWORD e = GetLastError();
    return e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION || e == ERROR_ACCESS_DENIED ? Lock::Locked
                                                                                                 : Lock::None;
}

qint64 sizeOfHandle(HANDLE h)
{
    LARGE_INTEGER size;
    return GetFileSizeEx(h, &size) ? static_cast<qint64>(size.QuadPart) : -1;
}

// One append as POSIX's O_APPEND makes it: a handle with append access only,
// so that the system puts every write at the file's end as it stands at that
// moment. (QFile's Append mode seeks to the end once, at the open: a writer
// beside it, in another thread or program, would be written over.) Others may
// read, write, rename or delete the file meanwhile, as on POSIX.
bool appendOnce(const QString &path, const QByteArray &bytes, bool *created, LinesPlaced *lines)
{
    const std::wstring name = nativeName(path);
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Lines need the last byte read; without write data access every write
    // still goes to the file's end.
    const DWORD access = FILE_APPEND_DATA | SYNCHRONIZE | (lines ? FILE_READ_DATA : 0);
    const auto open = [&](DWORD disposition) {
        return CreateFileW(name.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    // An existing file, or a new one made only when none is there, as on
    // POSIX. (Under Wine, a file made with OPEN_ALWAYS by two threads at once
    // could lose the first one's first write.)
    HANDLE h = open(OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
        h = open(CREATE_NEW);
        if (h != INVALID_HANDLE_VALUE && created)
            *created = true;
        // Another writer (a row pulled beside this one) made it in between.
        if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS)
            h = open(OPEN_EXISTING);
    }
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const qint64 before = sizeOfHandle(h);
    QByteArray withLineEnd;
    const QByteArray *out = &bytes;
    if (lines) {
        *lines = LinesPlaced{before, false};
        char last = '\n';
        DWORD read = 0;
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>((before - 1) & 0xFFFFFFFF);
        at.OffsetHigh = static_cast<DWORD>((before - 1) >> 32);
        if (!bytes.isEmpty() && before > 0 && ReadFile(h, &last, 1, &read, &at) && read == 1 && last != '\n') {
            withLineEnd = QByteArrayLiteral("\r\n") + bytes;
            out = &withLineEnd;
        }
    }
    const char *at = out->constData();
    qsizetype left = out->size();
    while (left > 0) {
        const DWORD piece = static_cast<DWORD>(std::min<qsizetype>(left, 1 << 30));
        DWORD written = 0;
        if (!WriteFile(h, at, piece, &written, nullptr) || written == 0)
            break;
        at += written;
        left -= written;
    }
    const qint64 after = sizeOfHandle(h);
    const bool closed = CloseHandle(h) != 0;
    const qint64 wrote = out->size() - left;
    if (left > 0 && wrote > 0 && before >= 0 && after == before + wrote) {
        // Cut the fragment off again to where it began, but only while it is
        // the file's end: lines that another writer appended behind it stay.
        const HANDLE w =
            CreateFileW(name.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (w != INVALID_HANDLE_VALUE) {
            LARGE_INTEGER to;
            to.QuadPart = before;
            if (sizeOfHandle(w) == after && SetFilePointerEx(w, to, nullptr, FILE_BEGIN))
                SetEndOfFile(w);
            CloseHandle(w);
        }
    }
    if (lines && left == 0 && before >= 0) {
        lines->lineEnded = out != &bytes;
        lines->at = before + (out != &bytes ? 2 : 0);
    }
    return left == 0 && closed;
}

// Files that stayed locked for a whole wait, until a write to them succeeds.
std::mutex lockedFilesMutex;
QSet<QString> lockedFiles;

// Appends to one file from this program's threads go one at a time. Windows
// puts each write of an append-only handle at the file's end by itself; Wine
// looks the end up and then writes there, so that two threads appending at
// once could write over each other. A few locks by the file's name: rows that
// append to files of their own do not wait for each other.
std::mutex &appendLockFor(const QString &key)
{
    static std::mutex locks[32];
    return locks[qHash(key) % std::size(locks)];
}
#endif

} // namespace

std::optional<QByteArray> readSharing(const QString &path, qint64 offset, qint64 size)
{
    if (offset < 0 || size < 0)
        return std::nullopt;
    QByteArray out(size, Qt::Uninitialized);
    qint64 got = 0;
#ifdef Q_OS_WIN
    const std::wstring name = nativeName(path);
    const HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    bool failed = false;
    while (got < size) {
        OVERLAPPED at{};
        const quint64 from = static_cast<quint64>(offset + got);
        at.Offset = static_cast<DWORD>(from & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(from >> 32);
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<qint64>(size - got, 1 << 20));
        if (!ReadFile(h, out.data() + got, want, &n, &at)) {
            failed = GetLastError() != ERROR_HANDLE_EOF;
            break;
        }
        if (n == 0)
            break;
        got += n;
    }
    CloseHandle(h);
    if (failed)
        return std::nullopt;
#else
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    bool failed = false;
    while (got < size) {
        const ssize_t n = ::pread(fd, out.data() + got, static_cast<size_t>(size - got), offset + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    if (failed)
        return std::nullopt;
#endif
    out.truncate(got);
    return out;
}

bool retryWhileLocked(const QString &path, const std::function<bool()> &attempt, int waitMs)
{
#ifdef Q_OS_WIN
    const QDeadlineTimer deadline(waitMs);
    while (!attempt()) {
        switch (lockOn(path)) {
        case Lock::NoFile:
            return false;
        case Lock::None:
            // Another failure, or the other program let go just now: one more try tells.
            return attempt();
        case Lock::Locked:
            if (deadline.hasExpired())
                return false;
            Sleep(10);
            break;
        }
    }
    return true;
#else
    Q_UNUSED(path);
    Q_UNUSED(waitMs);
    return attempt();
#endif
}

bool syncToDisk(QFileDevice &file)
{
    return file.flush() && syncHandle(file.handle());
}

bool syncDescriptor(int handle)
{
    return syncHandle(handle);
}

int openHeld(const QString &path, bool create)
{
    if (path.isEmpty())
        return -1;
#ifdef Q_OS_WIN
    int fd = -1;
    const int flags = _O_RDWR | _O_BINARY | _O_NOINHERIT | (create ? _O_CREAT : 0);
    if (_wsopen_s(&fd, reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()), flags, _SH_DENYNO,
                  _S_IREAD | _S_IWRITE)
        != 0)
        return -1;
    return fd;
#else
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
#endif
}

bool writeHeld(int handle, qint64 offset, const QByteArray &bytes)
{
    if (handle < 0 || offset < 0)
        return false;
#ifdef Q_OS_WIN
    if (_lseeki64(handle, offset, SEEK_SET) != offset)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const int n = _write(handle, bytes.constData() + done,
                             static_cast<unsigned int>(std::min<qsizetype>(bytes.size() - done, 1 << 30)));
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
#else
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(handle, bytes.constData() + done, static_cast<size_t>(bytes.size() - done),
                                   static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
#endif
}

qint64 sizeOfHeld(int handle)
{
    if (handle < 0)
        return -1;
#ifdef Q_OS_WIN
    return _filelengthi64(handle);
#else
    struct stat st {};
    return ::fstat(handle, &st) == 0 ? static_cast<qint64>(st.st_size) : -1;
#endif
}

bool cutHeld(int handle, qint64 size)
{
#ifdef Q_OS_WIN
    return handle >= 0 && _chsize_s(handle, size) == 0;
#else
    return handle >= 0 && ::ftruncate(handle, static_cast<off_t>(size)) == 0;
#endif
}

void closeHeld(int handle)
{
    if (handle < 0)
        return;
#ifdef Q_OS_WIN
    _close(handle);
#else
    ::close(handle);
#endif
}

bool syncPathToDisk(const QString &path)
{
    QFile file(path);
    // FlushFileBuffers needs a handle with write access; fsync works on any.
    // A file that has gone since it was written is not made anew: that flush failed.
    return retryWhileLocked(
               path, [&file] { return file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::ExistingOnly); })
           && syncToDisk(file);
}

bool syncFolderToDisk(const QString &path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return true;
#else
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
#endif
}

bool appendToFile(const QString &path, const QByteArray &bytes, bool *created, LinesPlaced *lines)
{
    if (created)
        *created = false;
    if (path.isEmpty())
        return false;
#ifdef Q_OS_WIN
    if (isReadOnlyFile(path))
        return false;
    const QString key = QFileInfo(path).absoluteFilePath().toLower();
    bool gaveUp = false;
    {
        const std::lock_guard<std::mutex> lock(lockedFilesMutex);
        gaveUp = lockedFiles.contains(key);
    }
    bool made = false; // by any of the tries
    const auto once = [&] {
        bool madeNow = false;
        std::unique_lock<std::mutex> appending(appendLockFor(key));
        const bool ok = appendOnce(path, bytes, &madeNow, lines);
        appending.unlock();
        made = made || madeNow;
        return ok;
    };
    const bool written = gaveUp ? once() : retryWhileLocked(path, once);
    if (created)
        *created = made;
    const std::lock_guard<std::mutex> lock(lockedFilesMutex);
    if (written)
        lockedFiles.remove(key);
    else if (!gaveUp && lockOn(path) == Lock::Locked)
        lockedFiles.insert(key);
    return written;
#else
    const QByteArray name = QFile::encodeName(path);
    // Lines need the last byte read: the handle reads as well as appends.
    const int access = lines ? O_RDWR : O_WRONLY;
    int fd = ::open(name.constData(), access | O_APPEND | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(name.constData(), access | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 && created)
            *created = true;
        // Another writer (a row pulled beside this one) made it in between.
        if (fd < 0 && errno == EEXIST)
            fd = ::open(name.constData(), access | O_APPEND | O_CLOEXEC);
    }
    if (fd < 0)
        return false;
    struct stat st {};
    // No write bit at all is read-only, also for a user the system lets write.
    if (::fstat(fd, &st) != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        ::close(fd);
        return false;
    }
    QByteArray withLineEnd;
    const QByteArray *out = &bytes;
    if (lines) {
        *lines = LinesPlaced{st.st_size, false};
        char last = '\n';
        if (!bytes.isEmpty() && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') {
            withLineEnd = QByteArrayLiteral("\r\n") + bytes;
            out = &withLineEnd;
        }
    }
    const char *at = out->constData();
    qsizetype left = out->size();
    off_t began = -1;     // where this append's bytes began
    bool together = true; // they stand in one piece
    while (left > 0) {
        const ssize_t n = ::write(fd, at, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // O_APPEND leaves the file offset at the end of what it wrote.
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        if (began < 0)
            began = end - n;
        together = together && end == began + (at + n - out->constData());
        at += n;
        left -= n;
    }
    if (left > 0 && began >= 0 && together) {
        // Cut the fragment off again, but only while it is the file's end:
        // lines another program appended behind it (or ahead of it) stay.
        // The caller sees the failure either way.
        struct stat now {};
        if (::fstat(fd, &now) == 0 && now.st_size == began + (at - out->constData())) {
            [[maybe_unused]] const int cut = ::ftruncate(fd, began);
        }
    }
    if (lines && left == 0 && began >= 0) {
        lines->lineEnded = out != &bytes;
        lines->at = began + (out != &bytes ? 2 : 0);
    }
    const bool closed = ::close(fd) == 0;
    return left == 0 && closed;
#endif
}

bool isReadOnlyFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return false;
    constexpr auto anyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return (info.permissions() & anyWrite) == 0;
}

bool processRuns(qint64 pid)
{
    if (pid <= 0)
        return false;
#ifdef Q_OS_WIN
    const HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!h)
        return GetLastError() == ERROR_ACCESS_DENIED; // there, but not ours to look at
    DWORD code = 0;
    const bool runs = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    CloseHandle(h);
    return runs;
#else
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

Unremovable whyUnremovable(const QString &path)
{
    if (isReadOnlyFile(path))
        return Unremovable::ReadOnly;
#ifdef Q_OS_WIN
    // Open for deletion, letting others do anything meanwhile: a holder that
    // does not share deletion refuses it; so do the folder's and the file's rights.
    const std::wstring name = nativeName(path);
    const HANDLE h = CreateFileW(name.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        return e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION ? Unremovable::HeldOpen
               : e == ERROR_ACCESS_DENIED                                ? Unremovable::NoDeleteRight
                                                                         : Unremovable::Unknown;
    }
    CloseHandle(h);
    return Unremovable::Unknown;
#else
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        return Unremovable::NoDeleteRight;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Unremovable::Unknown;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd); // lets go of the lock, if it was taken
    return held ? Unremovable::HeldOpen : Unremovable::Unknown;
#endif
}

qint64 bytesAvailable(const QString &path)
{
#ifdef Q_OS_WIN
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()), &available,
                             nullptr, nullptr))
        return -1;
    return static_cast<qint64>(available.QuadPart);
#else
    struct statvfs volume;
    if (::statvfs(QFile::encodeName(path).constData(), &volume) != 0)
        return -1;
    return static_cast<qint64>(volume.f_bavail) * static_cast<qint64>(volume.f_frsize);
#endif
}

} // namespace ta::platform
