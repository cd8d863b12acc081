#include "commandline.h"
#include "gui/dialogs.h"
#include "gui/discovererwindow.h"
#include "gui/mainwindow.h"
#include "logoutput.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>

namespace {

// Our own icon on every window and notification, rendered from icon/terminal-aktarim.svg.
void setIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 256})
        icon.addFile(QStringLiteral(":/icon/terminal-aktarim-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
}

// Whether a GUI application can be made: always on Windows (a scheduled
// task without a desktop gets one that shows nothing); elsewhere only with a
// display, since a command run from cron has none.
bool hasDesktop()
{
#ifdef Q_OS_WIN
    return true;
#else
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
           || platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
#endif
}

} // namespace

int main(int argc, char *argv[])
{
    ta::app::installLogOutput();
    if (ta::app::wantsCommandLine(argc, argv)) {
        QString notice;
        const int status = ta::app::commandLine(argc, argv, &notice);
        // A run nobody watches (--transfer from a scheduled task) tells the
        // desktop of rows that became sorun, as "Otomatik Aktar" does: a tray
        // balloon, which takes a GUI application, made only for it.
        if (!notice.isEmpty() && hasDesktop()) {
            QApplication app(argc, argv);
            setIcon();
            ta::gui::QtDialogs().notify(QStringLiteral("Terminal Aktarım"), notice);
        }
        return status;
    }

    QApplication app(argc, argv);
    setIcon();

    ta::gui::QtDialogs dialogs;
    // The main window loads the settings beside the program file, whatever the
    // working directory is.
    ta::gui::TForm1 form1(dialogs, QCoreApplication::applicationDirPath());
    dialogs.setParent(&form1);
    // The program's runs scan the network for their terminals.
    ta::transfer::TransferOptions options;
    options.scan = ta::transfer::networkScan();
    form1.setTransferOptions(options);
    // Discoverer2 is created hidden at start and shown by a discovery scan.
    form1.setForm11(new ta::gui::TForm11(&form1));
    form1.show();
    app.exec();
    // After "Otomatik Aktar" the status of the run, as --transfer gives it.
    return form1.exitStatus();
}
