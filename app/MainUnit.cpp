/*
 * Runs the main window. The constructor builds the form, loads artwork and theme, and wires each
 * control to its handler. On the first show, the settings are read from setting.ini and a
 * command-line address starts loading. StartLoad shows the loading panel, arms loadTimer_ and asks
 * view_ to load. Then either DocumentComplete captures the page, stops the timer and moves to the
 * result panel, or the timer fires and returns to the address panel with a message. loadTimer_ is
 * made in BindHandlers, which the constructor runs before any show can reach StartLoad.
 */
#include "app/MainUnit.h"

#include "ui_MainUnit.h"

#include "app/AppFolders.h"
#include "app/ErrorBox.h"
#include "app/IniFile.h"
#include "app/Language.h"
#include "app/PageView.h"
#include "app/PrevUnit.h"
#include "app/Settings.h"
#include "app/SkinTheme.h"

#include "raster/Color.h"
#include "raster/Defaults.h"
#include "raster/Thumbnail.h"
#include "raster/WorkFiles.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScreen>
#include <QUrl>

namespace lanternix {
namespace {


// Connects a signal to a handler that never lets an exception out.
template <class Sender, class Signal, class Handler>
void Bind(Sender* sender, Signal signal, TForm1* form, Handler handler) {
    // The lambda holds form and the member pointer by value; with form as the context object, Qt
    // drops the connection when the form is destroyed, and any signal arguments (such as toggled's
    // bool) are ignored.
    QObject::connect(sender, signal, form, [form, handler] { Guarded([&] { (form->*handler)(); }); });
}

QFont AddressFont() {
    QFont font;
    // Qt tries the families in this order, so the first one installed on the system is used.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC")});
    font.setPointSize(8);
    font.setBold(true);
    return font;
}

// Every read passes false and every write passes true; WorkFile decides which path each one gets.
QString SettingsPath(bool forWriting) {
    return QString::fromStdString(WorkFile("setting.ini", forWriting));
}

} // namespace

TForm1::TForm1(QStringList arguments, TPrevForm* preview, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowSystemMenuHint),
      ui(std::make_unique<Ui::TForm1>()),
      view_(std::make_unique<TPageView>()),
      preview_(preview),
      arguments_(std::move(arguments)) {
    setFont(WindowFont());
    ui->setupUi(this);
    setFixedSize(680, 486);
    // Runs guarded, so a failure while building the form still leaves a constructed window rather
    // than a throwing constructor.
    Guarded([this] { FormCreate(); });
}

TForm1::~TForm1() = default;

void TForm1::FormCreate() {
    ui->UrlEdit->setFont(AddressFont());
    ui->UrlEdit->setText(QString::fromLatin1(PortalAddress));
    ui->UrlEdit->setMouseTracking(true);
    ui->UrlEdit->installEventFilter(this);

    ui->AdvPanel2->SetColor(QColor(247, 255, 231));
    ui->AdvPanel2->SetColorTo(QColor(122, 150, 223));
    ui->CheckBox1->setAutoFillBackground(true);
    QPalette grey = ui->CheckBox1->palette();
    grey.setColor(QPalette::Window, QColor(207, 207, 207));
    ui->CheckBox1->setPalette(grey);

    ui->JpegSpin->SetMinValue(1);
    ui->JpegSpin->SetMaxValue(100);
    ui->JpegSpin->SetValue(defaults::JpegQuality);
    ui->DBAdvSpinEdit3->SetMinValue(0);
    ui->DBAdvSpinEdit3->SetMaxValue(100);
    // Both quality spins start at the default, but only DBAdvSpinEdit3 is read from and saved to
    // the settings.
    ui->DBAdvSpinEdit3->SetValue(defaults::JpegQuality);
    ui->ThumbWSpin->SetValue(defaults::ThumbWidth);
    ui->ThumbHSpin->SetValue(defaults::ThumbHeight);
    ui->BorderCheck->setChecked(defaults::ThumbBorder);
    ui->ThumbColorButton->SetSelectionColor(defaults::ThumbBorderColor);

    ui->suiButton1->setText(Text("访问 ") + Text("帮助页面"));
    // Must come after setupUi, since these geometries overwrite the ones the form set.
    if (CurrentLanguage() == TLanguage::English) MakeRoomForEnglish();

    // Centres the window: with an available area of 1920x1040 at the origin, the centres are
    // (959,519) and (339,242) for the 680x486 window, so it moves to (620,277).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    LoadArtwork();
    BindHandlers();

    // The theme goes to the whole application, so the preview window and
    // the dialogs share the look.
    if (!ApplySkinTheme(DataFile(QStringLiteral("lanternix.sui"))))
        ApplySkinTheme(QString::fromStdString(ExecutableFolder()) + QStringLiteral("/lanternix.sui"));

    ui->Animate1->SetStopFrame(12);
    ui->Animate1->SetFileName(DataFile(QStringLiteral("wait.avi")));
    ui->Animate1->SetActive(true);
}

// A few English captions are longer than the Chinese ones the layout was
// drawn for; their controls grow into free room beside them (the labels
// before a spin box to the left, the check boxes to the right), so that no
// text is cut. The window keeps its size.
void TForm1::MakeRoomForEnglish() {
    struct Room {
        QWidget* control;
        QRect geometry;
    };
    const Room rooms[] = {
        {ui->Label14, QRect(344, 228, 76, 14)},
        {ui->Label4, QRect(340, 228, 76, 14)},
        {ui->Label15, QRect(12, 136, 44, 14)},
        {ui->BorderCheck, QRect(16, 32, 100, 17)},
        {ui->ThumbColorButton, QRect(118, 32, 73, 22)},
        {ui->CheckBox1, QRect(16, 156, 172, 17)},
    };
    for (const Room& room : rooms) room.control->setGeometry(room.geometry);
}

void TForm1::LoadArtwork() {
    // Pictures go through LocalizedDataFile so the English versions are used when present; the
    // window icons below do not.
    auto load = [](TAdvPicture* box, const char* name) { box->LoadFile(LocalizedDataFile(QString::fromLatin1(name))); };
    QIcon icon;
    for (const char* name : {"lanternix-16.png", "lanternix-24.png", "lanternix-32.png", "lanternix-48.png",
                             "lanternix-64.png", "lanternix-128.png", "lanternix-256.png"})
        icon.addFile(DataFile(QString::fromLatin1(name)));
    setWindowIcon(icon);
    QApplication::setWindowIcon(icon); // the preview window and the dialogs too
    load(ui->Image3, "banner.jpg");
    ui->DownloadPanel->SetBackgroundFile(LocalizedDataFile(QStringLiteral("loading.jpg")));
    load(ui->AdvPicture2, "sidebar.jpg");
    load(ui->AdvPicture3, "workarea.jpg");
    load(ui->AdvPicture4, "1_2.jpg");
    load(ui->AdvPicture6, "2_1.jpg");
    load(ui->AdvPicture5, "3_1.jpg");
    for (auto* panel : {ui->StartPanel1, ui->StartPanel2, ui->StartPanel3, ui->AboutPanel})
        panel->SetBackgroundFile(LocalizedDataFile(QStringLiteral("panel.jpg")));
    load(ui->Image4, "address.png");
    load(ui->Image7, "address_hot.png");
    load(ui->Image6, "widths.png");
    load(ui->AdvPicture8, "w1280.png");
    load(ui->AdvPicture9, "w1024.png");
    load(ui->AdvPicture10, "w800.png");
    load(ui->AdvPicture11, "frame.png");
    load(ui->Image2, "view_page.png");
    load(ui->Image8, "save_page.png");
    load(ui->Image9, "view_thumb.png");
    load(ui->Image10, "save_thumb.png");
    load(ui->Image11, "thumb_border.png");
    load(ui->Image12, "thumb_size.png");
    load(ui->ProrortionsImage, "lock.png");
    load(ui->AdvPicture1, "logo.png");
    load(ui->Image5, "about.png");
}

void TForm1::BindHandlers() {
    Bind(ui->StartButton, &QPushButton::clicked, this, &TForm1::StartButtonClick);
    Bind(view_.get(), &TPageView::DocumentComplete, this, &TForm1::EmbeddedWB1DocumentComplete);
    loadTimer_ = new QTimer(this);
    loadTimer_->setSingleShot(true);
    Bind(loadTimer_, &QTimer::timeout, this, &TForm1::LoadTimedOut);
    // Bound directly rather than through Bind, because Bind calls a handler with no arguments and
    // this signal carries the message.
    connect(view_.get(), &TPageView::LoadFailed, this, [](const QString& message) { ShowErrorBox(message); });
    Bind(ui->suiButton2, &QPushButton::clicked, this, &TForm1::suiButton2Click);
    Bind(ui->TumbImage, &TAdvPicture::Clicked, this, &TForm1::TumbImageClick);
    Bind(ui->suiButton3, &QPushButton::clicked, this, &TForm1::suiButton3Click);
    Bind(ui->suiButton4, &QPushButton::clicked, this, &TForm1::suiButton4Click);
    Bind(ui->suiButton5, &QPushButton::clicked, this, &TForm1::suiButton5Click);
    Bind(ui->suiButton6, &QPushButton::clicked, this, &TForm1::suiButton6Click);
    Bind(ui->suiButton9, &QPushButton::clicked, this, &TForm1::suiButton9Click);
    Bind(ui->suiButton18, &QPushButton::clicked, this, &TForm1::suiButton18Click);
    Bind(ui->suiButton7, &QPushButton::clicked, this, &TForm1::suiButton7Click);
    // Two buttons share each of these handlers.
    Bind(ui->suiButton15, &QPushButton::clicked, this, &TForm1::suiButton7Click);
    Bind(ui->suiButton8, &QPushButton::clicked, this, &TForm1::suiButton8Click);
    Bind(ui->suiButton16, &QPushButton::clicked, this, &TForm1::suiButton8Click);
    Bind(ui->suiButton10, &QPushButton::clicked, this, &TForm1::suiButton10Click);
    Bind(ui->suiButton11, &QPushButton::clicked, this, &TForm1::suiButton11Click);
    Bind(ui->suiButton12, &QPushButton::clicked, this, &TForm1::suiButton12Click);
    Bind(ui->suiButton13, &QPushButton::clicked, this, &TForm1::suiButton13Click);
    Bind(ui->suiButton14, &QPushButton::clicked, this, &TForm1::suiButton14Click);
    Bind(ui->ThumbWSpin, &TAdvSpinEdit::Changed, this, &TForm1::ThumbWSpinChange);
    Bind(ui->CheckBox1, &QCheckBox::toggled, this, &TForm1::CheckBox1Click);
    Bind(ui->SaveSettingButton, &QPushButton::clicked, this, &TForm1::SaveSettingButtonClick);
    Bind(ui->AdvPicture4, &TAdvPicture::Clicked, this, &TForm1::AdvPicture4Click);
    Bind(ui->AdvPicture6, &TAdvPicture::Clicked, this, &TForm1::AdvPicture6Click);
    Bind(ui->AdvPicture5, &TAdvPicture::Clicked, this, &TForm1::AdvPicture5Click);
    Bind(ui->suiButton1, &QPushButton::clicked, this, &TForm1::suiButton1Click);
    Bind(ui->suiButton17, &QPushButton::clicked, this, &TForm1::suiButton17Click);
}

// Start-up: the settings, then the address of the command line.
void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Later shows and spontaneous ones, such as a restore from the taskbar, skip start-up; shown_
    // makes it run once.
    if (shown_ || event->spontaneous()) return;
    shown_ = true;
    FormShow();
}

