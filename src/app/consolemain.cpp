// terminal-aktarim.com, the console companion of the windowed program on
// Windows: the same command line (--transfer, --durum, --help, --version) run
// in a console program, so that a Command Prompt shows its text and waits for
// its exit status. cmd tries .COM before .EXE, so "terminal-aktarim" typed in
// the program folder runs this one. Anything else is for the window: the
// windowed program beside it is started with the same arguments, and its exit
// status (that of "Otomatik Aktar") becomes this one's.
#include "commandline.h"
#include "logoutput.h"
#include "platform/console.h"
#include "transfer/runsession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace {

int startWindow(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString program =
        QDir(QCoreApplication::applicationDirPath())
            .filePath(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + QStringLiteral(".exe"));
    // Started from Explorer or a shortcut, the companion has a console window
    // of its own: it goes, and only the program's window stays.
    if (ta::platform::aloneOnOwnConsole())
        ta::platform::leaveConsole();
    const QString name = QDir::toNativeSeparators(program);
    // Its end arrives through the event loop (QProcess's blocking waits can
    // leave a notification on its way to a freed object under Wine).
    int status = ta::transfer::ExitError;
    QProcess window;
    QObject::connect(&window, &QProcess::errorOccurred, &app, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            ta::app::writeLine(stderr, QStringLiteral("%1 cannot be started: %2").arg(name, window.errorString()));
            QCoreApplication::exit();
        }
    });
    QObject::connect(&window, &QProcess::finished, &app, [&](int code, QProcess::ExitStatus how) {
        if (how == QProcess::NormalExit)
            status = code;
        else
            ta::app::writeLine(stderr, QStringLiteral("%1 ended abnormally").arg(name));
        QCoreApplication::exit();
    });
    window.setProgram(program);
    window.setArguments(QCoreApplication::arguments().mid(1));
    window.setProcessChannelMode(QProcess::ForwardedChannels);
    // Started from the event loop, where a failure to start can end it.
    QTimer::singleShot(0, &window, [&window] { window.start(); });
    QCoreApplication::exec();
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    ta::app::installLogOutput();
    if (ta::app::wantsCommandLine(argc, argv))
        return ta::app::commandLine(argc, argv);
    return startWindow(argc, argv);
}
