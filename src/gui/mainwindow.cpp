#include "gui/mainwindow.h"

#include "gui/dialogs.h"
#include "gui/discovererwindow.h"
#include "gui/headedtable.h"
#include "gui/healthwindow.h"
#include "gui/place.h"
#include "health/loghistory.h"

#include "text/texterror.h"
#include <QScreen>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTimer>

namespace ta::gui {

using settings::kAktarFile;
using settings::kCihazlarFile;
using settings::kOtomatikAktarFile;
using settings::kSaatFile;
using settings::kVeriSilFile;
using settings::kYedekFile;

namespace {

// The grid's header bar keeps 2 px between a section's edge and its text (the
// style's 4 px would leave "G(0)/Ç(1)" 47 px of its 55 px column, less than the
// text takes in MS Sans Serif as Windows draws it, and clip a pixel column at
// each end).
class GridHeaderStyle : public QProxyStyle {
public:
    // The application's style (a copy of its own, which the proxy owns).
    GridHeaderStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        return metric == PM_HeaderMargin ? 2 : QProxyStyle::pixelMetric(metric, option, widget);
    }
};

} // namespace

TForm1::TForm1(Dialogs &dialogs, const QString &programDir, QWidget *parent)
    : QWidget(parent), dialogs_(dialogs), settings_(settings::SettingsFolder::besideProgram(programDir)),
      runLog_(transfer::logFolderBeside(settings_.folderPath()))
{
    runLog_.setFailureHandler([this](const QString &text) { logFailure_ = text; });
    buildLayout();
    createEndpoint();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::buildLayout()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Terminal Aktarım"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(designedFont());
    setGeometry(433, 140, 856, 718);

    GroupBox1 = place<QGroupBox>(this, "GroupBox1", 16, 8, 817, 193);
    GroupBox1->setTitle(QStringLiteral("Ayarlar"));
    Label2 = place<QLabel>(GroupBox1, "Label2", 27, 32, 68, 13);
    Label2->setText(QStringLiteral("Aktarım Dosya"));
    AktarTxt = place<QLineEdit>(GroupBox1, "AktarTxt", 104, 28, 497, 21);
    Button2 = place<QPushButton>(GroupBox1, "Button2", 608, 26, 41, 25);
    Button2->setText(QStringLiteral("..."));
    Label1 = place<QLabel>(GroupBox1, "Label1", 27, 61, 63, 13);
    Label1->setText(QStringLiteral("Yedek Klasör"));
    YedekTxt = place<QLineEdit>(GroupBox1, "YedekTxt", 104, 57, 497, 21);
    Button1 = place<QPushButton>(GroupBox1, "Button1", 608, 56, 41, 25);
    Button1->setText(QStringLiteral("..."));
    CheckBox1 = place<QCheckBox>(GroupBox1, "CheckBox1", 104, 88, 129, 25);
    CheckBox1->setText(QStringLiteral("Saatleri Güncelle"));
    CheckBox1->setChecked(true);
    CheckBox2 = place<QCheckBox>(GroupBox1, "CheckBox2", 104, 112, 177, 25);
    CheckBox2->setText(QStringLiteral("Kayıt Çektikten Sonra Verileri Sil"));
    CheckBox2->setChecked(true);
    CheckBox3 = place<QCheckBox>(GroupBox1, "CheckBox3", 104, 136, 177, 25);
    CheckBox3->setText(QStringLiteral("Otomatik Aktar"));
    CheckBox3->setChecked(false);
    Memo1 = place<QPlainTextEdit>(GroupBox1, "Memo1", 264, 136, 457, 41);
    Memo1->hide();

    GroupBox2 = place<QGroupBox>(this, "GroupBox2", 16, 206, 817, 401);
    GroupBox2->setTitle(QStringLiteral("Ayarlar"));
    Grid = place<QTableWidget>(GroupBox2, "Grid", 13, 24, 783, 321);
    // Row 0, the fixed header row, is the table's header bar: it stays in
    // view when the device rows scroll. Device rows 1..99 are table rows 0..98.
    Grid->setRowCount(kGridRows - 1);
    Grid->setColumnCount(transfer::kGridColumns);
    Grid->verticalHeader()->hide();
    Grid->verticalHeader()->setDefaultSectionSize(24);
    Grid->horizontalHeader()->setFixedHeight(24);
    Grid->horizontalHeader()->setSectionsClickable(false);
    Grid->horizontalHeader()->setHighlightSections(false);
    auto *headerStyle = new GridHeaderStyle;
    headerStyle->setParent(Grid->horizontalHeader());
    Grid->horizontalHeader()->setStyle(headerStyle);
    const int widths[transfer::kGridColumns] = {75, 195, 55, 124, 295};
    for (int c = 0; c < transfer::kGridColumns; ++c) {
        Grid->setColumnWidth(c, widths[c]);
        Grid->setHorizontalHeaderItem(c, new QTableWidgetItem); // blank until FormCreate
    }
    Label3 = place<QLabel>(GroupBox2, "Label3", 20, 361, 57, 13);
    Label3->setText(QStringLiteral("Bilgisayar IP"));
    IpTxt = place<QLineEdit>(GroupBox2, "IpTxt", 88, 359, 225, 21);
    Button3 = place<QPushButton>(GroupBox2, "Button3", 320, 352, 113, 33);
    Button3->setText(QStringLiteral("Cihazları Ağda Ara"));
    // Ours, not designed: in the free space right of "Cihazları Ağda Ara".
    CihazDurumuButton = place<QPushButton>(GroupBox2, "CihazDurumuButton", 448, 352, 113, 33);
    CihazDurumuButton->setText(QStringLiteral("Cihaz Durumu"));

    BitBtn1 = place<QPushButton>(this, "BitBtn1", 712, 616, 121, 41);
    BitBtn1->setText(QStringLiteral("Kayıtları Çek"));
    BitBtn2 = place<QPushButton>(this, "BitBtn2", 16, 624, 121, 41);
    BitBtn2->setText(QStringLiteral("Kapat"));
    DurumSatiri = place<QLabel>(this, "DurumSatiri", 150, 612, 550, 60);
    DurumSatiri->setWordWrap(true);
    DurumSatiri->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    DurumSatiri->setStyleSheet(QStringLiteral("color: #b00000;"));
    CihazKimligiUnutAction = new QAction(QStringLiteral("Cihaz kimliğini unut"), Grid);
    CihazKimligiUnutAction->setObjectName(QStringLiteral("CihazKimligiUnutAction"));
    YeniAdresAction = new QAction(QStringLiteral("Cihazın yeni adresini al"), Grid);
    YeniAdresAction->setObjectName(QStringLiteral("YeniAdresAction"));
    Grid->addAction(CihazKimligiUnutAction);
    Grid->addAction(YeniAdresAction);
    Grid->setContextMenuPolicy(Qt::ActionsContextMenu);

    Panel1 = place<QWidget>(this, "Panel1", 160, 296, 185, 105);
    Saat = place<QLabel>(Panel1, "Saat", 32, 24, 22, 13);
    Saat->setText(QStringLiteral("Saat"));
    TimeMaskEdit = place<QLineEdit>(Panel1, "TimeMaskEdit", 8, 56, 169, 21);
    // dd.mm.yy hh:mm:ss: day, month and hour may have a blank first digit,
    // the other digits are required; blanks show as "_". (Qt's "0" is an
    // optional digit and "9" a required one.)
    TimeMaskEdit->setInputMask(QStringLiteral("00.00.99 09:99:99;_"));
    TimeMaskEdit->setMaxLength(17);
    QFont maskFont = font();
    maskFont.setPointSize(9);
    TimeMaskEdit->setFont(maskFont);
    TimeMaskEdit->setText(QStringLiteral("  .  .     :  :  "));
    Panel1->hide();

    // Captions take the room they need in the font the platform gives: labels
    // size to their text, check boxes and buttons widen to the right. A label
    // that would run into the box it names moves left a little.
    for (QLabel *l : {Label1, Label2, Label3, Saat})
        autoSize(l);
    constexpr int kLabelGap = 6;     // between a label's text and the box it names
    constexpr int kLabelMinLeft = 8; // clear of the group box's frame
    keepClear({Label2, Label1}, {AktarTxt, YedekTxt}, kLabelGap, kLabelMinLeft);
    keepClear({Label3}, {IpTxt}, kLabelGap, kLabelMinLeft);
    for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{
             Button2, Button1, CheckBox1, CheckBox2, CheckBox3, Button3, BitBtn1, BitBtn2, CihazDurumuButton})
        fitCaption(b);

    // Tab order as designed.
    setTabOrder(GroupBox1, GroupBox2);
    setTabOrder(YedekTxt, AktarTxt);
    setTabOrder(AktarTxt, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, CheckBox1);
    setTabOrder(CheckBox1, CheckBox2);
    setTabOrder(CheckBox2, CheckBox3);
    setTabOrder(Button3, Grid);
    setTabOrder(Grid, IpTxt);
    setTabOrder(IpTxt, CihazDurumuButton);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);

    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);
    connect(CihazDurumuButton, &QPushButton::clicked, this, &TForm1::CihazDurumuButtonClick);
    connect(CihazKimligiUnutAction, &QAction::triggered, this, &TForm1::CihazKimligiUnutClick);
    connect(YeniAdresAction, &QAction::triggered, this, &TForm1::YeniAdresClick);
    // A change of state by the operator or by start-up saves the option.
    connect(CheckBox1, &QCheckBox::toggled, this, &TForm1::CheckBox1Click);
    connect(CheckBox2, &QCheckBox::toggled, this, &TForm1::CheckBox2Click);
    connect(CheckBox3, &QCheckBox::toggled, this, &TForm1::CheckBox3Click);
}

