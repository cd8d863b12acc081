#include "captions.h"
#include "gui/healthwindow.h"
#include "gui/mainwindow.h"
#include "programfolder.h"
#include "scripteddialogs.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#ifdef TA_HAVE_CHARTS
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#endif

using ta::gui::HealthWindow;
using ta::gui::TForm1;

namespace {

const QDateTime kNow(QDate(2026, 12, 12), QTime(18, 0));

QByteArray rowLine(const QDateTime &at, int row, const char *id, const char *ip, const char *outcome, int records,
                   const char *offset = "-", const char *total = "-")
{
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
    QByteArray bytes = "\xEF\xBB\xBF";
    for (int d = 9; d >= 0; --d) {
        const QDateTime at = kNow.addDays(-d).addSecs(-3600);
        bytes += rowLine(at, 1, "001", "127.0.0.2", "Bağlandı", d + 1, "+2 sn", "12 kayıt");
        bytes += rowLine(at, 2, "002", "127.0.0.3", d >= 4 ? "Bağlandı" : "Bağlanamadı", d >= 4 ? 5 : 0);
        bytes += rowLine(at, 3, "003", "127.0.0.4", d >= 1 ? "Bağlandı" : "Yanıt Yok", 1);
    }
    return bytes;
}

QList<ta::health::ListedTerminal> listed()
{
    return {{QStringLiteral("001"), QStringLiteral("127.0.0.2"), 1, QStringLiteral("0")},
            {QStringLiteral("002"), QStringLiteral("127.0.0.3"), 2, QStringLiteral("0")},
            {QStringLiteral("003"), QStringLiteral("127.0.0.4"), 3, QStringLiteral("1")}};
}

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
    program.write(QStringLiteral("Log/Aktarim-2026-12.log"), history());
    HealthWindow window(program.filePath(QStringLiteral("Log")),
                        program.filePath(QStringLiteral("Ayarlar/CihazDurumu.txt")), listed);
    window.setClock([] { return kNow; });
    window.refresh();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Cihaz Durumu"));

    QTableWidget *table = window.DurumTable;
    ASSERT_EQ(table->rowCount(), 3);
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
    EXPECT_EQ(column(table, HealthWindow::ColFailed),
              (QStringList{QStringLiteral("4"), QStringLiteral("1"), QStringLiteral("0")}));
    EXPECT_EQ(table->item(2, HealthWindow::Col7d)->text(), QStringLiteral("28")); // 1 + 2 + ... + 7
    EXPECT_EQ(table->item(2, HealthWindow::ColClock)->text(), QStringLiteral("+2 sn"));
    EXPECT_EQ(table->item(2, HealthWindow::ColRecordTotal)->text(), QStringLiteral("12"));

    // The worst is chosen at first.
    ASSERT_NE(window.chosen(), nullptr);
    EXPECT_EQ(window.chosen()->id, QStringLiteral("002"));
    table->selectRow(2);
    ASSERT_NE(window.chosen(), nullptr);
    EXPECT_EQ(window.chosen()->id, QStringLiteral("001"));
    EXPECT_TRUE(window.GrafikBaslik->text().contains(QStringLiteral("001")));
#ifdef TA_HAVE_CHARTS
    const auto bars = window.KayitGrafik->chart()->series();
    ASSERT_EQ(bars.size(), 1);
    const QBarSet *set = static_cast<QBarSeries *>(bars[0])->barSets().value(0);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->count(), 30);
    for (int d = 0; d < 30; ++d)
        EXPECT_EQ(set->at(d), d >= 20 ? 30 - d : 0) << "day " << d; // 10 days back: 10 records, ..., today: 1
    const auto lines = window.SaatGrafik->chart()->series();
    ASSERT_FALSE(lines.isEmpty());
    const auto *offsets = static_cast<QLineSeries *>(lines[0]);
    ASSERT_EQ(offsets->count(), 10);
    EXPECT_EQ(offsets->at(9).y(), 2);
    EXPECT_EQ(offsets->at(9).x(), static_cast<qreal>(kNow.addSecs(-3600).toMSecsSinceEpoch()));
#else
    GTEST_SKIP() << "skipped: built without Qt Charts, the window has no plots";
#endif
}

TEST(HealthWindowShows, WhatTheLogsGainedKeepingTheChosenTerminal)
{
    ProgramFolder program;
    program.write(QStringLiteral("Log/Aktarim-2026-12.log"), history());
    HealthWindow window(program.filePath(QStringLiteral("Log")),
                        program.filePath(QStringLiteral("Ayarlar/CihazDurumu.txt")), listed);
    window.setClock([] { return kNow; });
    window.refresh();
    window.DurumTable->selectRow(1);
    ASSERT_EQ(window.chosen()->id, QStringLiteral("003"));

    // 002 pulled again; a site's own limits make the day-old 003 a problem.
    program.write(QStringLiteral("Log/Aktarim-2026-12.log"),
                  history() + rowLine(kNow.addSecs(-60), 2, "002", "127.0.0.3", "Bağlandı", 7));
    program.write(QStringLiteral("Ayarlar/CihazDurumu.txt"), "dikkat_saat=2\nsorun_saat=20\n");
    QTest::mouseClick(window.YenileButton, Qt::LeftButton);
    EXPECT_EQ(column(window.DurumTable, HealthWindow::ColState),
              (QStringList{QStringLiteral("sorun"), QStringLiteral("iyi"), QStringLiteral("iyi")}));
    EXPECT_EQ(column(window.DurumTable, HealthWindow::ColId).first(), QStringLiteral("003"));
    ASSERT_NE(window.chosen(), nullptr);
    EXPECT_EQ(window.chosen()->id, QStringLiteral("003")) << "the chosen terminal stays chosen";
    EXPECT_TRUE(window.OzetLabel->text().contains(QStringLiteral("1 sorun, 0 dikkat, 2 iyi")))
        << window.OzetLabel->text().toStdString();
}

