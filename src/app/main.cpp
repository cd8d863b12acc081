#include "commandline.h"
#include "gui/dialogs.h"
#include "gui/discovererwindow.h"
#include "gui/mainwindow.h"
#include "logoutput.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    ta::app::installLogOutput();
    if (ta::app::wantsCommandLine(argc, argv))
        return ta::app::commandLine(argc, argv);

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
