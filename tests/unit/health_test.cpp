/*
 * Tests the reading of run logs into per-terminal health and the judging of that health against
 * limits. Each case builds log bytes, either written under a program folder's Log directory and
 * read with LogHistory::update, or fed straight to readBytes. HealthReport is then built for a
 * given moment, with default or site Thresholds and optionally the device list's rows, and its
 * counts and TerminalHealth fields are compared. Row lines come from transfer::rowText, so they
 * follow the current format, while hand-written lines cover older, torn or malformed input. judge
 * and Thresholds::load are also tested on their own, at the edges of each limit.
 */
#include "health/loghistory.h"
#include "programfolder.h"
#include "transfer/runlog.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

using namespace ta::health;
using ta::transfer::RowOutcome;
using ta::transfer::RowReport;

namespace {

// UTF-8 byte order mark put at the start of each log file; where it shows up in the middle of a
// file, the test treats it as two files joined.
const QByteArray kBom = "\xEF\xBB\xBF";

// A row line as the program writes it today.
QByteArray rowLine(const char *at, int row, const char *id, const char *ip, RowOutcome outcome, int records,
                   std::optional<qint64> offset = std::nullopt, std::optional<qint32> total = std::nullopt)
{
    // The report is built field by field, so the line has the same shape that transfer::rowText
    // gives a real run.
    RowReport r;
    r.row = row;
    r.id = QString::fromLatin1(id);
    r.ip = QString::fromLatin1(ip);
    r.outcome = outcome;
    r.records = records;
    // A clock check is marked only when an offset is given, so calls that leave the offset out
    // give a row with no clock data.
    r.clockChecked = offset.has_value();
    if (offset) {
        // A fixed panel clock so that the clock cell is filled; no expectation below reads it.
        r.clock = ta::protocol::TPanelClock{12, 12, 26, 7, 13, 5, 0};
        // The clock counts as set only past 2 seconds off: an offset of 3600 or 4 gives set, and 0
        // or -1 gives not set, as the expected clockSet values below assume.
        r.clockSet = qAbs(*offset) > 2;
    }
    // Copied even when empty, so a line without an offset also has no offset field value.
    r.clockOffset = offset;
    r.recordTotal = total;
    r.seconds = 0.05;
    // Each line is the timestamp, " | ", the row text and CRLF.
    return (QByteArray(at) + " | " + ta::transfer::rowText(r).toUtf8() + "\r\n");
}

QByteArray line(const char *text)
{
    // Adds CRLF to hand-written text, which stands for older line formats or damaged input that
    // rowText cannot produce.
    return QByteArray(text) + "\r\n";
}

// What one terminal entry of the report must hold. The fields are listed in the same order as the
// brace initializers in the cases.
struct Expected {
    const char *id, *ip;
    int row;
    const char *lastOk; // "yyyy-MM-dd HH:mm:ss", empty for none
    // Runs since the last good pull that did not reach their end; 0 when the latest run did.
    int failedSince;
    const char *lastOutcome;
    // Records pulled today, in the last 7 days and in the last 30 days, counted from `now`.
    int today, days7, days30;
    // nullopt means the log lines gave no value for that field, so the report must not have one
    // either.
    std::optional<qint64> clockOffset;
    std::optional<bool> clockSet;
    std::optional<qint64> recordTotal;
};

// One reading case: the files to write, the moment the report is made for, the count of lines
// expected to be unreadable and the expected terminals.
struct Fragment {
    const char *name;
    QList<std::pair<const char *, QByteArray>> files; // Log/<name>, bytes
    QDateTime now;
    // Lines the reader could not take, torn lines included; a trailing empty line is not counted.
    qint64 unreadable;
    QList<Expected> terminals; // by ID
};

QDateTime at(const char *text)
{
    // Text that does not match the format gives an invalid QDateTime, which would make a case's
    // `now` meaningless.
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Linear search by ID. The pointer refers into `report` and is valid only while that report
// exists.
const TerminalHealth *find(const HealthReport &report, const QString &id)
{
    for (const TerminalHealth &t : report.terminals)
        if (t.id == id)
            return &t;
    return nullptr;
}

} // namespace

TEST(LogHistoryRead, FragmentsOfRunLogs)
{
    // File name of the month in which most cases take place.
    const char *dec = "Aktarim-2026-12.log";
    // Each case checks one way that logs are found in the field. In the case with failures after
    // the last good pull, 07:00 and 08:00 on day 12 failed, so lastOk is the 11th and failedSince
    // is 2. The NoAnswer records still count: today is 2, and 7 days gives 5+7+2=14. The clock
    // offset is 0 and the total is 7, taken from the last line that carried each.
    const Fragment cases[] = {
        {"lines written before the clock offset and record_total fields",
         {{dec, kBom
                    + line("2026-12-12 13:05:00 | BAŞLADI | komut satırı (--transfer) | Saatleri Güncelle: evet | "
                           "Verileri Sil: evet")
                    + line("2026-12-12 13:05:00 | SATIR 1 | ID 001 | IP 127.0.0.2 | Bağlandı | 13 kayıt | yedek tam | "
                           "saat 12/12/26 13:5:0 (doğru) | 0.05 sn")
                    + line("2026-12-12 13:05:00 | SATIR 2 | ID 002 | IP 127.0.0.5 | Bağlanamadı | 0 kayıt | yedek - | "
                           "saat - | 0.00 sn")
                    + line("2026-12-12 13:05:00 | SATIR 3 | ID 003 | IP 127.0.0.3 | Bağlandı | 4 kayıt | yedek tam | "
                           "saat 12/12/26 14:5:0 (ayarlandı) | 0.02 sn")
                    + line("2026-12-12 13:05:00 | BİTTİ | 3 cihaz: 2 tamam, 1 sorunlu | 17 kayıt | 0.08 sn")
                    + line("2026-12-12 13:10:42 | RESET | key 1001 | MAC 00-04-A3-00-00-01 | keep memory (0)")}},
         at("2026-12-12 18:00:00"),
         0,
         {{"001", "127.0.0.2", 1, "2026-12-12 13:05:00", 0, "Bağlandı", 13, 13, 13, std::nullopt, false, std::nullopt},
          {"002", "127.0.0.5", 2, "", 1, "Bağlanamadı", 0, 0, 0, std::nullopt, std::nullopt, std::nullopt},
          {"003", "127.0.0.3", 3, "2026-12-12 13:05:00", 0, "Bağlandı", 4, 4, 4, std::nullopt, true, std::nullopt}}},
        {"the new fields, and failures after the last good pull",
         {{dec, kBom + rowLine("2026-12-10 07:00:00", 1, "001", "127.0.0.2", RowOutcome::Connected, 5, 3600, 5)
                    + rowLine("2026-12-11 07:00:00", 1, "001", "127.0.0.2", RowOutcome::Connected, 7, -1, 7)
                    + rowLine("2026-12-12 07:00:00", 1, "001", "127.0.0.2", RowOutcome::NoAnswer, 2, 0)
                    + rowLine("2026-12-12 08:00:00", 1, "001", "127.0.0.2", RowOutcome::NotConnected, 0)}},
         at("2026-12-12 18:00:00"),
         0,
         {{"001", "127.0.0.2", 1, "2026-12-11 07:00:00", 2, "Bağlanamadı", 2, 14, 14, 0, false, 7}}},
        {"a torn last line, in the month's file that a run may still append to",
         {{dec, kBom + rowLine("2026-12-12 07:00:00", 1, "001", "127.0.0.2", RowOutcome::Connected, 5, 0, 5)
                    + "2026-12-12 08:00:00 | SATIR 1 | ID 001 | IP 127.0.0.2 | Bağlandı | 20 kay"}},
         at("2026-12-12 18:00:00"),
         1,
         {{"001", "127.0.0.2", 1, "2026-12-12 07:00:00", 0, "Bağlandı", 5, 5, 5, 0, false, 5}}},
        {"a torn last line in a month that is over",
         {{"Aktarim-2026-11.log", kBom + rowLine("2026-11-30 07:00:00", 1, "001", "127.0.0.2", RowOutcome::Connected, 5)
                                      + "2026-11-30 08:00:00 | SATIR 1 | ID 001 | IP 127.0.0.2 | Bağlandı | 9 kayıt | "
                                        "yedek tam | saat - | 0.05 sn | saat farkı - | cihazda 9"},
          {dec, kBom + rowLine("2026-12-01 07:00:00", 1, "001", "127.0.0.2", RowOutcome::NotConnected, 0)}},
         at("2026-12-01 18:00:00"),
         1,
         {{"001", "127.0.0.2", 1, "2026-11-30 07:00:00", 1, "Bağlanamadı", 0, 5, 5, std::nullopt, std::nullopt,
           std::nullopt}}},
        {"a torn line that the next run wrote on behind",
         {{dec, kBom + rowLine("2026-12-12 07:00:00", 1, "001", "127.0.0.2", RowOutcome::Connected, 5, 0, 5)
                    + "2026-12-12 08:00:00 | SATIR 1 | ID 001 | IP 127.0.0.2 | Bağlandı | 2"
                    + rowLine("2026-12-12 09:00:00", 1, "001", "127.0.0.2", RowOutcome::NoAnswer, 1, 4, 3)}},
         at("2026-12-12 18:00:00"),
         1,
         {{"001", "127.0.0.2", 1, "2026-12-12 07:00:00", 1, "Yanıt Yok", 6, 6, 6, 4, true, 3}}},
        {"a pull that ended at the request limit did not reach its end",
         {{dec, kBom + rowLine("2026-12-12 07:00:00", 1, "001", "127.0.0.2", RowOutcome::Connected, 5)
                    + rowLine("2026-12-12 08:00:00", 1, "001", "127.0.0.2", RowOutcome::RequestLimit, 6)}},
         at("2026-12-12 18:00:00"),
         0,
         {{"001", "127.0.0.2", 1, "2026-12-12 07:00:00", 1, "İstek Sınırı", 11, 11, 11, std::nullopt, std::nullopt,
           std::nullopt}}},
        {"two files joined by hand: a byte order mark at a line's start",
         {{dec, kBom + rowLine("2026-12-11 07:00:00", 1, "001", "127.0.0.2", RowOutcome::Connected, 5) + kBom
                    + rowLine("2026-12-12 07:00:00", 1, "001", "127.0.0.2", RowOutcome::Connected, 2) + kBom}},
         at("2026-12-12 18:00:00"),
         0,
         {{"001", "127.0.0.2", 1, "2026-12-12 07:00:00", 0, "Bağlandı", 2, 7, 7, std::nullopt, std::nullopt,
           std::nullopt}}},
        {"a month boundary",
         {{"Aktarim-2026-11.log",
           kBom + rowLine("2026-11-30 23:00:00", 1, "001", "127.0.0.2", RowOutcome::Connected, 8)},
          {dec, kBom + rowLine("2026-12-01 01:00:00", 1, "001", "127.0.0.2", RowOutcome::Connected, 3)}},
         at("2026-12-01 10:00:00"),
         0,
         {{"001", "127.0.0.2", 1, "2026-12-01 01:00:00", 0, "Bağlandı", 3, 11, 11, std::nullopt, std::nullopt,
           std::nullopt}}},
        {"without a device list: one entry per ID (\"001\" and \"1\" are one), G and address",
         {{dec, kBom + rowLine("2026-12-10 07:00:00", 1, "001", "127.0.0.2", RowOutcome::Connected, 5)
                    + rowLine("2026-12-10 07:00:00", 2, "002", "127.0.0.3", RowOutcome::Connected, 1)
                    + rowLine("2026-12-11 07:00:00", 3, "001", "127.0.0.9", RowOutcome::NotConnected, 0)
                    + rowLine("2026-12-12 07:00:00", 1, "1", "127.0.0.9", RowOutcome::Connected, 2)
                    + rowLine("2026-12-12 07:00:00", 2, "002", "127.0.0.3", RowOutcome::NotConnected, 0)}},
         at("2026-12-12 18:00:00"),
         0,
         {{"1", "127.0.0.9", 1, "2026-12-12 07:00:00", 0, "Bağlandı", 2, 2, 2, std::nullopt, std::nullopt,
           std::nullopt},
          {"001", "127.0.0.2", 1, "2026-12-10 07:00:00", 0, "Bağlandı", 0, 5, 5, std::nullopt, std::nullopt,
           std::nullopt},
          {"002", "127.0.0.3", 2, "2026-12-10 07:00:00", 1, "Bağlanamadı", 0, 1, 1, std::nullopt, std::nullopt,
           std::nullopt}}},
        {"two months with a gap between them",
         {{"Aktarim-2026-09.log",
           kBom + rowLine("2026-09-15 07:00:00", 1, "001", "127.0.0.2", RowOutcome::Connected, 40, 10, 40)},
          {dec, kBom + rowLine("2026-12-11 07:00:00", 1, "001", "127.0.0.2", RowOutcome::NoAnswer, 0)
                    + rowLine("2026-12-12 07:00:00", 1, "001", "127.0.0.2", RowOutcome::NoAnswer, 0)}},
         at("2026-12-12 18:00:00"),
         0,
         {{"001", "127.0.0.2", 1, "2026-09-15 07:00:00", 2, "Yanıt Yok", 0, 0, 0, 10, true, 40}}},
        {"an outcome and a field this version does not know, lines that are no log lines",
         {{dec,
           kBom + rowLine("2026-12-12 07:00:00", 1, "001", "127.0.0.2", RowOutcome::Connected, 5, 1, 5)
               + line("2026-12-12 08:00:00 | SATIR 1 | ID 001 | IP 127.0.0.2 | Durduruldu | 3 kayıt | yedek tam | "
                      "durduruldu: kullanıcı | saat - | 0.50 sn | saat farkı - | cihazda 9 kayıt")
               + line("not a log line")
               + line("2026-13-01 07:00:00 | SATIR 1 | ID 001 | IP 127.0.0.2 | Bağlandı | 1 kayıt")
               + line("2026-12-12 09:00:00 | SATIR x | ID 001 | IP 127.0.0.2 | Bağlandı | 1 kayıt")
               + line("2026-12-12 09:00:00 | SATIR 1 | ID 001 | IP 127.0.0.2 | Bağlandı | bir kayıt")
               // Numbers no pull gives: a count past any pull, a record_total past 32 bits, an offset of ages.
               + line("2026-12-12 09:00:00 | SATIR 1 | ID 001 | IP 127.0.0.2 | Bağlandı | 999999999999999999 kayıt")
               + line("2026-12-12 09:00:00 | SATIR 1 | ID 001 | IP 127.0.0.2 | Bağlandı | 1 kayıt | yedek tam | "
                      "saat - | 0.01 sn | saat farkı - | cihazda 4294967296 kayıt")
               + line("2026-12-12 09:00:00 | SATIR 1 | ID 001 | IP 127.0.0.2 | Bağlandı | 1 kayıt | yedek tam | "
                      "saat 1/1/0 0:0:0 (ayarlandı) | 0.01 sn | saat farkı -999999999999999999 sn | cihazda 1 kayıt")
               + "\r\n"}},
         at("2026-12-12 18:00:00"),
         7,
         {{"001", "127.0.0.2", 1, "2026-12-12 07:00:00", 1, "Durduruldu", 8, 8, 8, 1, false, 9}}},
    };
    // SCOPED_TRACE tags every failure below with the case name, because the cases share one test
    // body.
    for (const Fragment &c : cases) {
        SCOPED_TRACE(c.name);
        // A new ProgramFolder for each case, so the Log folder holds only that case's files.
        ProgramFolder program;
        // Every file name is taken as relative to Log/, as update reads only that folder.
        for (const auto &[name, bytes] : c.files)
            program.write(QStringLiteral("Log/") + QLatin1String(name), bytes);
        LogHistory history(program.filePath(QStringLiteral("Log")));
        QString error;
        // A failed update stops this test, since none of the report checks could then mean
        // anything; the error text is printed with it.
        ASSERT_TRUE(history.update(&error)) << error.toStdString();
        // Default Thresholds: the fields compared here do not depend on limits.
        const HealthReport report = history.report(c.now, Thresholds{});
        // A torn line counts as unreadable only once. In the last case the 7 unreadable lines are
        // the plain text, month 13, row x, "bir kayıt", the oversized count, the total past 32
        // bits and the offset of ages; the unknown outcome and field still count.
        EXPECT_EQ(report.unreadable, c.unreadable);
        // Every written file is counted, including a month that is over, so the two-file cases
        // expect 2.
        EXPECT_EQ(report.files, c.files.size());
        // The sizes must match before lookup, so that an extra or a missing terminal fails here
        // and not at find.
        ASSERT_EQ(report.terminals.size(), c.terminals.size());
        for (const Expected &e : c.terminals) {
            SCOPED_TRACE(e.id);
            const TerminalHealth *t = find(report, QString::fromUtf8(e.id));
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->ip, QString::fromUtf8(e.ip));
            EXPECT_EQ(t->row, e.row);
            // A terminal that has no good pull has no lastOk and is compared as an empty string,
            // which matches "" in Expected.
            EXPECT_EQ(t->lastOk ? t->lastOk->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString(),
                      QString::fromUtf8(e.lastOk));
            // In the request-limit case the RequestLimit row pulled 6 records but did not reach
            // its end, so failedSince is 1 while lastOk stays at 07:00.
            EXPECT_EQ(t->failedSince, e.failedSince);
            EXPECT_EQ(t->lastOutcome, QString::fromUtf8(e.lastOutcome));
            // In the month-boundary case today holds only the 3 records of 01:00 on the 1st. The 8
            // records of 23:00 on the 30th fall within 7 days only, so the 7-day count is 11.
            EXPECT_EQ(t->recordsToday, e.today);
            EXPECT_EQ(t->records7d, e.days7);
            EXPECT_EQ(t->records30d, e.days30);
            // The offset is the one from the last line that carried one. In the case with two
            // months and a gap, that is the 10 from September, although the 30-day counts are 0.
            EXPECT_EQ(t->clockOffset, e.clockOffset);
            EXPECT_EQ(t->clockSet, e.clockSet);
            // In the case where a torn line had a row written behind it, the glued row line is
            // still read: NoAnswer with 1 record, offset 4 and total 3, so today is 5+1=6.
            EXPECT_EQ(t->recordTotal, e.recordTotal);
        }
    }
}