void TForm1::FormShow() {
    // A bad setting ends start-up here, after its message.
    if (!Guarded([this] { ReadSettings(); })) return;
    if (!arguments_.isEmpty()) {
        ui->UrlEdit->setText(arguments_.first());
        if (!Guarded([this] { StartLoad(); })) return;
    }
    // Lets pending events run before showEvent returns.
    QCoreApplication::processEvents();
}

void TForm1::ReadSettings() {
    TIniFile ini(SettingsPath(false).toStdString());
    using namespace settings;
    // Each read falls back to the default when the key is missing or not a number.
    ui->ThumbWSpin->SetValue(ini.ReadInteger(Section, ThumbW, defaults::ThumbWidth));
    ui->ThumbHSpin->SetValue(ini.ReadInteger(Section, ThumbH, defaults::ThumbHeight));
    ui->ThumbColorButton->SetSelectionColor(StringToColor(ini.ReadString(Section, TborderColor, TborderColorDefault)));
    ui->BorderCheck->setChecked(ini.ReadBool(Section, Border, defaults::ThumbBorder));
    ui->DBAdvSpinEdit3->SetValue(ini.ReadInteger(Section, JpgQual, defaults::JpegQuality));
    // Overrides the address FormCreate put in the edit, falling back to the same PortalAddress.
    ui->UrlEdit->setText(QString::fromStdString(ini.ReadString(Section, Url, PortalAddress)));
    // These two options are only read here; nothing in this window writes them.
    view_->SetRejectConsent(ini.ReadBool(Section, RejectConsent, false));
    view_->SetBlockAds(ini.ReadBool(Section, BlockAds, false));
}

