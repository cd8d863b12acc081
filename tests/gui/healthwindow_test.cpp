/*
 * Checks the terminal health window against a temporary program folder. The folder holds a monthly
 * transfer log, and sometimes a limits file or an identity file. The helpers below write log lines
 * in the format the window reads. healthOf pins the window's clock to kNow and refreshes it once,
 * so every age of a pull is measured from the same moment. The tests read the state table, the
 * chosen terminal and its two plots, refresh through the button, placement on small screens and
 * the about box. Further tests open the window from the main window and check the licence notice
 * of the about box.
 */
#include "captions.h"
#include "gui/aboutbox.h"
#include "gui/healthwindow.h"
#include "gui/mainwindow.h"
#include "gui/place.h"
#include "gui/plots.h"
#include "plotimage.h"
#include "programfolder.h"
#include "scripteddialogs.h"

#include <QRegularExpression>
#include <QTextBrowser>

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using ta::gui::HealthWindow;
using ta::gui::TForm1;

namespace {

// The fixed "now" handed to every window through setClock, so the ages of the synthesized runs
// never depend on when the test runs.
const QDateTime kNow(QDate(2026, 12, 12), QTime(18, 0));

// Builds one log line for one run of one grid row, ended by CRLF. The last two fields, the clock
// offset and the count held on the device, default to "-" as for a run that reported neither.
QByteArray rowLine(const QDateTime &at, int row, const char *id, const char *ip, const char *outcome, int records,
                   const char *offset = "-", const char *total = "-")
{
    // Chained QString::arg fills the lowest remaining placeholders, so the order of calls matters.
    // The first call fills %1 with the row, the next fills %2 to %4 in one pass, then %5 gets the
    // records, and the last fills %6 and %7. The timestamp is prefixed in the format the window
    // parses.
    return (at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
            + QStringLiteral(" | SATIR %1 | ID %2 | IP %3 | %4 | %5 kayıt | yedek tam | saat 1/1/26 0:0:0 (doğru) | "
                             "0.05 sn | saat farkı %6 | cihazda %7")
                  .arg(row)
                  .arg(QLatin1String(id), QLatin1String(ip), QString::fromUtf8(outcome))
                  .arg(records)
                  .arg(QString::fromUtf8(offset), QString::fromUtf8(total)))
               .toUtf8()
           + "\r\n";
}

// Three terminals: 001 pulled every day (its clock checked each time), 002
// last pulled four days ago, 003 last pulled yesterday morning.
QByteArray history()
{
    // Starts with the byte order mark, so the reader is always given a log that begins with one.
    QByteArray bytes = "\xEF\xBB\xBF";
    // Runs ten days back to today, oldest first. 001 connects every day with d + 1 records (10
    // down to 1), and its clock offset is always reported. 002 connects while d ≥ 4, then fails
    // four times with 0 records. 003 connects until yesterday and gets no answer today.
    for (int d = 9; d >= 0; --d) {
        // Each day's run is one hour before kNow's time of day, so today's run is already in the
        // past when the window reads the log.
        const QDateTime at = kNow.addDays(-d).addSecs(-3600);
        bytes += rowLine(at, 1, "001", "127.0.0.2", "Bağlandı", d + 1, "+2 sn", "12 kayıt");
        bytes += rowLine(at, 2, "002", "127.0.0.3", d >= 4 ? "Bağlandı" : "Bağlanamadı", d >= 4 ? 5 : 0);
        bytes += rowLine(at, 3, "003", "127.0.0.4", d >= 1 ? "Bağlandı" : "Yanıt Yok", 1);
    }
    // The rows are interleaved per day, in grid row order, as a real run writes them.
    return bytes;
}

// The grid as the main window would list it: ID, IP, grid row and G value. The window takes its
// terminals from this list, not from the logs. That is why a terminal with no log line still gets
// a row.
QList<ta::health::ListedTerminal> listed()
{
    return {{QStringLiteral("001"), QStringLiteral("127.0.0.2"), 1, QStringLiteral("0")},
            {QStringLiteral("002"), QStringLiteral("127.0.0.3"), 2, QStringLiteral("0")},
            {QStringLiteral("003"), QStringLiteral("127.0.0.4"), 3, QStringLiteral("1")}};
}

// "Cihaz Durumu" over the program folder's logs and limits, read at kNow.
std::unique_ptr<HealthWindow> healthOf(const ProgramFolder &program,
                                       std::function<QList<ta::health::ListedTerminal>()> grid = listed)
{
    // The log folder and the limits file are passed as paths. The limits file is absent unless a
    // test writes it, and the window then uses its own default limits.
    auto window =
        std::make_unique<HealthWindow>(program.filePath(QStringLiteral("Log")),
                                       program.filePath(QStringLiteral("Ayarlar/CihazDurumu.txt")), std::move(grid));
    // The clock is set before the first refresh, so even the first reading of the logs uses kNow.
    window->setClock([] { return kNow; });
    window->refresh();
    return window;
}

// Collects one column's texts top to bottom. A missing item becomes an empty string, so a
// comparison fails with a visible gap instead of dereferencing null.
QStringList column(const QTableWidget *table, int c)
{
    QStringList texts;
    for (int r = 0; r < table->rowCount(); ++r)
        texts << (table->item(r, c) ? table->item(r, c)->text() : QString());
    return texts;
}

} // namespace

