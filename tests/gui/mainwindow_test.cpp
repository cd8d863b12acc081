/*
 * Checks the main transfer window, TForm1, built over a temporary program folder with the six
 * files of its Ayarlar folder. The tests cover the designed geometry and captions, and placement
 * on small screens. Start-up loads each option and rewrites a file only when loading moves its
 * check box from the designed state. The first failing load or save ends start-up before the
 * device grid is filled. Check boxes and pickers save at once, and the automatic-transfer timer is
 * armed on first activation only. ScriptedDialogs records every message and answers pickers from
 * queues, and one test drives the real file dialog instead.
 */
#include "captions.h"
#include "gui/mainwindow.h"
#include "gui/place.h"
#include "programfolder.h"
#include "scripteddialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

using ta::gui::TForm1;

namespace {

// A program folder with all six settings files, each replaceable per test.
struct Settings {
    // The transfer file path, written raw to Aktar.txt.
    QByteArray aktar = "C:\\aktar.txt";
    QByteArray yedek = "C:\\yedek";
    // "-1" is the form in which the program writes a checked box, as the click tests show, so both
    // boxes load checked.
    QByteArray saat = "-1";
    QByteArray veriSil = "-1";
    // Automatic transfer loads unchecked.
    QByteArray otomatik = "0";
    // The device list, one "ID:IP;G" entry per CRLF line.
    QByteArray cihazlar = "001:127.0.0.2;0\r\n";
};

class MainWindowTest : public ::testing::Test {
protected:
    // The files are written before the window is constructed, because the constructor loads them.
    std::unique_ptr<TForm1> open(const Settings &s)
    {
        program.writeSettings(s.aktar, s.yedek, s.saat, s.veriSil, s.otomatik, s.cihazlar);
        return std::make_unique<TForm1>(dialogs, program.path());
    }
    // Reads the file's bytes back to check exactly what was saved, encoding and line end included.
    QByteArray file(const char *name) const { return program.read(QStringLiteral("Ayarlar/") + QLatin1String(name)); }
    // Device row 0 is the grid's header row. It reads empty when start-up ended before the grid
    // was loaded.
    static QStringList headerRow(const TForm1 &f)
    {
        QStringList h;
        for (int c = 0; c < ta::transfer::kGridColumns; ++c)
            h << f.cell(0, static_cast<TForm1::GridColumn>(c));
        return h;
    }

    ProgramFolder program;
    ScriptedDialogs dialogs;
};

const QStringList kHeaders{QStringLiteral("ID"), QStringLiteral("IP"), QStringLiteral("G(0)/Ç(1)"),
                           QStringLiteral("Durum"), QStringLiteral("Kayıt")};

} // namespace