void TForm1::SaveSettingButtonClick() {
    // Each write rewrites the whole file on its own; an EIniFileException from one stops the rest,
    // keeping the writes before it, and Bind's Guarded wrapper catches it.
    TIniFile ini(SettingsPath(true).toStdString());
    using namespace settings;
    ini.WriteInteger(Section, ThumbW, ui->ThumbWSpin->Value());
    ini.WriteInteger(Section, ThumbH, ui->ThumbHSpin->Value());
    ini.WriteString(Section, TborderColor, ColorToString(ui->ThumbColorButton->SelectionColor()));
    ini.WriteBool(Section, Border, ui->BorderCheck->isChecked());
    ini.WriteInteger(Section, JpgQual, ui->DBAdvSpinEdit3->Value());
    ini.WriteBool(Section, Proport, ui->CheckBox1->isChecked());
}

// FormClose: the address is kept for the next start; when it cannot be
// written the window stays open.
void TForm1::closeEvent(QCloseEvent* event) {
    // Guarded yields false when the lambda threw, such as when the settings file cannot be
    // written.
    bool written = Guarded([this] {
        TIniFile ini(SettingsPath(true).toStdString());
        ini.WriteString(settings::Section, settings::Url, ui->UrlEdit->text().toStdString());
    });
    if (!written) {
        event->ignore();
        return;
    }
    event->accept();
    // The preview window is a separate window, so it is hidden here rather than left open after
    // the main window closes.
    if (preview_) preview_->hide();
}

