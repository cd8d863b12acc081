/*
 * Judges each terminal's health and puts it into words: limits come from an optional key=value
 * file, with defaults for anything missing or refused; judge() turns a TerminalHealth's facts into
 * a state and a joined reason under those limits; sortWorstFirst then orders the list by the state
 * judge() set, so entries are judged before sorting. State only rises inside judge(), so an
 * entry's state is the most severe of its checks. durationText and stateText give the texts that
 * reasons and tables use.
 */
#include "health/terminalhealth.h"

#include <QFile>
#include <algorithm>

namespace ta::health {

QString stateText(State state)
{
    // The empty string after the switch is reached only for a value outside the enum.
    switch (state) {
    case State::Good:
        return QStringLiteral("iyi");
    case State::Warning:
        return QStringLiteral("dikkat");
    case State::Problem:
        return QStringLiteral("sorun");
    }
    return {};
}

Thresholds Thresholds::load(const QString &path, QStringList *warnings)
{
    Thresholds t;
    QFile file(path);
    // A missing file is not an error: the defaults hold and no warning is given, while an existing
    // file that cannot be opened warns and also keeps the defaults.
    if (!file.exists())
        return t;
    const auto warn = [&](const QString &text) {
        if (warnings)
            *warnings << QStringLiteral("%1: %2").arg(path, text);
    };
    if (!file.open(QIODevice::ReadOnly)) {
        warn(QStringLiteral("okunamadı (%1); varsayılan sınırlar geçerli").arg(file.errorString()));
        return t;
    }
    // ASCII keys and numbers: the same in code page 1254 and in UTF-8.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        // Text after '#' is a comment; trimming afterwards also removes the '\r' of CRLF line
        // ends, since the split is on '\n' alone.
        if (const qsizetype hash = line.indexOf('#'); hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        // A UTF-8 byte order mark is looked for on the first line only: a line holding nothing
        // else is skipped, otherwise its three bytes are cut off before the key is read.
        if (line.isEmpty() || (i == 0 && line.startsWith("\xEF\xBB\xBF") && line.size() == 3))
            continue;
        if (i == 0 && line.startsWith("\xEF\xBB\xBF"))
            line = line.mid(3);
        const qsizetype eq = line.indexOf('=');
        const QByteArray key = eq < 0 ? line : line.left(eq).trimmed();
        bool ok = false;
        // Without '=' the value is not parsed, but the '=' check below runs first, so such a line
        // gets the format warning; values like "24h" or "1.5" fail toLongLong.
        const qint64 value = eq < 0 ? 0 : line.mid(eq + 1).trimmed().toLongLong(&ok);
        // Each warning names the 1-based line and its text as written, comment included; the key
        // keeps its default or an earlier valid value, since a later valid line of the same key
        // overwrites an earlier one.
        const auto bad = [&](const char *what) {
            warn(QStringLiteral("satır %1 (\"%2\"): %3; varsayılan kalır")
                     .arg(i + 1)
                     .arg(QString::fromLatin1(lines[i].trimmed()), QLatin1String(what)));
        };
        if (eq < 0) {
            bad("\"anahtar=değer\" biçiminde değil");
            continue;
        }
        if (!ok) {
            bad("değer bir tam sayı değil");
            continue;
        }
        if (key == "dikkat_saat" || key == "sorun_saat") {
            // Hours run from 1 to 24 × 366 = 8784, so neither hour limit can be zero.
            if (value < 1 || value > 24 * 366) {
                bad("saat 1 ile 8784 arasında olmalı");
                continue;
            }
            (key == "dikkat_saat" ? t.warningHours : t.problemHours) = static_cast<int>(value);
        } else if (key == "saat_farki_sn") {
            // 366 days are 31622400 s; the check is made in 64 bits before narrowing to int.
            if (value < 0 || value > 366LL * 24 * 3600) {
                bad("saniye 0 ile 31622400 arasında olmalı");
                continue;
            }
            t.clockSeconds = static_cast<int>(value);
        } else if (key == "sorun_basarisiz") {
            // 0 turns the run-count problem rule off.
            if (value < 0 || value > 100000) {
                bad("çalışma sayısı 0 ile 100000 arasında olmalı");
                continue;
            }
            t.failedRuns = static_cast<int>(value);
        } else if (key == "kayit_siniri") {
            // 0 turns the record check off; there is no upper bound.
            if (value < 0) {
                bad("kayıt sayısı negatif olamaz");
                continue;
            }
            t.recordLimit = value;
        } else {
            bad("bilinmeyen anahtar");
        }
    }
    return t;
}

QString Thresholds::text() const
{
    QString text = QStringLiteral("dikkat: %1 saat, sorun: %2 saat sonuna kadar çekilmezse; saat farkı %3 sn üstünde "
                                  "dikkat")
                       .arg(warningHours)
                       .arg(problemHours)
                       .arg(clockSeconds);
    // With failedRuns 0 only the last-run warning is described, as judge() then never raises a
    // run-count problem.
    text +=
        failedRuns > 0
            ? QStringLiteral("; son çalışma başarısızsa dikkat, art arda %1 başarısız çalışma sorun").arg(failedRuns)
            : QStringLiteral("; son çalışma başarısızsa dikkat");
    if (recordLimit > 0)
        text += QStringLiteral("; cihazda %1 kayıt ve üstü dikkat").arg(recordLimit);
    return text;
}

QString durationText(qint64 s)
{
    if (s < 0)
        s = 0;
    // At most the two largest units are shown and seconds only below a minute: 90061 s gives "1
    // gün 1 saat", 3700 s "1 saat 1 dk", 86459 s "1 gün", 59 s "59 sn"; negative ages are clamped
    // to 0 above.
    const qint64 days = s / 86400, hours = s % 86400 / 3600, minutes = s % 3600 / 60;
    if (days > 0)
        return hours > 0 ? QStringLiteral("%1 gün %2 saat").arg(days).arg(hours) : QStringLiteral("%1 gün").arg(days);
    if (hours > 0)
        return minutes > 0 ? QStringLiteral("%1 saat %2 dk").arg(hours).arg(minutes)
                           : QStringLiteral("%1 saat").arg(hours);
    if (minutes > 0)
        return QStringLiteral("%1 dk").arg(minutes);
    return QStringLiteral("%1 sn").arg(s);
}

void judge(TerminalHealth &t, const Thresholds &limits)
{
    QStringList reasons;
    State state = State::Good;
    // atLeast moves state to s only when s is later in State's order, never back, and every call
    // is paired with a reason, so an empty reason means Good.
    const auto atLeast = [&](State s) { state = std::max(state, s); };
    if (!t.seen) {
        atLeast(State::Warning);
        reasons << QStringLiteral("günlükte hiç çekmesi yok");
    } else if (t.secondsWithoutOk) {
        // With warningHours 24 and problemHours 72, an age of 30 h = 108000 s passes 86400 but not
        // 259200, so it is a warning; with no good pull ever, any age is at least a warning. The
        // hour limits are widened to 64 bits before multiplying.
        const qint64 age = *t.secondsWithoutOk;
        const QString since = t.lastOk ? QStringLiteral("%1 boyunca sonuna kadar çekilmedi").arg(durationText(age))
                                       : QStringLiteral("hiç sonuna kadar çekilmedi (%1)").arg(durationText(age));
        // A terminal never pulled to its end is a warning at once.
        if (age >= qint64(limits.problemHours) * 3600) {
            atLeast(State::Problem);
            reasons << since;
        } else if (age >= qint64(limits.warningHours) * 3600 || !t.lastOk) {
            atLeast(State::Warning);
            reasons << since;
        }
    }
    // The runs since the last good pull: the last one failed, or many in a row.
    if (t.seen && limits.failedRuns > 0 && t.failedSince >= limits.failedRuns) {
        // With failedRuns 3, three or more failed runs since the last good pull are a problem; one
        // or two fall to the warning branch below.
        atLeast(State::Problem);
        reasons << QStringLiteral("art arda %1 çalışmada sonuna kadar çekilmedi (son: %2)")
                       .arg(t.failedSince)
                       .arg(t.lastOutcome);
    } else if (t.seen && t.failedSince > 0) {
        atLeast(State::Warning);
        reasons << QStringLiteral("son çalışmada sonuna kadar çekilmedi (%1)").arg(t.lastOutcome);
    }
    // Only an offset strictly above the limit counts; a positive offset is ahead ("ileri"), a
    // negative one behind ("geri"), both shown as absolute seconds.
    if (t.clockOffset && qAbs(*t.clockOffset) > limits.clockSeconds) {
        atLeast(State::Warning);
        reasons << QStringLiteral("saati %1 sn %2")
                       .arg(qAbs(*t.clockOffset))
                       .arg(*t.clockOffset > 0 ? QStringLiteral("ileri") : QStringLiteral("geri"));
    }
    // A record total equal to the limit already warns.
    if (limits.recordLimit > 0 && t.recordTotal && *t.recordTotal >= limits.recordLimit) {
        atLeast(State::Warning);
        reasons << QStringLiteral("cihazda %1 kayıt").arg(*t.recordTotal);
    }
    t.state = state;
    t.reason = reasons.join(QStringLiteral("; "));
}

void sortWorstFirst(QList<TerminalHealth> &terminals)
{
    // stable_sort keeps the incoming order of entries that tie on every key below; the higher
    // state comes first.
    std::stable_sort(terminals.begin(), terminals.end(), [](const TerminalHealth &a, const TerminalHealth &b) {
        if (a.state != b.state)
            return a.state > b.state;
        // Never named in the logs first, then never pulled to its end, then
        // the longest without a pull.
        const auto rank = [](const TerminalHealth &t) { return !t.seen ? 0 : !t.lastOk ? 1 : 2; };
        if (rank(a) != rank(b))
            return rank(a) < rank(b);
        // An entry without an age counts as 0, so it follows tied entries with any age; after
        // that, ID text, then row number.
        const qint64 ageA = a.secondsWithoutOk.value_or(0);
        const qint64 ageB = b.secondsWithoutOk.value_or(0);
        if (ageA != ageB)
            return ageA > ageB;
        if (a.id != b.id)
            return a.id < b.id;
        return a.row < b.row;
    });
}

} // namespace ta::health
