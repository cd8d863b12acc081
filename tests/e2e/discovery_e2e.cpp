// Discovery scans of the main window against simulated terminals, in the
// test's own network namespace (port 9781 is fixed): on loopback, or across a
// virtual Ethernet pair with the terminals at its far end (tests/pair-run), as
// on a site's LAN: broadcasts from the bound address, answers from other hosts.
#include "apprun.h"
#include "programfolder.h"
#include "scripteddialogs.h"

#include "discovery/udpendpoint.h"
#include "gui/discovererwindow.h"
#include "gui/mainwindow.h"
#include "settings/identityfile.h"
#include "terminalhost.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using ta::discovery::DiscoveryColumn;
using ta::gui::TForm1;
using ta::gui::TForm11;

namespace {

const QString kBindError = QStringLiteral("Could not bind socket. Address and port are already in use.");

// Whether the scans run across the virtual pair (tests/pair-run).
bool acrossThePair()
{
    return !qEnvironmentVariableIsEmpty("TA_FAR_END");
}

// Address n of the scan's network: the computer is 1, the terminals 2 and up.
QString host(int n)
{
    return (acrossThePair() ? QStringLiteral("198.18.0.%1") : QStringLiteral("127.0.0.%1")).arg(n);
}

// One of 200 more terminal addresses (i = 0..199).
QString burstHost(int i)
{
    return (acrossThePair() ? QStringLiteral("198.18.%1.%2") : QStringLiteral("127.0.%1.%2"))
        .arg(1 + i / 100)
        .arg(2 + i % 100);
}

QString ipHex(const QString &address)
{
    return QStringLiteral("%1").arg(QHostAddress(address).toIPv4Address(), 8, 16, QLatin1Char('0'));
}

// One simulated terminal, in this process or at the far end.
struct Terminal {
    TerminalLink *link;
    int id;

