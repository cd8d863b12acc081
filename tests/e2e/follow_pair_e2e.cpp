// Terminals that change their addresses between runs, across a virtual
// Ethernet pair (tests/pair-run) as on a site's LAN: the far end holds whole
// terminals (records on TCP, discovery answers on UDP) that move; the runs
// here, with their own scan, follow them or refuse them.
#include "discovery/netframes.h"
#include "discovery/terminalscan.h"
#include "discovery/udpendpoint.h"
#include "programfolder.h"
#include "settings/identityfile.h"
#include "settings/settingsfolder.h"
#include "simrecords.h"
#include "terminalhost.h"
#include "transfer/memoryhost.h"
#include "transfer/runlog.h"
#include "transfer/runsession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <algorithm>
#include <gtest/gtest.h>

namespace tr = ta::transfer;
using ta::settings::IdentityList;
using ta::settings::TerminalIdentity;

namespace {

// The lines of a row whose G cell is `g`.
QByteArray linesOf(const QString &id, const QList<SimRecord> &records, char g = '0')
{
    // Each record becomes id, data zero-padded to ten digits, the G cell, the time and CRLF; for
    // id "001", data 42 and g '0' that is "001,0000000042,0," followed by the time and "\r\n".
    QByteArray out;
    for (const SimRecord &r : records)
        out += id.toLatin1() + ',' + QByteArray::number(static_cast<qulonglong>(r.data)).rightJustified(10, '0') + ','
               + g + ',' + r.time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toLatin1() + "\r\n";
    return out;
}

// Only the key's low two bytes reach the address, each as two uppercase hex digits: key 1001 is
// 0x3E9, giving "00-04-A3-00-03-E9". Keys that differ only above the low 16 bits give the same
// address.
QString macOf(quint32 key)
{
    return QStringLiteral("00-04-A3-00-%1-%2")
        .arg(QString::number((key >> 8) & 0xFF, 16).toUpper().rightJustified(2, u'0'),
             QString::number(key & 0xFF, 16).toUpper().rightJustified(2, u'0'));
}

// Each test starts terminals on the far end through link_, then runs sessions against host_ in the
// program folder. Between runs, the test moves or refills those terminals and checks the files,
// the far end's stored counts and the echoed log.
class FollowAcrossThePair : public testing::Test {
protected:
    void SetUp() override
    {
        // Without a far end, every test in the fixture is skipped rather than failed.
        if (!link_.remote())
            GTEST_SKIP() << "needs the far end of a virtual Ethernet pair (tests/pair-run)";
        // Transfer and backup files live in the program folder. With deletion after pull on, a
        // fully pulled terminal stores nothing, which stored() lets the tests check.
        host_.setTransferPath(program_.filePath(QStringLiteral("aktar.txt")));
        host_.setBackupFolder(program_.filePath(QStringLiteral("yedek")));
        host_.setDeleteAfterPull(true);
    }