TEST_F(MainWindowTest, DesignedLayout)
{
    auto f = open(Settings{});
    SKIP_WITHOUT_FONTS(f.get());
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Terminal Aktarım"));
    // Fixed designed size and position, with neither minimize nor maximize button.
    EXPECT_EQ(f->size(), QSize(856, 718));
    EXPECT_EQ(f->pos(), QPoint(433, 140));
    EXPECT_FALSE(f->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(f->windowFlags() & Qt::WindowMaximizeButtonHint);

    struct Control {
        const char *name;
        QRect geometry;
        const char *caption;
    };
    // Designed geometries, each relative to its parent: Grid within GroupBox2, and Saat and
    // TimeMaskEdit within Panel1.
    const Control controls[] = {
        {"GroupBox1", {16, 8, 817, 193}, "Ayarlar"},
        {"Label2", {27, 32, 68, 13}, "Aktarım Dosya"},
        {"AktarTxt", {104, 28, 497, 21}, nullptr},
        {"Button2", {608, 26, 41, 25}, "..."},
        {"Label1", {27, 61, 63, 13}, "Yedek Klasör"},
        {"YedekTxt", {104, 57, 497, 21}, nullptr},
        {"Button1", {608, 56, 41, 25}, "..."},
        {"CheckBox1", {104, 88, 129, 25}, "Saatleri Güncelle"},
        {"CheckBox2", {104, 112, 177, 25}, "Kayıt Çektikten Sonra Verileri Sil"},
        {"CheckBox3", {104, 136, 177, 25}, "Otomatik Aktar"},
        {"Memo1", {264, 136, 457, 41}, nullptr},
        {"GroupBox2", {16, 206, 817, 401}, "Ayarlar"},
        {"Grid", {13, 24, 783, 321}, nullptr},
        {"Label3", {20, 361, 57, 13}, "Bilgisayar IP"},
        {"IpTxt", {88, 359, 225, 21}, ""},
        {"Button3", {320, 352, 113, 33}, "Cihazları Ağda Ara"},
        {"BitBtn1", {712, 616, 121, 41}, "Kayıtları Çek"},
        {"BitBtn2", {16, 624, 121, 41}, "Kapat"},
        {"Panel1", {160, 296, 185, 105}, nullptr},
        {"Saat", {32, 24, 22, 13}, "Saat"},
        {"TimeMaskEdit", {8, 56, 169, 21}, nullptr},
    };
    // Captions take the room their text needs in the platform's font: labels
    // size to their text and may move a little to the left to stay clear of
    // the box they name (whose left edge may move right, its right edge
    // staying); check boxes and buttons grow to the right.
    const QStringList namedBoxes{QStringLiteral("AktarTxt"), QStringLiteral("YedekTxt"), QStringLiteral("IpTxt")};
    for (const auto &c : controls) {
        auto *w = f->findChild<QWidget *>(QLatin1String(c.name));
        ASSERT_NE(w, nullptr) << c.name;
        const QRect now = w->geometry();
        // Labels keep their top, and their left may move up to 12 pixels leftwards.
        if (qobject_cast<QLabel *>(w)) {
            EXPECT_EQ(now.top(), c.geometry.top()) << c.name;
            EXPECT_LE(now.left(), c.geometry.left()) << c.name;
            EXPECT_GE(now.left(), c.geometry.left() - 12) << c.name;
        } else if (qobject_cast<QAbstractButton *>(w)) {
            EXPECT_EQ(now.topLeft(), c.geometry.topLeft()) << c.name;
            EXPECT_EQ(now.height(), c.geometry.height()) << c.name;
            EXPECT_GE(now.width(), c.geometry.width()) << c.name;
        } else if (namedBoxes.contains(QLatin1String(c.name))) {
            EXPECT_EQ(now.top(), c.geometry.top()) << c.name;
            EXPECT_EQ(now.right(), c.geometry.right()) << c.name;
            EXPECT_EQ(now.height(), c.geometry.height()) << c.name;
            EXPECT_GE(now.left(), c.geometry.left()) << c.name;
        } else {
            // Every other control keeps its exact designed geometry.
            EXPECT_EQ(now, c.geometry) << c.name;
        }
        if (!c.caption)
            continue;
        const QString caption = QString::fromUtf8(c.caption);
        QString shown;
        // The shown caption is read through each widget type's own accessor. IpTxt is a line edit
        // whose text must start empty.
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            shown = b->text();
        else if (auto *l = qobject_cast<QLabel *>(w))
            shown = l->text();
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            shown = g->title();
        else if (auto *e = qobject_cast<QLineEdit *>(w))
            shown = e->text();
        EXPECT_EQ(shown, caption) << c.name;
    }
    EXPECT_TRUE(f->Memo1->isHidden());
    EXPECT_TRUE(f->Panel1->isHidden());
    // The clock scratch field: dd.mm.yy hh:mm:ss with an optional first digit
    // of day, month and hour, blanks shown as "_", 17 characters, 9 points.
    EXPECT_EQ(f->TimeMaskEdit->inputMask(), QStringLiteral("00.00.99 09:99:99;_"));
    EXPECT_EQ(f->TimeMaskEdit->maxLength(), 17);
    EXPECT_EQ(f->TimeMaskEdit->font().pointSize(), 9);
    EXPECT_EQ(f->font().pointSize(), 8);
    EXPECT_EQ(f->TimeMaskEdit->displayText(), QStringLiteral("__.__.__ __:__:__"));
    f->TimeMaskEdit->setText(QStringLiteral("12.12.26 09:05:07"));
    EXPECT_EQ(f->TimeMaskEdit->text(), QStringLiteral("12.12.26 09:05:07"));
    // 99 device rows below the header bar.
    EXPECT_EQ(f->Grid->rowCount(), 99); // device rows; the header row is the header bar
    EXPECT_EQ(f->Grid->columnCount(), 5);
    const int widths[] = {75, 195, 55, 124, 295};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(f->Grid->columnWidth(c), widths[c]);
    EXPECT_EQ(headerRow(*f), kHeaders);
    // The header row stays in view when the device rows scroll.
    EXPECT_FALSE(f->Grid->horizontalHeader()->isHidden());
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(f->Grid->horizontalHeaderItem(c)->text(), kHeaders[c]) << c;
    // Device rows count the header as row 0, so device row 1 is table row 0.
    f->setCell(1, TForm1::GridColumn::Id, QStringLiteral("001"));
    EXPECT_EQ(f->Grid->item(0, 0)->text(), QStringLiteral("001")); // device row 1 is the table's first row
    f->show();
    f->Grid->scrollToBottom();
    // rowAt(0) > 0 shows the rows did scroll, while the header bar below still shows.
    EXPECT_GT(f->Grid->rowAt(0), 0);
    EXPECT_TRUE(f->Grid->horizontalHeader()->isVisible());
    // A one-second timer that stays idle until the window is first activated with automatic
    // transfer on.
    EXPECT_EQ(f->Timer1->interval(), 1000);
    EXPECT_FALSE(f->Timer1->isActive());
}

// On a screen smaller than the designed place needs (a 1366 x 768 laptop, its
// task bar taking 40), the window moves up and left, at its own size, so that
// its title bar and "Kayıtları Çek" are on the screen; on a large one it stays
// where it was designed.
TEST_F(MainWindowTest, OpensWithItsButtonsOnTheScreen)
{
    auto f = open(Settings{});
    f->show();
    const struct {
        QRect available;
        bool tooLow; // lower than the window: its top at the screen's top
    } cases[] = {
        {QRect(0, 0, 1920, 1040), false},   {QRect(0, 0, 1366, 728), false}, {QRect(0, 40, 1366, 728), false},
        {QRect(1920, 0, 1366, 728), false}, {QRect(0, 0, 1024, 600), true},
    };
    for (const auto &c : cases) {
        // Each case starts from the designed position.
        f->move(433, 140);
        ta::gui::moveInside(f.get(), c.available);
        const QRect frame = f->frameGeometry();
        const QRect button(f->BitBtn1->mapToGlobal(QPoint(0, 0)), f->BitBtn1->size());
        SCOPED_TRACE(testing::Message() << "screen " << c.available.x() << "," << c.available.y() << " "
                                        << c.available.width() << "x" << c.available.height());
        EXPECT_EQ(f->size(), QSize(856, 718));
        // At 1024 × 600 the 718-pixel window cannot fit, so its top goes to the screen's top. Its
        // right edge must also stay on screen.
        if (c.tooLow) {
            EXPECT_EQ(frame.top(), c.available.top()); // the title bar first
            EXPECT_LE(frame.right(), c.available.right());
            continue;
        }
        EXPECT_TRUE(c.available.contains(frame.topLeft()));
        EXPECT_TRUE(c.available.contains(button)) << "Kayıtları Çek off the screen";
        // The designed place is kept only when it fits. For example, 140 + 718 exceeds 728, so on
        // a 1366 × 728 screen the window moves up, while on 1920 × 1040 it stays at 433, 140.
        if (c.available.contains(QRect(433, 140, frame.width(), frame.height()))) {
            EXPECT_EQ(frame.topLeft(), QPoint(433, 140));
        }
    }
}

TEST_F(MainWindowTest, CaptionsFitAndStayClearOfTheirNeighbours)
{
    auto f = open(Settings{});
    SKIP_WITHOUT_FONTS(f.get());
    // Both lists must be empty: no caption cut off and none overlapping a neighbour.
    EXPECT_EQ(cutOffCaptions(f.get()), QStringList());
    EXPECT_EQ(overlappingCaptions(f.get()), QStringList());
    // The grid's header texts ("G(0)/Ç(1)" in its 55 px column) show whole.
    EXPECT_EQ(cutOffHeaderTexts(f->Grid), QStringList());
    // Shown, the window keeps the sizes it was built with.
    f->show();
    EXPECT_EQ(cutOffCaptions(f.get()), QStringList());
    EXPECT_EQ(cutOffHeaderTexts(f->Grid), QStringList());
}

TEST_F(MainWindowTest, StartUpLoadsAndSavesChangedOptions)
{
    Settings s;
    // A single byte per character is read as "ı", and the trailing CRLF is dropped.
    s.aktar = "C:\\Aktar\xFDm.txt\r\n";
    // Loading moves each box from its designed state, so it is rewritten in the program's own
    // form. "False" unchecks the clock box and becomes "0", and "1" checks automatic transfer and
    // becomes "-1".
    s.saat = "False";
    s.veriSil = "True";
    s.otomatik = "1";
    // A blank line keeps an empty grid row, an entry without ";G" leaves G empty, and "12" is kept
    // without padding.
    s.cihazlar = "001:127.0.0.21;0\r\n12:127.0.0.5;1\r\n\r\n003:127.0.0.9\r\n";
    auto f = open(s);
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(f->AktarTxt->text(), QStringLiteral("C:\\Aktarım.txt"));
    EXPECT_FALSE(f->CheckBox1->isChecked());
    EXPECT_EQ(file("Saat.txt"), QByteArray("0"));
    EXPECT_TRUE(f->CheckBox2->isChecked());
    EXPECT_EQ(file("VeriSil.txt"), QByteArray("True")); // unchanged state: not rewritten
    EXPECT_TRUE(f->CheckBox3->isChecked());
    EXPECT_EQ(file("OtomatikAktar.txt"), QByteArray("-1"));

    const QStringList expected[] = {{QStringLiteral("001"), QStringLiteral("127.0.0.21"), QStringLiteral("0")},
                                    {QStringLiteral("12"), QStringLiteral("127.0.0.5"), QStringLiteral("1")},
                                    {QString(), QString(), QString()},
                                    {QStringLiteral("003"), QStringLiteral("127.0.0.9"), QString()},
                                    {QString(), QString(), QString()}};
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ((QStringList{f->cell(r + 1, TForm1::GridColumn::Id), f->cell(r + 1, TForm1::GridColumn::Ip),
                               f->cell(r + 1, TForm1::GridColumn::G)}),
                  expected[r])
            << r;
}

TEST_F(MainWindowTest, OptionFilesAnEditorSavedStartUpAsMeant)
{
    // Saved by Notepad with a byte order mark, or with a blank behind the
    // value: no start-up error, and the device list is loaded.
    Settings s;
    // The file begins with the byte order mark, and the value after it still reads as 0.
    s.saat = "\xEF\xBB\xBF"
             "0";
    // The trailing blank and CRLF are ignored, so "True" reads as checked.
    s.veriSil = "True \r\n";
    auto f = open(s);
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.errors().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(f->CheckBox1->isChecked());
    EXPECT_EQ(file("Saat.txt"), QByteArray("0")) << "rewritten in the program's own form";
    EXPECT_TRUE(f->CheckBox2->isChecked());
    EXPECT_EQ(f->cell(1, TForm1::GridColumn::Ip), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(f->exitStatus(), 0);
}

TEST_F(MainWindowTest, OptionFilesThatMatchTheDesignAreNotRewritten)
{
    // "1" and "" leave the first two boxes checked and "0" leaves the third unchecked, all as
    // designed. So nothing is saved.
    Settings s;
    s.saat = "1";
    s.veriSil = "";
    s.otomatik = "0";
    auto f = open(s);
    EXPECT_TRUE(f->CheckBox1->isChecked());
    EXPECT_TRUE(f->CheckBox2->isChecked());
    EXPECT_FALSE(f->CheckBox3->isChecked());
    EXPECT_EQ(file("Saat.txt"), QByteArray("1"));
    EXPECT_EQ(file("VeriSil.txt"), QByteArray(""));
    EXPECT_EQ(file("OtomatikAktar.txt"), QByteArray("0"));
}

TEST_F(MainWindowTest, FirstFailingLoadEndsStartUp)
{
    struct Case {
        const char *missing;
        bool pathsLoaded;
    };
    // Each case removes one file. Loading stops at the first missing one, so the paths are loaded
    // only when Aktar.txt is present.
    const Case cases[] = {{"Aktar.txt", false}, {"Saat.txt", true}, {"VeriSil.txt", true}};
    for (const auto &c : cases) {
        ProgramFolder p;
        Settings s;
        s.saat = "0";
        s.otomatik = "-1";
        p.writeSettings(s.aktar, s.yedek, s.saat, s.veriSil, s.otomatik, s.cihazlar);
        QFile::remove(p.filePath(QStringLiteral("Ayarlar/") + QLatin1String(c.missing)));
        ScriptedDialogs d;
        TForm1 f(d, p.path());
        ASSERT_EQ(d.errors().size(), 1) << c.missing;
        // The error names the missing file in quotes and ends with a full stop.
        EXPECT_TRUE(d.errors()[0].startsWith(QStringLiteral("Cannot open file \"")));
        EXPECT_TRUE(d.errors()[0].contains(QLatin1String(c.missing)));
        EXPECT_TRUE(d.errors()[0].endsWith(QLatin1Char('.')));
        EXPECT_EQ(f.AktarTxt->text().isEmpty(), !c.pathsLoaded) << c.missing;
        // Automatic transfer is loaded after the failure point, so its box stays unchecked though
        // the file says "-1".
        EXPECT_FALSE(f.CheckBox3->isChecked()) << c.missing; // never reached: no automatic run
        // The grid, loaded last, is never filled.
        EXPECT_EQ(headerRow(f), QStringList(5, QString())) << c.missing;
        EXPECT_TRUE(f.cell(1, TForm1::GridColumn::Ip).isEmpty()) << c.missing;
    }
}

TEST_F(MainWindowTest, FailingSaveOfALoadedOptionEndsStartUp)
{
    Settings s;
    // The file already holds "0", but unchecking the box still saves it, and the save fails
    // because the file is read-only.
    s.saat = "0";    // unchecks "Saatleri Güncelle", whose save then fails
    s.veriSil = "0"; // never loaded: the box keeps its designed state
    s.otomatik = "-1";
    program.writeSettings(s.aktar, s.yedek, s.saat, s.veriSil, s.otomatik, s.cihazlar);
    // Start-up fails at this save, so the file keeps its content and the grid stays empty.
    ASSERT_TRUE(makeReadOnly(program.filePath(QStringLiteral("Ayarlar/Saat.txt"))));
    TForm1 f(dialogs, program.path());
    ASSERT_EQ(dialogs.errors().size(), 1);
    EXPECT_TRUE(dialogs.errors()[0].startsWith(QStringLiteral("Cannot create file \"")));
    EXPECT_TRUE(dialogs.errors()[0].contains(QStringLiteral("Saat.txt")));
    EXPECT_FALSE(f.CheckBox1->isChecked());
    EXPECT_TRUE(f.CheckBox2->isChecked());
    EXPECT_FALSE(f.CheckBox3->isChecked());
    EXPECT_EQ(file("Saat.txt"), QByteArray("0"));
    EXPECT_EQ(headerRow(f), QStringList(5, QString()));
    EXPECT_TRUE(f.cell(1, TForm1::GridColumn::Ip).isEmpty());

    // Outside start-up a failing save is shown by the click itself.
    f.CheckBox1->click();
    EXPECT_EQ(dialogs.errors().size(), 2);
}

TEST_F(MainWindowTest, NoSettingsFolder)
{
    // With no settings folder, the first load, Aktar.txt, fails. The boxes keep their designed
    // states: checked, checked and unchecked.
    ProgramFolder bare(false);
    TForm1 f(dialogs, bare.path());
    ASSERT_EQ(dialogs.errors().size(), 1);
    EXPECT_TRUE(dialogs.errors()[0].contains(QStringLiteral("Aktar.txt")));
    EXPECT_TRUE(f.AktarTxt->text().isEmpty());
    EXPECT_TRUE(f.YedekTxt->text().isEmpty());
    EXPECT_TRUE(f.CheckBox1->isChecked());
    EXPECT_TRUE(f.CheckBox2->isChecked());
    EXPECT_FALSE(f.CheckBox3->isChecked());
    EXPECT_EQ(headerRow(f), QStringList(5, QString()));

    // The click cannot create Saat.txt. The error is reported and the box is left unchecked.
    f.CheckBox1->click();
    ASSERT_EQ(dialogs.errors().size(), 2);
    EXPECT_TRUE(dialogs.errors()[1].startsWith(QStringLiteral("Cannot create file \"")));
    EXPECT_FALSE(f.CheckBox1->isChecked());
}

TEST_F(MainWindowTest, BadBooleanEndsStartUp)
{
    Settings s;
    // A value not read as a boolean ends start-up with an error quoting it, before the grid loads.
    s.veriSil = "yes";
    auto f = open(s);
    EXPECT_EQ(dialogs.errors(), QStringList{QStringLiteral("'yes' is not a valid boolean value.")});
    EXPECT_EQ(headerRow(*f), QStringList(5, QString()));
}

TEST_F(MainWindowTest, OptionClicksSaveAtOnce)
{
    auto f = open(Settings{});
    // Unchecking saves "0" and checking saves "-1", both at once.
    f->CheckBox2->click();
    EXPECT_EQ(file("VeriSil.txt"), QByteArray("0"));
    f->CheckBox3->click();
    EXPECT_EQ(file("OtomatikAktar.txt"), QByteArray("-1"));
    // Checking automatic transfer arms no timer. Only the first activation does.
    EXPECT_FALSE(f->Timer1->isActive()); // checking it arms nothing
    f->CheckBox1->click();
    EXPECT_EQ(file("Saat.txt"), QByteArray("0"));
}

TEST_F(MainWindowTest, Pickers)
{
    auto f = open(Settings{});
    // With no queued answer, the picker counts as cancelled and the path stays. The filter it was
    // given is recorded.
    f->Button2->click(); // cancelled
    EXPECT_EQ(f->AktarTxt->text(), QStringLiteral("C:\\aktar.txt"));
    ASSERT_EQ(dialogs.texts(ScriptedDialogs::Shown::OpenFile), QStringList{QStringLiteral("Txt Dosyaları|*.Txt")});

    // A queued answer is taken as the picked file, shown, and saved to Aktar.txt.
    dialogs.fileAnswers.enqueue(QStringLiteral("/veri/yeni dosya.Txt"));
    f->Button2->click();
    EXPECT_EQ(f->AktarTxt->text(), QStringLiteral("/veri/yeni dosya.Txt"));
    EXPECT_EQ(file("Aktar.txt"), QByteArray("/veri/yeni dosya.Txt"));

    // Typed text alone is never saved, and a cancelled folder picker writes nothing either.
    f->YedekTxt->setText(QStringLiteral("typed, never saved"));
    f->Button1->click(); // cancelled
    EXPECT_EQ(file("Yedek.txt"), QByteArray("C:\\yedek"));
    dialogs.folderAnswers.enqueue(QStringLiteral("/yedek/şube"));
    f->Button1->click();
    // "ş" is saved as one byte, not in UTF-8, matching the one-byte reading at start-up.
    EXPECT_EQ(file("Yedek.txt"), QByteArray("/yedek/\xFE"
                                            "ube"));
}

TEST_F(MainWindowTest, FirstActivationArmsTimerOnce)
{
    Settings s;
    // Automatic transfer starts checked, but the timer waits for the first activation.
    s.otomatik = "-1";
    auto f = open(s);
    EXPECT_FALSE(f->Timer1->isActive());
    f->show();
    QApplication::setActiveWindow(f.get());
    // Activation goes through the window system, so the wait allows up to five seconds.
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.get(), 5000));
    EXPECT_TRUE(f->Timer1->isActive());
    EXPECT_EQ(f->Timer1->interval(), 1000);

    // A later return of the focus does not arm it again.
    f->Timer1->stop();
    QEvent deactivate(QEvent::WindowDeactivate), activate(QEvent::WindowActivate);
    QApplication::sendEvent(f.get(), &deactivate);
    QApplication::sendEvent(f.get(), &activate);
    EXPECT_FALSE(f->Timer1->isActive());
}

