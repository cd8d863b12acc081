// panel-sim: substitute terminals for the demo and the tests.
//
//   panel-sim --terminal 127.0.0.2 --terminal "127.0.0.3,records=40,split=7"
//             --records 20 --fault delay=10 --report report.json
//             --udp-terminal 127.0.0.2,key=1001,name=PANEL1,status=io,every=2000
//
// Every --terminal is ADDRESS[,port=P][,records=N][,records-file=PATH][,SWITCH[=V]...];
// --fault SWITCH[=V] sets a switch for every terminal, a terminal's own setting
// wins. Every --udp-terminal adds a terminal's UDP side on port 9781 (see
// udp/udpterminal.h); its received datagrams go into the report under
// "udp_terminals". It prints "listening ADDRESS:PORT" per terminal, then "ready", and runs
// until SIGTERM or SIGINT, its standard input closes (--stop-on-eof), or nothing
// has happened for --exit-after-idle milliseconds; then it writes the JSON report and exits.
#include "simterminal.h"
#include "text/texterror.h"
#include "udpterminal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Set by a signal handler or the standard-input thread; a lock-free atomic is
// safe in both.
std::atomic<int> stopRequested{0};

// Only the flag is set here; finish runs later from the 50 ms poll timer inside the event loop,
// because a signal handler must not touch Qt objects.
void onSignal(int)
{
    stopRequested = 1;
}

// A set-up that cannot be served ends panel-sim with its text (main reports it).
[[noreturn]] void fail(const QString &message)
{
    // Every call happens before the event loop starts, so the exception unwinds out of serve into
    // main, which prints "panel-sim: " with the text and returns 2.
    throw ta::TextError(message);
}

// "name=value" or "name" into the pair.
std::pair<QString, QString> splitSwitch(const QString &text)
{
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    // Splits at the first '=' only: "delay=10" gives {"delay","10"}, "split" gives {"split",""},
    // and "a=b=c" gives {"a","b=c"}.
    return eq < 0 ? std::pair{text, QString()} : std::pair{text.left(eq), text.mid(eq + 1)};
}

TerminalConfig parseTerminal(const QString &definition, const TerminalConfig &defaults)
{
    TerminalConfig config = defaults;
    const QStringList parts = definition.split(QLatin1Char(','));
    if (!config.address.setAddress(parts.value(0)))
        fail(QStringLiteral("not an address: %1").arg(parts.value(0)));
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const auto [name, value] = splitSwitch(parts[i]);
        bool ok = true;
        if (name == QLatin1String("port")) {
            const uint p = value.toUInt(&ok);
            // The range check keeps the cast below from silently wrapping, since fail throws
            // before config is used: "port=70000" parses but fails here.
            ok = ok && p <= 65535;
            config.port = static_cast<quint16>(p);
        } else if (name == QLatin1String("records")) {
            config.records = value.toInt(&ok);
            ok = ok && config.records >= 0;
            // A count means generated records, so a default --records-file is dropped; a later
            // records-file= part in the same definition brings a file back, because recordsOf
            // prefers any non-empty path.
            config.recordsFile.clear();
        } else if (name == QLatin1String("records-file")) {
            config.recordsFile = value;
        } else {
            // Any name other than port, records and records-file is handed to the fault switches;
            // a false return ends the run with the list of known switch names.
            ok = config.faults.set(name, value);
        }
        if (!ok)
            fail(QStringLiteral("bad terminal setting '%1' (switches: %2)")
                     .arg(parts[i], Faults::names().join(QStringLiteral(", "))));
    }
    return config;
}

// index is the terminal's position among the --terminal options and goes to generatedRecords. A
// file is read again for every terminal that uses it, and a read error ends the run with its text.
QList<SimRecord> recordsOf(const TerminalConfig &config, int index)
{
    if (config.recordsFile.isEmpty())
        return generatedRecords(index, config.records);
    QString error;
    auto records = recordsFromFile(config.recordsFile, &error);
    if (!records)
        fail(error);
    return *records;
}

