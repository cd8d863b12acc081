#include "consolerun.h"
#include "gui/dialogs.h"
#include "gui/discovererwindow.h"
#include "gui/mainwindow.h"
#include "logoutput.h"
#include "statusrun.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QIcon>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The command line is for the run without a window and for --help and
// --version; anything else (Qt's own options included) starts the window.
bool wantsCommandLine(int argc, char *argv[])
{
    const char *const options[] = {"--transfer", "-t", "--help", "-h", "-?", "--help-all", "--version", "-v"};
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--durum", 7) == 0)
            return true;
        for (const char *option : options)
            if (std::strcmp(argv[i], option) == 0)
                return true;
    }
    return false;
}

// "--durum" or "--durum=json": the terminals' health instead of a run.
// QCommandLineParser knows no option whose value may be left out.
enum class StatusForm { None, Table, Json, Unknown };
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

int commandLine(int argc, char *argv[])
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
                       "device row and a closing summary (UTF-8); the same lines go to the run log in the Log\n"
                       "folder beside Ayarlar.\n"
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
                       "Options:\n"
                       "  --durum[=json]           Print the terminals' health and exit."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption transferOption(QStringList{QStringLiteral("t"), QStringLiteral("transfer")},
                                            QStringLiteral("Make one transfer run without a window and exit."));
    parser.addOption(transferOption);
    QStringList arguments = QCoreApplication::arguments();
    const StatusForm status = statusForm(arguments);
    if (status == StatusForm::Unknown) {
        ta::app::writeText(stderr, QStringLiteral("Unknown option: --durum takes no value or \"json\"\n"));
        return ta::app::ExitError;
    }
    arguments.erase(std::remove_if(arguments.begin(), arguments.end(),
                                   [](const QString &a) { return a.startsWith(QStringLiteral("--durum")); }),
                    arguments.end());
    // Written out here rather than through the parser's own help and version
    // handling, which shows a message box in a Windows program without a console.
    if (!parser.parse(arguments)) {
        ta::app::writeText(stderr, parser.errorText() + QStringLiteral("\n"));
        return ta::app::ExitError;
    }
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all"))) {
        ta::app::writeText(stdout, parser.helpText());
        return 0;
    }
    if (parser.isSet(versionOption)) {
        ta::app::writeText(stdout, QCoreApplication::applicationName() + QLatin1Char(' ')
                                       + QCoreApplication::applicationVersion() + QLatin1Char('\n'));
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        ta::app::writeText(stderr,
                           QStringLiteral("Unexpected argument: %1\n").arg(parser.positionalArguments().first()));
        return ta::app::ExitError;
    }
    if (status != StatusForm::None) {
        if (parser.isSet(transferOption)) {
            ta::app::writeText(stderr, QStringLiteral("--durum and --transfer cannot be given together\n"));
            return ta::app::ExitError;
        }
        return ta::app::printStatus(QCoreApplication::applicationDirPath(), status == StatusForm::Json);
    }
    return ta::app::runTransferFromCommandLine(QCoreApplication::applicationDirPath());
}

} // namespace

int main(int argc, char *argv[])
{
    ta::app::installLogOutput();
    if (wantsCommandLine(argc, argv))
        return commandLine(argc, argv);

    QApplication app(argc, argv);
    // Our own icon on every window, rendered from icon/terminal-aktarim.svg.
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 256})
        icon.addFile(QStringLiteral(":/icon/terminal-aktarim-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);

    ta::gui::QtDialogs dialogs;
    // The main window loads the settings beside the program file, whatever the
    // working directory is.
    ta::gui::TForm1 form1(dialogs, QCoreApplication::applicationDirPath());
    dialogs.setParent(&form1);
    // Discoverer2 is created hidden at start and shown by a discovery scan.
    form1.setForm11(new ta::gui::TForm11(&form1));
    form1.show();
    app.exec();
    // After "Otomatik Aktar" the status of the run, as --transfer gives it.
    return form1.exitStatus();
}
