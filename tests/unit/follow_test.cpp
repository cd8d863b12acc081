// A row knows its terminal by key and MAC: which address a run pulls for a
// row after its scan, what the identity file keeps, and whole runs over
// terminals scripted in memory that move or swap addresses between runs.
#include "programfolder.h"
#include "scriptedterminals.h"
#include "settings/identityfile.h"
#include "settings/settingsfolder.h"
#include "transfer/memoryhost.h"
#include "transfer/recordwriter.h"
#include "transfer/rowtarget.h"
#include "transfer/runlog.h"
#include "transfer/runsession.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace ta::transfer;
using ta::discovery::Sighting;
using ta::settings::IdentityList;
using ta::settings::TerminalIdentity;

namespace {

// A fixed day for every run: `options.today` returns it, so no outcome depends on the clock.
const QDate kToday(2025, 1, 2);
// Three distinct MACs in upper-case dash form; the parse test below shows lower-case input is read
// back in this same form.
const QString kMacA = QStringLiteral("00-04-A3-00-03-E9");
const QString kMacB = QStringLiteral("00-04-A3-00-03-EA");
const QString kMacC = QStringLiteral("00-04-A3-00-03-EB");

// Builds one transfer line the way the run is expected to write it: ID, data zero-padded on the
// left to ten digits, G cell, time, CRLF. For example, ID "001", data 42 and G '0' give
// "001,0000000042,0,<time>\r\n"; a value longer than ten digits stays whole, since rightJustified
// does not truncate by default.
QByteArray lineOf(const QString &id, const SimRecord &r, char g)
{
    return id.toLatin1() + ',' + QByteArray::number(static_cast<qulonglong>(r.data)).rightJustified(10, '0') + ',' + g
           + "," + r.time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toLatin1() + "\r\n";
}

// The lines of a row whose G cell is `g`.
QByteArray linesOf(const QString &id, const QList<SimRecord> &records, char g = '0')
{
    QByteArray out;
    // Records are joined in list order, so a comparison holds only if the run writes them in the
    // order the terminal held them; an empty list gives empty bytes.
    for (const SimRecord &r : records)
        out += lineOf(id, r, g);
    return out;
}

// A program folder whose runs go to scripted terminals, and a network whose
// scan sees `seen`.
struct Site {
    // Each Site has a folder of its own; the transfer file, backup folder and settings all sit in
    // it.
    ProgramFolder program;
    ScriptedTerminals terminals;
    MemoryTransferHost host;
    // What every scan in a run returns, whatever its Enough argument or stop flag; tests set it
    // between runs to script the network.
    QList<Sighting> seen;
    // Holds only the last run's echoed lines, because run() clears it first.
    QStringList echoed;