int serve(QCoreApplication &app)
{
    QCoreApplication::setApplicationName(QStringLiteral("panel-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Substitute attendance terminals on TCP and UDP"));
    parser.addHelpOption();
    const QCommandLineOption terminalOpt(
        QStringLiteral("terminal"),
        QStringLiteral("A terminal: ADDRESS[,port=P][,records=N][,records-file=PATH][,SWITCH[=V]...]."),
        QStringLiteral("terminal"));
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("TCP port of every terminal (9780)."),
                                     QStringLiteral("port"), QStringLiteral("9780"));
    const QCommandLineOption recordsOpt(QStringLiteral("records"),
                                        QStringLiteral("Generated records per terminal (0)."), QStringLiteral("n"),
                                        QStringLiteral("0"));
    const QCommandLineOption recordsFileOpt(
        QStringLiteral("records-file"),
        QStringLiteral(
            "Records of every terminal from a file of record_no,data,yyyy/MM/dd HH:mm:ss[,reader_index] lines."),
        QStringLiteral("path"));
    const QCommandLineOption faultOpt(
        QStringLiteral("fault"),
        QStringLiteral("A switch for every terminal: %1.").arg(Faults::names().join(QStringLiteral(", "))),
        QStringLiteral("switch[=value]"));
    const QCommandLineOption reportOpt(QStringLiteral("report"),
                                       QStringLiteral("Where the JSON report goes (standard output)."),
                                       QStringLiteral("path"));
    const QCommandLineOption idleOpt(
        QStringLiteral("exit-after-idle"),
        QStringLiteral("End after this many milliseconds without a connection or a request."), QStringLiteral("ms"));
    const QCommandLineOption stopOnEofOpt(QStringLiteral("stop-on-eof"),
                                          QStringLiteral("Stop (and write the report) when standard input closes."));
    parser.addOptions({terminalOpt, portOpt, recordsOpt, recordsFileOpt, faultOpt, reportOpt, idleOpt, stopOnEofOpt});
    panelsim::addUdpOptions(parser);
    parser.process(app);

    TerminalConfig defaults;
    bool ok = false;
    // The default value "9780" applies when --port is absent.
    defaults.port = static_cast<quint16>(parser.value(portOpt).toUInt(&ok));
    if (!ok)
        fail(QStringLiteral("bad --port"));
    defaults.records = parser.value(recordsOpt).toInt(&ok);
    if (!ok || defaults.records < 0)
        fail(QStringLiteral("bad --records"));
    defaults.recordsFile = parser.value(recordsFileOpt);
    // The --fault switches go into the defaults before any terminal is parsed, which is what lets
    // a terminal's own switch win.
    for (const QString &f : parser.values(faultOpt)) {
        const auto [name, value] = splitSwitch(f);
        if (!defaults.faults.set(name, value))
            fail(QStringLiteral("bad --fault '%1' (switches: %2)").arg(f, Faults::names().join(QStringLiteral(", "))));
    }
    const QStringList definitions = parser.values(terminalOpt);
    QString udpError;
    // An empty result means the --udp-terminal options could not be used, and udpError holds the
    // reason.
    const auto udpTerminals = panelsim::createUdpTerminals(parser, &app, &udpError);
    if (!udpTerminals)
        fail(udpError);
    if (definitions.isEmpty() && udpTerminals->isEmpty())
        fail(QStringLiteral("no --terminal or --udp-terminal given"));

    std::vector<std::unique_ptr<SimTerminal>> terminals;
    // One single-shot timer serves every terminal: each TCP activity or handled datagram restarts
    // it, so it fires only after a full interval with nothing happening anywhere.
    QTimer idle;
    idle.setSingleShot(true);
    for (qsizetype i = 0; i < definitions.size(); ++i) {
        const TerminalConfig config = parseTerminal(definitions[i], defaults);
        auto terminal = std::make_unique<SimTerminal>(config, recordsOf(config, static_cast<int>(i)));
        QString error;
        if (!terminal->listen(&error))
            fail(error);
        if (parser.isSet(idleOpt))
            QObject::connect(terminal.get(), &SimTerminal::activity, &idle, qOverload<>(&QTimer::start));
        // The "listening" lines and "ready" go to standard output so that a controlling process
        // can wait for them before it connects.
        std::printf("listening %s:%u\n", qPrintable(config.address.toString()), terminal->port());
        terminals.push_back(std::move(terminal));
    }

    for (panelsim::UdpTerminal *udp : *udpTerminals) {
        QString error;
        if (!udp->start(&error))
            fail(error);
        if (parser.isSet(idleOpt))
            QObject::connect(udp, &panelsim::UdpTerminal::datagramHandled, &idle, qOverload<>(&QTimer::start));
        std::printf("udp %s:%u\n", qPrintable(udp->config().bindAddress), panelsim::kUdpPort);
    }

    const QString reportPath = parser.value(reportOpt);
    // finish captures terminals and udpTerminals by reference. That is valid because both live
    // until app.exec returns, and terminals is cleared only afterwards.
    auto finish = [&] {
        QJsonArray list;
        for (const auto &t : terminals)
            list.append(t->report());
        QJsonArray udpList;
        for (const panelsim::UdpTerminal *udp : *udpTerminals)
            udpList.append(QJsonObject{{QStringLiteral("address"), udp->config().bindAddress},
                                       {QStringLiteral("received"), udp->received()},
                                       {QStringLiteral("resets"), udp->resetCount()}});
        const QByteArray json =
            QJsonDocument(QJsonObject{{QStringLiteral("terminals"), list}, {QStringLiteral("udp_terminals"), udpList}})
                .toJson();
        if (reportPath.isEmpty()) {
            std::fwrite(json.constData(), 1, static_cast<std::size_t>(json.size()), stdout);
        } else {
            QFile file(reportPath);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(json) != json.size()) {
                // Inside the event loop: reported here, not thrown through Qt.
                std::fprintf(stderr, "panel-sim: cannot write the report %s\n", qPrintable(reportPath));
                // Exit code 2 matches the code main returns for a set-up failure, so a caller sees
                // one failure code either way.
                QCoreApplication::exit(2);
                return;
            }
        }
        QCoreApplication::quit();
    };

    if (parser.isSet(stopOnEofOpt)) {
        // Read standard input to its end on a thread of its own; a closed
        // input is the portable stop request (no signals on Windows).
        std::thread([] {
            // Blocking reads on a detached thread, because stdin may never close and a joined
            // thread would hold up the exit.
            while (std::fgetc(stdin) != EOF) {}
            stopRequested = 1;
        }).detach();
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    QTimer signalPoll;
    // Polling lets a stop from a signal or from end of input be handled in the event loop. A stop
    // is noticed within about 50 ms.
    QObject::connect(&signalPoll, &QTimer::timeout, [&] {
        if (stopRequested)
            finish();
    });
    signalPoll.start(50);
    if (parser.isSet(idleOpt)) {
        // The timer starts right away, so a run that never gets a connection still ends after the
        // interval.
        idle.setInterval(parser.value(idleOpt).toInt());
        QObject::connect(&idle, &QTimer::timeout, finish);
        idle.start();
    }

    std::printf("ready\n");
    // The flush is needed because standard output is usually block-buffered when it goes to a
    // pipe; without it the listening lines and "ready" could stay unseen.
    std::fflush(stdout);
    const int rc = app.exec();
    // The TCP terminals are destroyed while app still exists, before serve returns to main.
    terminals.clear();
    return rc;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Only ta::TextError is caught: any failure raised through fail during set-up becomes a
    // message on standard error and exit code 2.
    try {
        return serve(app);
    } catch (const ta::TextError &e) {
        std::fprintf(stderr, "panel-sim: %s\n", e.what());
        return 2;
    }
}