TEST(HealthWindowShows, ARowPerTerminalWorstFirstAndThePlotsOfTheChosenOne)
{
    ProgramFolder program;
    // The log is named for the month of kNow. The window is expected to find it in the Log folder.
    program.write(QStringLiteral("Log/Aktarim-2026-12.log"), history());
    const std::unique_ptr<HealthWindow> window = healthOf(program);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Cihaz Durumu"));

    QTableWidget *table = window->DurumTable;
    ASSERT_EQ(table->rowCount(), 3);
    // Sorted worst first. 002 has four failed runs since its last pull four days ago (sorun). 003
    // failed once today (dikkat). 001 connected today (iyi).
    EXPECT_EQ(column(table, HealthWindow::ColState),
              (QStringList{QStringLiteral("sorun"), QStringLiteral("dikkat"), QStringLiteral("iyi")}));
    EXPECT_EQ(column(table, HealthWindow::ColId),
              (QStringList{QStringLiteral("002"), QStringLiteral("003"), QStringLiteral("001")}));
    // The state in colour, a different one each.
    const QColor sorun = table->item(0, HealthWindow::ColState)->background().color();
    const QColor dikkat = table->item(1, HealthWindow::ColState)->background().color();
    const QColor iyi = table->item(2, HealthWindow::ColState)->background().color();
    EXPECT_NE(sorun, dikkat);
    EXPECT_NE(dikkat, iyi);
    EXPECT_NE(sorun, iyi);
    // No empty cell.
    for (int r = 0; r < table->rowCount(); ++r)
        for (int c = 0; c < HealthWindow::ColumnCount; ++c)
            EXPECT_FALSE(table->item(r, c)->text().isEmpty()) << r << "," << c;
    // The consecutive failures counted back from each terminal's latest run: 4 for 002, 1 for 003,
    // 0 for 001.
    EXPECT_EQ(column(table, HealthWindow::ColFailed),
              (QStringList{QStringLiteral("4"), QStringLiteral("1"), QStringLiteral("0")}));
    // 001's runs within seven days are d = 6 down to 0, carrying 7, 6, ..., 1 records, which sum
    // to 28.
    EXPECT_EQ(table->item(2, HealthWindow::Col7d)->text(), QStringLiteral("28")); // 1 + 2 + ... + 7
    // The clock offset of the latest run is copied as written, and the device count "12 kayıt"
    // becomes the bare number.
    EXPECT_EQ(table->item(2, HealthWindow::ColClock)->text(), QStringLiteral("+2 sn"));
    EXPECT_EQ(table->item(2, HealthWindow::ColRecordTotal)->text(), QStringLiteral("12"));

    // The worst is chosen at first.
    ASSERT_NE(window->chosen(), nullptr);
    // After a refresh the first, worst row is the chosen one.
    EXPECT_EQ(window->chosen()->id, QStringLiteral("002"));
    // Selecting a table row changes the chosen terminal and the plots' heading to that row's
    // terminal.
    table->selectRow(2);
    ASSERT_NE(window->chosen(), nullptr);
    EXPECT_EQ(window->chosen()->id, QStringLiteral("001"));
    EXPECT_TRUE(window->GrafikBaslik->text().contains(QStringLiteral("001")));
    // Its plots: ten days of bars (10 days back: 10 records, ..., today: 1),
    // twenty empty ones before; a point for each of its ten clock checks.
    window->resize(1100, 700);
    window->show();
    const QImage records = drawn(window->KayitGrafik);
    // The axis top follows the tallest bar, 10 records on the oldest day.
    EXPECT_EQ(window->KayitGrafik->axisHigh(), 10);
    // Thirty day slots, today last. Slot d ≥ 20 expects 30 − d records: slot 20 gets 10 and slot
    // 29 gets 1. Slots 0 to 19 expect no bar. runUp counts bar-coloured pixels upwards from the
    // plot's bottom at the slot's centre.
    for (int d = 0; d < 30; ++d) {
        const QRect slot = window->KayitGrafik->slot(d);
        EXPECT_EQ(runUp(records, slot.center().x(), window->KayitGrafik->plotArea().bottom(),
                        ta::gui::RecordsPlot::barColour()),
                  expectedBarHeight(*window->KayitGrafik, d >= 20 ? 30 - d : 0))
            << "day " << d;
    }
    const QImage clock = drawn(window->SaatGrafik);
    // Ten clock checks drawn as 7 × 7 squares give 490 pixels in the inside colour. None is in the
    // beyond colour, because +2 sn stays within the plot's limit.
    EXPECT_EQ(pixelsOf(clock, window->SaatGrafik->plotArea(), ta::gui::ClockPlot::insideColour()), 10 * 7 * 7);
    EXPECT_EQ(pixelsOf(clock, window->SaatGrafik->plotArea(), ta::gui::ClockPlot::beyondColour()), 0);
}

