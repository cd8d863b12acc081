#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace ta::transfer {

// What a program whose pull was cut off needs so that its next run does not
// write a reply a second time: the last reply of a terminal whose lines went
// into the files with deletion on, remembered until the terminal has answered
// the request that deletes it.
//
// Each record is kept with its 28 bytes as the terminal sent them and with
// where its line went: the transfer file and the backup file, and the offset
// of the line in each (-1: not in that file).
//
// A memory is kept per terminal (its address and ID), not per row: rows
// added, removed or reordered between runs find their terminal's memory.
//
// Whether a record of the next connection's first reply counts as written:
// its 28 bytes must be the remembered ones, and its line must have reached
// the disk. A memory marked "flushed" says so by itself: the mark is written
// only once the files that hold its lines were pushed to the disk, before the
// request that deletes them. So such a memory holds whatever the payroll
// import did with the files since (took, renamed, emptied or replaced them).
// A memory without the mark (a kill or a power cut between the lines and the
// mark) counts only where a file still holds the line at the remembered
// offset; the file that does not gets it then. A file that cannot be read at
// that moment leaves the question open: the row ends with it, and nothing is
// deleted.
//
// RowMemory is the one owner of a terminal's memory file during a run; the
// functions below are its file format and the comparison.
struct RememberedRecord {
    QByteArray bytes; // the 28 bytes of the record
    QByteArray line;  // its transfer line with its CR LF
    QString transferPath;
    qint64 transferAt = -1; // offset of the line; -1 while not known yet, or not in that file
    QString backupFile;
    qint64 backupAt = -1;
    // Its line was on the disk in that file before this memory was written
    // (a record an earlier memory named and the files were found to hold).
    bool transferDurable = false;
    bool backupDurable = false;

    friend bool operator==(const RememberedRecord &, const RememberedRecord &) = default;
};

struct ReplyMemory {
    int row = 0;    // the row that wrote it (for the run log's sake only)
    QString id, ip; // the terminal: the row's "ID" and "IP" cells
    QList<RememberedRecord> records;
    // Every line it names was on the disk when this was set (the mark).
    bool flushed = false;

    QByteArray encode() const;
    // std::nullopt for bytes that do not begin with one whole memory (torn,
    // empty, another format); bytes behind it are ignored. Reads the memories
    // an earlier version wrote as well.
    static std::optional<ReplyMemory> decode(QByteArrayView bytes);

    // The records whose lines are not yet placed in a file were written to
    // it in their order from this offset on (-1: they did not go into it):
    // each file on its own, since a file that held a record's line already
    // did not get it again.
    void placeLines(qint64 transferAt, qint64 backupAt);

    friend bool operator==(const ReplyMemory &, const ReplyMemory &) = default;
};

// The folder of the memories beside the Ayarlar folder `settingsFolder`.
QString memoryFolderBeside(const QString &settingsFolder);

// Whether two (ID, address) pairs name one terminal: "001" and "1" are one
// ID, an address is compared as an address.
bool sameTerminal(const QString &id, const QString &ip, const QString &otherId, const QString &otherIp);

// The memory file of the terminal with `id` at `ip` in `folder`.
QString memoryFilePath(const QString &folder, const QString &id, const QString &ip);
// Replaces the terminal's memory (written over it in place); false when it
// could not be written.
bool writeMemory(const QString &folder, const ReplyMemory &memory);
// Marks the terminal's memory, as `memory` wrote it, flushed: a plain write in
// place of its head.
bool markFlushed(const QString &folder, const ReplyMemory &memory);
// The terminal's memory; std::nullopt when there is none or it cannot be read whole.
std::optional<ReplyMemory> readMemory(const QString &folder, const QString &id, const QString &ip);
// Forgets the terminal's memory; true when none is left.
bool forgetMemory(const QString &folder, const QString &id, const QString &ip);

// The row notes an earlier version kept per row number (satirNN.son): each
// becomes its terminal's memory, unless a later one is there already, and
// goes then. One that cannot be read is left as it is. Thread-safe.
void adoptRowNotes(const QString &folder);
// An earlier version's note of row `row`, for what its holding files say.
QString rowNotePath(const QString &folder, int row);

// How a record at the head of a connection's first reply stands against a
// memory: which of the two files hold its line where the memory says. Only a
// record that one of them holds counts; the other one gets it.
struct HeadRecord {
    bool inTransfer = false;
    bool inBackup = false;

    friend bool operator==(const HeadRecord &, const HeadRecord &) = default;
};

// The records at the head of `records` (28 bytes each) that the memory names,
// byte for byte and in order, and whose lines are on the disk (by the mark)
// or that a file still holds where it says. The memory counts only for the
// same terminal. Stops at the first record that differs or that neither file
// holds. std::nullopt when a file that must be read to know cannot be read.
std::optional<QList<HeadRecord>> recognisedHead(const ReplyMemory &memory, const QString &id, const QString &ip,
                                                const QList<QByteArray> &records);

// For tests: called with the file's path each time a remembered file could
// not be opened, before recognisedHead() decides what that means (another
// row's thread may make the file at that moment). Empty: nothing.
void setAfterFailedOpen(std::function<void(const QString &)> hook);

} // namespace ta::transfer
