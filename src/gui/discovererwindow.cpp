/*
 * Runs the Discoverer2 dialog: a grid of terminals, edits for one terminal's network settings, the
 * Id To MAC, Set and Reset buttons and a status list. The nested Table adapts the grid to
 * DiscoveryTable, in which row 0 is the header bar and widget row w is table row w + 1. Choosing a
 * grid row copies its cells into the value labels and edits; Set and Reset read the selection back
 * from those labels and broadcast through form1_'s endpoint, also logging to form1_'s run log. A
 * double-click stores the IP edit's text in PickedIp and closes the dialog.
 */
#include "gui/discovererwindow.h"

#include "discovery/netframes.h"
#include "discovery/panelstatus.h"
#include "discovery/udpendpoint.h"
#include "gui/dialogs.h"
#include "gui/headedtable.h"
#include "gui/mainwindow.h"
#include "gui/place.h"
#include "protocol/textforms.h"
#include "text/numbertext.h"

#include <QDateTime>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

namespace ta::gui {

using discovery::DiscoveryColumn;
using discovery::Selection;

namespace {

// Places a label and sets its caption; its designed width is corrected later by autoSize.
QLabel *label(QWidget *parent, const char *name, const QString &text, int left, int top, int width, int height)
{
    auto *l = place<QLabel>(parent, name, left, top, width, height);
    l->setText(text);
    return l;
}

// The designed window is 463 high; the status list goes below its buttons.
constexpr int kWindowHeight = 663;
// The status box runs from here to 16 pixels above the bottom: 663 - 420 - 16 = 227 pixels high.
constexpr int kStatusTop = 420;

} // namespace

// The grid's cells as the discovery-reply logic sees them: row 0 is the
// header bar, rows from 1 on the listed terminals.
class TForm11::Table final : public discovery::DiscoveryTable {
public:
    explicit Table(TForm11 &form) : form_(form) {}
    // The header bar has no widget row, so a grid of 3 rows is a table of 4.
    int rowCount() const override { return grid()->rowCount() + 1; }
    QString cellText(int row, DiscoveryColumn column) const override
    {
        return headedCell(grid(), row, static_cast<int>(column));
    }
    void setCellText(int row, DiscoveryColumn column, const QString &text) override
    {
        setHeadedCell(grid(), row, static_cast<int>(column), text, Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    // One more widget row is one more table row.
    void addRow() override { grid()->setRowCount(grid()->rowCount() + 1); }
    // The header cannot be current: row 0 leaves no current cell.
    void makeCurrent(int row) override { grid()->setCurrentCell(row - 1, row >= 1 ? 0 : -1); }

private:
    // Looked up on each call, so the Table works only once buildLayout has made the grid.
    QTableWidget *grid() const { return form_.Discoverer2StringGrid; }
    TForm11 &form_;
};

// The Table is made before the layout but only reaches the grid when called; FormCreate writes
// through it, so it must run after buildLayout.
TForm11::TForm11(TForm1 *form1) : QDialog(form1), form1_(form1), table_(new Table(*this))
{
    buildLayout();
    FormCreate();
}

TForm11::~TForm11()
{
    // table_ is owned by the dialog alone.
    delete table_;
}

void TForm11::buildLayout()
{
    setObjectName(QStringLiteral("Form11"));
    setWindowTitle(QStringLiteral("Discoverer2"));
    setFont(designedFont());
    // The designed window, grown below its buttons to hold the status list.
    resize(882, kWindowHeight);

    Discoverer2StringGrid = place<QTableWidget>(this, "Discoverer2StringGrid", 16, 16, 836, 281);
    Discoverer2StringGrid->setColumnCount(kColumns);
    // Table rows 0 and 1 after this.
    Discoverer2StringGrid->setRowCount(1); // the header bar holds the header row
    QHeaderView *header = Discoverer2StringGrid->horizontalHeader();
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setFixedHeight(24);
    Discoverer2StringGrid->verticalHeader()->hide();
    Discoverer2StringGrid->verticalHeader()->setDefaultSectionSize(24);
    Discoverer2StringGrid->horizontalHeader()->setDefaultSectionSize(110);
    Discoverer2StringGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Discoverer2StringGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    Discoverer2StringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Both viewports are filtered so a double-click on the rows or on the header reaches
    // eventFilter.
    Discoverer2StringGrid->viewport()->installEventFilter(this);
    header->viewport()->installEventFilter(this);

    SelectedNoLabel = label(this, "SelectedNoLabel", QStringLiteral("Selected No:"), 16, 312, 62, 13);
    // Width 3 is a placeholder: autoSize and follow set the real size.
    SelectedNoValLabel = label(this, "SelectedNoValLabel", QStringLiteral("-"), 83, 312, 3, 13);
    SelectedKeyLabel = label(this, "SelectedKeyLabel", QStringLiteral("Key:"), 120, 312, 21, 13);
    SelectedKeyValLabel = label(this, "SelectedKeyValLabel", QStringLiteral("-"), 144, 312, 3, 13);
    SelectedMACAddressLabel = label(this, "SelectedMACAddressLabel", QStringLiteral("MAC Address:"), 224, 312, 67, 13);
    SelectedMACAddressValLabel = label(this, "SelectedMACAddressValLabel", QStringLiteral("-"), 296, 312, 3, 13);
    MACAddressLabel = label(this, "MACAddressLabel", QStringLiteral("MAC Address"), 16, 336, 64, 13);
    NetBiosNameLabel = label(this, "NetBiosNameLabel", QStringLiteral("NetBios Name"), 144, 336, 68, 13);
    IpAddressLabel = label(this, "IpAddressLabel", QStringLiteral("Ip Address"), 288, 336, 50, 13);
    SubnetMaskLabel = label(this, "SubnetMaskLabel", QStringLiteral("Subnet Mask"), 392, 336, 63, 13);
    GatewayLabel = label(this, "GatewayLabel", QStringLiteral("Gateway"), 496, 336, 42, 13);
    // Without a buddy a label shows "&" as it is: one "&" shows one.
    DHCPIpGleaning = label(this, "DHCPIpGleaning", QStringLiteral("DHCP&Ip Gleaning"), 600, 336, 90, 13);
    MACAddressEdit = place<QLineEdit>(this, "MACAddressEdit", 16, 352, 113, 21);
    NetBiosNameEdit = place<QLineEdit>(this, "NetBiosNameEdit", 144, 352, 129, 21);
    IpAddressEdit = place<QLineEdit>(this, "IpAddressEdit", 288, 352, 89, 21);
    SubnetMaskEdit = place<QLineEdit>(this, "SubnetMaskEdit", 392, 352, 89, 21);
    GatewayEdit = place<QLineEdit>(this, "GatewayEdit", 496, 352, 89, 21);
    DHCPIpGleaningEdit = place<QLineEdit>(this, "DHCPIpGleaningEdit", 600, 352, 97, 21);
    IdToMacButton = place<QPushButton>(this, "IdToMacButton", 16, 384, 75, 25);
    IdToMacButton->setText(QStringLiteral("Id To MAC"));
    SetButton = place<QPushButton>(this, "SetButton", 104, 384, 75, 25);
    SetButton->setText(QStringLiteral("Set"));
    ResetButton = place<QPushButton>(this, "ResetButton", 192, 384, 75, 25);
    ResetButton->setText(QStringLiteral("Reset"));
    for (QPushButton *b : {IdToMacButton, SetButton, ResetButton})
        b->setAutoDefault(false); // Enter in an edit does not click a button

    // Captions take the room they need in the font the platform gives: labels
    // size to their text, buttons widen to the right. A value label keeps its
    // designed distance from its caption where the caption has grown into it.
    for (QLabel *l : {SelectedNoLabel, SelectedNoValLabel, SelectedKeyLabel, SelectedKeyValLabel,
                      SelectedMACAddressLabel, SelectedMACAddressValLabel, MACAddressLabel, NetBiosNameLabel,
                      IpAddressLabel, SubnetMaskLabel, GatewayLabel, DHCPIpGleaning})
        autoSize(l);
    // Gaps as designed: 83 - (16 + 62) = 5, 144 - (120 + 21) = 3, 296 - (224 + 67) = 5.
    follow(SelectedNoValLabel, SelectedNoLabel, 5);
    follow(SelectedKeyValLabel, SelectedKeyLabel, 3);
    follow(SelectedMACAddressValLabel, SelectedMACAddressLabel, 5);
    for (QPushButton *b : {IdToMacButton, SetButton, ResetButton})
        fitCaption(b);

    // The list inside is 26 pixels shorter than its box, leaving room for the title.
    PanelStatusBox = place<QGroupBox>(this, "PanelStatusBox", 16, kStatusTop, 836, kWindowHeight - kStatusTop - 16);
    PanelStatusBox->setTitle(QStringLiteral("Panel Status"));
    PanelStatusList = place<QListWidget>(PanelStatusBox, "PanelStatusList", 8, 18, 820, PanelStatusBox->height() - 26);
    PanelStatusList->setSelectionMode(QAbstractItemView::NoSelection);
    PanelStatusList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // One line per status: the list need not measure every line again for each
    // one added, which a flood of status datagrams would make slow.
    PanelStatusList->setUniformItemSizes(true);

    // Tab order as designed.
    setTabOrder(Discoverer2StringGrid, NetBiosNameEdit);
    // The grid goes straight to the name edit; the MAC edit comes after Set.
    setTabOrder(NetBiosNameEdit, IpAddressEdit);
    setTabOrder(IpAddressEdit, SubnetMaskEdit);
    setTabOrder(SubnetMaskEdit, GatewayEdit);
    setTabOrder(GatewayEdit, DHCPIpGleaningEdit);
    setTabOrder(DHCPIpGleaningEdit, SetButton);
    setTabOrder(SetButton, MACAddressEdit);
    setTabOrder(MACAddressEdit, IdToMacButton);
    setTabOrder(IdToMacButton, ResetButton);

    // Widget row w is table row w + 1; no current cell selects nothing.
    connect(Discoverer2StringGrid, &QTableWidget::currentCellChanged, this, [this](int row, int column, int, int) {
        // Row -1 (no current cell) is ignored, so the labels keep the last selection; widget row 0
        // is table row 1.
        if (row >= 0)
            Discoverer2StringGridSelectCell(column, row + 1);
    });
    connect(IdToMacButton, &QPushButton::clicked, this, &TForm11::IdToMacButtonClick);
    connect(SetButton, &QPushButton::clicked, this, &TForm11::SetButtonClick);
    connect(ResetButton, &QPushButton::clicked, this, &TForm11::ResetButtonClick);
}

void TForm11::FormCreate()
{
    // Headers are indexed by each column's number, so their order must match DiscoveryColumn's.
    const QString headers[kColumns] = {QStringLiteral("No"),          QStringLiteral("Key"),
                                       QStringLiteral("MAC Address"), QStringLiteral("NetBios Name"),
                                       QStringLiteral("Ip Address"),  QStringLiteral("Subnet Mask"),
                                       QStringLiteral("Gateway"),     QStringLiteral("DHCP&Ip Gleaning")};
    for (int c = 0; c < kColumns; ++c)
        table_->setCellText(0, static_cast<DiscoveryColumn>(c), headers[c]); // the fixed header row
    // The other columns keep the default width of 110.
    Discoverer2StringGrid->setColumnWidth(static_cast<int>(DiscoveryColumn::No), 36);
    Discoverer2StringGrid->setColumnWidth(static_cast<int>(DiscoveryColumn::Name), 128);
}

discovery::DiscoveryTable &TForm11::table()
{
    return *table_;
}

void TForm11::resetTable()
{
    // Drops every listed terminal, leaving one empty widget row.
    Discoverer2StringGrid->setRowCount(1); // table rows 0 (header) and 1
    for (int c = 0; c < kColumns; ++c)
        table_->setCellText(1, static_cast<DiscoveryColumn>(c), QString());
}

void TForm11::showStatus(const discovery::StatusReport &report)
{
    // The time shown is when the line is added, in local time.
    PanelStatusList->addItem(QStringLiteral("%1  %2  %3  %4")
                                 .arg(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")), report.ip,
                                      discovery::statusKindName(report.kind), report.description));
    // Only the last kStatusLines lines are kept; older ones are freed from the top.
    while (PanelStatusList->count() > kStatusLines)
        delete PanelStatusList->takeItem(0);
    // Scrolling lays the list out: once for a burst of lines, when the loop runs.
    if (!statusScrollPending_) {
        // The flag collapses a burst into one scroll: later calls in the same burst see it set and
        // post nothing.
        statusScrollPending_ = true;
        QTimer::singleShot(0, this, [this] {
            statusScrollPending_ = false;
            PanelStatusList->scrollToBottom();
        });
    }
}

void TForm11::Discoverer2StringGridSelectCell(int /*ACol*/, int ARow)
{
    // An empty cell shows "-" in a value label but leaves its edit empty.
    const auto text = [this, ARow](DiscoveryColumn column) { return table_->cellText(ARow, column); };
    const auto orDash = [](const QString &t) { return t.isEmpty() ? QStringLiteral("-") : t; };
    SelectedNoValLabel->setText(orDash(text(DiscoveryColumn::No)));
    SelectedKeyValLabel->setText(orDash(text(DiscoveryColumn::Key)));
    SelectedMACAddressValLabel->setText(orDash(text(DiscoveryColumn::Mac)));
    // Resized after each change, as the labels were placed with width 3.
    for (QLabel *l : {SelectedNoValLabel, SelectedKeyValLabel, SelectedMACAddressValLabel})
        autoSize(l);
    MACAddressEdit->setText(text(DiscoveryColumn::Mac));
    NetBiosNameEdit->setText(text(DiscoveryColumn::Name));
    IpAddressEdit->setText(text(DiscoveryColumn::Ip));
    SubnetMaskEdit->setText(text(DiscoveryColumn::Mask));
    GatewayEdit->setText(text(DiscoveryColumn::Gateway));
    DHCPIpGleaningEdit->setText(text(DiscoveryColumn::Dhcp));
}

bool TForm11::eventFilter(QObject *watched, QEvent *event)
{
    // A double-click anywhere on the grid picks, also on the header or no row at all.
    const bool onGrid = watched == Discoverer2StringGrid->viewport()
                        || watched == Discoverer2StringGrid->horizontalHeader()->viewport();
    // Returning true keeps the view from also handling the double-click.
    if (onGrid && event->type() == QEvent::MouseButtonDblClick) {
        Discoverer2StringGridDblClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TForm11::Discoverer2StringGridDblClick()
{
    // Taken from the edit, so an address the operator typed wins over the grid's cell.
    PickedIp = IpAddressEdit->text();
    close();
}

bool TForm11::endpointActive() const
{
    // False when form1_, its endpoint or the endpoint's activity is missing; Set and Reset then do
    // nothing and say nothing.
    return form1_ && form1_->IdUDPServer && form1_->IdUDPServer->isActive();
}

void TForm11::broadcast(const QByteArray &bytes)
{
    // send throws EndpointError when the endpoint cannot send, for example when broadcasts are
    // disabled.
    form1_->IdUDPServer->send(discovery::kBroadcastHost, form1_->IdUDPServer->defaultPort(), bytes);
}

Selection TForm11::selectedTerminal() const
{
    // Read from the value labels, which hold "-" where nothing is selected; isValidSelection
    // decides on them.
    return {SelectedNoValLabel->text(), SelectedKeyValLabel->text(), SelectedMACAddressValLabel->text()};
}

void TForm11::IdToMacButtonClick()
{
    const auto entry =
        form1_->dialogs().inputQuery(QStringLiteral("Enter Id"), QStringLiteral("Id Value (0 - 16777215)"));
    if (!entry)
        return;
    // Only whether the entry reads as an integer is checked here.
    const auto id = text::tryIntegerText(*entry);
    if (!id) {
        form1_->dialogs().messageBox(discovery::kEnterNumber);
        return;
    }
    MACAddressEdit->setText(discovery::idToMacText(*id));
}

void TForm11::SetButtonClick()
{
    if (!endpointActive())
        return;
    Dialogs &dialogs = form1_->dialogs();
    const Selection selection = selectedTerminal();
    if (!discovery::isValidSelection(selection)) {
        dialogs.messageBox(discovery::kSelectValidRow);
        return;
    }
    try {
        const QString newMac = MACAddressEdit->text();
        // Any step may throw: an InvalidAddressError is caught first and gets a plain message box,
        // other TextErrors get the error box.
        protocol::TDeviceFrame frame = discovery::beginSetNetwork(selection, newMac);
        if (discovery::macChanged(selection, newMac))
            dialogs.messageBox(discovery::kMacChangedNotice);
        // Read after the notice: a reply handled meanwhile may have changed them.
        discovery::finishSetNetwork(frame, NetBiosNameEdit->text(), IpAddressEdit->text(), SubnetMaskEdit->text(),
                                    GatewayEdit->text(), DHCPIpGleaningEdit->text());
        // Three sends with 100 ms pauses hold the window for about 300 ms.
        discovery::broadcastThrice(*form1_->IdUDPServer, frame.bytes());
        // The old MAC comes from the selection, the new one and the other settings from the edits
        // as they are now.
        form1_->runLog().networkSet({selection.key, selection.mac, newMac, NetBiosNameEdit->text(),
                                     IpAddressEdit->text(), SubnetMaskEdit->text(), GatewayEdit->text(),
                                     DHCPIpGleaningEdit->text()});
        form1_->reportLogFailure(true);
    } catch (const discovery::InvalidAddressError &e) {
        dialogs.messageBox(e.text());
    } catch (const TextError &e) {
        dialogs.showError(e.text());
    }
}

void TForm11::ResetButtonClick()
{
    if (!endpointActive())
        return;
    Dialogs &dialogs = form1_->dialogs();
    const auto entry = dialogs.inputQuery(QStringLiteral("Reset with erasing memory"),
                                          QStringLiteral("Memory Reset (0: False, 1: True)"));
    if (!entry)
        return;
    try {
        // Parsed inside the try, so an entry that is not a number ends in the error box.
        const std::int32_t erase = text::integerText(*entry);
        const Selection selection = selectedTerminal();
        // The selection is checked after the query, so an invalid row is reported only once the
        // query is answered.
        if (!discovery::isValidSelection(selection)) {
            dialogs.messageBox(discovery::kSelectValidRow);
            return;
        }
        broadcast(discovery::resetRequest(selection, erase));
        // The log keeps only the low byte of the entry: 257 is logged as 1.
        form1_->runLog().networkReset(selection.key, selection.mac, erase & 0xFF);
        form1_->reportLogFailure(true);
    } catch (const TextError &e) {
        dialogs.showError(e.text());
    }
}

} // namespace ta::gui
