#include "gui/mainwindow.h"
#include "panelsim.h"
#include "programfolder.h"
#include "scripteddialogs.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using ta::gui::TForm1;

namespace {

// The run log's last line.
QString lastLogLine(const ProgramFolder &program)
{
    const QString log =
        QStringLiteral("Log/Aktarim-%1.log").arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM")));
    const QStringList lines = QString::fromUtf8(program.read(log)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last();
}

// The window's runs go to the substitute terminals on the test's port, with short limits.
void toSims(TForm1 &f, quint16 port)
{
    ta::transfer::TransferOptions options;
    options.port = port;
    options.limits = {2000, 2000};
    f.setTransferOptions(options);
}

class TransferWindowTest : public ::testing::Test {
protected:
    std::unique_ptr<TForm1> open(const QByteArray &otomatik, const QByteArray &cihazlar)
    {
        program.writeSettings(program.filePath(QStringLiteral("aktar.txt")).toUtf8(),
                              program.filePath(QStringLiteral("yedek")).toUtf8(), "-1", "-1", otomatik, cihazlar);
        auto f = std::make_unique<TForm1>(dialogs, program.path());
        toSims(*f, port);
        return f;
    }
    QStringList sim(const QString &terminal) const
    {
        return {QStringLiteral("--port"), QString::number(port), QStringLiteral("--terminal"), terminal};
    }

    ProgramFolder program;
    ScriptedDialogs dialogs;
    quint16 port = freePort();
};

} // namespace

TEST_F(TransferWindowTest, ClicksDuringARunAreIgnoredAndKapatWaitsForItsEnd)
{
    PanelSim panel(sim(QStringLiteral("127.0.0.2,records=4,delay=100")));
    auto f = open("0", "001:127.0.0.2;0\r\n");
    f->show();
    bool clicked = false;
    // Delivered by the run's first pump, after "Bağlandı".
    QTimer::singleShot(0, f.get(), [&] {
        f->BitBtn1->click();
        f->BitBtn2->click();
        clicked = true;
        EXPECT_TRUE(f->isVisible());
    });
    f->BitBtn1->click();
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(f->transferRunning());
    EXPECT_FALSE(f->isVisible()); // closed once the run had ended
    EXPECT_EQ(f->cell(1, TForm1::GridColumn::Durum), QStringLiteral("Bağlandı"));
    EXPECT_EQ(f->cell(1, TForm1::GridColumn::Kayit), QStringLiteral("00004/00004"));
    EXPECT_TRUE(f->Saat->text().startsWith(QStringLiteral("Time: ")));
    EXPECT_EQ(program.read(QStringLiteral("Ayarlar/Cihazlar.txt")), QByteArray("001:127.0.0.2;0\r\n"));
    panel.stop();
    EXPECT_EQ(panel.terminal(QStringLiteral("127.0.0.2"))[QStringLiteral("connections")].toInt(), 1);
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(TransferWindowTest, CompletedRunWithOtomatikAktarCloses)
{
    PanelSim panel(sim(QStringLiteral("127.0.0.2,records=1")));
    auto f = open("-1", "001:127.0.0.2;0\r\n");
    f->show();
    // Its first activation arms the timer, as at start; one the run's pumps
    // deliver is no first one.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(f.get(), &activate);
    ASSERT_TRUE(f->Timer1->isActive());
    f->BitBtn1Click();
    EXPECT_FALSE(f->Timer1->isActive());
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(program.read(QStringLiteral("Ayarlar/Cihazlar.txt")), QByteArray("001:127.0.0.2;0\r\n"));
    panel.stop();
}

TEST_F(TransferWindowTest, RefusedRunShowsTheMessage)
{
    auto f = open("-1", "001:127.0.0.2;0\r\n");
    f->AktarTxt->clear();
    f->show();
    f->BitBtn1Click();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Lütfen Aktarılacak Dosya Seçiniz")});
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(program.read(QStringLiteral("Ayarlar/Cihazlar.txt")), QByteArray("001:127.0.0.2;0\r\n"));
}

TEST_F(TransferWindowTest, BadIdShowsAnErrorAndKeepsTheWindowOpen)
{
    PanelSim panel(sim(QStringLiteral("127.0.0.2,records=2")));
    auto f = open("-1", "0x:127.0.0.2;0\r\n");
    f->show();
    f->BitBtn1Click();
    EXPECT_EQ(dialogs.errors(), QStringList{QStringLiteral("'0x' is not a valid integer value.")});
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(program.read(QStringLiteral("Ayarlar/Cihazlar.txt")), QByteArray("0x:127.0.0.2;0\r\n"));
    panel.stop();
}

TEST_F(TransferWindowTest, ErrorBoxOfARunOpensOverAPaintingWindowShowingTheFailingRecord)
{
    PanelSim panel(sim(QStringLiteral("127.0.0.2,records=2")));
    auto f = open("-1", "0x:127.0.0.2;0\r\n");
    f->show();
    bool looked = false;
    dialogs.whileOpen = [&](const ScriptedDialogs::Shown &shown) {
        ASSERT_EQ(shown.kind, ScriptedDialogs::Shown::Error);
        looked = true;
        EXPECT_TRUE(f->updatesEnabled());
        EXPECT_EQ(f->cell(1, TForm1::GridColumn::Durum), QStringLiteral("Bağlandı"));
        EXPECT_EQ(f->cell(1, TForm1::GridColumn::Kayit), QStringLiteral("00001/00002"));
    };
    f->BitBtn1Click();
    EXPECT_TRUE(looked);
    panel.stop();
}

TEST_F(TransferWindowTest, LastDeviceRowIsTransferred)
{
    PanelSim panel(sim(QStringLiteral("127.0.0.2,records=1")));
    QByteArray cihazlar;
    for (int row = 1; row < TForm1::kGridRows - 1; ++row)
        cihazlar += "\r\n";
    cihazlar += "099:127.0.0.2;0\r\n";
    auto f = open("-1", cihazlar);
    ASSERT_EQ(f->cell(TForm1::kGridRows - 1, TForm1::GridColumn::Ip), QStringLiteral("127.0.0.2"));
    f->show();
    f->BitBtn1Click();
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(f->cell(TForm1::kGridRows - 1, TForm1::GridColumn::Durum), QStringLiteral("Bağlandı"));
    EXPECT_EQ(f->cell(TForm1::kGridRows - 1, TForm1::GridColumn::Kayit), QStringLiteral("00001/00001"));
    panel.stop();
}

TEST_F(TransferWindowTest, ADeviceListThatWasNotLoadedIsNeverSaved)
{
    // The start-up could not read an option file: what comes after it, the
    // device list included, was not loaded. The operator closes the box and
    // presses "Kayıtları Çek", with or without typing a row in first.
    const QByteArray devices = "001:127.0.0.2;0\r\n002:127.0.0.3;1\r\n";
    struct Case {
        const char *name;
        QByteArray saat; // "evet" is no Boolean: the start-up stops there
        QByteArray cihazlar;
        bool typeARow;   // row 1 typed in before the click
        int records;     // lines in the transfer file
        const char *box; // the run's box says this
    };
    const Case cases[] = {
        {"start-up error, then a click", "evet", devices, false, 0, "IP adresi olan bir cihaz yok"},
        {"start-up error, a row typed in, then a click", "evet", devices, true, 3, "Cihaz listesi kaydedilmedi"},
        {"a list without an address, then a click", "-1", "001:;0\r\n", false, 0, "IP adresi olan bir cihaz yok"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder;
        ScriptedDialogs boxes;
        PanelSim panel(sim(QStringLiteral("127.0.0.2,records=3")));
        folder.writeSettings(folder.filePath(QStringLiteral("aktar.txt")).toUtf8(),
                             folder.filePath(QStringLiteral("yedek")).toUtf8(), c.saat, "-1", "0", c.cihazlar);
        TForm1 f(boxes, folder.path());
        toSims(f, port);
        f.show();
        const qsizetype startUpBoxes = boxes.shown.size();
        if (c.typeARow) {
            f.setCell(1, TForm1::GridColumn::Id, QStringLiteral("001"));
            f.setCell(1, TForm1::GridColumn::Ip, QStringLiteral("127.0.0.2"));
            f.setCell(1, TForm1::GridColumn::G, QStringLiteral("0"));
        }
        f.BitBtn1->click();
        EXPECT_EQ(folder.read(QStringLiteral("Ayarlar/Cihazlar.txt")), c.cihazlar) << "the list is untouched";
        EXPECT_EQ(f.exitStatus(), 2);
        ASSERT_EQ(boxes.shown.size(), startUpBoxes + 1);
        EXPECT_TRUE(boxes.shown.last().text.contains(QString::fromUtf8(c.box)))
            << boxes.shown.last().text.toStdString();
        // The log says why, as the box does.
        const QString logLine = lastLogLine(folder);
        EXPECT_TRUE(logLine.contains(QStringLiteral("| HATA | ")) && logLine.contains(QString::fromUtf8(c.box)))
            << logLine.toStdString();
        EXPECT_EQ(folder.read(QStringLiteral("aktar.txt")).count('\n'), c.records);
        EXPECT_TRUE(f.isVisible());
        panel.stop();
    }
}

TEST_F(TransferWindowTest, EditsDuringARunChangeNothingItWrites)
{
    // The replies come late, so that the operator's edits land while the run
    // pulls: five characters typed into "Aktarım Dosya", one into "Yedek
    // Klasör", the ID and G cells of the row, a picker, both option boxes.
    PanelSim panel(sim(QStringLiteral("127.0.0.2,records=12,delay=150")));
    const QByteArray devices = "001:127.0.0.2;0\r\n";
    auto f = open("0", devices);
    f->show();
    const QString aktar = f->AktarTxt->text();
    dialogs.fileAnswers.enqueue(program.filePath(QStringLiteral("other.txt")));
    bool edited = false;
    const auto typeIntoCell = [&](int column, const char *text) {
        f->Grid->setCurrentCell(0, column);
        QTest::keyClicks(f->Grid, QLatin1String(text));
        // The open editor (one closed before waits hidden for its deletion).
        for (QLineEdit *editor : f->Grid->viewport()->findChildren<QLineEdit *>())
            if (editor->isVisible())
                QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents(); // the commit is queued
    };
    // Delivered by the run's first pump, after "Bağlandı".
    QTimer::singleShot(0, f.get(), [&] {
        ASSERT_TRUE(f->transferRunning());
        QTest::keyClick(f->AktarTxt, Qt::Key_End);
        QTest::keyClicks(f->AktarTxt, QStringLiteral("_yeni"));
        QTest::keyClick(f->YedekTxt, Qt::Key_End);
        QTest::keyClicks(f->YedekTxt, QStringLiteral("2"));
        typeIntoCell(static_cast<int>(TForm1::GridColumn::Id), "9");
        typeIntoCell(static_cast<int>(TForm1::GridColumn::G), "1");
        f->Button2->click();
        f->CheckBox2->click();
        f->CheckBox1->click();
        edited = true;
    });
    f->BitBtn1->click();
    ASSERT_TRUE(edited);
    panel.stop();

    // Every record in the transfer file and the backup named when the run
    // started, with the row's ID and G as they stood then, and deleted.
    const QList<QByteArray> lines = program.read(QStringLiteral("aktar.txt")).split('\n');
    EXPECT_EQ(lines.size() - 1, 12);
    for (const QByteArray &line : lines.mid(0, lines.size() - 1))
        EXPECT_TRUE(line.startsWith("001,") && line.contains(",0,")) << line.constData();
    const QStringList files = QDir(program.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_FALSE(files.contains(QStringLiteral("aktar.txt_yeni"))) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(files.contains(QStringLiteral("yedek2"))) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(files.contains(QStringLiteral("other.txt")));
    EXPECT_EQ(panel.terminal(QStringLiteral("127.0.0.2"))[QStringLiteral("deleted")].toArray().size(), 12);
    EXPECT_EQ(program.read(QStringLiteral("Ayarlar/Cihazlar.txt")), devices);
    EXPECT_EQ(f->cell(1, TForm1::GridColumn::Durum), QStringLiteral("Bağlandı"));
    EXPECT_EQ(f->cell(1, TForm1::GridColumn::Kayit), QStringLiteral("00012/00012"));
    EXPECT_TRUE(dialogs.shown.isEmpty()) << "no picker opened during the run";

    // The controls took none of it, and take edits again after the run.
    EXPECT_EQ(f->AktarTxt->text(), aktar);
    EXPECT_EQ(f->cell(1, TForm1::GridColumn::Id), QStringLiteral("001"));
    EXPECT_EQ(f->cell(1, TForm1::GridColumn::G), QStringLiteral("0"));
    EXPECT_TRUE(f->CheckBox1->isChecked());
    EXPECT_TRUE(f->CheckBox2->isChecked());
    EXPECT_EQ(program.read(QStringLiteral("Ayarlar/VeriSil.txt")), QByteArray("-1"));
    EXPECT_FALSE(f->AktarTxt->isReadOnly());
    EXPECT_TRUE(f->Button2->isEnabled());
    EXPECT_TRUE(f->CheckBox2->isEnabled());
    typeIntoCell(static_cast<int>(TForm1::GridColumn::Id), "2");
    EXPECT_EQ(f->cell(1, TForm1::GridColumn::Id), QStringLiteral("2"));
}

TEST_F(TransferWindowTest, AnEditOpenWhenARunStartsIsTakenIn)
{
    // The operator is typing an ID when Timer1 starts the run: the run takes
    // what the cell shows, as leaving the cell would have.
    PanelSim panel(sim(QStringLiteral("127.0.0.2,records=2")));
    auto f = open("0", "001:127.0.0.2;0\r\n");
    f->show();
    f->Grid->setCurrentCell(0, static_cast<int>(TForm1::GridColumn::Id));
    QTest::keyClicks(f->Grid, QStringLiteral("0")); // opens the cell's editor
    for (QLineEdit *editor : f->Grid->viewport()->findChildren<QLineEdit *>())
        QTest::keyClicks(editor, QStringLiteral("02"));
    ASSERT_EQ(f->cell(1, TForm1::GridColumn::Id), QStringLiteral("001")) << "still in its editor";
    f->Timer1Timer();
    EXPECT_EQ(f->cell(1, TForm1::GridColumn::Id), QStringLiteral("002"));
    EXPECT_EQ(program.read(QStringLiteral("Ayarlar/Cihazlar.txt")), QByteArray("002:127.0.0.2;0\r\n"));
    const QByteArray lines = program.read(QStringLiteral("aktar.txt"));
    EXPECT_EQ(lines.count('\n'), 2);
    EXPECT_EQ(lines.count("\n002,") + (lines.startsWith("002,") ? 1 : 0), 2) << lines.constData();
    EXPECT_TRUE(dialogs.shown.isEmpty());
    panel.stop();
}

TEST(WindowExitStatus, IsTheLastRunsAsTheCommandLineGivesIt)
{
    // A scheduler that starts the window with "Otomatik Aktar" learns what
    // the run did from the status the program exits with.
    using Act = std::function<void(TForm1 &)>;
    const Act run = [](TForm1 &f) { f.BitBtn1Click(); };
    const Act clearPath = [](TForm1 &f) { f.AktarTxt->clear(); };
    struct Case {
        const char *name;
        QByteArray cihazlar;
        const char *missingSetting; // removed before the window opens
        QList<Act> acts;
        int exitStatus;
        int boxes;
    };
    const QByteArray pulled = "001:127.0.0.2;0\r\n";
    const QList<Case> cases{
        {"no run made", pulled, nullptr, {}, 0, 0},
        {"every terminal pulled", pulled, nullptr, {run}, 0, 0},
        {"one terminal unreachable", pulled + "002:127.0.0.5;0\r\n", nullptr, {run}, 1, 0},
        {"no transfer file chosen", pulled, nullptr, {clearPath, run}, 2, 1},
        {"an ID that is no number", "0x:127.0.0.2;0\r\n", nullptr, {run}, 2, 1},
        {"another copy running a run", pulled, nullptr, {run}, 2, 1},
        {"a refused run, then one that pulls everything",
         pulled,
         nullptr,
         {[](TForm1 &f) {
              const QString path = f.AktarTxt->text();
              f.AktarTxt->clear();
              f.BitBtn1Click();
              f.AktarTxt->setText(path);
          },
          run},
         0,
         1},
        // The start-up box, then the run's: no terminal was loaded.
        {"settings not loaded at start, then a run", pulled, "Saat.txt", {run}, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder program;
        ScriptedDialogs dialogs;
        const quint16 port = freePort();
        PanelSim panel({QStringLiteral("--port"), QString::number(port), QStringLiteral("--terminal"),
                        QStringLiteral("127.0.0.2,records=3")});
        program.writeSettings(program.filePath(QStringLiteral("aktar.txt")).toUtf8(),
                              program.filePath(QStringLiteral("yedek")).toUtf8(), "0", "-1", "-1", c.cihazlar);
        if (c.missingSetting)
            QFile::remove(program.filePath(QStringLiteral("Ayarlar/") + QLatin1String(c.missingSetting)));
        // This test stands for the other copy where one is running a run.
        QDir().mkpath(program.filePath(QStringLiteral("Log")));
        QLockFile other(program.filePath(QStringLiteral("Log/aktarim.lock")));
        if (QLatin1String(c.name) == QLatin1String("another copy running a run")) {
            ASSERT_TRUE(other.tryLock(0));
        }
        TForm1 f(dialogs, program.path());
        toSims(f, port);
        f.show();
        for (const Act &act : c.acts)
            act(f);
        EXPECT_EQ(f.exitStatus(), c.exitStatus);
        EXPECT_EQ(dialogs.shown.size(), c.boxes) << dialogs.messages().join(QLatin1Char('|')).toStdString()
                                                 << dialogs.errors().join(QLatin1Char('|')).toStdString();
        panel.stop();
    }
}

TEST_F(TransferWindowTest, ARowThatBecomesSorunIsSaidOnceAndAnUnattendedRunNotifies)
{
    // One failed run makes a row sorun at this site; row 2's terminal is off.
    PanelSim panel(sim(QStringLiteral("127.0.0.2,records=1")));
    program.write(QStringLiteral("Ayarlar/CihazDurumu.txt"), "sorun_basarisiz=1\r\n");
    const struct {
        const char *what;
        bool becomes; // the row is not sorun yet before the run
    } runs[] = {
        {"the operator's run: said in the window only", true},
        {"the next run: nothing new to say", false},
    };
    auto f = open("0", "001:127.0.0.2;0\r\n002:127.0.0.9;0\r\n");
    f->show();
    for (const auto &r : runs) {
        SCOPED_TRACE(r.what);
        f->BitBtn1Click();
        EXPECT_EQ(f->DurumSatiri->text().contains(QStringLiteral("SATIR 2 (ID 002, IP 127.0.0.9)")), r.becomes)
            << f->DurumSatiri->text().toStdString();
        EXPECT_FALSE(f->DurumSatiri->text().contains(QStringLiteral("SATIR 1")));
        EXPECT_TRUE(dialogs.texts(ScriptedDialogs::Shown::Notification).isEmpty());
    }

    // An automatic run in another program folder: one notification for the
    // run, naming the rows.
    ProgramFolder unattended;
    unattended.writeSettings(unattended.filePath(QStringLiteral("aktar.txt")).toUtf8(),
                             unattended.filePath(QStringLiteral("yedek")).toUtf8(), "-1", "-1", "-1",
                             "001:127.0.0.8;0\r\n002:127.0.0.9;0\r\n");
    unattended.write(QStringLiteral("Ayarlar/CihazDurumu.txt"), "sorun_basarisiz=1\r\n");
    ScriptedDialogs quiet;
    TForm1 window(quiet, unattended.path());
    ta::transfer::TransferOptions options;
    options.port = port;
    options.limits = {2000, 2000};
    window.setTransferOptions(options);
    window.show();
    window.Timer1Timer();
    const QStringList notes = quiet.texts(ScriptedDialogs::Shown::Notification);
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes.first().contains(QStringLiteral("SATIR 1 (ID 001"))
                && notes.first().contains(QStringLiteral("SATIR 2 (ID 002")))
        << notes.first().toStdString();
    panel.stop();
}
