#include "transfer/holdingjournal.h"

#include "platform/filesteps.h"
#include "transfer/checksum.h"
#include "transfer/recordwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <map>
#include <set>
#include <vector>

namespace ta::transfer {

namespace {

const QString kSuffix = QStringLiteral(".bgk");
constexpr char kEntry = 'E';
constexpr char kReleased = 'R';
constexpr qsizetype kRecordHead = 6; // payload length (4), checksum (2)

struct Record {
    QString name; // the holding file's name in the holding folder
    char kind = 0;
    QByteArray bytes;
};

QByteArray encode(const QString &name, char kind, const QByteArray &bytes)
{
    const QByteArray n = name.toUtf8();
    QByteArray payload;
    payload.reserve(2 + n.size() + 1 + bytes.size());
    char b[4];
    qToLittleEndian(static_cast<quint16>(n.size()), b);
    payload.append(b, 2);
    payload += n;
    payload += kind;
    payload += bytes;
    QByteArray record;
    record.reserve(kRecordHead + payload.size());
    qToLittleEndian(static_cast<quint32>(payload.size()), b);
    record.append(b, 4);
    qToLittleEndian(checksum16(payload), b);
    record.append(b, 2);
    return record + payload;
}

// The little-endian number of `size` bytes at `at`, read byte by byte: with
// the sanitizers, GCC takes the file's bytes for QByteArray's one-byte empty
// array and rejects a four-byte copy out of it.
quint32 littleEndianAt(const QByteArray &bytes, qsizetype at, int size)
{
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<uchar>(bytes.at(at + i));
    return value;
}

// The journal's whole records, in order; reading stops at a torn or damaged one.
std::vector<Record> readRecords(const QString &path)
{
    std::vector<Record> records;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return records;
    const QByteArray all = file.readAll();
    qsizetype at = 0;
    while (all.size() - at >= kRecordHead) {
        const quint32 length = littleEndianAt(all, at, 4);
        const auto sum = static_cast<quint16>(littleEndianAt(all, at + 4, 2));
        if (static_cast<qint64>(length) > all.size() - at - kRecordHead || length < 3)
            break;
        const QByteArrayView payload(all.constData() + at + kRecordHead, static_cast<qsizetype>(length));
        if (checksum16(payload) != sum)
            break;
        const auto nameSize = static_cast<quint16>(littleEndianAt(all, at + kRecordHead, 2));
        if (static_cast<qsizetype>(nameSize) + 3 > payload.size())
            break;
        Record r;
        r.name = QString::fromUtf8(payload.sliced(2, nameSize));
        r.kind = payload[2 + nameSize];
        r.bytes = payload.sliced(3 + nameSize).toByteArray();
        records.push_back(std::move(r));
        at += kRecordHead + static_cast<qsizetype>(length);
    }
    return records;
}

} // namespace

HoldingJournal::HoldingJournal(QString path, std::shared_ptr<FolderEntries> entries)
    : path_(std::move(path)), entries_(std::move(entries))
{}

HoldingJournal::~HoldingJournal()
{
    if (keptBy_)
        keptBy_->letGo(path_);
}

bool HoldingJournal::written() const
{
    std::lock_guard lock(m_);
    return appended_ > 0;
}

quint64 HoldingJournal::add(const QString &holdingPath, char kind, const QByteArray &bytes)
{
    const QByteArray record = encode(QFileInfo(holdingPath).fileName(), kind, bytes);
    std::lock_guard appending(appendMutex_);
    if (!keptBy_) {
        // One handle for the run's appends and flushes.
        keptBy_ = &platform::fileSteps();
        keptBy_->keepOpen(path_);
    }
    bool created = false;
    if (!platform::fileSteps().append(path_, record, &created))
        return 0;
    if (created)
        entries_->made(path_);
    std::lock_guard lock(m_);
    return ++appended_;
}

quint64 HoldingJournal::append(const QString &holdingPath, const QByteArray &entry)
{
    return add(holdingPath, kEntry, entry);
}

bool HoldingJournal::waitOnDisk(quint64 ticket)
{
    std::unique_lock lock(m_);
    for (;;) {
        if (onDisk_ >= ticket)
            return true;
        if (failed_)
            return false;
        if (!flushing_)
            break;
        cv_.wait(lock);
    }
    // This thread flushes for everyone: what was appended until now goes
    // with it; what is appended meanwhile waits for the next flush.
    flushing_ = true;
    const quint64 target = appended_;
    lock.unlock();
    const bool ok = platform::fileSteps().flushFile(path_) && entries_->flushUpFrom(path_);
    lock.lock();
    flushing_ = false;
    if (ok)
        onDisk_ = std::max(onDisk_, target);
    else
        failed_ = true;
    cv_.notify_all();
    return ok && onDisk_ >= ticket;
}

bool HoldingJournal::released(const QString &holdingPath)
{
    const quint64 ticket = add(holdingPath, kReleased, {});
    return ticket > 0 && waitOnDisk(ticket);
}

bool HoldingJournal::recover(const QString &folder, QString *failure)
{
    const QDir dir(folder);
    const QStringList journals = dir.entryList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name);
    platform::FileSteps &steps = platform::fileSteps();
    const auto failed = [failure](const QString &path) {
        if (failure)
            *failure = QDir::toNativeSeparators(path);
        return false;
    };
    for (const QString &name : journals) {
        const QString journal = dir.filePath(name);
        // Each holding file's bytes as its row appended them, in order.
        std::vector<QString> order;
        std::map<QString, QByteArray> held;
        std::set<QString> released;
        for (Record &r : readRecords(journal)) {
            if (r.name.isEmpty() || r.name.contains(QLatin1Char('/')) || r.name.contains(QLatin1Char('\\')))
                continue;
            if (r.kind == kReleased) {
                released.insert(r.name);
            } else if (r.kind == kEntry) {
                if (!held.count(r.name))
                    order.push_back(r.name);
                held[r.name] += r.bytes;
            }
        }
        bool madeAny = false;
        for (const QString &holding : order) {
            if (released.count(holding))
                continue;
            const QString path = dir.filePath(holding);
            const QByteArray &bytes = held[holding];
            QFile file(path);
            const bool whole = file.open(QIODevice::ReadOnly) && file.read(bytes.size()) == bytes;
            file.close();
            if (!whole) {
                // A power cut took what had not reached the disk: the journal
                // has every entry its row was told was safe.
                bool created = false;
                if (!steps.remove(path) || !steps.append(path, bytes, &created))
                    return failed(path);
                madeAny = true;
            }
            if (!steps.flushFile(path))
                return failed(path);
        }
        // The holding files' names are on the disk before the journal goes.
        if ((madeAny || !order.empty()) && !steps.flushFolder(folder))
            return failed(folder);
        if (!steps.remove(journal))
            return failed(journal);
        steps.flushFolder(folder);
    }
    return true;
}

QString HoldingJournal::fileName(const QString &runName)
{
    return runName + kSuffix;
}

} // namespace ta::transfer