TEST(HealthWindowShows, EachRowOfTheGridWithTheRuleThatApplied)
{
    // An entry reader (G 0) and an exit reader (G 1) with one ID; the exit
    // reader's last two runs failed within the hour.
    const auto withG = [](const QByteArray &line, const char *g) { return line.chopped(2) + " | G " + g + "\r\n"; };
    QByteArray logs = "\xEF\xBB\xBF";
    for (int h = 3; h >= 1; --h) {
        const QDateTime at = kNow.addSecs(-h * 3600);
        logs += withG(rowLine(at, 1, "001", "127.0.0.2", "Bağlandı", 2), "0");
        logs += withG(rowLine(at, 2, "001", "127.0.0.3", h == 3 ? "Bağlandı" : "Bağlanamadı", h == 3 ? 1 : 0), "1");
    }
    ProgramFolder program;
    program.write(QStringLiteral("Log/Aktarim-2026-12.log"), logs);
    const auto grid = [] {
        return QList<ta::health::ListedTerminal>{
            {QStringLiteral("001"), QStringLiteral("127.0.0.2"), 1, QStringLiteral("0")},
            {QStringLiteral("001"), QStringLiteral("127.0.0.3"), 2, QStringLiteral("1")}};
    };
    HealthWindow window(program.filePath(QStringLiteral("Log")),
                        program.filePath(QStringLiteral("Ayarlar/CihazDurumu.txt")), grid);
    window.setClock([] { return kNow; });
    window.refresh();
    QTableWidget *table = window.DurumTable;
    ASSERT_EQ(table->rowCount(), 2);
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

    // A third failure in a row: sorun, whatever the hours say. The chosen row stays chosen.
    table->selectRow(1);
    program.write(QStringLiteral("Log/Aktarim-2026-12.log"),
                  logs + withG(rowLine(kNow.addSecs(-60), 2, "001", "127.0.0.3", "Yanıt Yok", 0), "1"));
    QTest::mouseClick(window.YenileButton, Qt::LeftButton);
    EXPECT_EQ(column(table, HealthWindow::ColState), (QStringList{QStringLiteral("sorun"), QStringLiteral("iyi")}));
    EXPECT_EQ(table->item(0, HealthWindow::ColReason)->text(),
              QStringLiteral("art arda 3 çalışmada sonuna kadar çekilmedi (son: Yanıt Yok)"));
    ASSERT_NE(window.chosen(), nullptr);
    EXPECT_EQ(window.chosen()->row, 1);
    EXPECT_EQ(window.chosen()->ip, QStringLiteral("127.0.0.2"));
}

TEST(HealthWindowShows, CaptionsAndHeadersWhole)
{
    ProgramFolder program;
    program.write(QStringLiteral("Log/Aktarim-2026-12.log"), history());
    HealthWindow window(program.filePath(QStringLiteral("Log")),
                        program.filePath(QStringLiteral("Ayarlar/CihazDurumu.txt")), listed);
    SKIP_WITHOUT_FONTS(&window);
    window.setClock([] { return kNow; });
    window.refresh();
    window.show();
    EXPECT_EQ(cutOffCaptions(&window), QStringList());
    EXPECT_EQ(cutOffHeaderTexts(window.DurumTable), QStringList());
}

TEST(HealthWindowOpens, FromTheMainWindowAndAfterEachRun)
{
    ProgramFolder program;
    program.writeSettings("", "", "-1", "-1", "0", "001:127.0.0.5;0\r\n");
    program.write(QStringLiteral("Ayarlar/Aktar.txt"), program.filePath(QStringLiteral("aktar.txt")).toUtf8());
    program.write(QStringLiteral("Ayarlar/Yedek.txt"), program.filePath(QStringLiteral("yedek")).toUtf8());
    ScriptedDialogs dialogs;
    TForm1 form(dialogs, program.path());
    ASSERT_EQ(form.healthWindow(), nullptr);
    QTest::mouseClick(form.CihazDurumuButton, Qt::LeftButton);
    HealthWindow *window = form.healthWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // The grid's terminal, never pulled yet.
    ASSERT_EQ(window->DurumTable->rowCount(), 1);
    EXPECT_EQ(window->DurumTable->item(0, HealthWindow::ColState)->text(), QStringLiteral("dikkat"));
    EXPECT_EQ(window->DurumTable->item(0, HealthWindow::ColLastOutcome)->text(), QStringLiteral("-"));

    // Nothing listens on 127.0.0.5: the run's row line shows at once.
    form.BitBtn1Click();
    ASSERT_EQ(window->DurumTable->rowCount(), 1);
    EXPECT_EQ(window->DurumTable->item(0, HealthWindow::ColLastOutcome)->text(), QStringLiteral("Bağlanamadı"));
    EXPECT_EQ(window->DurumTable->item(0, HealthWindow::ColFailed)->text(), QStringLiteral("1"));
}