void TForm1::StartButtonClick() { StartLoad(); }

TPageWidth TForm1::WidthChoice() const {
    if (ui->radio1280->isChecked()) return TPageWidth::Radio1280;
    if (ui->radio1024->isChecked()) return TPageWidth::Radio1024;
    // Neither of the first two checked means 800.
    return TPageWidth::Radio800;
}

void TForm1::StartLoad() {
    // UrlLabel keeps the address being loaded; LoadTimedOut reports it from there.
    ui->UrlLabel->setText(ui->UrlEdit->text());
    ui->DownloadPanel->show();
    ui->StartButton->setEnabled(false);
    ui->UrlEdit->setEnabled(false);
    // Starting the browser takes a moment: show the loading panel first.
    if (isVisible()) repaint();
    // Armed before the load starts, so a page that never completes still leads to LoadTimedOut.
    loadTimer_->start(view_->TimeLimit());
    view_->StartLoad(ui->UrlEdit->text(), WidthChoice());
}

void TForm1::LoadTimedOut() {
    // A capture that already hid the loading panel makes a late timeout do nothing.
    if (!ui->DownloadPanel->isVisible()) return;
    // Back to the address panel, so that another address can be tried.
    ui->DownloadPanel->hide();
    ui->StartButton->setEnabled(true);
    ui->UrlEdit->setEnabled(true);
    // The limit's count divided by 1000.0 is shown with the default format: a count of 15000 shows
    // as 15, and 2500 shows as 2.5.
    ShowErrorBox(QStringLiteral("页面在 %1 秒内没有载入完成: %2")
                     .arg(view_->TimeLimit().count() / 1000.0)
                     .arg(ui->UrlLabel->text()));
}

void TForm1::EmbeddedWB1DocumentComplete() {
    // A capture that fails leaves the window as it was, without a word.
    try {
        auto labels = view_->CapturePage(WorkFile(PagePictureName, true), WidthChoice());
        // With no labels, the size texts keep what an earlier capture put there.
        if (labels) {
            ui->PicSizeLabel->setText(QString::fromStdString(labels->PicSize));
            ui->ImageKBSize->setText(QString::fromStdString(labels->KBSize));
        }
        ui->TumbImage->LoadFile(QString::fromStdString(WorkFile(PreviewPictureName, false)));
        // The timer stops only when everything above succeeded; if the capture throws, the loading
        // panel stays and the timer later reports the timeout.
        loadTimer_->stop();
        ui->StartPanel2->show();
        ui->StartPanel1->hide();
        ui->DownloadPanel->hide();
    } catch (...) {
    }
}

