#include "transfer/replymemory.h"

#include "platform/filesteps.h"
#include "platform/filesync.h"
#include "text/numbertext.h"
#include "transfer/checksum.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QtEndian>
#include <mutex>

namespace ta::transfer {

namespace {

// A memory file: the mark of its format, the payload's length and checksum,
// (from the second format on) the flushed mark, the payload. The first format
// is an earlier version's: no flushed mark, no durable flags.
constexpr char kMagic1[4] = {'T', 'A', 'M', '1'};
constexpr char kMagic2[4] = {'T', 'A', 'M', '2'};
constexpr qsizetype kHead1 = 4 + 4 + 2;
constexpr qsizetype kHead2 = kHead1 + 1;
constexpr char kFlushed = 'F';
constexpr qsizetype kRecordBytes = 28;

std::function<void(const QString &)> &afterFailedOpen()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

// How a file stands at a remembered offset.
enum class Found { Holds, Absent, Unknown };

// Whether `bytes` stand in the file at `offset`. A file that is not there (any
// more, or not yet when it was looked at), or that is too short or holds other
// bytes there, does not hold them; one that is there but cannot be read leaves
// it unknown.
Found foundAt(const QString &path, qint64 offset, const QByteArray &bytes)
{
    if (path.isEmpty() || offset < 0 || bytes.isEmpty())
        return Found::Absent;
    // Whether it is there is looked at before it is opened: rows are pulled
    // side by side, and another row may make a file that the payroll import
    // took while this one looks. A file that was not there holds nothing of
    // what an earlier run wrote, whatever stands there a moment later; only
    // one that was there before and after a failed open is one that cannot
    // be read.
    const bool wasThere = QFileInfo::exists(path);
    // Read through a handle that lets the payroll import take the file
    // meanwhile. Another program that has it open for a moment (a virus
    // scanner) is waited for.
    std::optional<QByteArray> there;
    if (!platform::retryWhileLocked(path, [&] {
            there = platform::readSharing(path, offset, bytes.size());
            return there.has_value();
        })) {
        if (afterFailedOpen())
            afterFailedOpen()(path);
        return wasThere && QFileInfo::exists(path) ? Found::Unknown : Found::Absent;
    }
    return there == bytes ? Found::Holds : Found::Absent;
}

QString idKey(const QString &id)
{
    const std::optional<std::int32_t> number = text::tryIntegerText(id);
    if (!number)
        return id.trimmed();
    return *number < 0 ? QString::number(*number) : QStringLiteral("%1").arg(*number, 3, 10, QLatin1Char('0'));
}

QString ipKey(const QString &ip)
{
    const QHostAddress address(ip.trimmed());
    return address.isNull() ? ip.trimmed().toLower() : address.toString();
}

// A part of a file name: letters, digits, '.' and '-' as they are, anything
// else (the '_' between the parts too) as %XX.
QString namePart(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding({}, "_~"));
}

QByteArray headOf(const QByteArray &payload, bool flushed)
{
    QByteArray head(kMagic2, 4);
    char b[4];
    qToLittleEndian(static_cast<quint32>(payload.size()), b);
    head.append(b, 4);
    qToLittleEndian(checksum16(payload), b);
    head.append(b, 2);
    head.append(flushed ? kFlushed : '\0');
    return head;
}

QByteArray payloadOf(const ReplyMemory &m)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << static_cast<qint32>(m.row) << m.id << m.ip << static_cast<quint32>(m.records.size());
    for (const RememberedRecord &r : m.records)
        out << r.bytes << r.line << r.transferPath << r.transferAt << r.backupFile << r.backupAt << r.transferDurable
            << r.backupDurable;
    return payload;
}

const QString kRowNotePrefix = QStringLiteral("satir");
const QString kSuffix = QStringLiteral(".son");

} // namespace

QByteArray ReplyMemory::encode() const
{
    const QByteArray payload = payloadOf(*this);
    return headOf(payload, flushed) + payload;
}

std::optional<ReplyMemory> ReplyMemory::decode(QByteArrayView bytes)
{
    const bool first = bytes.startsWith(QByteArrayView(kMagic1, 4));
    if (!first && !bytes.startsWith(QByteArrayView(kMagic2, 4)))
        return std::nullopt;
    const qsizetype headSize = first ? kHead1 : kHead2;
    if (bytes.size() < headSize)
        return std::nullopt;
    const auto length = qFromLittleEndian<quint32>(bytes.data() + 4);
    const auto sum = qFromLittleEndian<quint16>(bytes.data() + 8);
    if (static_cast<qint64>(length) > bytes.size() - headSize)
        return std::nullopt;
    const QByteArray payload = bytes.sliced(headSize, length).toByteArray();
    if (checksum16(payload) != sum)
        return std::nullopt;
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_6_0);
    ReplyMemory m;
    m.flushed = !first && bytes[kHead1] == kFlushed;
    qint32 row = 0;
    quint32 count = 0;
    in >> row >> m.id >> m.ip >> count;
    if (in.status() != QDataStream::Ok || count > 64)
        return std::nullopt;
    m.row = row;
    for (quint32 i = 0; i < count; ++i) {
        RememberedRecord r;
        in >> r.bytes >> r.line >> r.transferPath >> r.transferAt >> r.backupFile >> r.backupAt;
        if (!first)
            in >> r.transferDurable >> r.backupDurable;
        if (in.status() != QDataStream::Ok || r.bytes.size() != kRecordBytes)
            return std::nullopt;
        m.records.append(r);
    }
    if (!in.atEnd())
        return std::nullopt;
    return m;
}