QString TForm1::cell(int row, GridColumn column) const
{
    return headedCell(Grid, row, static_cast<int>(column));
}

void TForm1::setCell(int row, GridColumn column, const QString &text)
{
    setHeadedCell(Grid, row, static_cast<int>(column), text);
}

TForm11 *TForm1::form11() const
{
    return Form11.data();
}

void TForm1::setForm11(TForm11 *window)
{
    Form11 = window;
}

bool TForm1::guarded(const std::function<void()> &body)
{
    try {
        body();
        return true;
    } catch (const TextError &e) {
        dialogs_.showError(e.text());
        return false;
    }
}

void TForm1::FormCreate()
{
    // The first failing load ends the loading: later settings keep their
    // designed state, the header row stays blank and no device is loaded.
    settingsLoaded_ = guarded([this] {
        AktarTxt->setText(settings_.loadPath(kAktarFile));
        YedekTxt->setText(settings_.loadPath(kYedekFile));
        const std::pair<QCheckBox *, const QString *> options[] = {
            {CheckBox1, &kSaatFile}, {CheckBox2, &kVeriSilFile}, {CheckBox3, &kOtomatikAktarFile}};
        for (const auto &[box, file] : options) {
            if (const auto value = settings_.loadOption(*file)) {
                // A change saves the option at once; a failing save ends the
                // loading here, as a failing load does.
                loadingOptions_ = true;
                box->setChecked(*value);
                loadingOptions_ = false;
                if (optionSaveFailure_) {
                    const TextError failure = *optionSaveFailure_;
                    optionSaveFailure_.reset();
                    throw failure;
                }
            }
        }
        Grid->setColumnCount(transfer::kGridColumns);
        const QString headers[transfer::kGridColumns] = {QStringLiteral("ID"), QStringLiteral("IP"),
                                                         QStringLiteral("G(0)/Ç(1)"), QStringLiteral("Durum"),
                                                         QStringLiteral("Kayıt")};
        for (int c = 0; c < transfer::kGridColumns; ++c)
            setHeadedCell(Grid, 0, c, headers[c]);
        const auto devices = settings_.loadDeviceList(kGridRows - 1);
        for (int i = 0; i < devices.size(); ++i) {
            setCell(i + 1, GridColumn::Id, devices[i].id);
            setCell(i + 1, GridColumn::Ip, devices[i].ip);
            setCell(i + 1, GridColumn::G, devices[i].g);
        }
        refreshIdentityTips();
    });
}