    // Delete-after-pull is on, so a terminal pulled in full is left with nothing stored; the tests
    // check this with stored(...).isEmpty().
    Site()
    {
        host.setTransferPath(program.filePath(QStringLiteral("aktar.txt")));
        host.setBackupFolder(program.filePath(QStringLiteral("yedek")));
        host.setDeleteAfterPull(true);
    }
    // A new log, settings folder, options and session are made on each call. From one run to the
    // next, only the files the session wrote and the host and terminal members carry over.
    SessionResult run()
    {
        RunLog log(logFolderBeside(program.settingsPath()));
        const ta::settings::SettingsFolder folder(program.settingsPath());
        TransferOptions options;
        options.today = [] { return kToday; };
        options.openLink = [this] { return terminals.link(); };
        // The scan ignores both of its arguments and answers with `seen` as it stands when the run
        // starts.
        options.scan = [this](const TransferOptions::Enough &, const std::atomic<bool> &) { return seen; };
        RunSession session(log, folder);
        echoed.clear();
        // The echo is set before run() so that every line the session echoes lands in `echoed`.
        session.setEcho([this](const QString &line) { echoed << line; });
        return session.run(RunStart::CommandLine, host, options);
    }
    // Moves the terminal at `from` (its records with it) to `to`.
    void move(const QList<std::pair<QString, QString>> &moves)
    {
        // The new state is built from a snapshot, so a swap such as {{a,b},{b,a}} reads each
        // terminal from where it stood before. The terminal at a is keyed at b and the one at b at
        // a, with no move reading a result of another.
        const ScriptedTerminals::State before = terminals.state();
        ScriptedTerminals::State after;
        for (auto it = before.config.cbegin(); it != before.config.cend(); ++it) {
            QString to = it.key();
            // If several pairs name the same source, the last one wins; a terminal named by no
            // pair keeps its address.
            for (const auto &[a, b] : moves)
                if (a == it.key())
                    to = b;
            ScriptedTerminals::Terminal t = *it;
            t.address = to;
            after.config.insert(to, t);
            // Stored records travel with the terminal; value() gives an empty list where none were
            // stored.
            after.stored.insert(to, before.stored.value(it.key()));
        }
        terminals.restore(after);
    }
    // Replaces, not appends to, whatever is stored at that address.
    void store(const QString &address, const QList<SimRecord> &records)
    {
        ScriptedTerminals::State s = terminals.state();
        s.stored[address] = records;
        terminals.restore(s);
    }
    // Splitting on '\n' leaves each line's '\r' in place, so adding '\n' back rebuilds the CRLF
    // lines as lineOf makes them. The prefix with its comma keeps "001" from matching an ID such
    // as "0010", and the empty piece after the last newline is dropped.
    QByteArray transferLines(const QString &id) const
    {
        QByteArray lines;
        for (const QByteArray &line : program.read(QStringLiteral("aktar.txt")).split('\n'))
            if (line.startsWith(id.toLatin1() + ','))
                lines += line + '\n';
        return lines;
    }
    // The trailing " |" in the marker keeps row 1 from matching a line for row 10. Where no line
    // matches, the empty string makes the callers' contains() checks fail instead of passing.
    QString logLineOf(int row) const
    {
        for (const QString &line : echoed)
            if (line.contains(QStringLiteral("| SATIR %1 |").arg(row)))
                return line;
        return {};
    }
    // Reloads from disk on each call, so it shows what the last run saved.
    IdentityList identities() const { return IdentityList::load(ta::settings::SettingsFolder(program.settingsPath())); }
};

// Every terminal these tests add gets a batch of 3.
ScriptedTerminals::Terminal terminal(const QString &address, const QList<SimRecord> &records)
{
    ScriptedTerminals::Terminal t;
    t.address = address;
    t.records = records;
    t.batch = 3;
    return t;
}

} // namespace