TEST(LogHistoryRead, PerDayRecordsAndClockChecksOfTheLast30Days)
{
    // The path is never read: this test calls readBytes and never update.
    LogHistory history(QStringLiteral("unused"));
    QByteArray bytes;
    // One pull a day from 40 days back to today, i records on day i.
    const QDate today(2026, 12, 12);
    // Day i back gets i records, offset i-20 and total 100+i. Days 40 to 30 back lie outside the
    // 30-day window and must drop out.
    for (int i = 40; i >= 0; --i) {
        const QByteArray when =
            QDateTime(today.addDays(-i), QTime(7, 0)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
        bytes += rowLine(when.constData(), 1, "001", "127.0.0.2", RowOutcome::Connected, i, i - 20, 100 + i);
    }
    // The bytes start with no byte order mark, so readBytes is fed lines alone.
    history.readBytes(bytes);
    const HealthReport report = history.report(QDateTime(today, QTime(12, 0)), Thresholds{});
    ASSERT_EQ(report.terminals.size(), 1);
    const TerminalHealth &t = report.terminals[0];
    // The 30 day slots run oldest first: slot 0 is 29 days back with 29 records, and slot 29 is
    // today with 0.
    ASSERT_EQ(t.dailyRecords.size(), 30);
    for (int d = 0; d < 30; ++d)
        EXPECT_EQ(t.dailyRecords[d], 29 - d) << "day " << d;
    EXPECT_EQ(t.recordsToday, 0);
    // Days 0 to 6 back, the last 7 days, today included.
    EXPECT_EQ(t.records7d, 0 + 1 + 2 + 3 + 4 + 5 + 6);
    // Days 0 to 29 back: 0+1+...+29 = 435.
    EXPECT_EQ(t.records30d, 29 * 30 / 2);
    // One clock check a day over the same 30 days. The first has offset 29-20=9, and the last is
    // today's -20, past the 2 seconds, so it is set.
    ASSERT_EQ(t.clockChecks.size(), 30);
    EXPECT_EQ(t.clockChecks.first().at, QDateTime(today.addDays(-29), QTime(7, 0)));
    EXPECT_EQ(t.clockChecks.first().offsetSeconds, 29 - 20);
    EXPECT_EQ(t.clockChecks.last().offsetSeconds, -20);
    EXPECT_TRUE(t.clockChecks.last().set);
    // The total comes from the latest line, today's, where i is 0, giving 100+0.
    EXPECT_EQ(t.recordTotal, 100);
}

TEST(LogHistoryUpdate, ReadsWhatWasAppendedAndAgainWhatChanged)
{
    ProgramFolder program;
    const QString dec = QStringLiteral("Log/Aktarim-2026-12.log");
    const QDateTime now = at("2026-12-12 18:00:00");
    const QByteArray first = kBom + rowLine("2026-12-12 07:00:00", 1, "001", "127.0.0.2", RowOutcome::Connected, 5);
    program.write(dec, first);
    LogHistory history(program.filePath(QStringLiteral("Log")));
    ASSERT_TRUE(history.update());
    // QList::value returns a default TerminalHealth when the report is empty, so a missing
    // terminal fails the comparison instead of crashing.
    EXPECT_EQ(history.report(now, {}).terminals.value(0).records30d, 5);

    // A line that a run is still writing is not taken yet, nor counted twice once whole.
    const QByteArray second = rowLine("2026-12-12 08:00:00", 1, "001", "127.0.0.2", RowOutcome::Connected, 7);
    // Only the first 30 bytes of the second line are written, with no line end; the count stays at
    // 5.
    program.write(dec, first + second.left(30));
    ASSERT_TRUE(history.update());
    EXPECT_EQ(history.report(now, {}).terminals.value(0).records30d, 5);
    // Once the line is whole, its 7 records are added once: 5+7=12, and 2 lines in all, so the
    // torn part was not counted.
    program.write(dec, first + second);
    ASSERT_TRUE(history.update());
    HealthReport report = history.report(now, {});
    EXPECT_EQ(report.terminals.value(0).records30d, 12);
    EXPECT_EQ(report.unreadable, 0);
    EXPECT_EQ(report.lines, 2);

    // The next month's file; then an earlier file changed by hand: all read again.
    program.write(QStringLiteral("Log/Aktarim-2027-01.log"),
                  kBom + rowLine("2027-01-01 07:00:00", 2, "001", "127.0.0.2", RowOutcome::NoAnswer, 1));
    ASSERT_TRUE(history.update());
    report = history.report(at("2027-01-01 08:00:00"), {});
    EXPECT_EQ(report.terminals.value(0).lastOutcome, QStringLiteral("Yanıt Yok"));
    EXPECT_EQ(report.terminals.value(0).records30d, 13);
    // The December file is cut back to its first line. It is read again from the start, so the
    // counts become 5+1=6 and 2 lines, not added to the earlier figures.
    program.write(dec, first);
    ASSERT_TRUE(history.update());
    report = history.report(at("2027-01-01 08:00:00"), {});
    EXPECT_EQ(report.terminals.value(0).records30d, 6);
    EXPECT_EQ(report.lines, 2);

    // No Log folder: no history, no error.
    LogHistory none(program.filePath(QStringLiteral("Yok")));
    EXPECT_TRUE(none.update());
    EXPECT_TRUE(none.report(now, {}).terminals.isEmpty());
}

TEST(LogHistoryUpdate, AFileThatCannotBeReadIsAnError)
{
    ProgramFolder program;
    // Writing a file inside "Aktarim-2026-12.log" makes that name a folder.
    program.write(QStringLiteral("Log/Aktarim-2026-12.log/x"), "a folder where the month's file would be");
    // A folder by that name is no file: passed over, as anything else that
    // is no month file.
    LogHistory history(program.filePath(QStringLiteral("Log")));
    // The folder is passed over, so update still succeeds.
    EXPECT_TRUE(history.update());
    // Log2 is a plain file, so it cannot be read as a log folder.
    program.write(QStringLiteral("Log2"), "a file where the folder would be");
    LogHistory notAFolder(program.filePath(QStringLiteral("Log2")));
    QString error;
    EXPECT_FALSE(notAFolder.update(&error));
    // The error text must name the path that failed.
    EXPECT_TRUE(error.contains(QStringLiteral("Log2"))) << error.toStdString();
}

TEST(TerminalState, AtTheLimits)
{
    // Seconds in an hour; sinceOk values are given in seconds.
    constexpr qint64 h = 3600;
    struct Case {
        const char *name;
        std::optional<qint64> sinceOk;
        bool everOk;
        std::optional<qint64> clockOffset;
        std::optional<qint64> recordTotal;
        // An empty {} means the default limits, 24 and 72 hours, 120 seconds of clock, no record
        // limit and 3 failed runs. The explicit braces give the same five fields in that order.
        Thresholds limits;
        State expected;
    } cases[] = {
        {"pulled a moment ago", 60, true, 0, 100, {}, State::Good},
        {"a second short of a day", 24 * h - 1, true, std::nullopt, std::nullopt, {}, State::Good},
        {"a day", 24 * h, true, std::nullopt, std::nullopt, {}, State::Warning},
        {"a second short of three days", 72 * h - 1, true, std::nullopt, std::nullopt, {}, State::Warning},
        {"three days", 72 * h, true, std::nullopt, std::nullopt, {}, State::Problem},
        {"never pulled to its end, first seen three days ago",
         72 * h,
         false,
         std::nullopt,
         std::nullopt,
         {},
         State::Problem},
        {"never pulled to its end, first seen an hour ago", h, false, std::nullopt, std::nullopt, {}, State::Warning},
        {"clock 2 minutes ahead", 60, true, 120, std::nullopt, {}, State::Good},
        {"clock 2 minutes and a second ahead", 60, true, 121, std::nullopt, {}, State::Warning},
        {"clock 2 minutes and a second behind", 60, true, -121, std::nullopt, {}, State::Warning},
        {"clock off and three days", 72 * h, true, 3600, std::nullopt, {}, State::Problem},
        {"record limit off", 60, true, 0, 1000000, {}, State::Good},
        {"a record short of the limit", 60, true, 0, 49999, {24, 72, 120, 50000, 3}, State::Good},
        {"at the record limit", 60, true, 0, 50000, {24, 72, 120, 50000, 3}, State::Warning},
        {"a site's own hours", 5 * h, true, 0, std::nullopt, {4, 8, 120, 0, 3}, State::Warning},
        {"a site's own hours, longer", 8 * h, true, 0, std::nullopt, {4, 8, 120, 0, 3}, State::Problem},
        {"a site's own clock limit", 60, true, 31, std::nullopt, {24, 72, 30, 0, 3}, State::Warning},
        {"never named in the logs", std::nullopt, false, std::nullopt, std::nullopt, {}, State::Warning},
    };
    // The bounds are checked one second apart: under 24 hours is good, 24 hours is a warning and
    // 72 hours a problem. A clock off by more than 120 seconds either way is a warning. A record
    // total is a warning from the limit up, and a limit of 0 is off.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TerminalHealth t;
        // A terminal counts as seen only when it has a time since its last good pull. The last
        // case has none and is judged a warning for never appearing in the logs.
        t.seen = c.sinceOk.has_value();
        t.secondsWithoutOk = c.sinceOk;
        // Every everOk case gets the same lastOk, so the states here follow secondsWithoutOk.
        // Without it, the same seconds are counted from when the terminal was first seen.
        if (c.everOk)
            t.lastOk = QDateTime(QDate(2026, 12, 12), QTime(7, 0));
        t.clockOffset = c.clockOffset;
        t.recordTotal = c.recordTotal;
        judge(t, c.limits);
        EXPECT_EQ(t.state, c.expected) << t.reason.toStdString();
        // A reason is given exactly when the state is not Good.
        EXPECT_EQ(t.reason.isEmpty(), c.expected == State::Good) << t.reason.toStdString();
    }
}