void TForm1::UrlEditMouseMove() { ui->Image7->show(); }
void TForm1::UrlEditMouseLeave() { ui->Image7->hide(); }

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->UrlEdit) {
        // Both entering and moving over the address show the highlighted picture, so it returns
        // even if a Leave was missed.
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter)
            Guarded([this] { UrlEditMouseMove(); });
        else if (event->type() == QEvent::Leave)
            Guarded([this] { UrlEditMouseLeave(); });
    }
    // Returns the base result, so the address edit still receives every event.
    return QWidget::eventFilter(watched, event);
}

// Enter presses the focused push button, or else Start, the window's
// default button, when it can take a click.
void TForm1::keyPressEvent(QKeyEvent* event) {
    // Keys other than the two Enter keys get the usual handling.
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return QWidget::keyPressEvent(event);
    auto* focused = qobject_cast<QPushButton*>(focusWidget());
    QPushButton* target = focused ? focused : ui->StartButton;
    // A hidden or disabled target, such as Start during a load, lets the key fall through to the
    // base handling.
    if (target->isVisible() && target->isEnabled()) {
        target->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm1::suiButton2Click() {
    preview_->ShowPicture(QString::fromStdString(WorkFile(PagePictureName, false)));
    // Unchecking emits toggled only when the box was checked; CheckBox1Click then re-enables the
    // height spin and hides the lock picture.
    ui->CheckBox1->setChecked(false);
}

void TForm1::TumbImageClick() { ui->suiButton2->click(); }

void TForm1::suiButton9Click() {
    ui->StartPanel3->show();
    ui->StartPanel2->hide();
}

void TForm1::suiButton18Click() {
    ui->StartPanel2->show();
    ui->StartPanel3->hide();
}

// Start new page: back to the address panel; the address and the page in
// the view stay as they are.
void TForm1::suiButton7Click() {
    ui->StartPanel1->show();
    ui->StartPanel2->hide();
    ui->StartPanel3->hide();
    ui->StartButton->setEnabled(true);
    ui->UrlEdit->setEnabled(true);
    // As in suiButton2Click, this unlocks the thumbnail height through CheckBox1Click.
    ui->CheckBox1->setChecked(false);
}

void TForm1::suiButton8Click() { close(); }

void TForm1::ThumbWSpinChange() {
    if (!ui->CheckBox1->isChecked()) return;
    ui->ThumbHSpin->setEnabled(false);
    // The width drives the height while the lock is on.
    ApplyProportionLock();
}

void TForm1::CheckBox1Click() {
    if (ui->CheckBox1->isChecked()) {
        ui->ProrortionsImage->show();
        ui->ThumbHSpin->setEnabled(false);
        ApplyProportionLock();
    } else {
        ui->ThumbHSpin->setEnabled(true);
        ui->ProrortionsImage->hide();
    }
}

void TForm1::ApplyProportionLock() {
    ui->ThumbHSpin->SetValue(
        lanternix::ApplyProportionLock(WorkFile(PagePictureName, false), ui->ThumbWSpin->Value()));
}

void TForm1::AdvPicture4Click() {
    // This handler and AdvPicture6Click load opposite picture pairs and hide or show AboutPanel,
    // so the two pictures work as a two-way switch.
    ui->AdvPicture4->LoadFile(LocalizedDataFile(QStringLiteral("1_2.jpg")));
    ui->AdvPicture6->LoadFile(LocalizedDataFile(QStringLiteral("2_1.jpg")));
    ui->AboutPanel->hide();
}

void TForm1::AdvPicture6Click() {
    ui->AdvPicture4->LoadFile(LocalizedDataFile(QStringLiteral("1_1.jpg")));
    ui->AdvPicture6->LoadFile(LocalizedDataFile(QStringLiteral("2_2.jpg")));
    ui->AboutPanel->show();
}

void TForm1::OpenAddress(const QUrl& address) { QDesktopServices::openUrl(address); }

QUrl TForm1::HelpPage(const char* section) {
    QUrl page = QUrl::fromLocalFile(LocalizedDataFile(QStringLiteral("help.html")));
    // A section becomes the page's fragment, for example "help.html#" followed by ReportSection;
    // without one, the page opens at its top.
    if (section) page.setFragment(QString::fromLatin1(section));
    return page;
}

void TForm1::AdvPicture5Click() { OpenAddress(HelpPage()); }
void TForm1::suiButton1Click() { OpenAddress(HelpPage()); }
void TForm1::suiButton17Click() { OpenAddress(HelpPage(ReportSection)); }

} // namespace lanternix