TEST(RowTarget, DecidedFromWhatTheScanSaw)
{
    const QString here = QStringLiteral("198.18.0.3");
    const QString there = QStringLiteral("198.18.0.7");
    // The identity a row knows in the cases that give it one: key 1001 with MAC A.
    const TerminalIdentity a{1001, kMacA};
    // Each case gives the row's known identity (or none), what the scan saw, the following switch
    // and the MACs other rows know, then the expected kind, address, found MAC and seen-at
    // address.
    const struct {
        const char *what;
        std::optional<TerminalIdentity> identity;
        QList<Sighting> seen;
        bool follow;
        QStringList othersKnown;
        RowTarget::Kind kind;
        QString ip, foundMac, seenAt;
    } cases[] = {
        {"not known, nothing seen", std::nullopt, {}, true, {}, RowTarget::AsListed, here, {}, {}},
        {"not known, something at its address",
         std::nullopt,
         {{7, kMacC, here}},
         true,
         {},
         RowTarget::AsListed,
         here,
         {},
         {}},
        {"not known, another row's terminal moved to its address",
         std::nullopt,
         {{1002, kMacB, here}},
         true,
         {kMacB},
         RowTarget::OtherDevice,
         here,
         kMacB,
         {}},
        {"known, where it is listed", a, {{1001, kMacA, here}}, true, {}, RowTarget::AsListed, here, {}, {}},
        {"known, written another way",
         a,
         {{1001, kMacA, QStringLiteral("198.18.0.3")}},
         true,
         {},
         RowTarget::AsListed,
         QStringLiteral(" 198.18.0.3 "),
         {},
         {}},
        {"known, not seen at all", a, {}, true, {}, RowTarget::AsListed, here, {}, {}},
        {"known, moved", a, {{1001, kMacA, there}}, true, {}, RowTarget::Followed, there, {}, {}},
        {"known, swapped",
         a,
         {{1002, kMacB, here}, {1001, kMacA, there}},
         true,
         {},
         RowTarget::Followed,
         there,
         {},
         {}},
        {"known, moved, following off", a, {{1001, kMacA, there}}, false, {}, RowTarget::AsListed, here, {}, there},
        {"known, swapped, following off",
         a,
         {{1002, kMacB, here}, {1001, kMacA, there}},
         false,
         {},
         RowTarget::OtherDevice,
         here,
         kMacB,
         there},
        {"known, not seen, another at its address",
         a,
         {{1002, kMacB, here}},
         true,
         {},
         RowTarget::OtherDevice,
         here,
         kMacB,
         {}},
        {"same key, another MAC", a, {{1001, kMacB, here}}, true, {}, RowTarget::OtherDevice, here, kMacB, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The padded case's address trims to `here`, so the padded text itself is passed as listed
        // while the scan saw it plain; every other case lists `here`.
        const QString listed = c.ip.trimmed() == here ? c.ip : here;
        const RowTarget t = decideTarget(listed, c.identity, c.seen, c.follow, c.othersKnown);
        EXPECT_EQ(t.kind, c.kind);
        // Compared trimmed, so the address returned may keep the listed padding.
        EXPECT_EQ(t.ip.trimmed(), c.ip.trimmed());
        EXPECT_EQ(t.foundMac, c.foundMac);
        EXPECT_EQ(t.seenAt, c.seenAt);
    }
}

TEST(IdentityListFile, KeepsEachRowsTerminalAndTheFollowingSwitch)
{
    IdentityList list;
    // An empty list reports following as on.
    EXPECT_TRUE(list.follow()) << "following is on where nothing says otherwise";
    EXPECT_TRUE(list.set(QStringLiteral("003"), QStringLiteral("0"), {1001, kMacA}));
    // set() returns false here: "003" and "3" name one ID, and the identity stored for it is the
    // same.
    EXPECT_FALSE(list.set(QStringLiteral("3"), QStringLiteral("0"), {1001, kMacA})) << "\"003\" and \"3\" are one ID";
    list.set(QStringLiteral("003"), QStringLiteral("1"), {1002, kMacB});
    list.setFollow(false);
    // Round trip through text(): the parsed copy must show no errors, the switch as off, and both
    // rows.
    const IdentityList back = IdentityList::parse(list.text());
    EXPECT_TRUE(back.errors().isEmpty()) << back.errors().join(u'\n').toStdString();
    EXPECT_FALSE(back.follow());
    EXPECT_EQ(back.of(QStringLiteral("3"), QStringLiteral("0")), (TerminalIdentity{1001, kMacA}));
    EXPECT_EQ(back.of(QStringLiteral("003"), QStringLiteral("1")), (TerminalIdentity{1002, kMacB}));
    // An empty G matches neither row, since rows of one ID are told apart by G.
    EXPECT_FALSE(back.of(QStringLiteral("003"), QString()).has_value()) << "G tells two rows of one ID apart";

    // What a site's editor may leave: a byte order mark, blanks, lower-case
    // MACs; and lines that cannot be read, which are said and left out.
    const IdentityList edited = IdentityList::parse("\xEF\xBB\xBF# comment\r\n"
                                                    " adres_takibi = 0 \r\n"
                                                    "7;0 = 77 ; 00-04-a3-00-00-4d\r\n"
                                                    "8;0=notakey;00-04-A3-00-00-4E\r\n"
                                                    "9;0=9;00-04-A3-00-00\r\n"
                                                    "adres_takibi=evet\r\n"
                                                    "no equals sign\r\n");
    // The padded " adres_takibi = 0 " line is read as off; the later line with a value the parser
    // rejects leaves it off.
    EXPECT_FALSE(edited.follow());
    EXPECT_EQ(edited.of(QStringLiteral("7"), QStringLiteral("0")),
              (TerminalIdentity{77, QStringLiteral("00-04-A3-00-00-4D")}));
    EXPECT_FALSE(edited.of(QStringLiteral("8"), QStringLiteral("0")).has_value());
    EXPECT_FALSE(edited.of(QStringLiteral("9"), QStringLiteral("0")).has_value());
    // Four errors: the non-numeric key, the short MAC, the rejected switch value and the line with
    // no equals sign. The comment, the byte order mark and the padded lines raise none.
    EXPECT_EQ(edited.errors().size(), 4) << edited.errors().join(u'\n').toStdString();

    IdentityList cleared = back;
    // Clearing under "3" removes the entry stored for "003", as the next check shows.
    EXPECT_TRUE(cleared.clear(QStringLiteral("3"), QStringLiteral("0")));
    EXPECT_FALSE(cleared.of(QStringLiteral("003"), QStringLiteral("0")).has_value());
}

TEST(FollowedTerminal, OneThatMovedBetweenRunsIsPulledAtItsNewAddressOnce)
{
    Site site;
    const QString old = QStringLiteral("127.0.0.3");
    const QString moved = QStringLiteral("127.0.0.7");
    const QList<SimRecord> first = generatedRecords(3, 5);
    site.terminals.add(terminal(old, first));
    site.host.setDevice(1, QStringLiteral("001"), old, QStringLiteral("0"));
    // The scan sees key 1001 with MAC A at the listed address, so the first run can learn that
    // identity for row 1.
    site.seen = {{1001, kMacA, old}};

    // The first run learns which terminal the row means.
    ASSERT_EQ(site.run().end, SessionResult::End::Completed);
    EXPECT_EQ(site.identities().of(QStringLiteral("001"), QStringLiteral("0")), (TerminalIdentity{1001, kMacA}));

    // A power cut, and the terminal gets another address by DHCP, with new
    // records since.
    const QList<SimRecord> later = generatedRecords(4, 4);
    // The list still names `old`; only the scan tells the run where the terminal now is.
    site.move({{old, moved}});
    site.store(moved, later);
    site.seen = {{1001, kMacA, moved}};
    const SessionResult second = site.run();
    ASSERT_EQ(second.end, SessionResult::End::Completed);
    EXPECT_TRUE(second.allPulled);
    EXPECT_TRUE(site.terminals.stored(moved).isEmpty());
    // The first run's lines followed by the new ones: nothing pulled twice, nothing under another
    // ID.
    EXPECT_EQ(site.transferLines(QStringLiteral("001")).toStdString(),
              (linesOf(QStringLiteral("001"), first) + linesOf(QStringLiteral("001"), later)).toStdString())
        << "every record once, under the row's own ID";
    EXPECT_TRUE(site.logLineOf(1).contains(QStringLiteral("adres değişti: %1 → %2 (%3)").arg(old, moved, kMacA)))
        << site.logLineOf(1).toStdString();
    EXPECT_EQ(site.host.cell(1, GridColumn::Ip), moved);
    // The device list is rewritten with the followed address, so the grid and the file agree.
    EXPECT_EQ(site.program.read(QStringLiteral("Ayarlar/Cihazlar.txt")), QByteArray("001:127.0.0.7;0\r\n"));

    // The next run finds it where the list now names it.
    site.store(moved, generatedRecords(5, 2));
    // With the list now naming `moved`, the third run must write no address-change text for row 1.
    ASSERT_EQ(site.run().end, SessionResult::End::Completed);
    EXPECT_FALSE(site.logLineOf(1).contains(QStringLiteral("adres değişti"))) << site.logLineOf(1).toStdString();
    EXPECT_TRUE(site.terminals.stored(moved).isEmpty());
}

TEST(FollowedTerminal, TwoThatSwappedAddressesAreRefusedOrFollowed)
{
    const QString a = QStringLiteral("127.0.0.2");
    const QString b = QStringLiteral("127.0.0.3");
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow ? "following on" : "following off");
        Site site;
        site.terminals.add(terminal(a, generatedRecords(2, 4)));
        site.terminals.add(terminal(b, generatedRecords(3, 5)));
        site.host.setDevice(1, QStringLiteral("001"), a, QStringLiteral("0"));
        site.host.setDevice(2, QStringLiteral("002"), b, QStringLiteral("1"));
        site.seen = {{1001, kMacA, a}, {1002, kMacB, b}};
        ASSERT_EQ(site.run().end, SessionResult::End::Completed);
        // The switch is saved in the identity file before the second run, which reads it from
        // disk.
        IdentityList known = site.identities();
        known.setFollow(follow);
        known.save(ta::settings::SettingsFolder(site.program.settingsPath()));
        const QByteArray before = site.program.read(QStringLiteral("aktar.txt"));

        // The two swap addresses, each with new records.
        const QList<SimRecord> newA = generatedRecords(6, 3);
        const QList<SimRecord> newB = generatedRecords(7, 2);
        // After the swap, terminal A (key 1001) answers at b and terminal B at a, each with fresh
        // records stored at its new address.
        site.move({{a, b}, {b, a}});
        site.store(b, newA);
        site.store(a, newB);
        site.seen = {{1001, kMacA, b}, {1002, kMacB, a}};
        const SessionResult result = site.run();
        ASSERT_EQ(result.end, SessionResult::End::Completed);
        // Following off: each row finds the other row's MAC at its listed address, so both are
        // refused and the transfer file is left byte for byte as before.
        if (!follow) {
            EXPECT_FALSE(result.allPulled);
            for (int row : {1, 2})
                EXPECT_EQ(site.host.cell(row, GridColumn::Durum), QStringLiteral("Başka Cihaz"));
            EXPECT_EQ(site.terminals.stored(b).size(), newA.size()) << "nothing asked of it, nothing deleted";
            EXPECT_EQ(site.terminals.stored(a).size(), newB.size());
            EXPECT_EQ(site.program.read(QStringLiteral("aktar.txt")), before);
            // The log line for row 1 names both the MAC it expected and the one that answered,
            // plus where its own terminal now is.
            EXPECT_TRUE(
                site.logLineOf(1).contains(QStringLiteral("beklenen MAC %1, yanıt veren MAC %2").arg(kMacA, kMacB)))
                << site.logLineOf(1).toStdString();
            EXPECT_TRUE(site.logLineOf(1).contains(QStringLiteral("cihaz şimdi %1 adresinde").arg(b)));
            EXPECT_EQ(site.host.cell(1, GridColumn::Ip), a) << "the list is left as it was";
            EXPECT_EQ(site.identities().of(QStringLiteral("001"), QStringLiteral("0")), (TerminalIdentity{1001, kMacA}))
                << "a refused row learns nothing";
        } else {
            // Following on: row 1 is pulled at b and row 2 at a, each record under its own row's
            // ID, and row 2's lines keep G '1'.
            EXPECT_TRUE(result.allPulled);
            EXPECT_TRUE(site.terminals.stored(a).isEmpty());
            EXPECT_TRUE(site.terminals.stored(b).isEmpty());
            const QByteArray added = site.program.read(QStringLiteral("aktar.txt")).mid(before.size());
            EXPECT_EQ(added.toStdString(),
                      (linesOf(QStringLiteral("001"), newA) + linesOf(QStringLiteral("002"), newB, '1')).toStdString())
                << "each terminal's records under its own row's ID, in row order";
            EXPECT_EQ(site.program.read(QStringLiteral("Ayarlar/Cihazlar.txt")),
                      QByteArray("001:127.0.0.3;0\r\n002:127.0.0.2;1\r\n"));
        }
    }
}

