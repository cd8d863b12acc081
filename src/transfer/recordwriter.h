#pragma once

#include "protocol/logentry.h"
#include "transfer/transferoptions.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace ta::transfer {

// A signed number in decimal with at least `digits` digits, zero-padded, the
// minus sign ahead of the padding: (-7, 5) gives -00007.
QString paddedNumber(std::int64_t value, int digits);

// The "Kayıt" cell: record_no and record_total, "00012/00345".
QString kayitText(std::int32_t recordNo, std::int32_t recordTotal);

// The transfer line with its CR LF, "005,0001234567,0,2024/12/09 08:05:03".
// Throws ta::TextError("'%s' is not a valid integer value") for an ID text that
// is no integer.
QByteArray transferLine(const QString &idText, const QString &gText, std::uint64_t data,
                        const protocol::PanelTime &time);

// Which names of files and folders are on the disk: a file's in its folder, a
// folder's in the one above. A flush of a file carries its bytes to the disk,
// not its name; before a request deletes what a file holds, the names on the
// way up to it must be there too, or a power cut takes the file away whole.
// Nothing is taken for granted at the start (a killed copy may have made a
// file or folder a moment ago): each name on the way up is pushed to the disk
// once, the first time a file below it is flushed, and again after this
// program made it anew. Shared by the writers of one run; thread-safe.
class FolderEntries {
public:
    // Pushes to the disk the folders on the way up from `path` (the one that
    // holds it first) whose entries are not known to be there, and notes them.
    bool flushUpFrom(const QString &path);
    // `path` (a file or a folder) was made just now: its name is not on the
    // disk until its folder is flushed.
    void made(const QString &path);

    // A writer found the file's last line unended (a power cut) and ended it
    // before its own lines; the run log names each such file.
    void lineEnded(const QString &path);
    // The files lineEnded() named since the last call, each once.
    QStringList takeEndedLines();

private:
    std::mutex m_;
    QSet<QString> onDisk_;
    // Names made and not known to be on the disk yet, each with the count of
    // made() when it was: a flush of their folder that began after that
    // carries them too, so the rows' holding files share one.
    QHash<QString, quint64> made_;
    quint64 madeCount_ = 0;
    QStringList endedLines_;
};

// Makes a folder and the folders above it; true when it is there afterwards,
// also when another row's thread made it at the same moment. The folders made
// are told to `entries`.
bool makeFolder(const QString &path, FolderEntries *entries = nullptr);

// The backup file of a day below the backup folder: B/yyyy/mm/Backups.TXT.
QString backupFilePath(const QString &backupFolder, const QDate &day);

// What happened to one record's two writes.
struct StoreResult {
    bool transferWritten = false;
    bool backupWritten = false;
    // Where the lines began in each file (-1: none went in), behind the line
    // end an unended last line got first.
    qint64 transferAt = -1;
    qint64 backupAt = -1;
};

// Which of a store's lines carry on the last line of their file (the rest of
// a line that a stopped drain wrote in part): they go in as they are.
struct CarryOn {
    bool transfer = false;
    bool backup = false;
};

// The record writer: each record is appended to the transfer file and to the
// day's backup file, each with its own open, append and close. Every record
// starts on a line of its own: a file whose last line is unended (a power
// cut) gets CR LF first, in the same append (FileSteps::appendLines), and the
// run's FolderEntries names it for the run log. It remembers
// the files touched since the last flushTouched(), so that they can be pushed
// through to the disk, names and all, before the terminal is told to delete
// what it sent.
class RecordWriter {
public:
    // `today` gives the PC's current date (for the backup folder); `entries`
    // is shared with the run's other writers (none: one of its own).
    explicit RecordWriter(std::function<QDate()> today = &currentDay, std::shared_ptr<FolderEntries> entries = {});

    // Throws only for an ID text that is no integer, before any file is touched.
    StoreResult StoreRecord(const QString &transferPath, const QString &backupFolder, const QString &idText,
                            const QString &gText, std::uint64_t data, const protocol::PanelTime &time);

    // The backup file for today below `backupFolder`.
    QString backupFileFor(const QString &backupFolder);
    // Appends one reply's lines with one write per file, all of them or, when
    // a write falls short, none (no torn line): `transferLines` to the
    // transfer file, `backupLines` to the backup file (they differ where a
    // file holds some of the reply's lines already). Nothing to write for a
    // file counts as written; an empty path as not. The backup file's folders
    // are made when missing.
    StoreResult store(const QString &transferPath, const QByteArray &transferLines, const QString &backupFile,
                      const QByteArray &backupLines, CarryOn carryOn = {});
    // The offset at which lines appended to `path` now would begin: its size,
    // or behind the CR LF that an unended last line gets. Read from the file
    // only when this writer did not leave that file's end itself: one read
    // per file, not per reply.
    qint64 linesAt(const QString &path);
    // The same lines for both files.
    StoreResult storeLines(const QString &transferPath, const QString &backupFile, const QByteArray &lines)
    {
        return store(transferPath, lines, backupFile, lines);
    }
    // Whether the two files can take lines now: each is made when missing
    // (the backup file with its folders), nothing is written.
    StoreResult probe(const QString &transferPath, const QString &backupFile);
    // A file that the next flushTouched() must push to the disk, although
    // this writer did not write it (lines an earlier run left there).
    void mustFlush(const QString &path);

    struct FlushResult {
        bool transferFlushed = true;
        bool backupFlushed = true;
    };
    // Flushes every file written since the last call to the disk, with the
    // names on the way up to it.
    FlushResult flushTouched();
    // Forgets the files written so far without flushing them: a new
    // connection's flush protects only what is written on that connection.
    void forgetTouched();

    FolderEntries &entries() { return *entries_; }

private:
    // Appends `bytes`; as lines unless `carryOn`. `at`: where they began.
    bool append(const QString &path, const QByteArray &bytes, QStringList &touched, bool carryOn = false,
                qint64 *at = nullptr);

    std::function<QDate()> today_;
    std::shared_ptr<FolderEntries> entries_;
    // The backup file of the last record, kept while day and folder stay.
    QDate backupDay_;
    QString backupFolder_;
    QString backupPath_;
    QStringList touchedTransfer_;
    QStringList touchedBackup_;
    // Where this writer left a file's end, with a line end there.
    QHash<QString, qint64> endsAt_;
};

} // namespace ta::transfer
