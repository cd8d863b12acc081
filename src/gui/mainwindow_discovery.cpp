// The main window's side of a discovery scan: the UDP endpoint, the scan
// itself and the datagram listener.
#include "gui/mainwindow.h"

#include "discovery/discoverytable.h"
#include "discovery/netframes.h"
#include "discovery/panelstatus.h"
#include "discovery/udpendpoint.h"
#include "gui/dialogs.h"
#include "gui/discovererwindow.h"
#include "protocol/frame.h"
#include "settings/identityfile.h"
#include "transfer/rowtarget.h"

#include <QLineEdit>
#include <QTableWidget>
#include <QTableWidgetItem>

namespace ta::gui {

// Read by Button3Click once the Discoverer2 window has closed, then cleared there, so a pick never
// carries over into the next scan.
QString PickedIp;

namespace {

const QString kEnterComputerIp = QStringLiteral("Lütfen Bilgisayar IP Giriniz");

} // namespace

void TForm1::createEndpoint()
{
    IdUDPServer = new discovery::UdpEndpoint(this);
    IdUDPServer->setObjectName(QStringLiteral("IdUDPServer"));
    IdUDPServer->setBroadcastEnabled(true);
    IdUDPServer->setDefaultPort(0);
    connect(IdUDPServer, &discovery::UdpEndpoint::datagramReceived, this, &TForm1::IdUDPServerUDPRead);
}

// The scan needs the computer's own address in IpTxt: the endpoint is bound to it on the discovery
// port before the request is broadcast.
void TForm1::Button3Click()
{
    if (IpTxt->text().isEmpty()) {
        dialogs_.messageBox(kEnterComputerIp);
        return;
    }
    // Every way out leaves the endpoint closed and without bindings.
    const auto closeEndpoint = [this] {
        IdUDPServer->deactivate();
        IdUDPServer->clearBindings();
    };
    IdUDPServer->addBinding(IpTxt->text(), discovery::kDiscoveryPort);
    IdUDPServer->setBroadcastEnabled(true);
    IdUDPServer->setDefaultPort(discovery::kDiscoveryPort);
    try {
        IdUDPServer->activate();
    } catch (const discovery::EndpointError &e) {
        closeEndpoint();
        dialogs_.messageBox(e.text());
        return;
    }

    TForm11 *window = Form11.data();
    if (!window) {
        window = new TForm11(this);
        Form11 = window;
    }
    window->resetTable();

    try {
        // Replies wait in the socket until the window shows.
        discovery::broadcastThrice(*IdUDPServer, discovery::discoverRequest());
    } catch (const discovery::EndpointError &e) {
        closeEndpoint();
        dialogs_.messageBox(e.text());
        return;
    }

    discovered_.clear();
    // The window runs modally, and replies reach IdUDPServerUDPRead during exec; discovered_ was
    // emptied just before, so it holds only this scan's sightings.
    window->exec();
    delete window; // clears Form11

    // Only a picked address changes the device grid, and only a device row:
    // the current one, or row 1 when none is current.
    int pickedRow = 0;
    if (!PickedIp.isEmpty()) {
        // A current table row 4 puts the address into device row 5; with no current row (-1) it
        // goes into device row 1.
        pickedRow = Grid->currentRow() >= 0 ? Grid->currentRow() + 1 : 1; // table row 0 is device row 1
        setCell(pickedRow, GridColumn::Ip, PickedIp);
    }
    PickedIp.clear();
    // The endpoint is closed before learnIdentities, which reads only discovered_, and discovered_
    // is emptied only after that.
    closeEndpoint();
    learnIdentities(pickedRow);
    discovered_.clear();
}

// Unrecognised datagrams are dropped. Discover replies are dropped while no Discoverer2 window is
// open. Any other kind goes through takeStatus with PanelStatus whether or not the window is open,
// and a returned report is shown only in an open window.
void TForm1::IdUDPServerUDPRead(const QByteArray &AData, const QString &peerIp)
{
    const auto datagram = protocol::recogniseDatagram(AData);
    if (!datagram)
        return;
    if (datagram->kind == protocol::DatagramKind::DiscoverReply) {
        TForm11 *window = Form11.data();
        if (!window)
            return;
        discovery::enterDiscoverReply(window->table(), datagram->payload);
        if (const auto seen = discovery::sightingOf(AData))
            discovery::addSighting(discovered_, *seen);
        window->Discoverer2StringGridSelectCell(0, 1);
        return;
    }
    if (const auto report = discovery::takeStatus(PanelStatus, datagram->kind, datagram->payload, peerIp)) {
        if (TForm11 *window = Form11.data())
            window->showStatus(*report);
    }
}

// Rows with an empty IP are skipped. A row whose terminal is already known is skipped unless it is
// pickedRow. Every sighting whose address key matches the row's IP is passed to set, which is
// called before the || so it still runs once changed is true. The list is saved only when some set
// reported a change.
void TForm1::learnIdentities(int pickedRow)
{
    guarded([&] {
        settings::IdentityList identities = settings::IdentityList::load(settings_);
        bool changed = false;
        for (int row = 1; row < kGridRows; ++row) {
            const QString ip = cell(row, GridColumn::Ip);
            if (ip.isEmpty())
                continue;
            const QString id = cell(row, GridColumn::Id), g = cell(row, GridColumn::G);
            if (row != pickedRow && identities.of(id, g))
                continue;
            for (const discovery::Sighting &s : std::as_const(discovered_))
                if (transfer::addressKey(s.ip) == transfer::addressKey(ip))
                    changed = identities.set(id, g, {s.key, s.mac}) || changed;
        }
        if (changed)
            identities.save(settings_);
    });
    // Runs even when the guarded body failed, so the tooltips show what is on disk.
    refreshIdentityTips();
}

// Device row r is table row r-1. A known identity gives key and MAC. A row with an IP but no
// identity gets the "learnt at the first scan" text. A seenAt_ entry adds the address of the last
// run's answer.
void TForm1::refreshIdentityTips()
{
    const settings::IdentityList identities = settings::IdentityList::load(settings_);
    for (int row = 1; row < kGridRows; ++row) {
        const QString ip = cell(row, GridColumn::Ip);
        const auto identity = identities.of(cell(row, GridColumn::Id), cell(row, GridColumn::G));
        QString tip;
        if (identity)
            tip = QStringLiteral("Cihaz: anahtar %1, MAC %2").arg(identity->key).arg(identity->mac);
        else if (!ip.isEmpty())
            tip = QStringLiteral("Cihaz kimliği bilinmiyor: ilk aramada öğrenilir");
        if (const auto at = seenAt_.find(row); at != seenAt_.end())
            tip += QStringLiteral("\nCihaz son aktarımda %1 adresinde yanıt verdi").arg(at->second);
        for (const GridColumn column : {GridColumn::Id, GridColumn::Ip}) {
            QTableWidgetItem *item = Grid->item(row - 1, static_cast<int>(column));
            if (item)
                item->setToolTip(tip);
            else if (!tip.isEmpty()) {
                // A cell with no item gets an empty one only when there is a tip to show, so blank
                // rows stay without items.
                setCell(row, column, QString());
                Grid->item(row - 1, static_cast<int>(column))->setToolTip(tip);
            }
        }
    }
}

void TForm1::CihazKimligiUnutClick()
{
    // No current row (-1) gives 0, which is refused.
    const int row = Grid->currentRow() + 1;
    if (row < 1)
        return;
    guarded([&] {
        settings::IdentityList identities = settings::IdentityList::load(settings_);
        if (identities.clear(cell(row, GridColumn::Id), cell(row, GridColumn::G)))
            identities.save(settings_);
    });
    refreshIdentityTips();
}

void TForm1::YeniAdresClick()
{
    const int row = Grid->currentRow() + 1;
    const auto at = seenAt_.find(row);
    // Acts only on a row the last run found at another address, and never during a run; erasing
    // the entry means the menu applies it once.
    if (row < 1 || at == seenAt_.end() || transferRunning_)
        return;
    setCell(row, GridColumn::Ip, at->second);
    seenAt_.erase(at);
    refreshIdentityTips();
}

} // namespace ta::gui