TEST(FollowedTerminal, ARowThatKnowsNoTerminalIsPulledAsBeforeButTakesNoneThatMovedInFromAnotherRow)
{
    // Row 1 knows its terminal; row 2 (a new row) does not. Row 1's terminal
    // moves to row 2's address, where nothing else answers: row 2 must not
    // take its records as its own, and row 1 follows it.
    const QString a = QStringLiteral("127.0.0.2");
    const QString b = QStringLiteral("127.0.0.3");
    Site site;
    site.terminals.add(terminal(a, generatedRecords(2, 4)));
    site.host.setDevice(1, QStringLiteral("001"), a, QStringLiteral("0"));
    site.seen = {{1001, kMacA, a}};
    ASSERT_EQ(site.run().end, SessionResult::End::Completed);

    // Row 2 is added only now, so no earlier run could have learned an identity for it.
    site.host.setDevice(2, QStringLiteral("002"), b, QStringLiteral("0"));
    const QList<SimRecord> later = generatedRecords(5, 3);
    site.move({{a, b}});
    site.store(b, later);
    site.seen = {{1001, kMacA, b}};
    ASSERT_EQ(site.run().end, SessionResult::End::Completed);
    // Row 2's address now answers with a MAC that row 1 knows, so row 2 is refused even though it
    // knows no terminal of its own.
    EXPECT_EQ(site.host.cell(2, GridColumn::Durum), QStringLiteral("Başka Cihaz"));
    EXPECT_TRUE(site.transferLines(QStringLiteral("002")).isEmpty());
    // Row 1 follows its terminal to b and takes the new records under "001".
    EXPECT_TRUE(site.transferLines(QStringLiteral("001")).endsWith(linesOf(QStringLiteral("001"), later)));
    EXPECT_TRUE(site.terminals.stored(b).isEmpty());
    EXPECT_FALSE(site.identities().of(QStringLiteral("002"), QStringLiteral("0")).has_value());

    // A row that knows no terminal, with nothing known around it, is pulled
    // where it is listed whatever the scan saw, and learns what answered there.
    Site fresh;
    fresh.terminals.add(terminal(b, generatedRecords(3, 2)));
    fresh.host.setDevice(1, QStringLiteral("002"), b, QStringLiteral("0"));
    fresh.seen = {{1002, kMacB, b}, {1001, kMacA, a}};
    ASSERT_EQ(fresh.run().end, SessionResult::End::Completed);
    EXPECT_EQ(fresh.host.cell(1, GridColumn::Durum), QStringLiteral("Bağlandı"));
    // What answered at the listed address is what the row learns.
    EXPECT_EQ(fresh.identities().of(QStringLiteral("002"), QStringLiteral("0")), (TerminalIdentity{1002, kMacB}));
}