void ReplyMemory::placeLines(qint64 transferAt, qint64 backupAt)
{
    for (RememberedRecord &r : records) {
        if (r.transferAt < 0 && transferAt >= 0) {
            r.transferAt = transferAt;
            transferAt += r.line.size();
        }
        if (r.backupAt < 0 && backupAt >= 0) {
            r.backupAt = backupAt;
            backupAt += r.line.size();
        }
    }
}

QString memoryFolderBeside(const QString &settingsFolder)
{
    return QDir::cleanPath(QDir(settingsFolder).filePath(QStringLiteral("../Silinecek")));
}

bool sameTerminal(const QString &id, const QString &ip, const QString &otherId, const QString &otherIp)
{
    return idKey(id) == idKey(otherId) && ipKey(ip) == ipKey(otherIp);
}

QString memoryFilePath(const QString &folder, const QString &id, const QString &ip)
{
    return QDir(folder).filePath(
        QStringLiteral("cihaz_%1_%2%3").arg(namePart(ipKey(ip)), namePart(idKey(id)), kSuffix));
}

bool writeMemory(const QString &folder, const ReplyMemory &memory)
{
    const QString path = memoryFilePath(folder, memory.id, memory.ip);
    // Written over the old memory in place, with one write and without
    // truncating: a kill leaves the old memory or the new one whole (bytes
    // of a longer old one behind it are no part of it), and the system has
    // no reason to push the file to the disk early, as it may for a file
    // renamed over another or truncated.
    platform::FileSteps &steps = platform::fileSteps();
    const QByteArray bytes = memory.encode();
    return steps.writeInPlace(path, 0, bytes, true)
           || (steps.createFolder(folder) && steps.writeInPlace(path, 0, bytes, true));
}

bool markFlushed(const QString &folder, const ReplyMemory &memory)
{
    // The head alone, with the length and checksum of the memory it marks: a
    // mark that met another memory's payload makes no memory at all.
    return platform::fileSteps().writeInPlace(memoryFilePath(folder, memory.id, memory.ip), 0,
                                              headOf(payloadOf(memory), true), false);
}

namespace {

std::optional<ReplyMemory> readMemoryFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return ReplyMemory::decode(file.readAll());
}

} // namespace

std::optional<ReplyMemory> readMemory(const QString &folder, const QString &id, const QString &ip)
{
    std::optional<ReplyMemory> memory = readMemoryFile(memoryFilePath(folder, id, ip));
    if (memory && !sameTerminal(memory->id, memory->ip, id, ip))
        return std::nullopt;
    return memory;
}

bool forgetMemory(const QString &folder, const QString &id, const QString &ip)
{
    const QString path = memoryFilePath(folder, id, ip);
    return !QFileInfo::exists(path) || platform::fileSteps().remove(path);
}

QString rowNotePath(const QString &folder, int row)
{
    return QDir(folder).filePath(
        QStringLiteral("%1%2%3").arg(kRowNotePrefix).arg(row, 2, 10, QLatin1Char('0')).arg(kSuffix));
}

void adoptRowNotes(const QString &folder)
{
    static std::mutex adopting;
    const std::lock_guard lock(adopting);
    // Picked by hand, not by a name filter: a filter is a regular expression,
    // and this runs on the rows' threads.
    QStringList names;
    for (const QString &name : QDir(folder).entryList(QDir::Files, QDir::Name))
        if (name.startsWith(kRowNotePrefix) && name.endsWith(kSuffix))
            names << name;
    platform::FileSteps &steps = platform::fileSteps();
    for (const QString &name : std::as_const(names)) {
        const QString old = QDir(folder).filePath(name);
        const std::optional<ReplyMemory> note = readMemoryFile(old);
        if (!note)
            continue; // counts as none, as it always did; left for someone to look at
        const QString path = memoryFilePath(folder, note->id, note->ip);
        // The terminal's own memory, written after the note, is the later one.
        const QFileInfo now(path);
        const bool later = now.exists() && now.lastModified() >= QFileInfo(old).lastModified();
        if (!later) {
            // On the disk before the note goes: a power cut must not take both.
            if (!writeMemory(folder, *note) || !steps.flushFile(path) || !steps.flushFolder(folder))
                continue;
        }
        steps.remove(old);
    }
}

void setAfterFailedOpen(std::function<void(const QString &)> hook)
{
    afterFailedOpen() = std::move(hook);
}

std::optional<QList<HeadRecord>> recognisedHead(const ReplyMemory &memory, const QString &id, const QString &ip,
                                                const QList<QByteArray> &records)
{
    QList<HeadRecord> head;
    if (!sameTerminal(memory.id, memory.ip, id, ip))
        return head;
    for (qsizetype i = 0; i < records.size() && i < memory.records.size(); ++i) {
        const RememberedRecord &r = memory.records[i];
        if (records[i] != r.bytes)
            break;
        HeadRecord found;
        const auto stands = [&](const QString &path, qint64 at, bool durable, bool &in) {
            if (path.isEmpty() || at < 0)
                return true;
            if (memory.flushed || durable) {
                in = true;
                return true;
            }
            const Found f = foundAt(path, at, r.line);
            in = f == Found::Holds;
            return f != Found::Unknown;
        };
        if (!stands(r.transferPath, r.transferAt, r.transferDurable, found.inTransfer)
            || !stands(r.backupFile, r.backupAt, r.backupDurable, found.inBackup))
            return std::nullopt;
        if (!found.inTransfer && !found.inBackup)
            break;
        head.append(found);
    }
    return head;
}

} // namespace ta::transfer
