#include "transfer/holdingfile.h"

#include "platform/filesteps.h"
#include "transfer/checksum.h"
#include "transfer/holdingjournal.h"
#include "transfer/recordwriter.h"
#include "transfer/rowmemory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <functional>

namespace ta::transfer {

namespace {

// The head: the mark, then the entry the last drain started from and the
// sizes the two files had then (-1: not started).
constexpr char kMagic[4] = {'T', 'A', 'B', '2'};
constexpr qsizetype kHeadSize = 4 + 4 + 8 + 8;
// An entry: payload length (4), checksum (2), payload.
constexpr qsizetype kEntryHead = 6;
const QString kSuffix = QStringLiteral(".bek");
// Lines appended to each file in one write, at most: a row's held lines are
// never in memory whole, and each draining thread keeps a buffer this size.
constexpr qsizetype kPieceBytes = 16 * 1024;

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

QByteArray head(quint32 first, qint64 transferAt, qint64 backupAt)
{
    QByteArray h(kMagic, 4);
    putU32(h, first);
    char b[8];
    qToLittleEndian(transferAt, b);
    h.append(b, 8);
    qToLittleEndian(backupAt, b);
    h.append(b, 8);
    return h;
}

QByteArray encodeEntry(const ReplyLines &reply)
{
    QByteArray payload;
    const QByteArray t = reply.transferPath.toUtf8();
    const QByteArray b = reply.backupFile.toUtf8();
    putU16(payload, static_cast<quint16>(t.size()));
    payload += t;
    putU16(payload, static_cast<quint16>(b.size()));
    payload += b;
    putU32(payload, static_cast<quint32>(reply.transferLines.size()));
    payload += reply.transferLines;
    putU32(payload, static_cast<quint32>(reply.backupLines.size()));
    payload += reply.backupLines;
    payload += reply.memory ? '\1' : '\0';
    if (reply.memory)
        payload += reply.memory->encode();
    QByteArray entry;
    putU32(entry, static_cast<quint32>(payload.size()));
    putU16(entry, checksum16(payload));
    return entry + payload;
}

// Reads the parts of an entry's payload in order; fails once one does not fit.
class Reader {
public:
    explicit Reader(const QByteArray &bytes) : bytes_(bytes) {}
    bool ok() const { return ok_; }
    quint32 number(int size)
    {
        if (!take(size))
            return 0;
        return size == 1   ? static_cast<quint8>(bytes_[at_ - 1])
               : size == 2 ? qFromLittleEndian<quint16>(bytes_.constData() + at_ - 2)
                           : qFromLittleEndian<quint32>(bytes_.constData() + at_ - 4);
    }
    QByteArray bytes(qint64 size)
    {
        return take(size) ? bytes_.sliced(at_ - static_cast<qsizetype>(size), static_cast<qsizetype>(size))
                          : QByteArray();
    }
    QByteArray rest() { return bytes(bytes_.size() - at_); }

private:
    bool take(qint64 size)
    {
        ok_ = ok_ && size >= 0 && size <= bytes_.size() - at_;
        if (ok_)
            at_ += static_cast<qsizetype>(size);
        return ok_;
    }
    const QByteArray &bytes_;
    qsizetype at_ = 0;
    bool ok_ = true;
};

// The next entry of a holding file, read from its current position; none when
// the file ends or the entry is not whole (a torn last entry: the reply it
// holds was never deleted on its terminal).
std::optional<ReplyLines> readEntry(QFile &file)
{
    char entryHead[kEntryHead];
    if (file.read(entryHead, kEntryHead) != kEntryHead)
        return std::nullopt;
    const auto length = qFromLittleEndian<quint32>(entryHead);
    const auto sum = qFromLittleEndian<quint16>(entryHead + 4);
    if (static_cast<qint64>(length) > file.size() - file.pos())
        return std::nullopt;
    const QByteArray payload = file.read(length);
    if (payload.size() != static_cast<qsizetype>(length) || checksum16(payload) != sum)
        return std::nullopt;
    Reader in(payload);
    ReplyLines e;
    e.transferPath = QString::fromUtf8(in.bytes(in.number(2)));
    e.backupFile = QString::fromUtf8(in.bytes(in.number(2)));
    e.transferLines = in.bytes(in.number(4));
    e.backupLines = in.bytes(in.number(4));
    const quint32 withMemory = in.number(1);
    if (!in.ok())
        return std::nullopt;
    if (withMemory) {
        e.memory = ReplyMemory::decode(in.rest());
        if (!e.memory)
            return std::nullopt;
    }
    return e;
}

qint64 sizeOf(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

// How much of `bytes` an append that was stopped left at `offset` in the file:
// all of them (their size), a first part of them that runs to the file's end,
// or 0 (none, or something else stands there). Where the byte before `offset`
// is no line end, the append ended that line first (CR LF, see
// FileSteps::appendLines): `skipped` is 2 when that line end stands at
// `offset`, and the bytes are looked for behind it.
qsizetype presentAt(const QString &path, qint64 offset, const QByteArray &bytes, qint64 &skipped)
{
    skipped = 0;
    QFile file(path);
    if (offset < 0 || !file.open(QIODevice::ReadOnly))
        return 0;
    const qint64 size = file.size();
    if (offset > 0 && offset + 2 <= size && file.seek(offset - 1)) {
        const QByteArray around = file.read(3);
        if (around.size() == 3 && around[0] != '\n' && around.endsWith("\r\n"))
            skipped = 2;
    }
    offset += skipped;
    if (size <= offset || !file.seek(offset))
        return 0;
    const auto there = static_cast<qsizetype>(std::min<qint64>(size - offset, bytes.size()));
    return file.read(there) == bytes.first(there) ? there : 0;
}

// Where the lines of one of the two files go during a drain: the file, the
// offset at which the next entry's lines stand or go, and whether they may
// still stand there from an earlier drain (to be found, not appended).
struct Cursor {
    QString path;
    qint64 at = -1;
    bool finding = false;
    QByteArray piece; // lines to append, at most about kPieceBytes
    // The piece starts with the rest of a line that an earlier drain wrote in
    // part: it carries on the file's last line, no line end goes ahead of it.
    bool carryOn = false;

    // Where `lines` stand or go in the file (-1: it gets none); what is not
    // found there goes into the piece.
    qint64 place(const QByteArray &lines)
    {
        if (path.isEmpty() || lines.isEmpty())
            return -1;
        qint64 placed = at;
        if (finding) {
            qint64 skipped = 0;
            const qsizetype there = presentAt(path, at, lines, skipped);
            if (there < lines.size()) {
                finding = false;
                // The rest goes right behind what stands there; with nothing
                // there, at the file's end.
                if (there == 0) {
                    placed = sizeOf(path);
                } else {
                    placed += skipped;
                    carryOn = lines[there - 1] != '\n';
                }
                piece += lines.sliced(there);
            } else {
                placed += skipped;
            }
        } else {
            piece += lines;
        }
        at = placed + lines.size();
        return placed;
    }

    // Where the piece should begin in the file.
    qint64 pieceAt() const { return at - piece.size(); }
};

// One drain of one holding file.
class Drain {
public:
    // `release`: called once the holding file is on the disk whole, before
    // anything of it reaches the files or it goes (none: nothing to do).
    Drain(const QString &path, const QString &memoryFolder, std::shared_ptr<FolderEntries> entries,
          std::function<bool()> release = {})
        : path_(path), memoryFolder_(memoryFolder), writer_([] { return QDate(); }, std::move(entries)),
          release_(std::move(release))
    {}

    HoldingFile::Drained run()
    {
        HoldingFile::Drained result;
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly)) {
            result.done = !QFileInfo::exists(path_);
            return result;
        }
        quint32 first = 0;
        qint64 transferAt = -1, backupAt = -1;
        char h[kHeadSize];
        if (file.read(h, kHeadSize) == kHeadSize) {
            if (std::memcmp(h, kMagic, 4) != 0)
                return result; // not ours to drain
            first = qFromLittleEndian<quint32>(h + 4);
            transferAt = qFromLittleEndian<qint64>(h + 8);
            backupAt = qFromLittleEndian<qint64>(h + 16);
        }
        // A file shorter than its head holds no entry: only its removal is left.
        bool resuming = transferAt >= 0 || backupAt >= 0;
        quint32 index = 0;
        for (std::optional<ReplyLines> e; (e = readEntry(file)); ++index) {
            if (e->memory)
                terminalOf(*e->memory);
            if (index < first) {
                // Drained before, and flushed then; flushed again all the same.
                if (!e->transferLines.isEmpty())
                    writer_.mustFlush(e->transferPath);
                if (!e->backupLines.isEmpty())
                    writer_.mustFlush(e->backupFile);
                continue;
            }
            if (!e->transferPath.isEmpty() || !e->backupFile.isEmpty()) {
                if (!inSegment_) {
                    // The head names the entry an earlier drain started from.
                    if (resuming)
                        resume(*e, transferAt, backupAt);
                    else if (!startSegment(index, *e))
                        return result;
                    resuming = false;
                } else if (!fits(*e)) {
                    if (!endSegment() || !startSegment(index, *e))
                        return result;
                }
            }
            const qint64 t = transfer_.place(e->transferLines);
            const qint64 b = backup_.place(e->backupLines);
            result.lines += e->transferLines.count('\n');
            if (e->memory) {
                memory_ = Placed{std::move(*e->memory), t, b};
                if (transfer_.piece.isEmpty() && backup_.piece.isEmpty())
                    applyMemory();
            }
            if ((transfer_.piece.size() >= kPieceBytes || backup_.piece.size() >= kPieceBytes) && !appendPieces())
                return result;
        }
        file.close();
        if (!endSegment())
            return result;
        // No entry for the files: the holding file is pushed to the disk
        // whole here, before it goes.
        if (release_ && !platform::fileSteps().flushFile(path_))
            return result;
        if (!released())
            return result;
        // The files hold every line on the disk: the holding file may go. Its
        // name is pushed out of the folder too; should it come back after a
        // power cut, the next drain finds its lines in the files.
        if (!platform::fileSteps().remove(path_))
            return result;
        platform::fileSteps().flushFolder(QFileInfo(path_).absolutePath());
        result.done = true;
        return result;
    }

private:
    struct Placed {
        ReplyMemory memory;
        qint64 transferAt, backupAt;
    };

