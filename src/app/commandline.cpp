/*
 * Decides between the window and the command line, then runs the command line: help, version, the
 * terminals' health or one transfer run, each ending in an exit status. wantsCommandLine looks
 * only at the raw argv. commandLine builds a QCoreApplication and takes any --durum argument out
 * itself through statusForm. It hands the rest to QCommandLineParser and acts on the first that
 * applies: help, version, a stray argument, health or transfer. Errors go to standard error with
 * ExitError; help and version go to standard output with 0.
 */
#include "commandline.h"

#include "consolerun.h"
#include "logoutput.h"
#include "statusrun.h"
#include "transfer/transferoptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ta::app {

namespace {

// "--durum" or "--durum=json": the terminals' health instead of a run.
// QCommandLineParser knows no option whose value may be left out.
enum class StatusForm { None, Table, Json, Unknown };
// Only the first argument that begins with --durum decides: ["--durum=csv", "--durum"] gives
// Unknown, and so does a longer name such as "--durumx".
StatusForm statusForm(const QStringList &arguments)
{
    for (const QString &a : arguments) {
        if (a == QStringLiteral("--durum"))
            return StatusForm::Table;
        if (a == QStringLiteral("--durum=json"))
            return StatusForm::Json;
        if (a.startsWith(QStringLiteral("--durum")))
            return StatusForm::Unknown;
    }
    return StatusForm::None;
}

} // namespace

bool wantsCommandLine(int argc, char *argv[])
{
    // These are compared whole, so "--transfer=x" or "-tv" match none of them and go to the
    // window.
    const char *const options[] = {"--transfer", "-t", "--help", "-h", "-?", "--help-all", "--version", "-v"};
    for (int i = 1; i < argc; ++i) {
        // This is a prefix test, so every --durum form, malformed ones included, reaches
        // commandLine, where statusForm reports the malformed ones instead of the window taking
        // them.
        if (std::strncmp(argv[i], "--durum", 7) == 0)
            return true;
        for (const char *option : options)
            if (std::strcmp(argv[i], option) == 0)
                return true;
    }
    return false;
}

int commandLine(int argc, char *argv[], QString *notice)
{
    // No GUI application: the run needs no display.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(TA_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Terminal Aktarım: pulls the passage records of the terminals in the device list into the\n"
                       "transfer file and the backup tree. Without options it opens its window.\n"
                       "\n"
                       "With --transfer it makes one transfer run without a window, with the settings and the\n"
                       "device list saved in the Ayarlar folder beside the program, and prints one line per\n"
                       "device row and a closing summary; the same lines go to the run log in the Log folder\n"
                       "beside Ayarlar. Printed into a file or a pipe, the text is UTF-8.\n"
                       "\n"
                       "Exit status:\n"
                       "  0  every listed terminal was pulled to its end\n"
                       "  1  some row was not (Bağlanamadı, Yanıt Yok, Geçersiz Yanıt, Yazma Hatası, Yedek Hatası,\n"
                       "     İstek Sınırı)\n"
                       "  2  the settings cannot be loaded, no terminal is listed, the run stopped with an error\n"
                       "     (its text on standard error), or another copy of the program in this folder is\n"
                       "     making a run\n"
                       "\n"
                       "With --durum it prints each terminal of the device list as the run logs tell of it, worst\n"
                       "first: iyi, dikkat or sorun, its last pull that reached its end, the failed runs since,\n"
                       "records today / 7 days / 30 days, clock offset and the records the terminal holds.\n"
                       "--durum=json prints the same as a JSON array. The limits are in Ayarlar/CihazDurumu.txt.\n"
                       "Exit status: 0 every terminal iyi, 1 any dikkat or sorun, 2 the logs cannot be read or\n"
                       "no terminal is listed.\n"
                       "\n"
                       "On Windows, terminal-aktarim.exe is the window's program and has no console. In a\n"
                       "Command Prompt use terminal-aktarim.com, the console program beside it (typed as\n"
                       "terminal-aktarim in the program folder, since cmd takes .com first): it prints into the\n"
                       "console and leaves the exit status in %ERRORLEVEL%; without options it opens the\n"
                       "window and waits for it to close.\n"
                       "\n"
                       "Options:\n"
                       "  --durum[=json]           Print the terminals' health and exit."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("Print the program's name and version and exit."));
    parser.addOption(versionOption);
    const QCommandLineOption transferOption(QStringList{QStringLiteral("t"), QStringLiteral("transfer")},
                                            QStringLiteral("Make one transfer run without a window and exit."));
    parser.addOption(transferOption);
    QStringList arguments = QCoreApplication::arguments();
    const StatusForm status = statusForm(arguments);
    if (status == StatusForm::Unknown) {
        // This is reported before parsing, so a malformed --durum value gets this message rather
        // than the parser's.
        writeText(stderr, QStringLiteral("Unknown option: --durum takes no value or \"json\"\n"));
        return ExitError;
    }
    // The parser has no --durum option, so every form of it is removed before parsing; left in,
    // parse would fail on it as an unknown option.
    arguments.erase(std::remove_if(arguments.begin(), arguments.end(),
                                   [](const QString &a) { return a.startsWith(QStringLiteral("--durum")); }),
                    arguments.end());
    // Written out here rather than through the parser's own help and version
    // handling, which shows a message box in a Windows program without a console.
    if (!parser.parse(arguments)) {
        writeText(stderr, parser.errorText() + QStringLiteral("\n"));
        return ExitError;
    }
    // help-all is asked for by name because only the help option's object is kept here; both forms
    // print the same helpText.
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all"))) {
        writeText(stdout, parser.helpText());
        return 0;
    }
    if (parser.isSet(versionOption)) {
        writeText(stdout, QCoreApplication::applicationName() + QLatin1Char(' ')
                              + QCoreApplication::applicationVersion() + QLatin1Char('\n'));
        return 0;
    }
    // This is checked after help and version, so "--help extra" still prints help; otherwise any
    // positional argument stops with ExitError.
    if (!parser.positionalArguments().isEmpty()) {
        writeText(stderr, QStringLiteral("Unexpected argument: %1\n").arg(parser.positionalArguments().first()));
        return ExitError;
    }
    // A health print and a transfer run exclude each other. The health print reads the logs beside
    // the program, and printStatus gives the exit status.
    if (status != StatusForm::None) {
        if (parser.isSet(transferOption)) {
            writeText(stderr, QStringLiteral("--durum and --transfer cannot be given together\n"));
            return ExitError;
        }
        return printStatus(QCoreApplication::applicationDirPath(), status == StatusForm::Json);
    }
    // The program's runs scan the network for their terminals.
    transfer::TransferOptions options;
    options.scan = transfer::networkScan();
    // Any arguments that get this far make one transfer run, whether --transfer was given or not.
    // The notice is written only where the caller passed a place for it; the console companion
    // passes none.
    return runTransferFromCommandLine(QCoreApplication::applicationDirPath(), options, [notice](const QString &text) {
        if (notice)
            *notice = text;
    });
}

} // namespace ta::app
