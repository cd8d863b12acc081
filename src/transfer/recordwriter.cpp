#include "transfer/recordwriter.h"

#include "platform/filesteps.h"
#include "platform/filesync.h"
#include "protocol/textforms.h"
#include "text/cp1254.h"
#include "text/numbertext.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <charconv>
#include <iterator>
#include <utility>

#include <algorithm>

namespace ta::transfer {

namespace {

// Appends `value` in decimal with at least `digits` digits, zero-padded, the
// minus sign ahead of the padding. Plain characters, no QString::arg: the
// transfer line is made once per record.
void appendPadded(QByteArray &out, std::int64_t value, int digits)
{
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    char text[24];
    const char *end = std::to_chars(std::begin(text), std::end(text), magnitude).ptr;
    const auto length = static_cast<int>(end - text);
    if (value < 0)
        out += '-';
    if (length < digits)
        out.append(digits - length, '0');
    out.append(text, length);
}

} // namespace

QString paddedNumber(std::int64_t value, int digits)
{
    QByteArray text;
    appendPadded(text, value, digits);
    return QString::fromLatin1(text);
}

QString kayitText(std::int32_t recordNo, std::int32_t recordTotal)
{
    return paddedNumber(recordNo, 5) + QLatin1Char('/') + paddedNumber(recordTotal, 5);
}

QByteArray transferLine(const QString &idText, const QString &gText, std::uint64_t data, const protocol::PanelTime &t)
{
    const std::int32_t id = text::integerText(idText);
    // Everything but the flag cell is ASCII, so the code page only matters there.
    QByteArray line;
    line.reserve(40 + gText.size());
    appendPadded(line, id, 3);
    line += ',';
    appendPadded(line, static_cast<std::int64_t>(data), 10);
    line += ',';
    line += text::toCp1254(gText);
    line += ",20";
    const std::pair<std::uint8_t, char> fields[] = {{t.year, '/'}, {t.month, '/'},  {t.day, ' '},
                                                    {t.hour, ':'}, {t.minute, ':'}, {t.second, '\r'}};
    for (const auto &[number, after] : fields) {
        appendPadded(line, number, 2);
        line += after;
    }
    line += '\n';
    return line;
}

namespace {

QString cleanAbsolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

bool FolderEntries::flushUpFrom(const QString &path)
{
    QString p = cleanAbsolute(path);
    for (;;) {
        const QString folder = QDir::cleanPath(QFileInfo(p).absolutePath());
        if (folder == p)
            return true; // the root
        // Every name made in the folder before its flush begins goes with it.
        QHash<QString, quint64> before;
        {
            std::lock_guard lock(m_);
            if (onDisk_.contains(p))
                return true;
            for (auto it = made_.cbegin(); it != made_.cend(); ++it)
                if (QDir::cleanPath(QFileInfo(it.key()).absolutePath()) == folder)
                    before.insert(it.key(), it.value());
        }
        if (!platform::fileSteps().flushFolder(folder))
            return false;
        {
            std::lock_guard lock(m_);
            onDisk_.insert(p);
            made_.remove(p);
            for (auto it = before.cbegin(); it != before.cend(); ++it)
                if (made_.value(it.key()) == it.value()) {
                    made_.remove(it.key());
                    onDisk_.insert(it.key());
                }
        }
        p = folder;
    }
}

void FolderEntries::made(const QString &path)
{
    const QString p = cleanAbsolute(path);
    std::lock_guard lock(m_);
    onDisk_.remove(p);
    made_.insert(p, ++madeCount_);
}

void FolderEntries::lineEnded(const QString &path)
{
    const QString p = QDir::toNativeSeparators(cleanAbsolute(path));
    std::lock_guard lock(m_);
    if (!endedLines_.contains(p))
        endedLines_ << p;
}

QStringList FolderEntries::takeEndedLines()
{
    std::lock_guard lock(m_);
    return std::exchange(endedLines_, {});
}

bool makeFolder(const QString &path, FolderEntries *entries)
{
    QStringList missing;
    for (QString p = cleanAbsolute(path); !QFileInfo::exists(p);) {
        missing << p;
        const QString parent = QDir::cleanPath(QFileInfo(p).absolutePath());
        if (parent == p)
            break;
        p = parent;
    }
    if (!platform::fileSteps().createFolder(path))
        return false;
    if (entries)
        for (const QString &made : std::as_const(missing))
            entries->made(made);
    return true;
}

QString backupFilePath(const QString &backupFolder, const QDate &day)
{
    return QDir(backupFolder)
        .filePath(QStringLiteral("%1/%2/Backups.TXT")
                      .arg(day.year(), 4, 10, QLatin1Char('0'))
                      .arg(day.month(), 2, 10, QLatin1Char('0')));
}

namespace {

void remember(QStringList &touched, const QString &path)
{
    if (!touched.contains(path))
        touched.append(path);
}

// Pushes each file to the disk, and with it the names on the way up to it.
bool flushAll(QStringList &touched, FolderEntries &entries)
{
    bool ok = true;
    for (const QString &path : std::as_const(touched))
        ok = platform::fileSteps().flushFile(path) && entries.flushUpFrom(path) && ok;
    touched.clear();
    return ok;
}

} // namespace

RecordWriter::RecordWriter(std::function<QDate()> today, std::shared_ptr<FolderEntries> entries)
    : today_(std::move(today)), entries_(entries ? std::move(entries) : std::make_shared<FolderEntries>())
{}

StoreResult RecordWriter::StoreRecord(const QString &transferPath, const QString &backupFolder, const QString &idText,
                                      const QString &gText, std::uint64_t data, const protocol::PanelTime &time)
{
    const QByteArray line = transferLine(idText, gText, data, time);
    return storeLines(transferPath, backupFolder.isEmpty() ? QString() : backupFileFor(backupFolder), line);
}

QString RecordWriter::backupFileFor(const QString &backupFolder)
{
    const QDate day = today_();
    if (day != backupDay_ || backupFolder != backupFolder_) {
        backupDay_ = day;
        backupFolder_ = backupFolder;
        backupPath_ = backupFilePath(backupFolder, day);
    }
    return backupPath_;
}

bool RecordWriter::append(const QString &path, const QByteArray &bytes, QStringList &touched, bool carryOn, qint64 *at)
{
    bool created = false;
    platform::LinesPlaced placed;
    platform::FileSteps &steps = platform::fileSteps();
    const bool asLines = !bytes.isEmpty() && !carryOn;
    if (asLines ? !steps.appendLines(path, bytes, placed, &created) : !steps.append(path, bytes, &created))
        return false;
    if (created)
        entries_->made(path);
    if (placed.lineEnded)
        entries_->lineEnded(path);
    if (at)
        *at = placed.at;
    if (!bytes.isEmpty()) {
        remember(touched, path);
        if (asLines && placed.at >= 0 && bytes.endsWith('\n'))
            endsAt_.insert(path, placed.at + bytes.size());
        else
            endsAt_.remove(path);
    }
    return true;
}

qint64 RecordWriter::linesAt(const QString &path)
{
    const QFileInfo info(path);
    const qint64 size = info.exists() ? info.size() : 0;
    if (size == 0 || endsAt_.value(path, -1) == size)
        return size;
    char last = '\n';
    if (const std::optional<QByteArray> tail = platform::readSharing(path, size - 1, 1); tail && tail->size() == 1)
        last = tail->at(0);
    if (last == '\n')
        endsAt_.insert(path, size);
    return last == '\n' ? size : size + 2;
}

StoreResult RecordWriter::store(const QString &transferPath, const QByteArray &transferLines, const QString &backupFile,
                                const QByteArray &backupLines, CarryOn carryOn)
{
    StoreResult result;
    if (!transferPath.isEmpty())
        result.transferWritten =
            transferLines.isEmpty()
            || append(transferPath, transferLines, touchedTransfer_, carryOn.transfer, &result.transferAt);
    if (backupFile.isEmpty())
        return result;
    if (backupLines.isEmpty()) {
        result.backupWritten = true;
        return result;
    }
    // The year and month folders exist but for the first record of a month (or
    // of another backup folder): they are made when the append finds none.
    result.backupWritten = append(backupFile, backupLines, touchedBackup_, carryOn.backup, &result.backupAt);
    // Made here, or by another row's thread a moment ago: try once more.
    if (!result.backupWritten && makeFolder(QFileInfo(backupFile).absolutePath(), entries_.get()))
        result.backupWritten = append(backupFile, backupLines, touchedBackup_, carryOn.backup, &result.backupAt);
    return result;
}

StoreResult RecordWriter::probe(const QString &transferPath, const QString &backupFile)
{
    StoreResult result;
    QStringList none;
    result.transferWritten = !transferPath.isEmpty() && append(transferPath, QByteArray(), none);
    if (backupFile.isEmpty())
        return result;
    result.backupWritten =
        append(backupFile, QByteArray(), none)
        || (makeFolder(QFileInfo(backupFile).absolutePath(), entries_.get()) && append(backupFile, QByteArray(), none));
    return result;
}

void RecordWriter::mustFlush(const QString &path)
{
    if (!path.isEmpty())
        remember(touchedTransfer_, path);
}

QDate currentDay()
{
    // Reading the local date asks the time zone each time; once a second is
    // plenty, and never past the coming midnight.
    thread_local QDate day;
    thread_local QElapsedTimer sinceRead;
    thread_local qint64 validMs = 0;
    if (!sinceRead.isValid() || sinceRead.elapsed() >= validMs) {
        const QDateTime now = QDateTime::currentDateTime();
        day = now.date();
        validMs = std::min<qint64>(1000, now.msecsTo(day.addDays(1).startOfDay()));
        sinceRead.start();
    }
    return day;
}

RecordWriter::FlushResult RecordWriter::flushTouched()
{
    FlushResult result;
    result.transferFlushed = flushAll(touchedTransfer_, *entries_);
    result.backupFlushed = flushAll(touchedBackup_, *entries_);
    return result;
}

void RecordWriter::forgetTouched()
{
    touchedTransfer_.clear();
    touchedBackup_.clear();
}

} // namespace ta::transfer