    bool fits(const ReplyLines &e) const
    {
        return (e.transferPath.isEmpty() || e.transferPath == transfer_.path)
               && (e.backupFile.isEmpty() || e.backupFile == backup_.path);
    }

    // Takes up a drain that an earlier one started at this entry: its lines
    // may stand in the files from the noted offsets on.
    void resume(const ReplyLines &e, qint64 transferAt, qint64 backupAt)
    {
        transfer_ = {e.transferPath, transferAt, transferAt >= 0, {}, false};
        backup_ = {e.backupFile, backupAt, backupAt >= 0, {}, false};
        if (transfer_.at < 0)
            transfer_.at = sizeOf(transfer_.path);
        if (backup_.at < 0)
            backup_.at = sizeOf(backup_.path);
        inSegment_ = true;
        // What it finds there may not be on the disk yet.
        writer_.mustFlush(transfer_.path);
        writer_.mustFlush(backup_.path);
    }

    // Entries for other files from `index` on: the head notes where they
    // start, on the disk, before anything of them is appended.
    bool startSegment(quint32 index, const ReplyLines &e)
    {
        transfer_ = {e.transferPath, e.transferPath.isEmpty() ? -1 : sizeOf(e.transferPath), false, {}, false};
        backup_ = {e.backupFile, e.backupFile.isEmpty() ? -1 : sizeOf(e.backupFile), false, {}, false};
        inSegment_ = true;
        platform::FileSteps &steps = platform::fileSteps();
        return steps.writeInPlace(path_, 0, head(index, transfer_.at, backup_.at), false) && steps.flushFile(path_)
               && released();
    }