    QJsonObject state() const
    {
        return link->call({{QStringLiteral("do"), QStringLiteral("state")}, {QStringLiteral("id"), id}});
    }
    void command(const char *what, QJsonObject arguments = {}) const
    {
        arguments.insert(QStringLiteral("do"), QString::fromLatin1(what));
        arguments.insert(QStringLiteral("id"), id);
        const QJsonObject answer = link->call(arguments);
        EXPECT_FALSE(answer.contains(QStringLiteral("error")))
            << answer.value(QStringLiteral("error")).toString().toStdString();
    }
    void sendNameInfo() const { command("name"); }
    void sendIOInfo(int outputs, int inputs) const
    {
        command("io", {{QStringLiteral("outputs"), outputs}, {QStringLiteral("inputs"), inputs}});
    }
    void sendLogExtInfo(const QByteArray &payload) const
    {
        command("log", {{QStringLiteral("hex"), QString::fromLatin1(payload.toHex())}});
    }
    int resetCount() const { return state().value(QStringLiteral("resets")).toInt(); }
    int lastEraseMemory() const { return state().value(QStringLiteral("erase")).toInt(); }
};

class DiscoveryScan : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifdef Q_OS_WIN
        // Under Wine, binding a UDP socket to one loopback address binds it to
        // every address, so the simulated terminals (127.0.0.x:9781) and the
        // program (127.0.0.1:9781) cannot all hold the port in one machine.
        if (!acrossThePair())
            GTEST_SKIP() << "skipped: on loopback the simulated terminals and the program cannot share UDP port 9781 "
                            "here (Wine binds a socket bound to one loopback address to all of them); the same scans "
                            "run across the virtual pair (e2e.pair.DiscoveryScan)";
#endif
        program.writeSettings("", "", "0", "0", "0", "001:127.0.0.20;0\r\n002:127.0.0.21;0\r\n");
        form = std::make_unique<TForm1>(dialogs, program.path());
        form->setForm11(new TForm11(form.get())); // as at program start
        form->IpTxt->setText(host(1));
    }

    Terminal terminal(const QString &definition)
    {
        const QJsonObject answer =
            link.call({{QStringLiteral("do"), QStringLiteral("start")}, {QStringLiteral("terminal"), definition}});
        EXPECT_FALSE(answer.contains(QStringLiteral("error")))
            << answer.value(QStringLiteral("error")).toString().toStdString();
        return {&link, answer.value(QStringLiteral("id")).toInt(-1)};
    }

    // Terminals that answer from a thread (or a program) of their own, so that
    // their answers arrive while the program's main thread is still sending its
    // requests (and reads nothing). Each sends its answer once for every request
    // it hears, `rounds` requests long, to the computer's address or by broadcast.
    struct Answering {
        QString address;
        quint32 key;
        bool broadcast;
    };
    void answer(const QList<Answering> &answering, int rounds)
    {
        QJsonArray list;
        for (const Answering &a : answering)
            list.append(QJsonObject{{QStringLiteral("address"), a.address},
                                    {QStringLiteral("key"), qint64(a.key)},
                                    {QStringLiteral("broadcast"), a.broadcast}});
        const QJsonObject answer = link.call({{QStringLiteral("do"), QStringLiteral("answer")},
                                              {QStringLiteral("to"), host(1)},
                                              {QStringLiteral("rounds"), rounds},
                                              {QStringLiteral("terminals"), list}});
        ASSERT_FALSE(answer.contains(QStringLiteral("error")))
            << answer.value(QStringLiteral("error")).toString().toStdString();
    }
    bool answeringFinished()
    {
        return link.call({{QStringLiteral("do"), QStringLiteral("finish")}}).value(QStringLiteral("finished")).toBool();
    }

    // One datagram from `from` to port 9781 of `to`.
    void sendFrom(const QString &from, const QString &to, const QByteArray &bytes)
    {
        const QJsonObject answer = link.call({{QStringLiteral("do"), QStringLiteral("send")},
                                              {QStringLiteral("from"), from},
                                              {QStringLiteral("to"), to},
                                              {QStringLiteral("hex"), QString::fromLatin1(bytes.toHex())}});
        EXPECT_FALSE(answer.contains(QStringLiteral("error")))
            << answer.value(QStringLiteral("error")).toString().toStdString();
    }

    // Runs one scan; `whileShown` runs inside the modal Discoverer2 window, which
    // the test closes (or picks in). A window still open after 15 s is closed.
    void scan(const std::function<void(TForm11 &)> &whileShown)
    {
        bool ran = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            TForm11 *w = form->form11();
            if (ran || !w || !w->isVisible())
                return;
            ran = true;
            poll.stop();
            whileShown(*w);
            if (form->form11() && form->form11()->isVisible())
                form->form11()->close();
        });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            if (TForm11 *w = form->form11()) {
                ADD_FAILURE() << "Discoverer2 window still open";
                w->close();
            }
        });
        poll.start();
        guard.start(15000);
        form->Button3Click();
    }

    static int rowOfKey(TForm11 &w, const QString &key)
    {
        for (int r = 1; r < w.table().rowCount(); ++r)
            if (w.table().cellText(r, DiscoveryColumn::Key) == key)
                return r;
        return -1;
    }

    // Frames of one command a terminal received.
    static QStringList framesOf(const Terminal &t, const char *command, bool appliedOnly = false)
    {
        QStringList out;
        for (const auto &v : t.state().value(QStringLiteral("received")).toArray()) {
            const QJsonObject o = v.toObject();
            if (o.value(QStringLiteral("command")).toString() == QLatin1String(command)
                && (!appliedOnly || o.value(QStringLiteral("applied")).toBool()))
                out << o.value(QStringLiteral("hex")).toString();
        }
        return out;
    }

    // Counts the discovery replies the program's endpoint delivered.
    static int replies(const QSignalSpy &datagrams)
    {
        int n = 0;
        for (const auto &args : datagrams)
            n += args.at(0).toByteArray().mid(4, 1) == QByteArray("\x43");
        return n;
    }

    bool endpointClosed() const
    {
        return !form->IdUDPServer->isActive() && form->IdUDPServer->bindings().isEmpty();
    }

    ProgramFolder program;
    ScriptedDialogs dialogs;
    std::unique_ptr<TForm1> form;
    TerminalLink link;
};

