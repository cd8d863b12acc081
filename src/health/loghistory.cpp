#include "health/loghistory.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTime>
#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

namespace ta::health {

namespace {

// The texts of a row line, as UTF-8 bytes.
constexpr std::string_view kSeparator = " | ";
constexpr std::string_view kRow = "SATIR ";
constexpr std::string_view kId = "ID ";
constexpr std::string_view kIp = "IP ";
constexpr std::string_view kRecordsSuffix = " kayıt";
constexpr std::string_view kClock = "saat ";
constexpr std::string_view kClockOffset = "saat farkı ";
constexpr std::string_view kRecordTotal = "cihazda ";
constexpr std::string_view kG = "G ";
constexpr std::string_view kSeconds = " sn";
constexpr std::string_view kClockSet = "(ayarlandı)";
constexpr std::string_view kClockUnread = "saat okunamadı";
constexpr std::string_view kNone = "-";
// The "Durum" text of a pull that reached its end.
constexpr std::string_view kPulledToEnd = "Bağlandı";
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr int kTimestampLength = 19; // "yyyy-MM-dd HH:mm:ss"
constexpr int kDays = 30;
constexpr qint64 kMostRecords = 1000000000;
// A clock offset the program can write: a two-digit year from the PC's.
constexpr qint64 kMostOffset = 300LL * 366 * 86400;

bool startsWith(const char *begin, const char *end, std::string_view prefix)
{
    return end - begin >= static_cast<std::ptrdiff_t>(prefix.size())
           && std::memcmp(begin, prefix.data(), prefix.size()) == 0;
}

bool endsWith(const char *begin, const char *end, std::string_view suffix)
{
    return end - begin >= static_cast<std::ptrdiff_t>(suffix.size())
           && std::memcmp(end - suffix.size(), suffix.data(), suffix.size()) == 0;
}

bool equals(const char *begin, const char *end, std::string_view text)
{
    return end - begin == static_cast<std::ptrdiff_t>(text.size()) && startsWith(begin, end, text);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Decimal digits with an optional sign, nothing else; at most 18 digits.
std::optional<qint64> number(const char *begin, const char *end)
{
    bool negative = false;
    if (begin < end && (*begin == '+' || *begin == '-')) {
        negative = *begin == '-';
        ++begin;
    }
    if (begin == end || end - begin > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const char *p = begin; p < end; ++p) {
        if (!isDigit(*p))
            return std::nullopt;
        value = value * 10 + (*p - '0');
    }
    return negative ? -value : value;
}

int twoDigits(const char *p)
{
    return (p[0] - '0') * 10 + (p[1] - '0');
}

// The line time at `p` ("yyyy-MM-dd HH:mm:ss") in local seconds (Julian day
// x 86400 + seconds of the day), or none.
std::optional<qint64> timestamp(const char *p, const char *end)
{
    if (end - p < kTimestampLength)
        return std::nullopt;
    static constexpr char kForm[] = "dddd-dd-dd dd:dd:dd";
    for (int i = 0; i < kTimestampLength; ++i) {
        if (kForm[i] == 'd' ? !isDigit(p[i]) : p[i] != kForm[i])
            return std::nullopt;
    }
    const int year = twoDigits(p) * 100 + twoDigits(p + 2);
    const int month = twoDigits(p + 5), day = twoDigits(p + 8);
    const int hour = twoDigits(p + 11), minute = twoDigits(p + 14), second = twoDigits(p + 17);
    if (!QDate::isValid(year, month, day) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return QDate(year, month, day).toJulianDay() * 86400 + hour * 3600 + minute * 60 + second;
}

QDateTime localTime(qint64 at)
{
    return QDateTime(QDate::fromJulianDay(at / 86400), QTime::fromMSecsSinceStartOfDay(int(at % 86400) * 1000));
}

// The next " | " at or after `p`, or `end`.
const char *nextSeparator(const char *p, const char *end)
{
    while (p < end) {
        const auto *bar = static_cast<const char *>(std::memchr(p, '|', static_cast<std::size_t>(end - p)));
        if (!bar)
            return end;
        if (bar - 1 >= p && bar[-1] == ' ' && bar + 1 < end && bar[1] == ' ')
            return bar - 1;
        p = bar + 1;
    }
    return end;
}

const QRegularExpression &monthFileName()
{
    static const QRegularExpression re(QStringLiteral("^Aktarim-\\d{4}-\\d{2}\\.log$"));
    return re;
}

} // namespace

LogHistory::LogHistory(QString logFolder) : folder_(std::move(logFolder))
{}

QString LogHistory::terminalKey(const QString &id, const QString &ip)
{
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("IP ") + ip.trimmed();
    bool digits = true;
    for (const QChar c : trimmed)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!digits)
        return trimmed;
    qsizetype first = 0;
    while (first < trimmed.size() - 1 && trimmed[first] == QLatin1Char('0'))
        ++first;
    return trimmed.mid(first);
}

void LogHistory::reset()
{
    tracks_.clear();
    rowLines_ = 0;
    byKey_.clear();
    rows_.clear();
    outcomes_.clear();
    lines_ = unreadable_ = 0;
    tornTail_ = false;
    readFiles_.clear();
}

bool LogHistory::update(QString *error)
{
    const auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    const QFileInfo folder(folder_);
    if (!folder.exists()) {
        reset();
        return true;
    }
    if (!folder.isDir() || !folder.isReadable())
        return fail(QStringLiteral("Günlük klasörü okunamıyor: \"%1\"").arg(QDir::toNativeSeparators(folder_)));
    const QDir dir(folder_);
    QStringList names = dir.entryList({QStringLiteral("Aktarim-*.log")}, QDir::Files, QDir::Name);
    names = names.filter(monthFileName());

    // What was read still stands when every file but the last is as it was
    // and the last has not shrunk; otherwise everything is read again.
    bool unchanged = readFiles_.size() <= static_cast<std::size_t>(names.size());
    for (std::size_t i = 0; unchanged && i < readFiles_.size(); ++i) {
        const ReadFile &f = readFiles_[i];
        const qint64 size = QFileInfo(dir.filePath(f.name)).size();
        const bool last = i + 1 == readFiles_.size();
        unchanged = names[static_cast<qsizetype>(i)] == f.name && (last ? size >= f.size : size == f.size);
    }
    if (!unchanged)
        reset();

    // The last file read goes on where its last whole line ended; the ones
    // after it are read whole.
    std::size_t from = readFiles_.empty() ? 0 : readFiles_.size() - 1;
    for (auto i = static_cast<qsizetype>(from); i < names.size(); ++i) {
        const QString &name = names[i];
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("Günlük dosyası okunamıyor: \"%1\" (%2)")
                            .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
        const bool known = static_cast<std::size_t>(i) < readFiles_.size();
        const qint64 consumed = known ? readFiles_[static_cast<std::size_t>(i)].consumed : 0;
        if (consumed > 0 && !file.seek(consumed))
            return fail(QStringLiteral("Günlük dosyası okunamıyor: \"%1\" (%2)")
                            .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return fail(QStringLiteral("Günlük dosyası okunamıyor: \"%1\" (%2)")
                            .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
        const bool final = i + 1 < names.size(); // a later month's file exists: nothing more comes here
        const qsizetype skip = consumed == 0 && bytes.startsWith(kByteOrderMark) ? 3 : 0;
        const qint64 taken = consume(QByteArrayView(bytes).sliced(skip), final) + skip;
        if (!known)
            readFiles_.push_back({name, 0, 0});
        readFiles_[static_cast<std::size_t>(i)].consumed = consumed + taken;
        readFiles_[static_cast<std::size_t>(i)].size = consumed + bytes.size();
    }
    return true;
}

void LogHistory::readBytes(QByteArrayView bytes, bool final)
{
    consume(bytes, final);
}

qsizetype LogHistory::consume(QByteArrayView bytes, bool final)
{
    const char *begin = bytes.data();
    const char *end = begin + bytes.size();
    // Whole lines only, unless the file is done with.
    const char *lastBreak = end;
    while (lastBreak > begin && lastBreak[-1] != '\n')
        --lastBreak;
    readLines(begin, lastBreak);
    tornTail_ = false;
    if (lastBreak == end || equals(lastBreak, end, kByteOrderMark))
        return bytes.size();
    if (!final) {
        // Its run may still be writing it: read again at the next update.
        tornTail_ = true;
        return lastBreak - begin;
    }
    // Torn: the writer ends every line, and nothing more comes to this file.
    ++lines_;
    ++unreadable_;
    return bytes.size();
}

void LogHistory::readLines(const char *begin, const char *end)
{
    const char *p = begin;
    while (p < end) {
        const auto *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char *lineEnd = nl ? nl : end;
        const char *textEnd = lineEnd;
        if (textEnd > p && textEnd[-1] == '\r')
            --textEnd;
        // A mark at a line's start (files joined by hand) is no text of it.
        if (startsWith(p, textEnd, kByteOrderMark))
            p += 3;
        if (textEnd > p) {
            ++lines_;
            if (!readLine(p, textEnd))
                ++unreadable_;
        }
        p = nl ? nl + 1 : end;
    }
}

bool LogHistory::readLine(const char *begin, const char *end)
{
    // A line torn by a power cut, with the next run's line written on behind
    // it: the torn part is skipped (and counted), the later line read on its
    // own. A log whose line ends were lost glues any number of lines so: each
    // part but the last is taken as torn, in one pass.
    for (const char *sep = nextSeparator(begin + 1, end); sep < end; sep = nextSeparator(sep + 3, end)) {
        if (sep - begin > kTimestampLength && timestamp(sep - kTimestampLength, sep)) {
            ++lines_;
            ++unreadable_;
            begin = sep - kTimestampLength;
        }
    }
    const std::optional<qint64> at = timestamp(begin, end);
    if (!at || !startsWith(begin + kTimestampLength, end, kSeparator))
        return false;
    const char *fields = begin + kTimestampLength + kSeparator.size();
    if (!startsWith(fields, end, kRow))
        return fields < end; // another kind of line: read, nothing to take
    return readRowLine(*at, fields, end);
}

bool LogHistory::readRowLine(qint64 at, const char *p, const char *end)
{
    // SATIR n | ID x | IP y | outcome | N kayıt | then fields in any order.
    const char *fieldEnd = nextSeparator(p, end);
    const std::optional<qint64> row = number(p + kRow.size(), fieldEnd);
    if (!row || *row < 0 || *row > 100000)
        return false;
    const auto next = [&]() -> bool {
        if (fieldEnd == end)
            return false;
        p = fieldEnd + kSeparator.size();
        fieldEnd = nextSeparator(p, end);
        return true;
    };
    if (!next() || !startsWith(p, fieldEnd, kId))
        return false;
    const QByteArrayView id(p + kId.size(), fieldEnd - p - qsizetype(kId.size()));
    if (!next() || !startsWith(p, fieldEnd, kIp))
        return false;
    const QByteArrayView ip(p + kIp.size(), fieldEnd - p - qsizetype(kIp.size()));
    if (!next() || fieldEnd == p)
        return false;
    const QByteArrayView outcome(p, fieldEnd - p);
    if (!next() || !endsWith(p, fieldEnd, kRecordsSuffix))
        return false;
    // A row pulls at most 100000 replies of 6 records: a count beyond any
    // pull is no count the program wrote.
    const std::optional<qint64> records = number(p, fieldEnd - kRecordsSuffix.size());
    if (!records || *records < 0 || *records > kMostRecords)
        return false;

    bool clockChecked = false, clockSet = false;
    std::optional<qint64> offset, recordTotal;
    std::optional<QByteArrayView> g; // none on lines written before the field
    while (next()) {
        if (startsWith(p, fieldEnd, kClockOffset)) {
            const char *value = p + kClockOffset.size();
            if (equals(value, fieldEnd, kNone))
                continue;
            if (!endsWith(value, fieldEnd, kSeconds) || !(offset = number(value, fieldEnd - kSeconds.size()))
                || qAbs(*offset) > kMostOffset)
                return false;
        } else if (startsWith(p, fieldEnd, kClock)) {
            if (equals(p + kClock.size(), fieldEnd, kNone))
                continue;
            clockChecked = true;
            clockSet = !equals(p, fieldEnd, kClockUnread) && endsWith(p, fieldEnd, kClockSet);
        } else if (startsWith(p, fieldEnd, kRecordTotal)) {
            const char *value = p + kRecordTotal.size();
            if (equals(value, fieldEnd, kNone))
                continue;
            // record_total is a signed 32-bit field.
            if (!endsWith(value, fieldEnd, kRecordsSuffix)
                || !(recordTotal = number(value, fieldEnd - kRecordsSuffix.size()))
                || *recordTotal < std::numeric_limits<qint32>::min()
                || *recordTotal > std::numeric_limits<qint32>::max())
                return false;
        } else if (startsWith(p, fieldEnd, kG)) {
            const char *value = p + kG.size();
            if (value == fieldEnd)
                return false;
            g = equals(value, fieldEnd, kNone) ? QByteArrayView() : QByteArrayView(value, fieldEnd - value);
        }
        // Anything else (the backup, the seconds, fields of later versions) is passed over.
    }

    const qint64 seq = rowLines_++;
    Track &t = tracks_[static_cast<std::size_t>(trackFor(static_cast<int>(*row), id, ip, g))];
    if (t.lastSeq < 0)
        t.firstSeen = at;
    t.lastSeq = seq;
    t.row = static_cast<int>(*row);
    if (outcome == QByteArrayView(kPulledToEnd.data(), qsizetype(kPulledToEnd.size()))) {
        t.lastOk = at;
        t.lastOkSeq = seq;
        t.failures.clear();
    } else {
        t.failures.push_back(seq);
    }
    t.lastOutcome = outcomeIndex(outcome);
    const qint64 day = at / 86400;
    if (*records > 0) {
        auto it = t.days.end();
        while (it != t.days.begin() && std::prev(it)->julianDay > day)
            --it;
        if (it != t.days.begin() && std::prev(it)->julianDay == day)
            std::prev(it)->records += *records;
        else
            t.days.insert(it, {day, *records});
    }
    if (clockChecked) {
        t.clockSet = clockSet;
        t.clockOffset = offset;
        t.clockSeq = seq;
        if (offset)
            t.clocks.push_back({at, *offset, clockSet});
    }
    if (recordTotal) {
        t.recordTotal = recordTotal;
        t.recordTotalSeq = seq;
    }
    return true;
}

int LogHistory::trackFor(int row, QByteArrayView id, QByteArrayView ip, std::optional<QByteArrayView> g)
{
    if (static_cast<std::size_t>(row) >= rows_.size())
        rows_.resize(static_cast<std::size_t>(row) + 1);
    RowCache &cache = rows_[static_cast<std::size_t>(row)];
    if (cache.track >= 0 && cache.id == id && cache.ip == ip && cache.gKnown == g.has_value() && (!g || cache.g == *g))
        return cache.track;
    const QString idText = QString::fromUtf8(id);
    const QString ipText = QString::fromUtf8(ip);
    const QString gText = g ? QString::fromUtf8(*g) : QString();
    const QString key = terminalKey(idText, ipText);
    // The three parts apart: an ID or address holds no line end.
    const QString trackKey =
        key + QLatin1Char('\n') + (g ? QStringLiteral("G ") + gText : QString()) + QLatin1Char('\n') + ipText;
    int index = byKey_.value(trackKey, -1);
    if (index < 0) {
        index = static_cast<int>(tracks_.size());
        byKey_.insert(trackKey, index);
        tracks_.push_back({});
        Track &t = tracks_.back();
        t.ip = ipText;
        t.g = gText;
        t.gKnown = g.has_value();
        t.key = key;
    }
    // The ID as last written ("001" and "1" are one).
    tracks_[static_cast<std::size_t>(index)].id = idText;
    cache = {id.toByteArray(), ip.toByteArray(), g ? g->toByteArray() : QByteArray(), g.has_value(), index};
    return index;
}

int LogHistory::outcomeIndex(QByteArrayView text)
{
    for (qsizetype i = 0; i < outcomes_.size(); ++i) {
        if (outcomes_[i] == text)
            return static_cast<int>(i);
    }
    outcomes_.append(text.toByteArray());
    return static_cast<int>(outcomes_.size() - 1);
}

TerminalHealth LogHistory::entry(const std::vector<const Track *> &tracks, const QDateTime &now) const
{
    TerminalHealth h;
    h.dailyRecords = QList<qint64>(kDays, 0);
    if (tracks.empty())
        return h;
    h.seen = true;
    const qint64 today = now.date().toJulianDay();
    const Track *last = tracks.front();
    const Track *lastOk = nullptr;
    const Track *clock = nullptr;
    const Track *total = nullptr;
    qint64 firstSeen = last->firstSeen;
    std::vector<Point> clocks;
    for (const Track *t : tracks) {
        if (t->lastSeq > last->lastSeq)
            last = t;
        if (t->lastOk && (!lastOk || t->lastOkSeq > lastOk->lastOkSeq))
            lastOk = t;
        if (t->clockSeq >= 0 && (!clock || t->clockSeq > clock->clockSeq))
            clock = t;
        if (t->recordTotalSeq >= 0 && (!total || t->recordTotalSeq > total->recordTotalSeq))
            total = t;
        firstSeen = std::min(firstSeen, t->firstSeen);
        for (auto it = t->days.rbegin(); it != t->days.rend() && it->julianDay > today - kDays; ++it) {
            if (it->julianDay <= today)
                h.dailyRecords[kDays - 1 - (today - it->julianDay)] += it->records;
        }
        // The checks of the same 30 days.
        const qint64 from = (today - kDays + 1) * 86400;
        auto first = t->clocks.end();
        while (first != t->clocks.begin() && std::prev(first)->at >= from)
            --first;
        clocks.insert(clocks.end(), first, t->clocks.end());
    }
    // The runs since the last pull that reached its end, whichever address they were at.
    const qint64 okSeq = lastOk ? lastOk->lastOkSeq : -1;
    for (const Track *t : tracks)
        h.failedSince +=
            static_cast<int>(t->failures.end() - std::upper_bound(t->failures.begin(), t->failures.end(), okSeq));
    h.id = last->id;
    h.ip = last->ip;
    h.g = last->g;
    h.row = last->row;
    if (lastOk)
        h.lastOk = localTime(*lastOk->lastOk);
    const QDateTime since = h.lastOk ? *h.lastOk : localTime(firstSeen);
    h.secondsWithoutOk = std::max<qint64>(0, since.secsTo(now));
    if (last->lastOutcome >= 0)
        h.lastOutcome = QString::fromUtf8(outcomes_[last->lastOutcome]);
    for (int d = 0; d < kDays; ++d) {
        const qint64 n = h.dailyRecords[d];
        h.records30d += n;
        if (d >= kDays - 7)
            h.records7d += n;
        if (d == kDays - 1)
            h.recordsToday = n;
    }
    if (clock) {
        h.clockOffset = clock->clockOffset;
        h.clockSet = clock->clockSet;
    }
    std::stable_sort(clocks.begin(), clocks.end(), [](const Point &a, const Point &b) { return a.at < b.at; });
    for (const Point &p : clocks)
        h.clockChecks.append({localTime(p.at), p.offset, p.set});
    if (total)
        h.recordTotal = total->recordTotal;
    return h;
}

HealthReport LogHistory::report(const QDateTime &now, const Thresholds &limits,
                                const std::optional<QList<ListedTerminal>> &listed) const
{
    HealthReport report;
    report.at = now;
    report.lines = lines_;
    report.unreadable = unreadable();
    report.files = files();

    // Without a list, the rows are what the logs name: each ID, G and
    // address, the lines from before G was named going with those after.
    QList<ListedTerminal> fromLogs;
    if (!listed) {
        for (const Track &t : tracks_) {
            const bool named = t.gKnown || std::none_of(tracks_.cbegin(), tracks_.cend(), [&](const Track &o) {
                                   return o.gKnown && o.key == t.key && o.ip.trimmed() == t.ip.trimmed();
                               });
            if (named)
                fromLogs.append({t.id, t.ip, t.row, t.g});
        }
    }
    const QList<ListedTerminal> &rows = listed ? *listed : fromLogs;

    // Each track to the rows it belongs to (see report() in the header).
    const qsizetype count = rows.size();
    QStringList keys, gs, ips;
    for (const ListedTerminal &l : rows) {
        keys << terminalKey(l.id, l.ip);
        gs << l.g.trimmed();
        ips << l.ip.trimmed();
    }
    std::vector<std::vector<const Track *>> rowTracks(static_cast<std::size_t>(count));
    std::vector<qsizetype> fitting;
    for (const Track &t : tracks_) {
        fitting.clear();
        bool atItsAddress = false;
        for (qsizetype i = 0; i < count; ++i) {
            if (keys[i] != t.key || (t.gKnown && gs[i] != t.g.trimmed()))
                continue;
            fitting.push_back(i);
            atItsAddress = atItsAddress || ips[i] == t.ip.trimmed();
        }
        for (const qsizetype i : fitting) {
            if (ips[i] == t.ip.trimmed() || (!atItsAddress && fitting.size() == 1))
                rowTracks[static_cast<std::size_t>(i)].push_back(&t);
        }
    }
    for (qsizetype i = 0; i < count; ++i) {
        const ListedTerminal &l = rows[i];
        TerminalHealth h = entry(rowTracks[static_cast<std::size_t>(i)], now);
        // The row as the list holds it now.
        h.id = l.id;
        h.ip = l.ip;
        h.g = l.g;
        h.row = l.row;
        judge(h, limits);
        report.terminals.append(h);
    }
    sortWorstFirst(report.terminals);
    return report;
}

} // namespace ta::health
