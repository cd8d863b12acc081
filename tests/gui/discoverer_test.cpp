// The Discoverer2 window without a network: layout, selection display, Id To MAC,
// and the set-up buttons while the endpoint is closed.
#include "captions.h"
#include "discovery/udpendpoint.h"
#include "gui/discovererwindow.h"
#include "gui/mainwindow.h"
#include "programfolder.h"
#include "scripteddialogs.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

using ta::discovery::DiscoveryColumn;
using ta::gui::TForm1;
using ta::gui::TForm11;

namespace {

// Each test gets a fresh program folder, a scripted dialog service, a main form and its
// Discoverer2 window, all built in SetUp before the test body runs.
class DiscovererWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings are written before TForm1 is constructed with the folder's path, so they are in
        // place whatever its constructor reads.
        program.writeSettings("", "", "0", "0", "0", "");
        // The form gets the scripted dialogs, so its messages and queries are recorded in
        // dialogs.shown and answered from dialogs.queryAnswers instead of appearing on screen.
        form = std::make_unique<TForm1>(dialogs, program.path());
        window = new TForm11(form.get());
        // Links the form to this window; EmptyComputerAddressStartsNoScan checks that form11()
        // still returns it after a refused scan.
        form->setForm11(window);
    }

    ProgramFolder program;
    ScriptedDialogs dialogs;
    // Members are destroyed in reverse order of declaration, so the form goes before the dialogs
    // and the folder it was given.
    std::unique_ptr<TForm1> form;
    TForm11 *window = nullptr;
};

} // namespace