    // The holding file is on the disk whole: told once.
    bool released()
    {
        if (!release_)
            return true;
        if (!release_())
            return false;
        release_ = {};
        return true;
    }

    // Appends what is left and pushes the files to the disk; the memory placed
    // last is marked flushed then.
    bool endSegment()
    {
        if (!appendPieces())
            return false;
        const RecordWriter::FlushResult flushed = writer_.flushTouched();
        if (!flushed.transferFlushed || !flushed.backupFlushed)
            return false;
        if (unmarked_)
            markFlushed(memoryFolder_, *unmarked_);
        unmarked_.reset();
        return true;
    }

    // A memory without records forgets the row's terminal's memory; an
    // earlier version wrote it without naming the terminal, which the
    // memories before it in the file name.
    void terminalOf(ReplyMemory &memory)
    {
        if (!memory.id.isEmpty() || !memory.ip.isEmpty()) {
            id_ = memory.id;
            ip_ = memory.ip;
        } else if (memory.records.isEmpty() && (!id_.isEmpty() || !ip_.isEmpty())) {
            memory.id = id_;
            memory.ip = ip_;
        }
    }

    bool appendPieces()
    {
        const qint64 transferWanted = transfer_.pieceAt();
        const qint64 backupWanted = backup_.pieceAt();
        const StoreResult stored = writer_.store(transfer_.path, transfer_.piece, backup_.path, backup_.piece,
                                                 CarryOn{transfer_.carryOn, backup_.carryOn});
        if ((!transfer_.path.isEmpty() && !stored.transferWritten)
            || (!backup_.path.isEmpty() && !stored.backupWritten))
            return false;
        // A file whose last line was unended got a line end ahead of the
        // piece: what it holds stands that much further on.
        const auto moved = [this](Cursor &c, qint64 wanted, qint64 got, qint64 Placed::*remembered) {
            if (c.piece.isEmpty() || got < 0 || got == wanted)
                return;
            c.at += got - wanted;
            if (memory_ && (*memory_).*remembered >= wanted)
                (*memory_).*remembered += got - wanted;
        };
        moved(transfer_, transferWanted, stored.transferAt, &Placed::transferAt);
        moved(backup_, backupWanted, stored.backupAt, &Placed::backupAt);
        transfer_.piece.clear();
        backup_.piece.clear();
        transfer_.carryOn = backup_.carryOn = false;
        applyMemory();
        return true;
    }

