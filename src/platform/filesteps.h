#pragma once

#include <QByteArray>
#include <QString>

namespace ta::platform {

// The kinds of file step that what the run promises rests on: no record lost,
// none written twice, after a kill or a power cut.
enum class FileStep { Append, WriteInPlace, FlushFile, Create, Rename, Remove, FlushFolder };

// Where an append of lines (FileSteps::appendLines) put them.
struct LinesPlaced {
    qint64 at = -1;         // the offset of their first byte in the file
    bool lineEnded = false; // the file ended in a line of its own that this append ended first
};

// Every such step of the program goes through one FileSteps: the system's own
// (systemFileSteps) in the program; in tests one that records each step, can
// end the program at any of them, or counts or slows its flushes.
//
// Reads are no steps: they change nothing a kill or a power cut could undo.
// What a step needs to reach the disk: an append or a write in place only
// after a flush of its file; a file or folder made, renamed or removed only
// after a flush of the folder that holds it.
class FileSteps {
public:
    virtual ~FileSteps() = default;

    // Appends `bytes` to the file at `path`, making it when missing (`created`
    // tells whether this call made it). True only when every byte went in; a
    // write that falls short is cut off again, so no fragment is left for the
    // next append to run into. A read-only file is never written.
    virtual bool append(const QString &path, const QByteArray &bytes, bool *created = nullptr) = 0;
    // Appends `lines` as append() does, each record on a line of its own: a
    // file whose last byte is no line end (LF: a line torn by a power cut, or
    // the NUL bytes a file system leaves where the size reached the disk and
    // the data did not) gets CR LF ahead of them, in the same write; the bytes
    // that stand in it stay as they are. The last byte is read through the
    // handle that appends. `placed` tells where `lines` began.
    virtual bool appendLines(const QString &path, const QByteArray &lines, LinesPlaced &placed,
                             bool *created = nullptr);
    // Writes `bytes` over the file's bytes from `offset` on, with one write and
    // without truncating; the file is made when missing and `create` allows it.
    virtual bool writeInPlace(const QString &path, qint64 offset, const QByteArray &bytes, bool create) = 0;
    // Pushes the file's written bytes through to the disk. A file that is not
    // there is not made again: that flush fails.
    virtual bool flushFile(const QString &path) = 0;
    // Makes the folder and every missing folder above it; true when it is
    // there afterwards, also when another thread made it at the same moment.
    virtual bool createFolder(const QString &path) = 0;
    // Renames the file `from` to `to`, replacing a file there.
    virtual bool rename(const QString &from, const QString &to) = 0;
    // Removes the file; true when none is left at `path`.
    virtual bool remove(const QString &path) = 0;
    // Pushes the folder's entries (files and folders made, renamed or removed
    // in it) through to the disk.
    virtual bool flushFolder(const QString &path) = 0;

    // A file that only this program uses (no other program takes it away
    // between two writes) may keep one handle from its next append on for
    // its appends and flushes, rather than one open each; the handle goes at
    // its remove() or rename(), or at letGo(). Changes nothing a kill or a
    // power cut could undo: no step.
    virtual void keepOpen(const QString &path) { Q_UNUSED(path); }
    virtual void letGo(const QString &path) { Q_UNUSED(path); }
};

// Hands every step on to another FileSteps: the base of steps that look on,
// count or delay.
class ForwardingFileSteps : public FileSteps {
public:
    explicit ForwardingFileSteps(FileSteps &next) : next_(next) {}

    bool append(const QString &path, const QByteArray &bytes, bool *created = nullptr) override
    {
        return next_.append(path, bytes, created);
    }
    bool appendLines(const QString &path, const QByteArray &lines, LinesPlaced &placed,
                     bool *created = nullptr) override
    {
        return next_.appendLines(path, lines, placed, created);
    }
    bool writeInPlace(const QString &path, qint64 offset, const QByteArray &bytes, bool create) override
    {
        return next_.writeInPlace(path, offset, bytes, create);
    }
    bool flushFile(const QString &path) override { return next_.flushFile(path); }
    bool createFolder(const QString &path) override { return next_.createFolder(path); }
    bool rename(const QString &from, const QString &to) override { return next_.rename(from, to); }
    bool remove(const QString &path) override { return next_.remove(path); }
    bool flushFolder(const QString &path) override { return next_.flushFolder(path); }
    void keepOpen(const QString &path) override { next_.keepOpen(path); }
    void letGo(const QString &path) override { next_.letGo(path); }

protected:
    FileSteps &next() { return next_; }

private:
    FileSteps &next_;
};

// The operating system's file steps (Linux and Windows).
FileSteps &systemFileSteps();

// The file steps in use: the system's unless a test chose others.
FileSteps &fileSteps();

// From now on every file step goes to `steps` (nullptr: the system's again).
// For tests and benchmarks; call it while no step is under way.
void useFileSteps(FileSteps *steps);

} // namespace ta::platform
