#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

class QFileDevice;

namespace ta::platform {

struct LinesPlaced;

// Pushes an open file's written data through to the disk (fsync on POSIX,
// FlushFileBuffers on Windows). False when the system reports a failure.
bool syncToDisk(QFileDevice &file);

// Opens the file at `path` and pushes its data through to the disk.
bool syncPathToDisk(const QString &path);

// A file held open for writing at any offset, by a handle of the C library
// that is no QObject (so that any thread may close it): -1 when it cannot be
// opened, or is not there and `create` is false. Others may read and write it
// meanwhile; it must be closed before the file is removed or renamed.
int openHeld(const QString &path, bool create);
// Writes all of `bytes` at `offset` (its size: at the end); false otherwise.
bool writeHeld(int handle, qint64 offset, const QByteArray &bytes);
// The file's size; -1 when it cannot be told.
qint64 sizeOfHeld(int handle);
// Cuts the file back to `size`.
bool cutHeld(int handle, qint64 size);
void closeHeld(int handle);

// Pushes the data of the file open as `handle` (QFileDevice::handle(), or
// openHeld()'s) through to the disk; safe beside a write through it.
bool syncDescriptor(int handle);

// Pushes a folder's entries (a file or folder made in it) through to the disk.
// On Windows the file system keeps them with the file itself: nothing to do.
bool syncFolderToDisk(const QString &path);

// How long a write waits for a file that another program has locked.
inline constexpr int kLockedFileWaitMs = 2000;

// Runs `attempt` and returns its result. On Windows a file that another
// program has open (a virus scanner, a backup or indexing service, an
// editor, a reader) cannot be replaced or written for a moment: a failed
// attempt is run again every few milliseconds while `path` is an existing
// file locked against us (a sharing or lock violation, or access denied on a
// file that is not read-only), for at most `waitMs`. Elsewhere a file locked so
// open blocks no writer: the attempt runs once.
bool retryWhileLocked(const QString &path, const std::function<bool()> &attempt, int waitMs = kLockedFileWaitMs);

// Creates the file at `path` when missing, appends `bytes` and closes it
// again. True only when every byte went in; a write that falls short is cut
// off again, so no fragment is left for the next append to run into. A
// read-only file (see isReadOnlyFile) is never written. `created` tells
// whether the file was made by this call. A file another program has locked
// is waited for as retryWhileLocked says; one that stayed locked for the whole
// wait fails at once from then on until a write to it succeeds, so that a
// file locked for hours costs one wait and not one per line. On POSIX this is one open, one fstat,
// (for lines, one read of the last byte,) one write and one close: it runs
// once per reply and file.
//
// With `lines`, `bytes` are lines: the file's last byte is read through the
// same handle, and when it is no LF, CR LF goes ahead of them in the same
// write (FileSteps::appendLines); `lines` tells where `bytes` began.
//
// A write that falls short is cut back to where it began, and only while what
// it wrote is still the file's end: lines another program appended meanwhile
// stay.
bool appendToFile(const QString &path, const QByteArray &bytes, bool *created = nullptr, LinesPlaced *lines = nullptr);

// True for an existing file that carries no write permission at all (the
// read-only attribute on Windows). Checked by permission bits, so it holds
// also for a user that the system would let write anyway.
// Reads up to `size` bytes of `path` from `offset` on through a handle that
// leaves other programs free to rename or delete the file meanwhile (as the
// payroll import may take the transfer file at any moment; a QFile opened on
// Windows would make its rename fail). Fewer bytes where the file ends
// sooner; std::nullopt when it cannot be opened or read.
std::optional<QByteArray> readSharing(const QString &path, qint64 offset, qint64 size);

bool isReadOnlyFile(const QString &path);

// Whether a process with the number `pid` runs now. (Windows hands the number
// of a process that ended to the next one soon: true proves little.)
bool processRuns(qint64 pid);

// Why an existing file cannot be removed, as far as the system tells.
enum class Unremovable {
    ReadOnly,      // the file is read-only
    NoDeleteRight, // the user may not delete it (or anything) in its folder
    HeldOpen,      // another program holds it open (Windows: without letting
                   // others delete it; POSIX: locked with flock)
    Unknown,
};
Unremovable whyUnremovable(const QString &path);

// The bytes that can still be written on the volume that holds `path` (an
// existing file or folder); -1 where the system cannot tell. One call of the
// system: QStorageInfo would read the whole mount table each time, and a row
// that holds its lines asks before every reply.
qint64 bytesAvailable(const QString &path);

} // namespace ta::platform