    // Asks the far end to start a terminal answering at `address` with `key`, whose records begin
    // at number `first`. It returns the far end's id for it, or -1 when the answer has none.
    // EXPECT is used because gtest's ASSERT cannot stand in a function that returns a value.
    int panel(const QString &address, quint32 key, int first, int records)
    {
        const QJsonObject answer = link_.call({{QStringLiteral("do"), QStringLiteral("panel")},
                                               {QStringLiteral("address"), address},
                                               {QStringLiteral("key"), qint64(key)},
                                               {QStringLiteral("first"), first},
                                               {QStringLiteral("records"), records}});
        EXPECT_FALSE(answer.contains(QStringLiteral("error")))
            << answer.value(QStringLiteral("error")).toString().toStdString();
        return answer.value(QStringLiteral("id")).toInt(-1);
    }
    // The caller's fields are copied first and "do" and "id" inserted after, so these two win over
    // the same keys in `more`. A failed ASSERT here returns only from this helper, not from the
    // test.
    void call(const QString &what, int id, const QJsonObject &more = {})
    {
        QJsonObject c = more;
        c.insert(QStringLiteral("do"), what);
        c.insert(QStringLiteral("id"), id);
        const QJsonObject answer = link_.call(c);
        ASSERT_FALSE(answer.contains(QStringLiteral("error")))
            << answer.value(QStringLiteral("error")).toString().toStdString();
    }
    // Counts the records the far-end terminal still holds, from the "stored" array of its report.
    // After a pull with deletion this should be 0.
    int stored(int id)
    {
        return link_.call({{QStringLiteral("do"), QStringLiteral("report")}, {QStringLiteral("id"), id}})
            .value(QStringLiteral("stored"))
            .toArray()
            .size();
    }
    // Each call builds a fresh log and session and reads the settings from disk at that moment. An
    // identity list saved just before is therefore what the run sees. Echoed lines are cleared so
    // logLineOf sees only this run.
    tr::SessionResult run()
    {
        tr::RunLog log(tr::logFolderBeside(program_.settingsPath()));
        const ta::settings::SettingsFolder settings = folder(); // the session keeps a reference
        tr::RunSession session(log, settings);
        echoed_.clear();
        session.setEcho([this](const QString &line) { echoed_ << line; });
        // The program's own scan: in this namespace it reaches the pair only.
        tr::TransferOptions options;
        options.scan = tr::networkScan();
        return session.run(tr::RunStart::CommandLine, host_, options);
    }
    ta::settings::SettingsFolder folder() const { return ta::settings::SettingsFolder(program_.settingsPath()); }
    // Splitting on '\n' leaves each line's '\r' in place, so adding '\n' back gives the same CRLF
    // lines that linesOf builds. The empty piece after the last newline never starts with the id
    // and is dropped.
    QByteArray transferLines(const QString &id) const
    {
        QByteArray lines;
        for (const QByteArray &line : program_.read(QStringLiteral("aktar.txt")).split('\n'))
            if (line.startsWith(id.toLatin1() + ','))
                lines += line + '\n';
        return lines;
    }
    // Returns the first echoed line of that row, or an empty string, so failure messages print
    // nothing when the row logged nothing.
    QString logLineOf(int row) const
    {
        for (const QString &line : echoed_)
            if (line.contains(QStringLiteral("| SATIR %1 |").arg(row)))
                return line;
        return {};
    }

    TerminalLink link_;
    ProgramFolder program_;
    tr::MemoryTransferHost host_;
    QStringList echoed_;
};

} // namespace

TEST_F(FollowAcrossThePair, AMovedTerminalIsFollowedAndEveryRecordWrittenOnceUnderItsRow)
{
    const QString old = QStringLiteral("198.18.0.3");
    const QString moved = QStringLiteral("198.18.1.40");
    const int p = panel(old, 1001, 3, 5);
    host_.setDevice(1, QStringLiteral("001"), old, QStringLiteral("0"));

    // A row that knows no terminal yet is pulled as it always was, and learns
    // its terminal from the run's scan.
    tr::SessionResult first = run();
    // The row had no identity before this run, so after it the list should hold key 1001 and its
    // MAC for row "001" with G "0".
    ASSERT_EQ(first.end, tr::SessionResult::End::Completed) << first.text.toStdString();
    EXPECT_TRUE(first.allPulled) << logLineOf(1).toStdString();
    EXPECT_EQ(IdentityList::load(folder()).of(QStringLiteral("001"), QStringLiteral("0")),
              (TerminalIdentity{1001, macOf(1001)}));

    // The terminal moves, then gets four new records numbered from 4. The first five were deleted
    // by the first run, so only these four remain on it.
    call(QStringLiteral("move"), p, {{QStringLiteral("address"), moved}});
    call(QStringLiteral("add"), p, {{QStringLiteral("first"), 4}, {QStringLiteral("records"), 4}});
    const tr::SessionResult second = run();
    ASSERT_EQ(second.end, tr::SessionResult::End::Completed) << second.text.toStdString();
    EXPECT_TRUE(second.allPulled) << logLineOf(1).toStdString();
    EXPECT_EQ(stored(p), 0);
    // The transfer file must hold the first run's five lines and then the second run's four, each
    // once, with none written again by the second run.
    EXPECT_EQ(transferLines(QStringLiteral("001")).toStdString(),
              (linesOf(QStringLiteral("001"), generatedRecords(3, 5))
               + linesOf(QStringLiteral("001"), generatedRecords(4, 4)))
                  .toStdString());
    EXPECT_TRUE(logLineOf(1).contains(QStringLiteral("adres değişti: %1 → %2 (%3)").arg(old, moved, macOf(1001))))
        << logLineOf(1).toStdString();
    // The device list is rewritten with the address the terminal was found at, keeping the row's G
    // value "0".
    EXPECT_EQ(program_.read(QStringLiteral("Ayarlar/Cihazlar.txt")), QByteArray("001:198.18.1.40;0\r\n"));
}