bool TForm1::event(QEvent *e)
{
    if (e->type() == QEvent::Show && !placed_) {
        // The designed place assumes a screen of at least 1289 by 858: on a
        // smaller one the window moves up and left until "Kayıtları Çek" is on it.
        placed_ = true;
        if (const QScreen *s = screen())
            moveInside(this, s->availableGeometry());
    }
    if (e->type() == QEvent::WindowActivate && !activated_) {
        activated_ = true;
        FormActivate();
    }
    return QWidget::event(e);
}

void TForm1::FormActivate()
{
    if (CheckBox3->isChecked())
        Timer1->start();
}

void TForm1::Timer1Timer()
{
    timerRun_ = true;
    BitBtn1Click();
    timerRun_ = false;
}

void TForm1::Button2Click()
{
    const auto chosen = dialogs_.openFile(kOpenDialogFilter);
    if (!chosen)
        return;
    AktarTxt->setText(*chosen);
    guarded([this] { settings_.savePath(kAktarFile, AktarTxt->text()); });
}

void TForm1::Button1Click()
{
    const auto chosen = dialogs_.pickFolder();
    if (!chosen)
        return;
    YedekTxt->setText(*chosen);
    guarded([this] { settings_.savePath(kYedekFile, YedekTxt->text()); });
}

void TForm1::saveOption(QCheckBox *box, const QString &fileName)
{
    if (loadingOptions_) {
        try {
            settings_.saveOption(fileName, box->isChecked());
        } catch (const TextError &e) {
            optionSaveFailure_ = e;
        }
        return;
    }
    guarded([&] { settings_.saveOption(fileName, box->isChecked()); });
}

void TForm1::CheckBox1Click()
{
    saveOption(CheckBox1, kSaatFile);
}

void TForm1::CheckBox2Click()
{
    saveOption(CheckBox2, kVeriSilFile);
}

void TForm1::CheckBox3Click()
{
    saveOption(CheckBox3, kOtomatikAktarFile);
}

void TForm1::BitBtn2Click()
{
    close();
}

void TForm1::CihazDurumuButtonClick()
{
    if (!healthWindow_) {
        healthWindow_ = new HealthWindow(
            runLog_.folder(), settings_.filePath(health::kThresholdsFile),
            [this] {
                // The grid's terminals: rows with an address, as a run takes them.
                QList<health::ListedTerminal> listed;
                for (int row = 1; row < kGridRows; ++row) {
                    const QString ip = cell(row, GridColumn::Ip);
                    if (!ip.isEmpty())
                        listed.append({cell(row, GridColumn::Id), ip, row, cell(row, GridColumn::G)});
                }
                return listed;
            },
            this);
        healthWindow_->setWindowIcon(windowIcon());
    }
    healthWindow_->refresh();
    healthWindow_->show();
    healthWindow_->raise();
    healthWindow_->activateWindow();
}

} // namespace ta::gui