    // The last memory whose lines are in the files now.
    void applyMemory()
    {
        if (!memory_)
            return;
        unmarked_ =
            RowMemory::placed(memoryFolder_, std::move(memory_->memory), memory_->transferAt, memory_->backupAt);
        memory_.reset();
    }

    QString path_;
    QString memoryFolder_;
    RecordWriter writer_;
    bool inSegment_ = false;
    Cursor transfer_, backup_;
    std::optional<Placed> memory_;
    std::optional<ReplyMemory> unmarked_; // placed, its lines not known to be on the disk yet
    std::function<bool()> release_;
    QString id_, ip_; // the terminal of the file's memories
};

} // namespace

HoldingFile::HoldingFile(QString path, std::shared_ptr<FolderEntries> entries, std::shared_ptr<HoldingJournal> journal)
    : path_(std::move(path)), entries_(entries ? std::move(entries) : std::make_shared<FolderEntries>()),
      journal_(std::move(journal))
{}

HoldingFile::~HoldingFile()
{
    if (keptBy_)
        keptBy_->letGo(path_);
}

bool HoldingFile::append(const ReplyLines &reply)
{
    QByteArray bytes;
    if (!written_) {
        if (!makeFolder(QFileInfo(path_).absolutePath(), entries_.get()))
            return false;
        bytes = head(0, -1, -1);
        // Held for the run: one handle for all its appends.
        if (journal_ && !keptBy_) {
            keptBy_ = &platform::fileSteps();
            keptBy_->keepOpen(path_);
        }
    }
    bytes += encodeEntry(reply);
    bool created = false;
    const bool ok = platform::fileSteps().append(path_, bytes, &created);
    if (created)
        entries_->made(path_);
    written_ = written_ || ok;
    onDisk_ = false;
    if (!ok || !journal_)
        return ok;
    // The same bytes into the journal, which the next flush pushes to the
    // disk together with every other row's.
    const quint64 ticket = journal_->append(path_, bytes);
    if (ticket == 0)
        return false;
    ticket_ = ticket;
    return true;
}

bool HoldingFile::flush()
{
    if (onDisk_)
        return true;
    if (journal_)
        onDisk_ = ticket_ == 0 || journal_->waitOnDisk(ticket_);
    else
        onDisk_ = platform::fileSteps().flushFile(path_) && entries_->flushUpFrom(path_);
    return onDisk_;
}

HoldingFile::Drained HoldingFile::drain(const QString &path, const QString &memoryFolder,
                                        std::shared_ptr<FolderEntries> entries)
{
    return Drain(path, memoryFolder, std::move(entries)).run();
}

HoldingFile::Drained HoldingFile::drain(const QString &memoryFolder) const
{
    std::function<bool()> release;
    if (journal_ && written_) {
        release = [this] { return entries_->flushUpFrom(path_) && journal_->released(path_); };
    }
    return Drain(path_, memoryFolder, entries_, std::move(release)).run();
}

HoldingFile::Leftovers HoldingFile::drainLeftovers(const QString &folder, const QString &memoryFolder)
{
    Leftovers result;
    // Holding files a power cut cut short are made whole from their run's
    // journal first.
    if (!HoldingJournal::recover(folder, &result.failure))
        return result;
    const auto entries = std::make_shared<FolderEntries>();
    const QStringList names = QDir(folder).entryList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QString path = QDir(folder).filePath(name);
        const Drained drained = drain(path, memoryFolder, entries);
        result.lines += drained.lines;
        result.linesEnded << entries->takeEndedLines();
        if (!drained.done) {
            result.failure = QDir::toNativeSeparators(path);
            return result;
        }
        ++result.files;
    }
    return result;
}

QString HoldingFile::fileName(const QString &runName, int row)
{
    return QStringLiteral("%1-%2%3").arg(runName).arg(row, 2, 10, QLatin1Char('0')).arg(kSuffix);
}

QString holdingFolderBeside(const QString &settingsFolder)
{
    return QDir::cleanPath(QDir(settingsFolder).filePath(QStringLiteral("../Bekleyen")));
}

} // namespace ta::transfer