TEST_F(FollowAcrossThePair, TwoThatSwappedAreRefusedThenFollowed)
{
    const QString a = QStringLiteral("198.18.0.4");
    const QString b = QStringLiteral("198.18.0.5");
    const int pa = panel(a, 1001, 2, 4);
    const int pb = panel(b, 1002, 3, 5);
    host_.setDevice(1, QStringLiteral("001"), a, QStringLiteral("0"));
    host_.setDevice(2, QStringLiteral("002"), b, QStringLiteral("1"));
    ASSERT_EQ(run().end, tr::SessionResult::End::Completed);
    const QByteArray before = program_.read(QStringLiteral("aktar.txt"));

    // They swap addresses, each with new records.
    call(QStringLiteral("move"), pa, {{QStringLiteral("address"), QStringLiteral("198.18.0.6")}});
    // pa was first sent to a third address, so address a is free before pb takes it; only then
    // does pa take b.
    call(QStringLiteral("move"), pb, {{QStringLiteral("address"), a}});
    call(QStringLiteral("move"), pa, {{QStringLiteral("address"), b}});
    call(QStringLiteral("add"), pa, {{QStringLiteral("first"), 6}, {QStringLiteral("records"), 3}});
    call(QStringLiteral("add"), pb, {{QStringLiteral("first"), 7}, {QStringLiteral("records"), 2}});

    // Following off: neither row takes the other's records, nothing deleted.
    IdentityList known = IdentityList::load(folder());
    // Saved before the run because run() reads the settings folder anew.
    known.setFollow(false);
    known.save(folder());
    const tr::SessionResult refused = run();
    ASSERT_EQ(refused.end, tr::SessionResult::End::Completed);
    // Each row now reaches the other row's terminal. Both rows are refused, both terminals keep
    // their new records (3 and 2), and the transfer file is byte for byte as before.
    EXPECT_FALSE(refused.allPulled);
    for (int row : {1, 2})
        EXPECT_EQ(host_.cell(row, tr::GridColumn::Durum), QStringLiteral("Başka Cihaz"))
            << logLineOf(row).toStdString();
    EXPECT_EQ(stored(pa), 3);
    EXPECT_EQ(stored(pb), 2);
    EXPECT_EQ(program_.read(QStringLiteral("aktar.txt")), before);
    // Row 2 expects the MAC of key 1002 at address b, but the terminal with key 1001 now answers
    // there.
    EXPECT_TRUE(
        logLineOf(2).contains(QStringLiteral("beklenen MAC %1, yanıt veren MAC %2").arg(macOf(1002), macOf(1001))))
        << logLineOf(2).toStdString();

    // Following on: each pulled at its new address, under its own row.
    known.setFollow(true);
    known.save(folder());
    const tr::SessionResult followed = run();
    ASSERT_EQ(followed.end, tr::SessionResult::End::Completed);
    EXPECT_TRUE(followed.allPulled) << logLineOf(1).toStdString() << '\n' << logLineOf(2).toStdString();
    EXPECT_EQ(stored(pa), 0);
    EXPECT_EQ(stored(pb), 0);
    // Only what this run appended is compared: row 1's three records with G '0', then row 2's two
    // with G '1'.
    EXPECT_EQ(program_.read(QStringLiteral("aktar.txt")).mid(before.size()).toStdString(),
              (linesOf(QStringLiteral("001"), generatedRecords(6, 3))
               + linesOf(QStringLiteral("002"), generatedRecords(7, 2), '1'))
                  .toStdString());
    // The device list now has the two addresses swapped, each row keeping its own G value.
    EXPECT_EQ(program_.read(QStringLiteral("Ayarlar/Cihazlar.txt")),
              QByteArray("001:198.18.0.5;0\r\n002:198.18.0.4;1\r\n"));
}

