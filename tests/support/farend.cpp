// far-end PORT: the simulated terminals' UDP side on the far side of a virtual
// Ethernet pair (tests/pair-run). It listens for one test at a time on TCP
// PORT, takes one command per line (JSON, see terminalhost.h) and answers each
// with one line. It prints "ready" once it listens; it ends on SIGTERM.
#include "terminalhost.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: far-end PORT\n");
        return 2;
    }
    TerminalHost host;
    QTcpServer server;
    if (!server.listen(QHostAddress::AnyIPv4, quint16(QString::fromLocal8Bit(argv[1]).toUInt()))) {
        std::fprintf(stderr, "far-end: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *test = server.nextPendingConnection()) {
            QObject::connect(test, &QTcpSocket::readyRead, test, [&host, test] {
                while (test->canReadLine()) {
                    const QJsonObject answer = host.handle(QJsonDocument::fromJson(test->readLine()).object());
                    test->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
                }
            });
            // A test that ends leaves nothing behind for the next one.
            QObject::connect(test, &QTcpSocket::disconnected, test, [&host, test] {
                host.handle({{QStringLiteral("do"), QStringLiteral("stop")}});
                test->deleteLater();
            });
        }
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
