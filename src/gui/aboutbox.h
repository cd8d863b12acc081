#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QTextBrowser;

namespace ta::gui {

// "Hakkında": the program's version, its licence, and the licences of what
// is shipped with it. Where the program's folder has the Lisanslar folder
// (the Windows zip and setup), its notice (BILDIRIM.txt) is shown whole and
// the folder named; elsewhere the Qt the program runs with is named.
// Not modal: it asks nothing.
class AboutBox : public QDialog {
    Q_OBJECT

public:
    // `programFolder`: where the program file is (its Lisanslar folder beside it).
    explicit AboutBox(const QString &programFolder, QWidget *parent = nullptr);

    // The project's version, as the build set it.
    static QString version();
    // The licence folder beside the program, and its notice file.
    static constexpr const char *kLicenceFolder = "Lisanslar";
    static constexpr const char *kNoticeFile = "BILDIRIM.txt";

    QLabel *SurumLabel = nullptr;
    QTextBrowser *LisansMetni = nullptr;
    QPushButton *TamamButton = nullptr;
};

} // namespace ta::gui
