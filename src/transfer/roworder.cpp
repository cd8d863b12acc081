#include "transfer/roworder.h"

#include "platform/filesync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QtEndian>
#include <optional>

namespace ta::transfer {

namespace {

// The head of a holding file: a mark, then how far its appending got (the
// entries done, and the sizes the two files had before the next entry).
constexpr char kMagic[4] = {'T', 'A', 'B', '1'};
constexpr qsizetype kHeadSize = 4 + 4 + 8 + 8;
// An entry: payload length (4), checksum (2), payload.
constexpr qsizetype kEntryHead = 6;
const QString kSuffix = QStringLiteral(".bek");

struct Entry {
    QString transferPath;
    QString backupFile;
    QByteArray lines;
};

void putU16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void putU32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

QByteArray head(quint32 done, qint64 transferSize, qint64 backupSize)
{
    QByteArray h(kMagic, 4);
    putU32(h, done);
    char b[8];
    qToLittleEndian(transferSize, b);
    h.append(b, 8);
    qToLittleEndian(backupSize, b);
    h.append(b, 8);
    return h;
}

QByteArray encodeEntry(const QString &transferPath, const QString &backupFile, const QByteArray &lines)
{
    QByteArray payload;
    const QByteArray t = transferPath.toUtf8();
    const QByteArray b = backupFile.toUtf8();
    putU16(payload, static_cast<quint16>(t.size()));
    payload += t;
    putU16(payload, static_cast<quint16>(b.size()));
    payload += b;
    payload += lines;
    QByteArray entry;
    putU32(entry, static_cast<quint32>(payload.size()));
    putU16(entry, qChecksum(payload));
    return entry + payload;
}

// The next entry of a holding file, read from its current position; none
// when the file ends or the entry is not whole (a torn last entry: the reply
// it holds was never deleted on its terminal). Only one entry, one reply's
// lines, is in memory at a time.
std::optional<Entry> readEntry(QFile &file)
{
    const QByteArray entryHead = file.read(kEntryHead);
    if (entryHead.size() != kEntryHead)
        return std::nullopt;
    const auto length = qFromLittleEndian<quint32>(entryHead.constData());
    const auto sum = qFromLittleEndian<quint16>(entryHead.constData() + 4);
    if (static_cast<qint64>(length) > file.size() - file.pos())
        return std::nullopt;
    const QByteArray payload = file.read(length);
    if (payload.size() != static_cast<qsizetype>(length) || qChecksum(payload) != sum || payload.size() < 4)
        return std::nullopt;
    const auto tl = qFromLittleEndian<quint16>(payload.constData());
    if (payload.size() < 2 + tl + 2)
        return std::nullopt;
    const auto bl = qFromLittleEndian<quint16>(payload.constData() + 2 + tl);
    if (payload.size() < 4 + tl + bl)
        return std::nullopt;
    Entry e;
    e.transferPath = QString::fromUtf8(payload.sliced(2, tl));
    e.backupFile = QString::fromUtf8(payload.sliced(4 + tl, bl));
    e.lines = payload.sliced(4 + tl + bl);
    return e;
}

qint64 sizeOf(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

// Whether `bytes` stand in the file at `offset`.
bool holdsAt(const QString &path, qint64 offset, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < offset + bytes.size() || !file.seek(offset))
        return false;
    return file.read(bytes.size()) == bytes;
}

bool writeHead(const QString &holding, const QByteArray &h)
{
    QFile file(holding);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return false;
    return file.write(h) == h.size();
}

// Appends a holding file's entries to their files, from where its head says
// the appending got to; true when all of them are in the files and on the
// disk (the holding file is then removed). `lines` counts the lines appended.
bool drain(const QString &holding, RecordWriter &writer, qint64 &lines)
{
    QFile file(holding);
    if (!file.open(QIODevice::ReadOnly))
        return !file.exists();
    const QByteArray headBytes = file.read(kHeadSize);
    quint32 done = 0;
    qint64 transferBefore = -1, backupBefore = -1;
    if (headBytes.size() == kHeadSize && headBytes.startsWith(QByteArrayView(kMagic, 4))) {
        done = qFromLittleEndian<quint32>(headBytes.constData() + 4);
        transferBefore = qFromLittleEndian<qint64>(headBytes.constData() + 8);
        backupBefore = qFromLittleEndian<qint64>(headBytes.constData() + 16);
    }
    quint32 index = 0;
    for (std::optional<Entry> e; (e = readEntry(file)); ++index) {
        if (index < done)
            continue;
        // Appended before the program was stopped, whole or in part?
        bool transferIn = false, backupIn = e->backupFile.isEmpty();
        if (index == done && transferBefore >= 0) {
            transferIn = holdsAt(e->transferPath, transferBefore, e->lines);
            backupIn = backupIn || holdsAt(e->backupFile, backupBefore, e->lines);
        }
        if (!writeHead(holding, head(index, sizeOf(e->transferPath), sizeOf(e->backupFile))))
            return false;
        const StoreResult stored =
            writer.storeLines(transferIn ? QString() : e->transferPath, backupIn ? QString() : e->backupFile, e->lines);
        // The head still says where this entry goes: what did go in is found
        // there by the next attempt, and not repeated.
        if ((!transferIn && !stored.transferWritten) || (!backupIn && !stored.backupWritten))
            return false;
        lines += e->lines.count('\n');
    }
    file.close();
    if (!writeHead(holding, head(index, -1, -1)))
        return false;
    const RecordWriter::FlushResult flushed = writer.flushTouched();
    if (!flushed.transferFlushed || !flushed.backupFlushed)
        return false;
    return QFile::remove(holding);
}

// Whether the volume of `path` has room for `bytes` more (true where the
// system cannot tell).
bool haveRoom(const QString &path, qint64 bytes)
{
    if (path.isEmpty())
        return true;
    const QStorageInfo volume(QFileInfo(path).absolutePath());
    return !volume.isValid() || volume.bytesAvailable() >= bytes;
}

} // namespace

struct RowOrder::Row {
    std::mutex m;
    QString holding;      // its holding file
    bool direct = false;  // writes straight into the files
    bool written = false; // has a holding file
    bool synced = true;   // its holding file is on the disk
    bool finished = false;
    bool failed = false;              // its holding file could not be written or appended
    qint64 heldBytes = 0;             // lines held so far
    QString transferPath, backupFile; // where the last of them go
};

RowOrder::RowOrder(QString folder, QString runName, const QList<int> &rows)
    : folder_(std::move(folder)), runName_(std::move(runName))
{
    for (int row : rows) {
        auto state = std::make_unique<Row>();
        state->holding = QDir(folder_).filePath(
            QStringLiteral("%1-%2%3").arg(runName_).arg(row, 2, 10, QLatin1Char('0')).arg(kSuffix));
        rows_.emplace(row, std::move(state));
    }
    if (!rows_.empty()) {
        first_ = rows_.begin()->first;
        rows_.begin()->second->direct = true;
    }
}

RowOrder::~RowOrder() = default;

RowOrder::Row &RowOrder::rowState(int row) const
{
    return *rows_.at(row);
}

StoreResult RowOrder::store(int row, RecordWriter &writer, const QString &transferPath, const QString &backupFile,
                            const QByteArray &lines)
{
    Row &r = rowState(row);
    std::lock_guard lock(r.m);
    if (r.direct)
        return writer.storeLines(transferPath, backupFile, lines);
    StoreResult result;
    // The files must take lines now, as they would for a row that writes
    // straight: a held row that could not write them stops deleting at once.
    // A full disk, too, for what the row holds already and these lines.
    const qint64 needed = r.heldBytes + lines.size();
    if (!platform::appendToFile(transferPath, QByteArray()) || !haveRoom(transferPath, needed))
        return result;
    bool backupOk = !backupFile.isEmpty() && platform::appendToFile(backupFile, QByteArray());
    if (!backupOk && !backupFile.isEmpty()) {
        const QString backupDir = QFileInfo(backupFile).absolutePath();
        backupOk = makeFolder(backupDir) && platform::appendToFile(backupFile, QByteArray());
    }
    backupOk = backupOk && haveRoom(backupFile, needed);
    if (!r.written) {
        if (!makeFolder(folder_) || !platform::appendToFile(r.holding, head(0, -1, -1))) {
            r.failed = true;
            return result;
        }
        r.written = true;
    }
    const bool ok =
        platform::appendToFile(r.holding, encodeEntry(transferPath, backupOk ? backupFile : QString(), lines));
    if (!ok)
        r.failed = true;
    r.heldBytes += lines.size();
    r.transferPath = transferPath;
    r.backupFile = backupOk ? backupFile : QString();
    r.synced = false;
    result.transferWritten = ok;
    result.backupWritten = ok && backupOk;
    return result;
}

bool RowOrder::flush(int row, RecordWriter &writer)
{
    Row &r = rowState(row);
    std::lock_guard lock(r.m);
    if (r.failed)
        return false;
    if (r.direct) {
        const RecordWriter::FlushResult flushed = writer.flushTouched();
        return flushed.transferFlushed && flushed.backupFlushed;
    }
    // A held row deletes only while its files have room for what it holds:
    // a full disk stops it as it stops a row that writes straight.
    if (!haveRoom(r.transferPath, r.heldBytes) || !haveRoom(r.backupFile, r.heldBytes)) {
        r.failed = true;
        return false;
    }
    if (r.synced)
        return true;
    // The holding file, and its entry in the folder the first time.
    r.synced = platform::syncPathToDisk(r.holding) && platform::syncFolderToDisk(folder_);
    if (!r.synced)
        r.failed = true;
    return r.synced;
}

void RowOrder::finish(int row)
{
    std::lock_guard order(orderMutex_);
    {
        Row &r = rowState(row);
        std::lock_guard lock(r.m);
        r.finished = true;
    }
    advance();
}

void RowOrder::advance()
{
    // Called with orderMutex_ held: only one row at a time becomes the first.
    while (!blocked_) {
        auto it = rows_.find(first_);
        if (it == rows_.end())
            return;
        Row &r = *it->second;
        std::lock_guard lock(r.m);
        if (!r.direct) {
            RecordWriter writer([] { return QDate(); }); // its entries name their backup files
            qint64 lines = 0;
            if (r.written && !r.failed && !drain(r.holding, writer, lines))
                r.failed = true;
            if (r.failed) {
                blocked_ = true;
                return;
            }
            r.direct = true;
        }
        if (!r.finished)
            return;
        const auto next = std::next(it);
        if (next == rows_.end())
            return;
        first_ = next->first;
    }
}

bool RowOrder::inFiles(int row) const
{
    Row &r = rowState(row);
    std::lock_guard lock(r.m);
    return r.direct && !r.failed;
}

bool RowOrder::failed(int row) const
{
    Row &r = rowState(row);
    std::lock_guard lock(r.m);
    return r.failed;
}

RowOrder::Leftovers RowOrder::drainLeftovers(const QString &folder)
{
    Leftovers result;
    const QStringList names = QDir(folder).entryList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        RecordWriter writer([] { return QDate(); });
        const QString path = QDir(folder).filePath(name);
        if (!drain(path, writer, result.lines)) {
            result.failure = QDir::toNativeSeparators(path);
            return result;
        }
        ++result.files;
    }
    return result;
}

QString holdingFolderBeside(const QString &settingsFolder)
{
    return QDir::cleanPath(QDir(settingsFolder).filePath(QStringLiteral("../Bekleyen")));
}

} // namespace ta::transfer