TEST_F(MainWindowTest, ActivationWithoutAutomaticTransferArmsNothing)
{
    auto f = open(Settings{});
    f->show();
    QApplication::setActiveWindow(f.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.get(), 5000));
    // Activation with the box unchecked starts nothing.
    EXPECT_FALSE(f->Timer1->isActive());
}

TEST_F(MainWindowTest, KapatClosesTheWindow)
{
    auto f = open(Settings{});
    f->show();
    f->BitBtn2->click();
    EXPECT_FALSE(f->isVisible());
}

TEST(OpenFileDialog, ShowsTheFilterByItsName)
{
    // The real dialogs block in openFile, so a 10 ms timer running inside the dialog's event loop
    // finds the visible file dialog and checks it.
    ta::gui::QtDialogs real;
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *d = qobject_cast<QFileDialog *>(w);
            if (!d || !d->isVisible())
                continue;
            seen = true;
            // The filter must show by its name alone. The combo box Qt's own dialog names
            // "fileTypeCombo" carries that name.
            EXPECT_TRUE(d->testOption(QFileDialog::HideNameFilterDetails));
            const auto *types = d->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
            EXPECT_TRUE(types && types->currentText() == QStringLiteral("Txt Dosyaları"));
            // Rejecting closes the dialog, so openFile returns with no file.
            d->reject();
            return;
        }
    });
    poll.start();
    // A cancelled dialog gives std::nullopt. seen confirms the dialog actually appeared.
    EXPECT_EQ(real.openFile(TForm1::kOpenDialogFilter), std::nullopt);
    EXPECT_TRUE(seen);
}
