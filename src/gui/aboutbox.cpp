/*
 * Builds the About dialog: a bold version line, a read-only text area with licence text, and an OK
 * button that accepts it. The text comes from the notice file in the licence folder beside the
 * program when that file opens, else from a built-in paragraph naming the Qt version in use. The
 * dialog deletes itself when closed.
 */
#include "gui/aboutbox.h"

#include "gui/place.h"

#include <QBoxLayout>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QtGlobal>
#include <algorithm>

namespace ta::gui {

QString AboutBox::version()
{
    // TA_VERSION must be defined by the build as a string literal, or this does not compile.
    return QStringLiteral(TA_VERSION);
}

AboutBox::AboutBox(const QString &programFolder, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Hakkinda"));
    setWindowTitle(QStringLiteral("Hakkında"));
    setFont(designedFont());
    // The dialog frees itself on close, so a caller must not use its pointer afterwards.
    setAttribute(Qt::WA_DeleteOnClose);

    SurumLabel = new QLabel(QStringLiteral("Terminal Aktarım, sürüm %1").arg(version()), this);
    SurumLabel->setObjectName(QStringLiteral("SurumLabel"));
    QFont bold = SurumLabel->font();
    bold.setBold(true);
    SurumLabel->setFont(bold);

    const QDir folder(programFolder);
    // Native separators, so the folder shows in the platform's own form.
    const QString licences = QDir::toNativeSeparators(folder.filePath(QLatin1String(kLicenceFolder)));
    QString text;
    QFile notice(folder.filePath(QLatin1String(kLicenceFolder) + QLatin1Char('/') + QLatin1String(kNoticeFile)));
    if (notice.open(QIODevice::ReadOnly)) {
        // The notice names the program's licence too.
        text += QStringLiteral("Lisans metinleri: %1\n\n").arg(licences);
        QString body = QString::fromUtf8(notice.readAll());
        // A UTF-8 byte order mark decodes to U+FEFF; removing it keeps it from showing as the
        // first character.
        if (body.startsWith(QChar(0xFEFF)))
            body.remove(0, 1);
        // Removing carriage returns turns CRLF line ends into single breaks in the plain text.
        body.remove(QLatin1Char('\r'));
        text += body;
    } else {
        // qVersion gives the Qt library the program runs with, not the one it was built against.
        text += QStringLiteral("Terminal Aktarım, MIT lisansıyla dağıtılır (LICENSE).\n\nQt %1 ile çalışıyor (Qt, GNU "
                               "LGPL 3.0 lisanslıdır). Lisans metinleri, programın "
                               "geldiği paketin Lisanslar klasöründe ya da sistemin kendi Qt paketindedir.")
                    .arg(QString::fromLatin1(qVersion()));
    }
    LisansMetni = new QTextBrowser(this);
    LisansMetni->setObjectName(QStringLiteral("LisansMetni"));
    LisansMetni->setPlainText(text);
    LisansMetni->setLineWrapMode(QTextEdit::WidgetWidth);
    LisansMetni->setMinimumSize(480, 260);

    TamamButton = new QPushButton(QStringLiteral("Tamam"), this);
    TamamButton->setObjectName(QStringLiteral("TamamButton"));
    // At least 100 pixels wide, wider when the caption needs more.
    TamamButton->setMinimumSize(std::max(100, TamamButton->sizeHint().width()), 30);
    connect(TamamButton, &QPushButton::clicked, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(SurumLabel);
    // Stretch 1 gives the text area all extra height when the dialog is resized.
    layout->addWidget(LisansMetni, 1);
    layout->addWidget(TamamButton, 0, Qt::AlignRight);
    resize(560, 420);
}

} // namespace ta::gui