TEST(HealthWindowShows, WhatTheLogsGainedKeepingTheChosenTerminal)
{
    ProgramFolder program;
    program.write(QStringLiteral("Log/Aktarim-2026-12.log"), history());
    const std::unique_ptr<HealthWindow> window = healthOf(program);
    // In the initial order (002, 003, 001), table row 1 is 003.
    window->DurumTable->selectRow(1);
    ASSERT_EQ(window->chosen()->id, QStringLiteral("003"));

    // 002 pulled again; a site's own limits make the day-old 003 a problem.
    program.write(QStringLiteral("Log/Aktarim-2026-12.log"),
                  history() + rowLine(kNow.addSecs(-60), 2, "002", "127.0.0.3", "Bağlandı", 7));
    program.write(QStringLiteral("Ayarlar/CihazDurumu.txt"), "dikkat_saat=2\nsorun_saat=20\n");
    // The button re-reads both the log and the limits file.
    QTest::mouseClick(window->YenileButton, Qt::LeftButton);
    EXPECT_EQ(column(window->DurumTable, HealthWindow::ColState),
              (QStringList{QStringLiteral("sorun"), QStringLiteral("iyi"), QStringLiteral("iyi")}));
    EXPECT_EQ(column(window->DurumTable, HealthWindow::ColId).first(), QStringLiteral("003"));
    ASSERT_NE(window->chosen(), nullptr);
    // The choice follows the terminal, not its table position: 003 moved from row 1 to row 0 and
    // stays chosen.
    EXPECT_EQ(window->chosen()->id, QStringLiteral("003")) << "the chosen terminal stays chosen";
    EXPECT_TRUE(window->OzetLabel->text().contains(QStringLiteral("1 sorun, 0 dikkat, 2 iyi")))
        << window->OzetLabel->text().toStdString();
}