QString panel1()
{
    return host(2) + QStringLiteral(",key=1001,mac=00-04-A3-00-00-01,name=PANEL1,mask=255.0.0.0,gw=") + host(1)
           + QStringLiteral(",dhcp=0");
}
// The second answers by broadcast: its replies reach the program's wildcard socket.
QString panel2()
{
    return host(3) + QStringLiteral(",key=1002,mac=00-04-A3-00-00-02,name=PANEL2,mask=255.0.0.0,gw=") + host(1)
           + QStringLiteral(",dhcp=1,broadcast=1");
}

QString macOfKey(quint32 key)
{
    return QStringLiteral("00-04-A3-00-%1-%2")
        .arg((key >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg(key & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace

// Answers straight to the typed address while the three requests go out, then
// answers by broadcast (and directly) after the window has opened: each one is
// listed as it arrives, none waits for a later datagram on the other socket.
TEST_F(DiscoveryScan, AnswersAreListedAsTheyArriveOnEitherSocket)
{
    ASSERT_NO_FATAL_FAILURE(answer({{host(2), 2001, false}}, 3));

    scan([&](TForm11 &w) {
        ASSERT_TRUE(waitUntil([&] { return rowOfKey(w, QStringLiteral("2001")) == 1; }, 5000));
        const QString broadcast = QHostAddress(QHostAddress::Broadcast).toString();
        const struct {
            quint32 key;
            QString to;
        } after[] = {
            {2002, broadcast},
            {2003, broadcast},
            {2004, host(1)},
            {2005, broadcast},
        };
        int row = 1;
        for (const auto &a : after) {
            SCOPED_TRACE(a.key);
            QElapsedTimer clock;
            clock.start();
            sendFrom(host(5), a.to, discoverReply(a.key, QStringLiteral("LATE"), QHostAddress(host(5))));
            const QString key = QString::number(a.key);
            EXPECT_TRUE(waitUntil([&] { return rowOfKey(w, key) > 0; }, 2000)) << "not listed after 2 s";
            EXPECT_LT(clock.elapsed(), 1000) << "listed after " << clock.elapsed() << " ms";
            EXPECT_EQ(rowOfKey(w, key), ++row) << "in order of arrival";
        }
        EXPECT_EQ(w.table().rowCount(), 6);
    });
    EXPECT_TRUE(endpointClosed());
    EXPECT_TRUE(answeringFinished());
}

// 200 terminals on 200 addresses answer together while the requests
// go out, half of them by broadcast: every one is listed once, with its MAC.
TEST_F(DiscoveryScan, ABurstOfTwoHundredAnswersIsListedWhole)
{
    QList<Answering> burst;
    for (int i = 0; i < 200; ++i)
        burst.append({burstHost(i), quint32(3000 + i), i % 2 == 1});
    ASSERT_NO_FATAL_FAILURE(answer(burst, 1));
    QSignalSpy datagrams(form->IdUDPServer, &ta::discovery::UdpEndpoint::datagramReceived);

    scan([&](TForm11 &w) {
        EXPECT_TRUE(waitUntil([&] { return replies(datagrams) == 200; }, 5000)) << replies(datagrams);
        ASSERT_EQ(w.table().rowCount(), 201);
        QSet<QString> keys;
        for (int r = 1; r < w.table().rowCount(); ++r) {
            const QString key = w.table().cellText(r, DiscoveryColumn::Key);
            keys.insert(key);
            EXPECT_EQ(w.table().cellText(r, DiscoveryColumn::No), QString::number(r));
            EXPECT_EQ(w.table().cellText(r, DiscoveryColumn::Mac), macOfKey(key.toUInt())) << key.toStdString();
        }
        EXPECT_EQ(keys.size(), 200);
        for (const auto &t : burst)
            EXPECT_TRUE(keys.contains(QString::number(t.key))) << t.key;
    });
    EXPECT_EQ(replies(datagrams), 200) << "each answer delivered once";
    EXPECT_TRUE(endpointClosed());
    EXPECT_TRUE(answeringFinished());
}

TEST_F(DiscoveryScan, ListsEachTerminalOnceAndCarriesThePickIntoTheCurrentDeviceRow)
{
    const Terminal p1 = terminal(panel1());
    const Terminal p2 = terminal(panel2());
    QSignalSpy datagrams(form->IdUDPServer, &ta::discovery::UdpEndpoint::datagramReceived);
    form->Grid->setCurrentCell(1, 0); // device row 2

    scan([&](TForm11 &w) {
        ASSERT_TRUE(waitUntil([&] { return replies(datagrams) == 6; }, 5000)) << replies(datagrams);
        for (const Terminal &t : {p1, p2})
            EXPECT_EQ(framesOf(t, "0x40"), QStringList(3, QStringLiteral("55 55 cc cc 40 07 00")));
        ASSERT_EQ(w.table().rowCount(), 3) << "three answers each, one row each";
        const int r1 = rowOfKey(w, QStringLiteral("1001"));
        const int r2 = rowOfKey(w, QStringLiteral("1002"));
        ASSERT_EQ(QSet<int>({r1, r2}), QSet<int>({1, 2}));
        EXPECT_EQ(w.table().cellText(r2, DiscoveryColumn::No), QString::number(r2));
        EXPECT_EQ(w.table().cellText(r2, DiscoveryColumn::Mac), QStringLiteral("00-04-A3-00-00-02"));
        EXPECT_EQ(w.table().cellText(r2, DiscoveryColumn::Name), QStringLiteral("PANEL2          "));
        EXPECT_EQ(w.table().cellText(r2, DiscoveryColumn::Ip), host(3));
        EXPECT_EQ(w.table().cellText(r2, DiscoveryColumn::Dhcp), QStringLiteral("1"));
        EXPECT_EQ(w.Discoverer2StringGrid->currentRow(), 0) << "table row 1, the first below the header bar";
        EXPECT_EQ(w.SelectedNoValLabel->text(), QStringLiteral("1"));

        // Select the second terminal, then double-click it.
        const QRect cell = w.Discoverer2StringGrid->visualItemRect(w.Discoverer2StringGrid->item(r2 - 1, 4));
        QTest::mouseClick(w.Discoverer2StringGrid->viewport(), Qt::LeftButton, {}, cell.center());
        EXPECT_EQ(w.IpAddressEdit->text(), host(3));
        QTest::mouseDClick(w.Discoverer2StringGrid->viewport(), Qt::LeftButton, {}, cell.center());
    });

    EXPECT_EQ(form->cell(2, TForm1::GridColumn::Ip), host(3));
    EXPECT_EQ(form->cell(1, TForm1::GridColumn::Ip), QStringLiteral("127.0.0.20"));
    // The row the address went into means the picked terminal from now on;
    // row 1, where nothing answered, knows none.
    const auto known = ta::settings::IdentityList::load(ta::settings::SettingsFolder(program.settingsPath()));
    EXPECT_EQ(known.of(QStringLiteral("002"), QStringLiteral("0")),
              (ta::settings::TerminalIdentity{1002, QStringLiteral("00-04-A3-00-00-02")}));
    EXPECT_FALSE(known.of(QStringLiteral("001"), QStringLiteral("0")).has_value());
    EXPECT_TRUE(form->Grid->item(1, 1)->toolTip().contains(QStringLiteral("00-04-A3-00-00-02")))
        << form->Grid->item(1, 1)->toolTip().toStdString();
    EXPECT_EQ(form->cell(0, TForm1::GridColumn::Ip), QStringLiteral("IP"));
    EXPECT_EQ(form->form11(), nullptr) << "the window is destroyed after the scan";
    EXPECT_TRUE(endpointClosed());
    EXPECT_TRUE(ta::gui::PickedIp.isEmpty());
    EXPECT_TRUE(dialogs.shown.isEmpty());

    // Port 9781 is free again once the terminals are gone.
    link.call({{QStringLiteral("do"), QStringLiteral("stop")}});
    QUdpSocket probe;
    EXPECT_TRUE(probe.bind(QHostAddress::AnyIPv4, ta::discovery::kDiscoveryPort, QAbstractSocket::DontShareAddress))
        << probe.errorString().toStdString();
}

TEST_F(DiscoveryScan, ClosingWithoutPickLeavesTheGridAndAPickWithoutCurrentRowGoesToRowOne)
{
    terminal(panel1());
    form->Grid->setCurrentCell(1, 0); // device row 2
    scan([](TForm11 &) {});
    EXPECT_EQ(form->cell(2, TForm1::GridColumn::Ip), QStringLiteral("127.0.0.21"));
    EXPECT_TRUE(endpointClosed());

    form->Grid->setCurrentCell(-1, -1);
    scan([](TForm11 &w) {
        ASSERT_TRUE(waitUntil([&] { return w.IpAddressEdit->text() == host(2); }, 5000));
        w.Discoverer2StringGridDblClick();
    });
    EXPECT_EQ(form->cell(1, TForm1::GridColumn::Ip), host(2));
    EXPECT_EQ(form->cell(0, TForm1::GridColumn::Ip), QStringLiteral("IP"));
    EXPECT_EQ(form->cell(2, TForm1::GridColumn::Ip), QStringLiteral("127.0.0.21"));
}

TEST_F(DiscoveryScan, SetAndResetReachOnlyTheSelectedTerminal)
{
    const Terminal p1 = terminal(panel1());
    const Terminal p2 = terminal(panel2());
    dialogs.queryAnswers.enqueue(QStringLiteral("1"));
    QSignalSpy datagrams(form->IdUDPServer, &ta::discovery::UdpEndpoint::datagramReceived);

    scan([&](TForm11 &w) {
        // All six answers in, so no later reply reselects row 1 below.
        ASSERT_TRUE(waitUntil([&] { return replies(datagrams) == 6; }, 5000));
        w.Discoverer2StringGrid->setCurrentCell(rowOfKey(w, QStringLiteral("1002")) - 1, 0);
        ASSERT_EQ(w.SelectedKeyValLabel->text(), QStringLiteral("1002"));

        // A refused address sends nothing.
        w.IpAddressEdit->setText(QStringLiteral("127.0.0"));
        w.SetButton->click();
        EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("'127.0.0' is not a valid IP address")});

        w.MACAddressEdit->setText(QStringLiteral("00-04-A3-00-00-22"));
        w.NetBiosNameEdit->setText(QStringLiteral("NEWNAME"));
        w.IpAddressEdit->setText(QStringLiteral("127.0.0.9"));
        w.SubnetMaskEdit->setText(QStringLiteral("255.255.0.0"));
        w.GatewayEdit->setText(QStringLiteral("127.0.0.1"));
        w.DHCPIpGleaningEdit->setText(QStringLiteral("2"));
        w.SetButton->click();
        w.ResetButton->click();
        ASSERT_TRUE(
            waitUntil([&] { return framesOf(p1, "0x44").size() == 1 && framesOf(p2, "0x44").size() == 1; }, 5000));
    });

    const QString set = QStringLiteral("55 55 cc cc 42 33 ea 03 00 00 00 04 a3 00 00 02 00 04 a3 00 00 22 "
                                       "4e 45 57 4e 41 4d 45 00 00 00 00 00 00 00 00 00 "
                                       "7f 00 00 09 ff ff 00 00 7f 00 00 01 02");
    EXPECT_EQ(framesOf(p2, "0x42"), QStringList(3, set)) << "the refused Set sent nothing";
    EXPECT_EQ(framesOf(p2, "0x42", true).size(), 3);
    EXPECT_EQ(framesOf(p1, "0x42").size(), 3) << "a broadcast reaches every terminal";
    EXPECT_TRUE(framesOf(p1, "0x42", true).isEmpty());
    const QJsonObject p2State = p2.state();
    EXPECT_EQ(p2State.value(QStringLiteral("ip")).toString(), QStringLiteral("7f000009"));
    EXPECT_EQ(p2State.value(QStringLiteral("mac")).toString(), QStringLiteral("0004a3000022"))
        << "in effect after the reset";
    EXPECT_EQ(p2State.value(QStringLiteral("name")).toString(), QStringLiteral("NEWNAME"));
    EXPECT_EQ(p1.state().value(QStringLiteral("ip")).toString(), ipHex(host(2)));

    EXPECT_EQ(framesOf(p2, "0x44"), QStringList{QStringLiteral("55 55 cc cc 44 11 ea 03 00 00 00 04 a3 00 00 02 01")});
    EXPECT_EQ(p2.resetCount(), 1);
    EXPECT_EQ(p2.lastEraseMemory(), 1);
    EXPECT_EQ(p1.resetCount(), 0);
    EXPECT_EQ(
        dialogs.messages(),
        (QStringList{QStringLiteral("'127.0.0' is not a valid IP address"),
                     QStringLiteral("MAC adres is changed, plase restart device (Press Reset button and type 0)!")}));
    EXPECT_TRUE(endpointClosed());

    // The run log holds what was sent, and nothing of the refused Set.
    const QString log = QString::fromUtf8(program.read(
        QStringLiteral("Log/Aktarim-%1.log").arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM")))));
    const QStringList lines = log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << log.toStdString();
    EXPECT_TRUE(
        lines[0].endsWith(QStringLiteral(" | SET | key 1002 | MAC 00-04-A3-00-00-02 | new MAC 00-04-A3-00-00-22 | "
                                         "NetBIOS NEWNAME | IP 127.0.0.9 | mask 255.255.0.0 | gateway 127.0.0.1 | "
                                         "DHCP&Ip Gleaning 2")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" | RESET | key 1002 | MAC 00-04-A3-00-00-02 | erase memory (1)")))
        << lines[1].toStdString();
}

// Scans that end before the window shows leave no binding and no window change.
TEST_F(DiscoveryScan, RefusedAddressesEndEarly)
{
    QUdpSocket holder; // the port taken exclusively on the computer's address
    ASSERT_TRUE(holder.bind(QHostAddress(host(1)), ta::discovery::kDiscoveryPort, QAbstractSocket::DontShareAddress));
    const std::pair<QString, QString> cases[] = {
        {QString(), QStringLiteral("Lütfen Bilgisayar IP Giriniz")},
        {QStringLiteral(" "), kBindError},
        {QStringLiteral("no address"), kBindError},
        {QStringLiteral("198.18.0.250"), kBindError}, // not this computer's: only bound, nothing sent
        {host(1), kBindError},
    };
    TForm11 *const window = form->form11();
    for (const auto &[ip, message] : cases) {
        SCOPED_TRACE(ip.toStdString());
        dialogs.shown.clear();
        form->IpTxt->setText(ip);
        form->Button3Click();
        EXPECT_EQ(dialogs.messages(), QStringList{message});
        EXPECT_TRUE(endpointClosed());
        EXPECT_EQ(form->form11(), window) << "the hidden window is kept";
        EXPECT_FALSE(window->isVisible());
    }

    // A later scan with a right address works.
    holder.close();
    terminal(panel1());
    dialogs.shown.clear();
    form->IpTxt->setText(host(1));
    scan([](TForm11 &w) {
        EXPECT_TRUE(
            waitUntil([&] { return w.table().cellText(1, DiscoveryColumn::Key) == QLatin1String("1001"); }, 5000));
    });
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_TRUE(endpointClosed());
}

TEST_F(DiscoveryScan, StatusDatagramsShowLiveAndOnlyWhenChanged)
{
    const Terminal p1 = terminal(panel1());
    const Terminal p2 = terminal(panel2());
    QByteArray log(44, '\0');
    log[0] = 1;
    log[6] = 7; // data 7
    log[7] = 1; // id 1

    QStringList lines;
    scan([&](TForm11 &w) {
        p1.sendNameInfo();
        p1.sendNameInfo(); // every name is reported
        p1.sendIOInfo(0x0281, 0x0001);
        p1.sendIOInfo(0x0281, 0x0001); // unchanged: not reported
        p2.sendIOInfo(0x0281, 0x0001); // same payload, other sender
        p1.sendLogExtInfo(log);
        log[43] = 5;
        p1.sendLogExtInfo(log); // one byte changed
        p2.sendNameInfo();      // the last one, to wait for
        ASSERT_TRUE(waitUntil(
            [&] {
                return w.PanelStatusList->count() > 0
                       && w.PanelStatusList->item(w.PanelStatusList->count() - 1)
                              ->text()
                              .contains(QLatin1String("PANEL2"));
            },
            5000));
        for (int i = 0; i < w.PanelStatusList->count(); ++i)
            lines << w.PanelStatusList->item(i)->text().mid(10); // after "hh:mm:ss  "
    });

    const QString io = QStringLiteral("cmdIOInfo  , R0:T, R1:F, R2:F, R3:F, R4:F, R5:F, R6:F, R7:T, R8:F, R9:T"
                                      ", I0:T, I1:F, I2:F, I3:F, I4:F, I5:F, I6:F, I7:F, I8:F");
    const QString logText = QStringLiteral(
        "cmdLogExtInfo  valid:1, reader_index:0, data:7, id:1, group_name:\"        \", result:0 time:0/0/0 0:0:0"
        ", reader_type:0, reader_in_out:0, reader_level:0, reader_anti_passback_valid:0, reader_level_pass_valid:0"
        ", level_counter_valid:0, level_limit:0, level_counter:0, same_id_level:0, same_id_limit:0, same_id_counter:0"
        ", id_credit_valid:0, id_credit:0, id_limit_counter:0, group_cluster_id:0, group_credit_value:0, group_limit:");
    const QString at2 = host(2) + QStringLiteral("  "), at3 = host(3) + QStringLiteral("  ");
    const QString name1 = at2 + QStringLiteral("cmdNameInfo  \"PANEL1\", mac:00-04-A3-00-00-01, ip:") + host(2);
    EXPECT_EQ(lines,
              (QStringList{name1, name1, at2 + io, at3 + io, at2 + logText + QLatin1Char('0'),
                           at2 + logText + QLatin1Char('5'),
                           at3 + QStringLiteral("cmdNameInfo  \"PANEL2\", mac:00-04-A3-00-00-02, ip:") + host(3)}));
    EXPECT_EQ(form->PanelStatus.IOInfoList.size(), 2);
    EXPECT_EQ(form->PanelStatus.LogExtInfoList.size(), 1);

    // The caches outlive the window: the same IO status in a later scan is not shown again.
    scan([&](TForm11 &w) {
        p1.sendIOInfo(0x0281, 0x0001);
        p1.sendNameInfo();
        EXPECT_TRUE(waitUntil([&] { return w.PanelStatusList->count() == 1; }, 5000));
        EXPECT_TRUE(w.PanelStatusList->item(0)->text().contains(QLatin1String("cmdNameInfo")));
    });
}

// With no terminal answering, the buttons meet an empty selection.
TEST_F(DiscoveryScan, ButtonsRefuseAnInvalidSelection)
{
    QSignalSpy datagrams(form->IdUDPServer, &ta::discovery::UdpEndpoint::datagramReceived);
    scan([&](TForm11 &w) {
        struct Step {
            QPushButton *button;
            std::optional<QString> entry;
            const char *shown; // "m:" message, "e:" error box, nullptr: nothing after the query
        } steps[] = {
            {w.SetButton, std::nullopt, "m:Please select a valid row"},
            {w.ResetButton, QStringLiteral("1"), "m:Please select a valid row"},
            {w.ResetButton, QStringLiteral("x"), "e:'x' is not a valid integer value."}, // before the selection check
            {w.ResetButton, std::nullopt, nullptr},                                      // cancelled
        };
        for (const Step &s : steps) {
            SCOPED_TRACE(s.button->objectName().toStdString() + " "
                         + s.entry.value_or(QStringLiteral("-")).toStdString());
            dialogs.shown.clear();
            if (s.button == w.ResetButton)
                dialogs.queryAnswers.enqueue(s.entry);
            s.button->click();
            QStringList after;
            for (const ScriptedDialogs::Shown &d : dialogs.shown)
                if (d.kind == ScriptedDialogs::Shown::Message)
                    after << QStringLiteral("m:") + d.text;
                else if (d.kind == ScriptedDialogs::Shown::Error)
                    after << QStringLiteral("e:") + d.text;
            EXPECT_EQ(after, s.shown ? QStringList{QString::fromUtf8(s.shown)} : QStringList{});
        }
        EXPECT_EQ(w.table().rowCount(), 2);
    });
    // Only the program's own three requests came back (on its wildcard socket).
    for (const auto &args : datagrams)
        EXPECT_EQ(args.at(0).toByteArray(), QByteArray::fromHex("5555cccc400700"));
    EXPECT_TRUE(endpointClosed());
}