TEST_F(FollowAcrossThePair, TwelvePoweredOffRowsEndWithinOneConnectLimitAndTheScan)
{
    // Twelve rows that know their terminals, none of which answers anything:
    // the rows wait for the scan (2 s at most), then for one connect limit
    // side by side.
    IdentityList known;
    for (int i = 1; i <= 12; ++i) {
        const QString id = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
        host_.setDevice(i, id, QStringLiteral("198.18.3.%1").arg(i + 1), QStringLiteral("0"));
        known.set(id, QStringLiteral("0"), {quint32(2000 + i), macOf(quint32(2000 + i))});
    }
    known.save(folder());
    QElapsedTimer clock;
    clock.start();
    const tr::SessionResult result = run();
    const qint64 ms = clock.elapsed();
    ASSERT_EQ(result.end, tr::SessionResult::End::Completed);
    EXPECT_EQ(result.notPulled.size(), 12);
    const tr::ConnectionLimits limits;
    // The bound is one connect limit plus 2000 ms for the scan plus 1500 ms of slack. Rows that
    // connected one after another would need about twelve connect limits and fail here.
    EXPECT_LT(ms, limits.connectMs + 2000 + 1500) << ms << " ms";
}

TEST_F(FollowAcrossThePair, TheScanLeavesAnOpenDiscoverer2ItsPortAndItsAnswers)
{
    // Discoverer2 is open (the window's endpoint holds port 9781) when a run
    // scans: the run's scan takes its answers at its own port, leaves port
    // 9781 to the endpoint, and the endpoint goes on receiving.
    panel(QStringLiteral("198.18.0.8"), 1003, 8, 1);
    ta::discovery::UdpEndpoint endpoint;
    // The endpoint holds the discovery port on the near address of the pair, as the open window
    // does.
    endpoint.addBinding(QStringLiteral("198.18.0.1"), ta::discovery::kDiscoveryPort);
    endpoint.setDefaultPort(ta::discovery::kDiscoveryPort);
    ASSERT_NO_THROW(endpoint.activate());
    QList<QByteArray> received;
    QObject::connect(&endpoint, &ta::discovery::UdpEndpoint::datagramReceived,
                     [&](const QByteArray &data, const QString &) { received << data; });

    const std::atomic<bool> stop{false};
    QStringList notes;
    // The scan is given up to 2000 ms, and its predicate lets it end as soon as any terminal has
    // been seen.
    const QList<ta::discovery::Sighting> seen = ta::discovery::scanTerminals(
        {QStringLiteral("198.18.0.1")}, 2000, stop,
        [](const QList<ta::discovery::Sighting> &s) { return !s.isEmpty(); }, &notes);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen.first(), (ta::discovery::Sighting{1003, macOf(1003), QStringLiteral("198.18.0.8")}));
    // Exactly one note is expected: the one saying the discovery port was left to the endpoint.
    EXPECT_EQ(notes.size(), 1) << "port 9781 was left to the endpoint: " << notes.join(u'\n').toStdString();
    // Lets any datagrams already queued for the endpoint reach the slot before checking that none
    // of them is a discovery answer.
    QCoreApplication::processEvents();
    EXPECT_TRUE(std::none_of(received.begin(), received.end(), [](const QByteArray &d) {
        return ta::discovery::sightingOf(d).has_value();
    })) << "the scan's answers did not reach the endpoint";

    ASSERT_TRUE(endpoint.isActive());
    // Now the endpoint itself broadcasts requests. Events are processed in 20 ms slices for up to
    // 5000 ms until the answer arrives.
    ta::discovery::broadcastThrice(endpoint, ta::discovery::discoverRequest());
    // Our own requests come back to it too; the answer is among them.
    const auto answered = [&] {
        return std::any_of(received.begin(), received.end(), [](const QByteArray &d) {
            const auto s = ta::discovery::sightingOf(d);
            // Key 1003 is the terminal started at 198.18.0.8. The endpoint's own requests, which
            // also arrive, yield no sighting.
            return s && s->key == 1003;
        });
    };
    QElapsedTimer clock;
    clock.start();
    while (!answered() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(answered());
}
