#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace ta::transfer {

// What a killed program needs so that its next run does not write a reply a
// second time: the last reply of a terminal whose lines went into the files
// with deletion on, remembered until the terminal has answered the request
// that deletes it.
//
// Each record is kept with its 28 bytes as the terminal sent them and with
// where its line went: the transfer file and the backup file, and the offset
// of the line in each. A record of the next connection's first reply is taken
// as already written only when its 28 bytes are the remembered ones and both
// files still hold its line at those offsets, so that a memory whose lines
// never reached the disk (a power cut, a kill before the write) makes the
// records be written again, never skipped.
//
// The memory is written before the lines it names (a kill in between leaves
// offsets the files do not hold: nothing is skipped), with one plain write
// over the old one, without pushing it to the disk.
struct RememberedRecord {
    QByteArray bytes; // the 28 bytes of the record
    QByteArray line;  // its transfer line with its CR LF
    QString transferPath;
    qint64 transferAt = -1; // offset of the line; -1 while not known yet (a held line)
    QString backupFile;
    qint64 backupAt = -1;

    friend bool operator==(const RememberedRecord &, const RememberedRecord &) = default;
};

struct ReplyMemory {
    int row = 0;
    QString id, ip; // the row's "ID" and "IP" cells
    QList<RememberedRecord> records;

    QByteArray encode() const;
    // std::nullopt for bytes that do not begin with one whole memory (torn,
    // empty, another format); bytes behind it are ignored.
    static std::optional<ReplyMemory> decode(QByteArrayView bytes);

    // Gives the records whose lines are written at `transferAt` and
    // `backupAt`, in this order, their offsets.
    void placeLines(qint64 transferAt, qint64 backupAt);

    friend bool operator==(const ReplyMemory &, const ReplyMemory &) = default;
};

// The folder of the memories beside the Ayarlar folder `settingsFolder`.
QString memoryFolderBeside(const QString &settingsFolder);

// The memory of a row in `folder`: one file per row.
QString memoryFilePath(const QString &folder, int row);
// Replaces the row's memory (written over it in place); false when it could
// not be written.
bool writeMemory(const QString &folder, const ReplyMemory &memory);
// The row's memory; std::nullopt when there is none or it cannot be read whole.
std::optional<ReplyMemory> readMemory(const QString &folder, int row);
// Forgets the row's memory; true when none is left.
bool forgetMemory(const QString &folder, int row);

// How the head of a connection's first reply stands against a memory.
enum class HeadRecord {
    InFiles,        // remembered, and its line is in both files: not written again
    InTransferOnly, // remembered, its line is in the transfer file only (a kill between the two writes)
};

// The records at the head of `records` (28 bytes each) that the memory names,
// byte for byte and in order, and whose lines are still where it says. The
// memory counts only for the same row, ID and address. Stops at the first
// record that differs or whose line is not in the transfer file.
QList<HeadRecord> recognisedHead(const ReplyMemory &memory, int row, const QString &id, const QString &ip,
                                 const QList<QByteArray> &records);

} // namespace ta::transfer
