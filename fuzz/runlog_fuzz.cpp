// The run logs as the health reader takes them: a month file's bytes whole,
// and the same bytes in two appends (a run still writing the file). Torn,
// changed and unknown lines are counted, never fatal.

#include "fuzzbytes.h"
#include "health/loghistory.h"

#include <QDateTime>

using namespace ta::health;
using ta::fuzz::check;

namespace {

const QDateTime kNow(QDate(2026, 12, 12), QTime(18, 0));

void judged(const HealthReport &report)
{
    check(report.unreadable >= 0 && report.unreadable <= report.lines, "unreadable lines are lines");
    for (const TerminalHealth &t : report.terminals) {
        check(t.dailyRecords.size() == 30, "30 days");
        qint64 sum = 0;
        for (const qint64 n : t.dailyRecords) {
            check(n >= 0, "no day has fewer than no records");
            sum += n;
        }
        check(t.records30d == sum && t.records7d <= t.records30d && t.recordsToday <= t.records7d,
              "today within 7 days within 30 days");
        check(t.failedSince >= 0, "failures counted");
        check(!t.lastOk || t.secondsWithoutOk, "a last good pull has its age");
        check(t.seen, "every row the logs name was seen");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const ta::fuzz::ExactBytes whole(ta::fuzz::inputView(data, size));
    LogHistory once(QStringLiteral("unused"));
    once.readBytes(whole.view());
    const HealthReport a = once.report(kNow, Thresholds{});
    judged(a);

    // A file that was still being written: what a later look reads on from
    // where the last whole line ended gives the same history.
    const QByteArrayView view = whole.view();
    qsizetype cut = view.size() / 2;
    while (cut > 0 && view[cut - 1] != '\n')
        --cut;
    const ta::fuzz::ExactBytes first(view.first(cut));
    const ta::fuzz::ExactBytes rest(view.sliced(cut));
    LogHistory twice(QStringLiteral("unused"));
    twice.readBytes(first.view(), false);
    twice.readBytes(rest.view());
    const HealthReport b = twice.report(kNow, Thresholds{});
    judged(b);
    check(a.lines == b.lines && a.unreadable == b.unreadable && a.terminals.size() == b.terminals.size(),
          "read in two appends as in one");

    // A device list of the rows the logs name, one of them twice, and a row
    // they never named: one entry per listed row, whatever the logs hold.
    QList<ListedTerminal> listed;
    for (const TerminalHealth &t : a.terminals)
        listed.append({t.id, t.ip, t.row, t.g});
    if (!listed.isEmpty())
        listed.append(listed.first());
    listed.append({QStringLiteral("999"), QStringLiteral("127.0.0.99"), 99, QStringLiteral("1")});
    const HealthReport c = once.report(kNow, Thresholds{}, listed);
    check(c.terminals.size() == listed.size(), "an entry per listed row");
    for (const TerminalHealth &t : c.terminals) {
        check(t.dailyRecords.size() == 30, "30 days");
        check(t.failedSince >= 0, "failures counted");
        check(t.seen || t.failedSince == 0, "a row never named has no failed run");
    }
    return 0;
}