TEST_F(DiscovererWindow, DesignedLayout)
{
    EXPECT_EQ(window->objectName(), QStringLiteral("Form11"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Discoverer2"));
    // Only the width is fixed; the height is checked below as a lower bound, because the status
    // list sits under the designed controls.
    EXPECT_EQ(window->width(), 882);
    QTableWidget *grid = window->Discoverer2StringGrid;
    EXPECT_EQ(grid->geometry(), QRect(16, 16, 836, 281));
    ASSERT_EQ(grid->columnCount(), 8);
    // The table counts its header as row 0 plus one empty data row, which gives 2, while the
    // widget holds only the data row.
    EXPECT_EQ(window->table().rowCount(), 2);
    EXPECT_EQ(grid->rowCount(), 1) << "the header row is the header bar";
    EXPECT_FALSE(grid->horizontalHeader()->isHidden());
    const char *headers[] = {"No",         "Key",         "MAC Address", "NetBios Name",
                             "Ip Address", "Subnet Mask", "Gateway",     "DHCP&Ip Gleaning"};
    const int widths[] = {36, 110, 110, 128, 110, 110, 110, 110};
    for (int c = 0; c < 8; ++c) {
        ASSERT_NE(grid->horizontalHeaderItem(c), nullptr) << c;
        EXPECT_EQ(grid->horizontalHeaderItem(c)->text(), QString::fromLatin1(headers[c]));
        // The header texts can be read both from the widget's header items and from table row 0.
        EXPECT_EQ(window->table().cellText(0, static_cast<DiscoveryColumn>(c)), QString::fromLatin1(headers[c]));
        EXPECT_EQ(grid->columnWidth(c), widths[c]) << c;
    }
    const std::pair<QWidget *, QRect> places[] = {
        {window->MACAddressEdit, {16, 352, 113, 21}},
        {window->NetBiosNameEdit, {144, 352, 129, 21}},
        {window->DHCPIpGleaningEdit, {600, 352, 97, 21}},
    };
    for (const auto &[w, rect] : places)
        EXPECT_EQ(w->geometry(), rect) << w->objectName().toStdString();
    // Captions keep their designed places and take the room their text needs:
    // labels size to it, buttons grow to the right.
    const std::pair<QWidget *, QRect> captions[] = {
        {window->SelectedNoLabel, {16, 312, 62, 13}}, {window->GatewayLabel, {496, 336, 42, 13}},
        {window->DHCPIpGleaning, {600, 336, 90, 13}}, {window->IdToMacButton, {16, 384, 75, 25}},
        {window->SetButton, {104, 384, 75, 25}},      {window->ResetButton, {192, 384, 75, 25}},
    };
    // Both kinds of caption are checked for position. For buttons, only the height is exact and
    // the width is a minimum.
    for (const auto &[w, rect] : captions) {
        EXPECT_EQ(w->pos(), rect.topLeft()) << w->objectName().toStdString();
        if (qobject_cast<QPushButton *>(w)) {
            EXPECT_EQ(w->height(), rect.height()) << w->objectName().toStdString();
            EXPECT_GE(w->width(), rect.width()) << w->objectName().toStdString();
        }
    }
    // A label without buddy shows its text as it is, "&" included.
    EXPECT_EQ(window->DHCPIpGleaning->buddy(), nullptr);
    EXPECT_EQ(window->DHCPIpGleaning->text(), QStringLiteral("DHCP&Ip Gleaning"));
    // Before any row is selected, each selection value label shows a dash.
    for (QLabel *l : {window->SelectedNoValLabel, window->SelectedKeyValLabel, window->SelectedMACAddressValLabel})
        EXPECT_EQ(l->text(), QStringLiteral("-"));
    // The status list sits below the designed controls.
    EXPECT_GT(window->PanelStatusList->mapTo(window, QPoint(0, 0)).y(), window->ResetButton->geometry().bottom());
    // The window must be tall enough to hold the whole status list, not just its top.
    EXPECT_GE(window->height(),
              window->PanelStatusList->mapTo(window, QPoint(0, 0)).y() + window->PanelStatusList->height());
}

TEST_F(DiscovererWindow, CaptionsFitAndStayClearOfTheirNeighbours)
{
    SKIP_WITHOUT_FONTS(window);
    // Comparing with an empty list makes a failure print whichever entries the helper found.
    EXPECT_EQ(cutOffCaptions(window), QStringList());
    EXPECT_EQ(overlappingCaptions(window), QStringList());

    // The selection labels grow with the longest values a row can hold.
    ta::discovery::DiscoveryTable &table = window->table();
    const char *cells[] = {"99",        "4294967295", "00-0A-1B-2C-3D-4E", "PANEL",
                           "127.0.0.2", "255.0.0.0",  "127.0.0.1",         "0"};
    for (int c = 0; c < 8; ++c)
        table.setCellText(1, static_cast<DiscoveryColumn>(c), QString::fromLatin1(cells[c]));
    // Row 1 is the table row filled just above; selecting it copies its cells into the selection
    // labels and edits.
    window->Discoverer2StringGridSelectCell(0, 1);
    EXPECT_EQ(window->SelectedMACAddressValLabel->text(), QStringLiteral("00-0A-1B-2C-3D-4E"));
    EXPECT_EQ(cutOffCaptions(window), QStringList());
    EXPECT_EQ(overlappingCaptions(window), QStringList());
    // ... and shrink back to a dash.
    for (int c = 0; c < 8; ++c)
        table.setCellText(1, static_cast<DiscoveryColumn>(c), QString());
    window->Discoverer2StringGridSelectCell(0, 1);
    EXPECT_EQ(window->SelectedKeyValLabel->text(), QStringLiteral("-"));
    // Once the label shows a dash it must be narrower than its caption, which shows that it shrank
    // back and did not keep its widest size.
    EXPECT_LT(window->SelectedKeyValLabel->width(), window->SelectedKeyLabel->width());
}

TEST_F(DiscovererWindow, SelectionShowsDashesForEmptyLabelsOnly)
{
    auto &table = window->table();
    const char *cells[] = {"1", "", "00-04-A3-00-00-01", "", "127.0.0.2", "255.0.0.0", "", "0"};
    for (int c = 0; c < 8; ++c)
        table.setCellText(1, static_cast<DiscoveryColumn>(c), QString::fromLatin1(cells[c]));
    // Text already typed into an edit is replaced by the selected row's cell.
    window->MACAddressEdit->setText(QStringLiteral("typed"));
    window->Discoverer2StringGridSelectCell(0, 1);
    EXPECT_EQ(window->SelectedNoValLabel->text(), QStringLiteral("1"));
    EXPECT_EQ(window->SelectedKeyValLabel->text(), QStringLiteral("-"));
    EXPECT_EQ(window->SelectedMACAddressValLabel->text(), QStringLiteral("00-04-A3-00-00-01"));
    EXPECT_EQ(window->MACAddressEdit->text(), QStringLiteral("00-04-A3-00-00-01"));
    // Empty cells reach the edits as empty text; only the value labels turn them into dashes.
    EXPECT_EQ(window->NetBiosNameEdit->text(), QString());
    EXPECT_EQ(window->GatewayEdit->text(), QString());
    EXPECT_EQ(window->DHCPIpGleaningEdit->text(), QStringLiteral("0"));

    // A click on the fixed header row keeps the selection shown.
    window->show();
    QHeaderView *header = window->Discoverer2StringGrid->horizontalHeader();
    // The click lands 5 px inside header section 4, the Ip Address column, in the header's
    // viewport and not in any data row.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(4) + 5, 5));
    EXPECT_EQ(window->SelectedNoValLabel->text(), QStringLiteral("1"));
    EXPECT_EQ(window->IpAddressEdit->text(), QStringLiteral("127.0.0.2"));
}

// Table row r (r >= 1) is the grid widget's row r - 1: moving the widget's
// current cell selects the matching table row, and the table makes it current.
TEST_F(DiscovererWindow, TableRowsBelowTheHeaderAreTheGridRows)
{
    auto &table = window->table();
    // The table already holds one empty data row, so a row is added only from r = 2 on, giving 4
    // rows: the header plus 3.
    for (int r = 1; r <= 3; ++r) {
        if (r > 1)
            table.addRow();
        table.setCellText(r, DiscoveryColumn::No, QString::number(r));
        table.setCellText(r, DiscoveryColumn::Ip, QStringLiteral("127.0.0.%1").arg(r + 1));
    }
    QTableWidget *grid = window->Discoverer2StringGrid;
    ASSERT_EQ(table.rowCount(), 4);
    ASSERT_EQ(grid->rowCount(), 3);
    for (int r = 1; r <= 3; ++r) {
        SCOPED_TRACE(r);
        // Grid column 4 is the Ip column, and its widget row is one above the table row; for r = 2
        // that is widget row 1 showing 127.0.0.3.
        EXPECT_EQ(grid->item(r - 1, 4)->text(), QStringLiteral("127.0.0.%1").arg(r + 1));
        // Moving the widget's current cell must select the matching table row; makeCurrent then
        // checks the opposite direction.
        grid->setCurrentCell(r - 1, 2);
        EXPECT_EQ(window->SelectedNoValLabel->text(), QString::number(r));
        EXPECT_EQ(window->IpAddressEdit->text(), QStringLiteral("127.0.0.%1").arg(r + 1));
        table.makeCurrent(r);
        EXPECT_EQ(grid->currentRow(), r - 1);
    }
    // Resetting goes back to the starting shape: the header row plus one data row with every cell
    // empty.
    window->resetTable();
    EXPECT_EQ(table.rowCount(), 2);
    EXPECT_EQ(table.cellText(0, DiscoveryColumn::No), QStringLiteral("No"));
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(table.cellText(1, static_cast<DiscoveryColumn>(c)), QString()) << c;
}

// The header row stays in view when the grid scrolls down to its last row.
TEST_F(DiscovererWindow, HeaderRowStaysInViewWhenTheGridScrolls)
{
    auto &table = window->table();
    // Forty rows are more than the grid's 281 px height shows, so it can scroll.
    for (int r = 1; r <= 40; ++r) {
        if (r > 1)
            table.addRow();
        table.setCellText(r, DiscoveryColumn::No, QString::number(r));
    }
    window->show();
    QTableWidget *grid = window->Discoverer2StringGrid;
    grid->scrollToBottom();
    ASSERT_GT(grid->verticalScrollBar()->value(), 0);
    // The top-left pixel falls on a data cell, since the header is a header bar and not a scrolled
    // row.
    EXPECT_NE(grid->itemAt(QPoint(5, 5)), nullptr);
    EXPECT_NE(grid->itemAt(QPoint(5, 5))->text(), QStringLiteral("No")) << "no header row among the cells";
    QHeaderView *header = grid->horizontalHeader();
    EXPECT_TRUE(header->isVisible());
    // Even when scrolled to the bottom, the header starts right below the grid's frame.
    EXPECT_EQ(header->mapTo(grid, QPoint(0, 0)).y(), grid->frameWidth());
    EXPECT_GT(header->height(), 0);
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(header->model()->headerData(c, Qt::Horizontal).toString(),
                  table.cellText(0, static_cast<DiscoveryColumn>(c)))
            << c;
    EXPECT_EQ(header->model()->headerData(7, Qt::Horizontal).toString(), QStringLiteral("DHCP&Ip Gleaning"));
}

// A double-click on the header row picks as well.
TEST_F(DiscovererWindow, DoubleClickOnTheHeaderPicks)
{
    window->show();
    window->IpAddressEdit->setText(QStringLiteral("127.0.0.5"));
    QHeaderView *header = window->Discoverer2StringGrid->horizontalHeader();
    // A double-click at (5, 5) hits the first header section. The picked address is the text in
    // IpAddressEdit, and the window hides.
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(ta::gui::PickedIp, QStringLiteral("127.0.0.5"));
    EXPECT_FALSE(window->isVisible());
    // PickedIp lives in ta::gui outside the fixture, so it is cleared to keep it from leaking into
    // later tests.
    ta::gui::PickedIp.clear();
}

TEST_F(DiscovererWindow, IdToMac)
{
    // The id fills the last three bytes after the fixed first three. For example, 258 = 0x000102
    // gives 00-01-02, -1 gives FF-FF-FF, and "$A3" is read as hexadecimal. An empty entry or one
    // with a trailing space is refused, and nullopt leaves the edit as it was.
    const std::pair<std::optional<QString>, QString> cases[] = {
        {QStringLiteral("258"), QStringLiteral("00-04-A3-00-01-02")},
        {QStringLiteral("-1"), QStringLiteral("00-04-A3-FF-FF-FF")},
        {QStringLiteral("$A3"), QStringLiteral("00-04-A3-00-00-A3")},
        {QStringLiteral(""), QStringLiteral("Please enter a number!")},
        {QStringLiteral("12 "), QStringLiteral("Please enter a number!")},
        {std::nullopt, QStringLiteral("unchanged")},
    };
    for (const auto &[entry, expected] : cases) {
        window->MACAddressEdit->setText(QStringLiteral("unchanged"));
        dialogs.shown.clear();
        // Each case queues exactly one answer for the single query that a click raises.
        dialogs.queryAnswers.enqueue(entry);
        window->IdToMacButton->click();
        ASSERT_FALSE(dialogs.shown.isEmpty());
        EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("Enter Id|Id Value (0 - 16777215)"));
        // Expected texts starting with "Please" are messages the dialogs must show, and in those
        // cases the edit keeps "unchanged".
        if (expected.startsWith(QLatin1String("Please"))) {
            EXPECT_EQ(dialogs.messages(), QStringList{expected});
            EXPECT_EQ(window->MACAddressEdit->text(), QStringLiteral("unchanged"));
        } else {
            EXPECT_EQ(window->MACAddressEdit->text(), expected)
                << entry.value_or(QStringLiteral("cancel")).toStdString();
        }
    }
}

TEST_F(DiscovererWindow, SetAndResetDoNothingWhileTheEndpointIsClosed)
{
    dialogs.queryAnswers.enqueue(QStringLiteral("1"));
    window->SetButton->click();
    window->ResetButton->click();
    // An answer is queued, yet nothing is recorded: while the endpoint is closed, both buttons
    // return before any query or message.
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(DiscovererWindow, EmptyComputerAddressStartsNoScan)
{
    form->IpTxt->clear();
    // A grid cell is made current so that only the empty computer address can stop the scan.
    form->Grid->setCurrentCell(1, 1);
    form->Button3Click();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Lütfen Bilgisayar IP Giriniz")});
    // After the refusal the UDP server is neither active nor bound, and the Discoverer2 window
    // stays hidden.
    EXPECT_FALSE(form->IdUDPServer->isActive());
    EXPECT_TRUE(form->IdUDPServer->bindings().isEmpty());
    EXPECT_EQ(form->form11(), window);
    EXPECT_FALSE(window->isVisible());
}

namespace {

// Sender i of a flood: a loopback address text (only text, no packet is sent).
QString floodSender(int i)
{
    return QStringLiteral("127.%1.%2.%3").arg(1 + i / 65536).arg(i / 256 % 256).arg(i % 256);
}

// Sender i's status datagram: cmdIOInfo for even i, cmdLogExtInfo for odd i.
QByteArray floodDatagram(int i)
{
    // The number as eight hex digits, for example 255 gives 000000ff, becomes four bytes of the
    // datagram, so each sender's status content differs from every other's.
    const QByteArray number = QByteArray::number(i, 16).rightJustified(8, '0');
    if (i % 2 == 0)
        return QByteArray::fromHex("5555cccc160a" + number);
    // The odd datagram has a six-byte prefix, one byte 01, four number bytes and 39 zero bytes,
    // which makes 50 bytes.
    return QByteArray::fromHex("5555cccc1532"
                               "01"
                               + number)
           + QByteArray(39, '\0');
}

} // namespace

// Status datagrams from 100000 different senders while the window is open, as a
// flood of forged sender addresses brings them: the per-sender caches keep their
// bound, the "Panel Status" list its last 1000 lines, and handling a datagram
// takes no longer at the end of the flood than at its start.
TEST_F(DiscovererWindow, AFloodOfStatusSendersStaysBounded)
{
    window->show();
    constexpr int kFlood = 100000;
    constexpr int kChunk = 10000;
    QList<qint64> chunkMs;
    QElapsedTimer total;
    total.start();
    // Ten chunks of 10000 datagrams are each timed apart, so the first and last chunk can be
    // compared below.
    for (int chunk = 0; chunk < kFlood / kChunk; ++chunk) {
        QElapsedTimer clock;
        clock.start();
        for (int i = chunk * kChunk; i < (chunk + 1) * kChunk; ++i)
            form->IdUDPServerUDPRead(floodDatagram(i), floodSender(i));
        QCoreApplication::processEvents(); // the window repaints between bursts
        chunkMs << clock.elapsed();
    }
    const qint64 totalMs = total.elapsed();
    // Stores the total in the test's recorded properties, as well as printing it below.
    RecordProperty("flood_total_ms", QString::number(totalMs).toStdString());
    QStringList perChunk;
    for (qint64 ms : chunkMs)
        perChunk << QString::number(ms);
    std::fputs(qPrintable(QStringLiteral("%1 status datagrams through the window: %2 ms (per %3: %4)\n")
                              .arg(kFlood)
                              .arg(totalMs)
                              .arg(kChunk)
                              .arg(perChunk.join(QLatin1Char(' ')))),
               stdout);

    // Each per-sender cache may hold at most kStatusCacheSenders entries, however many senders
    // were seen.
    EXPECT_LE(form->PanelStatus.LogExtInfoList.size(), ta::discovery::kStatusCacheSenders);
    EXPECT_LE(form->PanelStatus.IOInfoList.size(), ta::discovery::kStatusCacheSenders);
    QListWidget *list = window->PanelStatusList;
    ASSERT_EQ(list->count(), TForm11::kStatusLines);
    // Sender 99999 is odd, so the newest line is its cmdLogExtInfo status.
    EXPECT_TRUE(
        list->item(list->count() - 1)->text().contains(floodSender(kFlood - 1) + QStringLiteral("  cmdLogExtInfo")));
    QCoreApplication::processEvents();
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    // The list must have scrolled itself to the newest line.
    EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum()) << "the newest line in view";
    // The last chunk is not slower than the first by more than noise allows.
    EXPECT_LE(chunkMs.last(), 3 * chunkMs.first() + 1000)
        << "per 10000 datagrams, first " << chunkMs.first() << " ms, last " << chunkMs.last() << " ms";

    // A recent sender is still known: its unchanged status is not shown again.
    // The first senders were dropped long ago: theirs counts as new once more.
    const struct {
        int sender;
        bool shown;
    } repeats[] = {{kFlood - 1, false}, {kFlood - 2, false}, {0, true}, {1, true}, {0, false}};
    for (const auto &r : repeats) {
        SCOPED_TRACE(r.sender);
        // A new line is detected by comparing the last line's text before and after the read,
        // because the count stays at kStatusLines as the oldest line drops out.
        const QString last = list->item(list->count() - 1)->text();
        form->IdUDPServerUDPRead(floodDatagram(r.sender), floodSender(r.sender));
        const QString now = list->item(list->count() - 1)->text();
        EXPECT_EQ(now != last, r.shown) << now.toStdString();
        EXPECT_EQ(list->count(), TForm11::kStatusLines);
    }
}