TEST(TerminalState, TheSitesOwnLimitsFile)
{
    struct Case {
        const char *name;
        // The keys, defaults and warning count of each case. In the last case six lines give
        // warnings: a word for hours, sorun_saat=0, the unknown key saat_farki, a negative record
        // limit, a line with no '=' and a negative failed-runs count. saat_farki_sn=90 is still
        // taken.
        QByteArray text; // empty: no file
        int warningHours, problemHours, clockSeconds;
        qint64 recordLimit;
        int failedRuns;
        int warnings;
    } cases[] = {
        {"no file: the defaults", {}, 24, 72, 120, 0, 3, 0},
        {"every key, comments and blank lines",
         "# Cihaz Durumu\r\ndikkat_saat=12\r\n\r\nsorun_saat = 48 # iki "
         "gün\r\nsaat_farki_sn=60\r\nkayit_siniri=30000\r\nsorun_basarisiz=5\r\n",
         12, 48, 60, 30000, 5, 0},
        {"with a byte order mark",
         "\xEF\xBB\xBF"
         "dikkat_saat=6\n",
         6, 72, 120, 0, 3, 0},
        {"the count of failed runs off", "sorun_basarisiz=0\n", 24, 72, 120, 0, 0, 0},
        {"a line that cannot be read keeps that key's default",
         "dikkat_saat=bir gün\nsorun_saat=0\nsaat_farki=5\nkayit_siniri=-1\nsaat_farki_sn=90\nbozuk satır\n"
         "sorun_basarisiz=-1\n",
         24, 72, 90, 0, 3, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder program;
        // An empty text writes no file, so load falls back to the defaults with no warnings.
        if (!c.text.isEmpty())
            program.write(QStringLiteral("Ayarlar/") + kThresholdsFile, c.text);
        QStringList warnings;
        const Thresholds t =
            Thresholds::load(program.filePath(QStringLiteral("Ayarlar/") + kThresholdsFile), &warnings);
        EXPECT_EQ(t.warningHours, c.warningHours);
        EXPECT_EQ(t.problemHours, c.problemHours);
        EXPECT_EQ(t.clockSeconds, c.clockSeconds);
        EXPECT_EQ(t.recordLimit, c.recordLimit);
        EXPECT_EQ(t.failedRuns, c.failedRuns);
        EXPECT_EQ(warnings.size(), c.warnings) << warnings.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(HealthReportOf, TheListedTerminalsWorstFirst)
{
    LogHistory history(QStringLiteral("unused"));
    // All three were pulled on the 8th. On the 12th only 001 succeeds; 002 answers with no records
    // but a clock 300 seconds off, and 003 does not connect.
    history.readBytes(rowLine("2026-12-08 07:00:00", 1, "001", "127.0.0.2", RowOutcome::Connected, 5)
                      + rowLine("2026-12-08 07:00:00", 2, "002", "127.0.0.3", RowOutcome::Connected, 5)
                      + rowLine("2026-12-08 07:00:00", 3, "003", "127.0.0.4", RowOutcome::Connected, 5)
                      + rowLine("2026-12-12 07:00:00", 1, "001", "127.0.0.2", RowOutcome::Connected, 5)
                      + rowLine("2026-12-12 07:00:00", 2, "002", "127.0.0.3", RowOutcome::NoAnswer, 0, 300)
                      + rowLine("2026-12-12 07:00:00", 3, "003", "127.0.0.4", RowOutcome::NotConnected, 0));
    const QDateTime now = at("2026-12-12 08:00:00");

    // Every terminal the logs name: 002 and 003 four days without a pull; 001 fine.
    HealthReport report = history.report(now, {});
    QStringList order;
    for (const TerminalHealth &t : report.terminals)
        order << t.id + QLatin1Char(' ') + stateText(t.state);
    EXPECT_EQ(order,
              (QStringList{QStringLiteral("002 sorun"), QStringLiteral("003 sorun"), QStringLiteral("001 iyi")}));

    // The device list's rows: 003 was taken out, 009 is new (never pulled yet), 001 listed as "1".
    report = history.report(now, {},
                            QList<ListedTerminal>{{QStringLiteral("1"), QStringLiteral("127.0.0.2"), 1, {}},
                                                  {QStringLiteral("002"), QStringLiteral("127.0.0.3"), 2, {}},
                                                  {QStringLiteral("009"), QStringLiteral("127.0.0.10"), 3, {}}});
    order.clear();
    for (const TerminalHealth &t : report.terminals)
        order << t.id + QLatin1Char(' ') + stateText(t.state);
    EXPECT_EQ(order, (QStringList{QStringLiteral("002 sorun"), QStringLiteral("009 dikkat"), QStringLiteral("1 iyi")}));
    // The reason joins its parts with "; ": the 4 days 1 hour without a good pull, the last run
    // with its outcome, and the 300-second clock offset, which is past the default 120.
    EXPECT_EQ(report.terminals[0].reason,
              QStringLiteral("4 gün 1 saat boyunca sonuna kadar çekilmedi; son çalışmada sonuna kadar çekilmedi (Yanıt "
                             "Yok); saati 300 sn ileri"));
    // An unseen row takes its address from the list.
    EXPECT_FALSE(report.terminals[1].seen);
    EXPECT_EQ(report.terminals[1].ip, QStringLiteral("127.0.0.10"));
}

namespace {

// A row line of a row with a G cell.
QByteArray gLine(const char *when, int row, const char *id, const char *ip, const char *g, RowOutcome outcome,
                 int records = 1)
{
    // Like rowLine but with a G cell and no clock data.
    RowReport r;
    r.row = row;
    r.id = QString::fromLatin1(id);
    r.ip = QString::fromLatin1(ip);
    r.g = QString::fromLatin1(g);
    r.outcome = outcome;
    // Only a Connected row keeps its records; every other outcome logs 0.
    r.records = outcome == RowOutcome::Connected ? records : 0;
    r.seconds = 0.05;
    return QByteArray(when) + " | " + ta::transfer::rowText(r).toUtf8() + "\r\n";
}

ListedTerminal listedRow(const char *id, const char *ip, int row, const char *g)
{
    // Fields in ListedTerminal's order: ID, address, row and G.
    return {QString::fromLatin1(id), QString::fromLatin1(ip), row, QString::fromLatin1(g)};
}

} // namespace

// Each case checks how listed rows are matched to log lines by ID, G and address. When an address
// changed, the row keeps its history, so row 3 counts the 5 records of the 10th and three failures
// in a row at both addresses.
TEST(HealthReportOf, EachListedRowAnEntryOfItsOwn)
{
    constexpr auto ok = RowOutcome::Connected;
    constexpr auto down = RowOutcome::NotConnected;
    struct Row {
        int row;
        const char *ip;
        const char *state;
        int failedSince;
        int days7;
        const char *reason; // a part of it; empty: none
    };
    struct Case {
        const char *name;
        QByteArray logs;
        QList<ListedTerminal> listed;
        QList<Row> rows; // worst first
    } cases[] = {
        {"an entry and an exit reader with one ID, told apart by G: the one that never answers shows",
         gLine("2026-12-12 05:00:00", 1, "001", "127.0.0.2", "0", ok)
             + gLine("2026-12-12 05:00:00", 2, "001", "127.0.0.3", "1", down)
             + gLine("2026-12-12 06:00:00", 1, "001", "127.0.0.2", "0", ok)
             + gLine("2026-12-12 06:00:00", 2, "001", "127.0.0.3", "1", down)
             + gLine("2026-12-12 07:00:00", 1, "001", "127.0.0.2", "0", ok)
             + gLine("2026-12-12 07:00:00", 2, "001", "127.0.0.3", "1", down),
         {listedRow("001", "127.0.0.2", 1, "0"), listedRow("001", "127.0.0.3", 2, "1")},
         {{2, "127.0.0.3", "sorun", 3, 0, "art arda 3 çalışmada sonuna kadar çekilmedi (son: Bağlanamadı)"},
          {1, "127.0.0.2", "iyi", 0, 3, ""}}},
        {"one ID and G at two addresses: told apart by the address",
         gLine("2026-12-12 06:00:00", 1, "001", "127.0.0.2", "0", ok)
             + gLine("2026-12-12 06:00:00", 2, "001", "127.0.0.3", "0", ok)
             + gLine("2026-12-12 07:00:00", 1, "001", "127.0.0.2", "0", ok)
             + gLine("2026-12-12 07:00:00", 2, "001", "127.0.0.3", "0", down),
         {listedRow("001", "127.0.0.2", 1, "0"), listedRow("001", "127.0.0.3", 2, "0")},
         {{2, "127.0.0.3", "dikkat", 1, 1, "son çalışmada sonuna kadar çekilmedi (Bağlanamadı)"},
          {1, "127.0.0.2", "iyi", 0, 2, ""}}},
        {"a row whose address changed keeps its history, its failures at both addresses in a row",
         gLine("2026-12-10 07:00:00", 1, "001", "127.0.0.2", "0", ok, 5)
             + gLine("2026-12-11 07:00:00", 1, "001", "127.0.0.2", "0", down)
             + gLine("2026-12-11 08:00:00", 1, "1", "127.0.0.2", "0", down)
             + gLine("2026-12-12 07:00:00", 3, "001", "127.0.0.9", "0", down),
         {listedRow("001", "127.0.0.9", 3, "0")},
         {{3, "127.0.0.9", "sorun", 3, 5, "art arda 3 çalışmada"}}},
        {"an address changed where two rows have that ID and G: the old address's lines are nobody's",
         gLine("2026-12-12 07:00:00", 1, "001", "127.0.0.2", "0", ok),
         {listedRow("001", "127.0.0.8", 1, "0"), listedRow("001", "127.0.0.9", 2, "0")},
         {{1, "127.0.0.8", "dikkat", 0, 0, "günlükte hiç çekmesi yok"},
          {2, "127.0.0.9", "dikkat", 0, 0, "günlükte hiç çekmesi yok"}}},
        {"lines written before they named G fit the row whatever its G",
         line("2026-12-12 06:00:00 | SATIR 1 | ID 001 | IP 127.0.0.2 | Bağlandı | 4 kayıt | yedek tam | saat - | "
              "0.05 sn | saat farkı - | cihazda -")
             + gLine("2026-12-12 07:00:00", 1, "001", "127.0.0.2", "1", ok, 2),
         {listedRow("1", "127.0.0.2", 1, "1")},
         {{1, "127.0.0.2", "iyi", 0, 6, ""}}},
        {"a row listed twice: both show its terminal",
         gLine("2026-12-12 07:00:00", 1, "001", "127.0.0.2", "0", down),
         {listedRow("001", "127.0.0.2", 1, "0"), listedRow("001", "127.0.0.2", 2, "0")},
         {{1, "127.0.0.2", "dikkat", 1, 0, "son çalışmada"}, {2, "127.0.0.2", "dikkat", 1, 0, "son çalışmada"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogHistory history(QStringLiteral("unused"));
        history.readBytes(c.logs);
        // All cases are judged at 08:00 on the 12th, an hour after their last lines.
        const HealthReport report = history.report(at("2026-12-12 08:00:00"), {}, c.listed);
        ASSERT_EQ(report.terminals.size(), c.rows.size());
        // Terminals are compared by position, since the expected rows are given worst first.
        for (qsizetype i = 0; i < c.rows.size(); ++i) {
            const Row &e = c.rows[i];
            const TerminalHealth &t = report.terminals[i];
            SCOPED_TRACE(e.row);
            EXPECT_EQ(t.row, e.row);
            EXPECT_EQ(t.ip, QLatin1String(e.ip));
            EXPECT_EQ(stateText(t.state), QLatin1String(e.state)) << t.reason.toStdString();
            EXPECT_EQ(t.failedSince, e.failedSince);
            EXPECT_EQ(t.records7d, e.days7);
            // An empty expected reason means the reason must be empty; otherwise only a part of it
            // has to appear.
            if (*e.reason) {
                EXPECT_TRUE(t.reason.contains(QString::fromUtf8(e.reason))) << t.reason.toStdString();
            } else {
                EXPECT_TRUE(t.reason.isEmpty()) << t.reason.toStdString();
            }
        }
    }
}

TEST(TerminalState, TheRunsSinceTheLastGoodPull)
{
    struct Case {
        const char *name;
        int failedSince;
        int failedRuns; // sorun_basarisiz
        State expected;
        const char *reason;
    } cases[] = {
        {"the last run reached its end", 0, 3, State::Good, ""},
        {"the last run did not", 1, 3, State::Warning, "son çalışmada sonuna kadar çekilmedi (Bağlanamadı)"},
        {"the last two did not", 2, 3, State::Warning, "son çalışmada sonuna kadar çekilmedi (Bağlanamadı)"},
        {"three in a row", 3, 3, State::Problem, "art arda 3 çalışmada sonuna kadar çekilmedi (son: Bağlanamadı)"},
        {"more than three", 40, 3, State::Problem, "art arda 40 çalışmada sonuna kadar çekilmedi (son: Bağlanamadı)"},
        {"a site's own count", 1, 1, State::Problem, "art arda 1 çalışmada"},
        {"the count off: the last run still counts", 40, 0, State::Warning, "son çalışmada"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TerminalHealth t;
        t.seen = true;
        t.lastOk = at("2026-12-12 07:00:00");
        t.secondsWithoutOk = 3600; // well within the hours
        t.failedSince = c.failedSince;
        // The outcome text is put into the reason, as in "(son: Bağlanamadı)".
        t.lastOutcome = c.failedSince > 0 ? QStringLiteral("Bağlanamadı") : QStringLiteral("Bağlandı");
        Thresholds limits;
        // With the default 3, one or two failed runs are a warning and three or more a problem.
        // With 0 the count is off, but a failed last run is still a warning.
        limits.failedRuns = c.failedRuns;
        judge(t, limits);
        // The state must come from failedSince alone, because 3600 seconds is well within the
        // default hours and no clock or total is set.
        EXPECT_EQ(t.state, c.expected) << t.reason.toStdString();
        EXPECT_TRUE(*c.reason ? t.reason.contains(QString::fromUtf8(c.reason)) : t.reason.isEmpty())
            << t.reason.toStdString();
    }
}

TEST(LogHistoryRead, RunStartsGluedIntoOneLineOnAWindowsMainThreadsStack)
{
    // A log whose line ends were lost: 20,000 run starts glued into one line,
    // a row line last. Read on a thread with the stack of a Windows main thread.
    QByteArray bytes = kBom;
    // Each run start is written without its line end, so all of them end up on one line.
    constexpr int kGlued = 20000;
    for (int i = 0; i < kGlued; ++i)
        bytes +=
            "2026-12-12 07:00:00 | BAŞLADI | komut satırı (--transfer) | Saatleri Güncelle: evet | Verileri Sil: evet";
    // The one row line ends the glued line and has its own CRLF.
    bytes += gLine("2026-12-12 07:00:01", 1, "001", "127.0.0.2", "0", RowOutcome::Connected, 3);
    LogHistory history(QStringLiteral("unused"));
    // sliced(3) drops the leading byte order mark, as readBytes is fed the lines alone. The lambda
    // takes `history` and `bytes` by reference, and both outlive the thread because of the wait
    // below.
    std::unique_ptr<QThread> thread(QThread::create([&] { history.readBytes(QByteArrayView(bytes).sliced(3)); }));
    // A reader whose stack use grows with the number of glued parts would crash on this stack
    // instead of failing an expectation.
    thread->setStackSize(1024 * 1024);
    thread->start();
    // wait returns false if the read has not ended within 60 seconds.
    ASSERT_TRUE(thread->wait(QDeadlineTimer(60000))) << "the read did not end";
    // Every part but the last is taken as torn; the row line counts.
    const HealthReport report = history.report(at("2026-12-12 08:00:00"), {});
    // Each glued run start counts as a line and as unreadable, and the row line as one more line:
    // 20,000 + 1.
    EXPECT_EQ(report.lines, kGlued + 1);
    EXPECT_EQ(report.unreadable, kGlued);
    ASSERT_EQ(report.terminals.size(), 1);
    // The row line's 3 records and its time are still taken despite everything glued before it.
    EXPECT_EQ(report.terminals[0].records30d, 3);
    EXPECT_EQ(report.terminals[0].lastOk, at("2026-12-12 07:00:01"));
}