TEST(HealthWindowShows, EachRowOfTheGridWithTheRuleThatApplied)
{
    // An entry reader (G 0) and an exit reader (G 1) with one ID; the exit
    // reader's last two runs failed within the hour.
    const auto withG = [](const QByteArray &line, const char *g) { return line.chopped(2) + " | G " + g + "\r\n"; };
    QByteArray logs = "\xEF\xBB\xBF";
    // Three hourly runs, three to one hours before kNow. The G 0 reader connects each time with 2
    // records (6 in all). The G 1 reader connects only in the first run, with 1 record, then fails
    // twice.
    for (int h = 3; h >= 1; --h) {
        const QDateTime at = kNow.addSecs(-h * 3600);
        logs += withG(rowLine(at, 1, "001", "127.0.0.2", "Bağlandı", 2), "0");
        logs += withG(rowLine(at, 2, "001", "127.0.0.3", h == 3 ? "Bağlandı" : "Bağlanamadı", h == 3 ? 1 : 0), "1");
    }
    ProgramFolder program;
    program.write(QStringLiteral("Log/Aktarim-2026-12.log"), logs);
    // The exit reader's terminal is known by the scans; the entry reader's not yet.
    program.write(QStringLiteral("Ayarlar/CihazKimlik.txt"), "1;1=1001;00-04-A3-00-03-E9\r\n");
    // Two grid rows share ID 001, so the window must tell them apart by IP, row and G rather than
    // by ID alone.
    const auto grid = [] {
        return QList<ta::health::ListedTerminal>{
            {QStringLiteral("001"), QStringLiteral("127.0.0.2"), 1, QStringLiteral("0")},
            {QStringLiteral("001"), QStringLiteral("127.0.0.3"), 2, QStringLiteral("1")}};
    };
    const std::unique_ptr<HealthWindow> window = healthOf(program, grid);
    QTableWidget *table = window->DurumTable;
    ASSERT_EQ(table->rowCount(), 2);
    // Two failures in a row within the hour give dikkat, with the latest outcome named in the
    // reason. The healthy reader shows "-" as its reason.
    EXPECT_EQ(column(table, HealthWindow::ColState), (QStringList{QStringLiteral("dikkat"), QStringLiteral("iyi")}));
    EXPECT_EQ(column(table, HealthWindow::ColId), (QStringList{QStringLiteral("001"), QStringLiteral("001")}));
    EXPECT_EQ(column(table, HealthWindow::ColIp),
              (QStringList{QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.2")}));
    EXPECT_EQ(column(table, HealthWindow::ColG), (QStringList{QStringLiteral("1"), QStringLiteral("0")}));
    EXPECT_EQ(column(table, HealthWindow::ColRow), (QStringList{QStringLiteral("2"), QStringLiteral("1")}));
    EXPECT_EQ(column(table, HealthWindow::ColFailed), (QStringList{QStringLiteral("2"), QStringLiteral("0")}));
    EXPECT_EQ(column(table, HealthWindow::ColLastOutcome),
              (QStringList{QStringLiteral("Bağlanamadı"), QStringLiteral("Bağlandı")}));
    EXPECT_EQ(column(table, HealthWindow::ColReason),
              (QStringList{QStringLiteral("son çalışmada sonuna kadar çekilmedi (Bağlanamadı)"), QStringLiteral("-")}));
    EXPECT_EQ(column(table, HealthWindow::Col7d), (QStringList{QStringLiteral("1"), QStringLiteral("6")}));
    // The identity shows as a tooltip on both the ID and IP cells of the known reader. The other
    // reader's cells show none.
    for (int c : {HealthWindow::ColId, HealthWindow::ColIp}) {
        EXPECT_EQ(table->item(0, c)->toolTip(), QStringLiteral("Cihaz: anahtar 1001, MAC 00-04-A3-00-03-E9"));
        EXPECT_TRUE(table->item(1, c)->toolTip().isEmpty());
    }

    // A third failure in a row: sorun, whatever the hours say. The chosen row stays chosen.
    table->selectRow(1);
    // A third failure in a row makes sorun without regard to the hour limits. The reason then
    // counts the run of failures and names the last outcome.
    program.write(QStringLiteral("Log/Aktarim-2026-12.log"),
                  logs + withG(rowLine(kNow.addSecs(-60), 2, "001", "127.0.0.3", "Yanıt Yok", 0), "1"));
    QTest::mouseClick(window->YenileButton, Qt::LeftButton);
    EXPECT_EQ(column(table, HealthWindow::ColState), (QStringList{QStringLiteral("sorun"), QStringLiteral("iyi")}));
    EXPECT_EQ(table->item(0, HealthWindow::ColReason)->text(),
              QStringLiteral("art arda 3 çalışmada sonuna kadar çekilmedi (son: Yanıt Yok)"));
    ASSERT_NE(window->chosen(), nullptr);
    // The chosen entry is the one with grid row 1 and the G 0 reader's IP, though the two rows
    // share an ID.
    EXPECT_EQ(window->chosen()->row, 1);
    EXPECT_EQ(window->chosen()->ip, QStringLiteral("127.0.0.2"));
}

TEST(HealthWindowShows, CaptionsAndHeadersWhole)
{
    ProgramFolder program;
    program.write(QStringLiteral("Log/Aktarim-2026-12.log"), history());
    const std::unique_ptr<HealthWindow> window = healthOf(program);
    // The check is skipped where the platform lacks the fonts the caption widths depend on.
    SKIP_WITHOUT_FONTS(window.get());
    window->show();
    // A caption or header is listed only if its text is cut off. Empty lists mean every one shows
    // whole.
    EXPECT_EQ(cutOffCaptions(window.get()), QStringList());
    EXPECT_EQ(cutOffHeaderTexts(window->DurumTable), QStringList());
}

TEST(HealthWindowOpens, FromTheMainWindowAndAfterEachRun)
{
    ProgramFolder program;
    // The arguments are the transfer file, the backup folder, the three option files and the
    // device list. The device list holds one terminal at an address with no listener.
    program.writeSettings("", "", "-1", "-1", "0", "001:127.0.0.5;0\r\n");
    // The transfer file and the backup folder point inside the temporary folder, so a run started
    // below writes there.
    program.write(QStringLiteral("Ayarlar/Aktar.txt"), program.filePath(QStringLiteral("aktar.txt")).toUtf8());
    program.write(QStringLiteral("Ayarlar/Yedek.txt"), program.filePath(QStringLiteral("yedek")).toUtf8());
    ScriptedDialogs dialogs;
    TForm1 form(dialogs, program.path());
    // The health window is created only when its button is first clicked.
    ASSERT_EQ(form.healthWindow(), nullptr);
    QTest::mouseClick(form.CihazDurumuButton, Qt::LeftButton);
    HealthWindow *window = form.healthWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // The grid's terminal, never pulled yet.
    ASSERT_EQ(window->DurumTable->rowCount(), 1);
    // A listed terminal with no log line yet is dikkat, and "-" stands for its last outcome.
    EXPECT_EQ(window->DurumTable->item(0, HealthWindow::ColState)->text(), QStringLiteral("dikkat"));
    EXPECT_EQ(window->DurumTable->item(0, HealthWindow::ColLastOutcome)->text(), QStringLiteral("-"));

    // Nothing listens on 127.0.0.5: the run's row line shows at once.
    form.BitBtn1Click();
    ASSERT_EQ(window->DurumTable->rowCount(), 1);
    EXPECT_EQ(window->DurumTable->item(0, HealthWindow::ColLastOutcome)->text(), QStringLiteral("Bağlanamadı"));
    EXPECT_EQ(window->DurumTable->item(0, HealthWindow::ColFailed)->text(), QStringLiteral("1"));
}

TEST(HealthWindowShows, TheStateColourOfTheChosenRow)
{
    ProgramFolder program;
    program.write(QStringLiteral("Log/Aktarim-2026-12.log"), history());
    const std::unique_ptr<HealthWindow> window = healthOf(program);
    window->resize(1100, 700);
    window->show();
    QTableWidget *table = window->DurumTable;
    for (int row = 0; row < table->rowCount(); ++row) {
        table->selectRow(row);
        // Lets the selection repaint before the viewport is grabbed.
        QApplication::processEvents();
        const QImage image = drawn(table->viewport());
        for (int r = 0; r < table->rowCount(); ++r) {
            const QTableWidgetItem *item = table->item(r, HealthWindow::ColState);
            const QRect cell = table->visualItemRect(item);
            // The share of the state cell painted in its own background colour, as a percentage. A
            // value of 50 or more means the selection highlight does not hide the state colour,
            // even on the selected row.
            const int share = 100 * pixelsOf(image, cell, item->background().color()) / (cell.width() * cell.height());
            EXPECT_GE(share, 50) << "row " << r << " with row " << row << " chosen: " << share << "% in its colour";
        }
        // The chosen row is still told apart: its other cells are highlighted
        // (in the style's own way), the others' are not.
        const QColor base = table->palette().color(QPalette::Base);
        for (int r = 0; r < table->rowCount(); ++r) {
            const QRect id = table->visualItemRect(table->item(r, HealthWindow::ColId));
            const int plain = 100 * pixelsOf(image, id, base) / (id.width() * id.height());
            if (r == row) {
                EXPECT_LT(plain, 50) << "row " << r << " chosen";
            } else {
                EXPECT_GT(plain, 50) << "row " << r << " with row " << row << " chosen";
            }
        }
    }
}

TEST(HealthWindowShows, ATerminalWithoutALineInTheLogs)
{
    ProgramFolder program;
    // With an empty folder there are no logs, yet listed() still gives three rows. The first is
    // chosen with seen false.
    const std::unique_ptr<HealthWindow> window = healthOf(program);
    window->resize(1100, 700);
    window->show();
    ASSERT_NE(window->chosen(), nullptr);
    EXPECT_FALSE(window->chosen()->seen);
    for (ta::gui::Plot *plot :
         {static_cast<ta::gui::Plot *>(window->KayitGrafik), static_cast<ta::gui::Plot *>(window->SaatGrafik)}) {
        // Both plots show the "hiç çekilmedi" message and draw no bar and no clock point.
        EXPECT_TRUE(plot->message().contains(QStringLiteral("hiç çekilmedi"))) << plot->message().toStdString();
        const QImage image = drawn(plot);
        EXPECT_EQ(pixelsOf(image, plot->rect(), ta::gui::RecordsPlot::barColour()), 0);
        EXPECT_EQ(pixelsOf(image, plot->rect(), ta::gui::ClockPlot::insideColour()), 0);
    }
}

// Screens down to 1366 x 768 (a taskbar taking its 40 pixels), also as a
// second screen to the right of the first: the whole frame on the screen.
TEST(HealthWindowOpens, InsideTheScreen)
{
    ProgramFolder program;
    program.write(QStringLiteral("Log/Aktarim-2026-12.log"), history());
    const std::unique_ptr<HealthWindow> window = healthOf(program);
    window->show();
    // Available areas include a 1366 × 768 screen less a 40 pixel taskbar, at the bottom or at the
    // top, and a second screen starting at x = 1920. The starting points also lie partly off
    // screen to the left and above, and far to the right.
    const QRect screens[] = {QRect(0, 0, 1366, 728), QRect(0, 0, 1400, 860), QRect(1920, 0, 1366, 768),
                             QRect(0, 40, 1366, 728)};
    const QPoint starts[] = {QPoint(0, 0), QPoint(900, 500), QPoint(-300, -200), QPoint(2500, 300)};
    for (const QRect &available : screens) {
        for (const QPoint &start : starts) {
            window->setGeometry(QRect(start, QSize(1100, 700)));
            // keepInside must bring the whole frame, title bar included, inside the available
            // area.
            ta::gui::keepInside(window.get(), available);
            EXPECT_TRUE(available.contains(window->frameGeometry()))
                << "screen " << available.x() << "," << available.y() << " " << available.width() << "x"
                << available.height() << ", from " << start.x() << "," << start.y() << ": frame at "
                << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
                << window->frameGeometry().width() << "x" << window->frameGeometry().height();
        }
    }
    // A window larger than the screen shrinks to it; its controls still fit.
    window->setGeometry(QRect(QPoint(0, 0), QSize(1600, 1000)));
    ta::gui::keepInside(window.get(), QRect(0, 0, 1366, 728));
    EXPECT_TRUE(QRect(0, 0, 1366, 728).contains(window->frameGeometry()));
    // The minimum size hint fitting the screen means shrinking never needs to squeeze the controls
    // below their minimum.
    EXPECT_LE(window->minimumSizeHint().width(), 1366);
    EXPECT_LE(window->minimumSizeHint().height(), 728);
}

TEST(HealthWindowOpens, TheAboutBoxWithTheVersionAndTheLicences)
{
    ProgramFolder program;
    const std::unique_ptr<HealthWindow> window = healthOf(program);
    window->show();
    // The about box exists only once HakkindaButton is clicked.
    ASSERT_EQ(window->aboutBox(), nullptr);
    QTest::mouseClick(window->HakkindaButton, Qt::LeftButton);
    ta::gui::AboutBox *box = window->aboutBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal());
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Hakkında"));
    // The version label starts with the program name and a dotted version number, and ends with
    // AboutBox::version().
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Terminal Aktarım, sürüm \\d+\\.\\d+"))
                    .match(box->SurumLabel->text())
                    .hasMatch())
        << box->SurumLabel->text().toStdString();
    EXPECT_TRUE(box->SurumLabel->text().endsWith(ta::gui::AboutBox::version()));
    const QString text = box->LisansMetni->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("MIT")));
    EXPECT_TRUE(text.contains(QStringLiteral("LGPL")));
    QTest::mouseClick(box->TamamButton, Qt::LeftButton);
    // The box is released through the event loop. Events are processed before checking that the
    // window no longer refers to it.
    QApplication::processEvents();
    EXPECT_EQ(window->aboutBox(), nullptr);
}

// Beside the Windows program, the Lisanslar folder: its notice is shown whole
// and the folder named.
TEST(AboutBox, ShowsTheNoticeOfTheLicenceFolder)
{
    // Built without the settings folder, with only the licence notice written.
    ProgramFolder program(false);
    program.write(QStringLiteral("Lisanslar/BILDIRIM.txt"),
                  "\xEF\xBB\xBFQt 6.4.2, Debian'ın qt6-base 6.4.2+dfsg-10 kaynağından derlendi.\r\nLGPL-3.0.txt\r\n");
    ta::gui::AboutBox box(program.path());
    const QString text = box.LisansMetni->toPlainText();
    // The notice is expected whole, with its CRLF turned into a plain newline.
    EXPECT_TRUE(text.contains(QStringLiteral("Qt 6.4.2, Debian'ın qt6-base 6.4.2+dfsg-10 kaynağından derlendi.\n"
                                             "LGPL-3.0.txt")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QDir::toNativeSeparators(program.filePath(QStringLiteral("Lisanslar")))));
    // The byte order mark must not reach the shown text as U+FEFF.
    EXPECT_FALSE(text.contains(QChar(0xFEFF)));
}
