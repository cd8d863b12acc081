#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <memory>
#include <vector>

namespace panelsim {
class UdpTerminal;
}
class SimTerminal;
class AnsweringThread;

// Simulated terminals' UDP side, driven by commands (JSON objects, one answer
// each). The scans run them in the test's own process on loopback, or across a
// virtual Ethernet pair (tests/pair-run) in the far-end program on the far
// side, which the test reaches over TCP. Commands ("do"):
//   start  {terminal: panel-sim --udp-terminal text}      -> {id}
//   state  {id} -> {received: [...], ip, mac, name, resets, erase}
//   name   {id}; io {id, outputs, inputs}; log {id, hex}: status datagrams
//   answer {to, rounds, terminals: [{address, key, broadcast}]}: terminals
//          answering from a thread of their own, `rounds` requests long, each
//          to `to` or by broadcast
//   send   {from, to, hex}: one datagram to port 9781 ("to" may be the broadcast)
//   finish -> {finished}: waits (at most 15 s) for the answering terminals
//   panel  {address, key, records, first}: a whole terminal (records on TCP
//          port 9780 from generatedRecords(first, records), discovery answers
//          with the key and MAC 00-04-A3-00-HI-LO)  -> {id}
//   move   {id, address}: that terminal answers at another address from now on
//   add    {id, first, records}: it stores more records
//   report {id}: its TCP side's report (panel-sim's JSON)
//   stop:  every terminal gone, port 9781 free again
// A failed command answers {error}.
class TerminalHost : public QObject {
    Q_OBJECT

public:
    TerminalHost();
    ~TerminalHost() override;
    QJsonObject handle(const QJsonObject &command);

private:
    std::vector<std::unique_ptr<panelsim::UdpTerminal>> terminals_;
    std::vector<std::unique_ptr<AnsweringThread>> answering_;
    struct Panel {
        std::unique_ptr<SimTerminal> tcp;
        std::unique_ptr<panelsim::UdpTerminal> udp;
        quint32 key = 0;
    };
    std::vector<Panel> panels_;
    QJsonObject panelCommand(const QString &what, const QJsonObject &command);
};

// The test's side: the far end named by TA_FAR_END ("address:port", set by
// tests/pair-run), or a host in this process.
class TerminalLink {
public:
    TerminalLink();
    bool remote() const { return !local_; }
    // The answer, or {error} when the far end does not answer within 10 s.
    QJsonObject call(const QJsonObject &command);

private:
    std::unique_ptr<TerminalHost> local_;
    QTcpSocket socket_;
};

// A discovery reply as a terminal sends it: key, MAC 00-04-A3-00-HI-LO (from the
// key), a name, its own address, mask 255.0.0.0, no gateway, DHCP 0.
QByteArray discoverReply(quint32 key, const QString &name, const QHostAddress &ip);
