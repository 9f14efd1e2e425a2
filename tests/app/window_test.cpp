// The main window and the preview window as a user meets them, without a
// browser: start-up and the settings file, the panels and the sidebar, the
// proportion lock's reset, the address box, closing, and previews.
#include "AppTest.h"
#include "AppWindows.h"

#include "app/AdvControls.h"
#include "app/Animate.h"
#include "app/AppFolders.h"
#include "app/ColorPickerButton.h"
#include "app/MainUnit.h"
#include "app/PrevUnit.h"
#include "app/SpinEdit.h"

#include "raster/Bitmap.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace lanternix {
namespace {

using testing::ErrorCatcher;
using testing::Find;
using testing::WorkHome;
using testing::Windows;

// Reads the file through testing::ReadBytes and copies the bytes into the string unchanged, so a
// UTF-8 address in setting.ini is compared byte for byte.
std::string ReadText(const std::string& path) {
    auto bytes = testing::ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

// Binary mode keeps each "\n" as written, and any existing file is overwritten. The stream is a
// temporary, so it is flushed and closed at the end of this statement, before the caller goes on
// to construct a Windows.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Draws red dots every 7 rows down column 0, then sets (0,0) blue. The blue pixel is set after the
// loop so that it replaces the red one drawn at y = 0. The preview tests look for that blue
// (0,0,255) in the top-left corner.
void WritePage(const std::string& path, int width, int height) {
    TBitmap page;
    page.SetWidth(width);
    page.SetHeight(height);
    for (int y = 0; y < height; y += 7) page.SetPixel(0, y, clRed);
    page.SetPixel(0, 0, clBlue);
    page.SaveFile(path);
}


// Google Test builds a fresh fixture for each test, so each test gets its own home (whose file()
// paths hold setting.ini, wb.bmp and thumb.bmp) and its own catcher of error-box messages.
class WindowTest : public ::testing::Test {
protected:
    WorkHome home;
    ErrorCatcher errors;
};

// ---------------------------------------------------------------- layout

TEST_F(WindowTest, ControlsStartWhereAndAsTheWindowPutsThem) {
    // Built with no command-line address and, in this test, no setting.ini, so every value checked
    // below is a built-in default.
    Windows w;
    EXPECT_EQ(w.form.size(), QSize(680, 486));
    EXPECT_TRUE(w.form.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(w.form.windowTitle(), QStringLiteral("Lanternix - 版本 1.2"));
    struct Place {
        const char* name;
        QRect rect;
    } places[] = {
        {"suiForm1", {0, 0, 680, 486}},       {"AdvPanel1", {0, 23, 710, 93}},
        {"DownloadPanel", {472, 0, 209, 89}}, {"UrlLabel", {16, 60, 185, 13}},
        {"AdvPanel2", {0, 116, 681, 388}},    {"StartPanel1", {120, 16, 537, 337}},
        {"StartPanel2", {120, 16, 537, 337}}, {"StartPanel3", {128, 16, 521, 337}},
        {"AboutPanel", {126, 16, 525, 337}},  {"UrlEdit", {83, 43, 433, 22}},
        {"StartButton", {392, 299, 137, 27}}, {"radio800", {411, 243, 17, 21}},
        {"JpegSpin", {423, 224, 49, 22}},     {"TumbImage", {30, 37, 137, 171}},
        {"suiButton4", {231, 192, 241, 27}},  {"ThumbColorButton", {104, 32, 73, 22}},
        {"ThumbWSpin", {56, 100, 73, 22}},    {"CheckBox1", {56, 156, 137, 17}},
        {"DBAdvSpinEdit3", {416, 224, 49, 22}}, {"SaveSettingButton", {48, 296, 200, 27}},
        {"suiButton1", {344, 208, 177, 27}},  {"suiButton17", {160, 207, 177, 27}},
    };
    // Streaming the name means a failed comparison reports which widget was misplaced.
    for (const auto& place : places) EXPECT_EQ(w.get<QWidget>(place.name)->geometry(), place.rect) << place.name;

    struct Caption {
        const char* name;
        const char* text;
    } captions[] = {
        {"StartButton", "开始"},       {"suiButton2", "预览图片"},     {"suiButton3", "另存为 BMP"},
        {"suiButton6", "另存为 GIF"},  {"suiButton5", "另存为 PNG"},   {"suiButton4", "另存为 JPG"},
        {"suiButton9", "创建缩略图"},  {"suiButton7", "开始新页面"},   {"suiButton8", "退出"},
        {"suiButton10", "预览缩略图"}, {"suiButton18", "<"},           {"suiButton15", "开始新页面"},
        {"SaveSettingButton", "保存这些设置位默认设置"},                {"suiButton16", "退出"},
        {"suiButton17", "在线支持论坛"}, {"BorderCheck", "边框颜色 ："}, {"CheckBox1", "限定比例"},
    };
    // Each failure names the button whose caption differs.
    for (const auto& caption : captions)
        EXPECT_EQ(w.get<QAbstractButton>(caption.name)->text(), QString::fromUtf8(caption.text)) << caption.name;
    EXPECT_TRUE(w.get<QPushButton>("suiButton1")->text().startsWith(QStringLiteral("访问 ")));
    EXPECT_EQ(w.get<QLabel>("Label14")->text(), QStringLiteral("JPG 质量:"));
    EXPECT_EQ(w.get<QLabel>("Label4")->text(), QStringLiteral("JPG 质量："));
    EXPECT_EQ(w.get<QLabel>("Label2")->text(), QStringLiteral("Lanternix - 版本 1.2"));

    EXPECT_TRUE(w.get<QRadioButton>("radio1024")->isChecked());
    EXPECT_EQ(w.get<TAdvSpinEdit>("JpegSpin")->Value(), 85);
    EXPECT_EQ(w.get<TAdvSpinEdit>("JpegSpin")->MinValue(), 1);
    EXPECT_EQ(w.get<TAdvSpinEdit>("DBAdvSpinEdit3")->MinValue(), 0);
    EXPECT_EQ(w.get<TAdvSpinEdit>("DBAdvSpinEdit3")->MaxValue(), 100);
    // Unlike JpegSpin and DBAdvSpinEdit3, the thumbnail width has no range, which is why a
    // negative ThumbH read from the file is kept as it is.
    EXPECT_FALSE(w.get<TAdvSpinEdit>("ThumbWSpin")->HasRange());
    // Every picture of the window found its artwork.
    for (const char* name : {"Image3", "AdvPicture2", "AdvPicture3", "AdvPicture4", "AdvPicture5", "AdvPicture6",
                             "Image4", "Image7", "Image6", "AdvPicture8", "AdvPicture9", "AdvPicture10",
                             "AdvPicture11", "Image2", "Image8", "Image9", "Image10", "Image11", "Image12",
                             "ProrortionsImage", "AdvPicture1", "Image5"})
        EXPECT_FALSE(w.get<TAdvPicture>(name)->Empty()) << name;
    // Start-up with the default data folder must raise no error box.
    EXPECT_TRUE(errors.messages.isEmpty());
}

// ---------------------------------------------------------------- settings file

struct SettingsCase {
    const char* name;
    // A null pointer means the test deletes setting.ini and writes none.
    const char* file; // nullptr: no setting.ini
    int width, height;
    TColor color;
    bool border;
    int quality;
    // A null pointer or an empty string both mean UrlEdit is expected to show PortalAddress.
    const char* url; // nullptr: the built-in address
    // The single message the error box must receive, or nullptr when it must receive none.
    const char* error;
};

TEST_F(WindowTest, StartUpReadsTheSettingsFile) {
    // Worked cases: jpgQual=250 ends at 100 and -3 ends at 0, the bounds of DBAdvSpinEdit3, while
    // "abc" keeps 85 without a message. ThumbW=0x96 yields 150, the same as the default, and
    // ThumbH=-40 is kept because ThumbHSpin has no range. In the bad-colour case, ThumbW=300 comes
    // before the colour and is kept, while Border, jpgQual and url come after it and stay at their
    // defaults.
    const SettingsCase cases[] = {
        {"no file", nullptr, 150, 150, clBlack, false, 85, nullptr, nullptr},
        {"every key", "[form]\nThumbW=200\nThumbH=100\nTborderColor=clRed\nBorder=1\njpgQual=70\nurl=file:///p.html\n",
         200, 100, clRed, true, 70, "file:///p.html", nullptr},
        {"colour name in capitals", "[form]\nTborderColor=CLWHITE\n", 150, 150, clWhite, false, 85, nullptr, nullptr},
        {"colour as hexadecimal", "[form]\nTborderColor=$00FF8000\n", 150, 150, 0x00FF8000, false, 85, nullptr,
         nullptr},
        {"quality above the range", "[form]\njpgQual=250\n", 150, 150, clBlack, false, 100, nullptr, nullptr},
        {"quality below the range", "[form]\njpgQual=-3\n", 150, 150, clBlack, false, 0, nullptr, nullptr},
        {"quality not a number", "[form]\njpgQual=abc\n", 150, 150, clBlack, false, 85, nullptr, nullptr},
        {"sizes in hexadecimal and below zero", "[form]\nThumbW=0x96\nThumbH=-40\n", 150, -40, clBlack, false, 85,
         nullptr, nullptr},
        {"border flag any non-zero", "[form]\nBorder=7\n", 150, 150, clBlack, true, 85, nullptr, nullptr},
        {"other letter case of names", "[FORM]\nthumbw=99\nURL=x\n", 99, 150, clBlack, false, 85, "x", nullptr},
        {"a bad colour stops reading",
         "[form]\nThumbW=300\nTborderColor=\nBorder=1\njpgQual=50\nurl=file:///never\n", 300, 150, clBlack, false,
         85, "", "'' 不是一个有效的整数值"},
        {"an unknown colour name", "[form]\nTborderColor=clPink\n", 150, 150, clBlack, false, 85, "",
         "'clPink' 不是一个有效的整数值"},
    };
    // Each case starts from scratch: the previous case's file is removed (fs::remove only returns
    // false when there is nothing to remove), and the earlier messages are cleared so that only
    // this start's errors are compared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(home.file("setting.ini"));
        if (c.file) WriteText(home.file("setting.ini"), c.file);
        errors.messages.clear();
        Windows w;
        EXPECT_EQ(w.get<TAdvSpinEdit>("ThumbWSpin")->Value(), c.width);
        EXPECT_EQ(w.get<TAdvSpinEdit>("ThumbHSpin")->Value(), c.height);
        EXPECT_EQ(w.get<TColorPickerButton>("ThumbColorButton")->SelectionColor(), c.color);
        EXPECT_EQ(w.get<QCheckBox>("BorderCheck")->isChecked(), c.border);
        EXPECT_EQ(w.get<TAdvSpinEdit>("DBAdvSpinEdit3")->Value(), c.quality);
        // Maps both a null and an empty expected address to the built-in one.
        QString url = !c.url ? QString::fromLatin1(PortalAddress)
                             : *c.url ? QString::fromUtf8(c.url) : QString::fromLatin1(PortalAddress);
        EXPECT_EQ(w.get<QLineEdit>("UrlEdit")->text(), url);
        // No case ever starts with the proportion lock on; that lock is tested on its own below.
        EXPECT_FALSE(w.get<QCheckBox>("CheckBox1")->isChecked());
        if (c.error)
            EXPECT_EQ(errors.messages, QStringList{QString::fromUtf8(c.error)});
        else
            EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'|').toStdString();
    }
}

// Even an explicit proport=1 leaves the lock off at start: the box is unchecked, the height stays
// editable and the lock picture stays hidden.
TEST_F(WindowTest, TheLockIsNeverRestored) {
    WriteText(home.file("setting.ini"), "[form]\nproport=1\n");
    Windows w;
    EXPECT_FALSE(w.get<QCheckBox>("CheckBox1")->isChecked());
    EXPECT_TRUE(w.get<QWidget>("ThumbHSpin")->isEnabled());
    EXPECT_FALSE(w.shown("ProrortionsImage"));
}

// The same bad colour also keeps the command-line address from being used. UrlEdit still shows the
// built-in address, no download panel appears and Start remains clickable, so no capture began.
TEST_F(WindowTest, ABadColourAlsoSkipsTheCommandLineStart) {
    WriteText(home.file("setting.ini"), "[form]\nTborderColor=nonsense\n");
    Windows w({QStringLiteral("file:///nowhere.html")});
    EXPECT_EQ(errors.messages, QStringList{QStringLiteral("'nonsense' 不是一个有效的整数值")});
    EXPECT_EQ(w.get<QLineEdit>("UrlEdit")->text(), QString::fromLatin1(PortalAddress));
    EXPECT_FALSE(w.shown("DownloadPanel"));
    EXPECT_TRUE(w.get<QWidget>("StartButton")->isEnabled());
}

// The inner block destroys the first window before the file is read and before the second window
// starts.
TEST_F(WindowTest, ClosingKeepsTheAddressOnly) {
    {
        Windows w;
        w.get<QLineEdit>("UrlEdit")->setText(QStringLiteral("https://例子.测试/路径?q=1"));
        w.click("suiButton8");
        EXPECT_FALSE(w.form.isVisible());
    }
    // Only the url key is written, and the non-ASCII address is stored as UTF-8.
    EXPECT_EQ(ReadText(home.file("setting.ini")), "[form]\nurl=https://例子.测试/路径?q=1\n");
    // Read back on the next start; the other keys keep their defaults.
    Windows again;
    EXPECT_EQ(again.get<QLineEdit>("UrlEdit")->text(), QStringLiteral("https://例子.测试/路径?q=1"));
    EXPECT_EQ(again.get<TAdvSpinEdit>("ThumbWSpin")->Value(), 150);
}

TEST_F(WindowTest, ACloseThatCannotWriteStaysOpen) {
    // A directory at the settings path makes every write fail. The close is then refused and the
    // window stays visible, with one message naming the path.
    fs::create_directory(home.file("setting.ini")); // not a file: no write can succeed
    Windows w;
    w.form.close();
    EXPECT_TRUE(w.form.isVisible());
    EXPECT_EQ(errors.messages,
              QStringList{QStringLiteral("无法写入 ") + QString::fromStdString(home.file("setting.ini"))});
    // Once the directory is gone, the other exit button closes the window and writes the built-in
    // address.
    fs::remove(home.file("setting.ini"));
    w.click("suiButton16");
    EXPECT_FALSE(w.form.isVisible());
    EXPECT_EQ(ReadText(home.file("setting.ini")), "[form]\nurl=" + std::string(PortalAddress) + "\n");
}

TEST_F(WindowTest, TheSettingsButtonWritesEveryKeyButTheAddress) {
    // With the lock on and a width of 200, the height becomes 200 × 200 / 400 = 100, which is the
    // ThumbH value expected in the file.
    WritePage(home.file("wb.bmp"), 400, 200); // the lock gives 200 x 100
    WriteText(home.file("setting.ini"), "[form]\nurl=keep\n");
    Windows w;
    w.get<TAdvSpinEdit>("ThumbWSpin")->SetValue(200);
    w.get<QCheckBox>("BorderCheck")->setChecked(true);
    w.get<TColorPickerButton>("ThumbColorButton")->SetSelectionColor(clRed);
    w.get<TAdvSpinEdit>("DBAdvSpinEdit3")->SetValue(70);
    w.get<QCheckBox>("CheckBox1")->setChecked(true);
    w.click("SaveSettingButton");
    // The url line already in the file stays first, and the keys follow in this fixed order. A
    // named colour is written by its name, and the lock's state is saved as proport.
    EXPECT_EQ(ReadText(home.file("setting.ini")),
              "[form]\nurl=keep\nThumbW=200\nThumbH=100\nTborderColor=clRed\nBorder=1\njpgQual=70\nproport=1\n");

    // Red 0, green 128 (0x80) and blue 255 (0xFF) have no name, so the colour is written as
    // $00FF8000 with blue in the high byte. Reading the file back yields the same colour.
    w.get<TColorPickerButton>("ThumbColorButton")->SetSelectionColor(RGBColor(0, 128, 255));
    w.get<QCheckBox>("CheckBox1")->setChecked(false);
    w.click("SaveSettingButton");
    EXPECT_EQ(ReadText(home.file("setting.ini")),
              "[form]\nurl=keep\nThumbW=200\nThumbH=100\nTborderColor=$00FF8000\nBorder=1\njpgQual=70\nproport=0\n");
    EXPECT_TRUE(errors.messages.isEmpty());
    Windows again;
    EXPECT_EQ(again.get<TColorPickerButton>("ThumbColorButton")->SelectionColor(), RGBColor(0, 128, 255));
}

// ---------------------------------------------------------------- panels

TEST_F(WindowTest, PanelsMoveAsTheButtonsSay) {
    // At start only StartPanel1 is showing, along with its controls.
    Windows w;
    EXPECT_TRUE(w.shown("StartPanel1"));
    for (const char* hidden : {"StartPanel2", "StartPanel3", "AboutPanel", "DownloadPanel", "Image7"})
        EXPECT_FALSE(w.shown(hidden)) << hidden;

    // These four lines put the window in the state a finished capture leaves it in: StartPanel2
    // up, StartPanel1 down, Start and the address box disabled.
    w.get<QWidget>("StartPanel2")->show(); // as a capture leaves it
    w.get<QWidget>("StartPanel1")->hide();
    w.get<QWidget>("StartButton")->setEnabled(false);
    w.get<QWidget>("UrlEdit")->setEnabled(false);
    // suiButton9 moves from StartPanel2 to StartPanel3, and suiButton18 ("<") moves back.
    w.click("suiButton9");
    EXPECT_TRUE(w.shown("StartPanel3"));
    EXPECT_FALSE(w.shown("StartPanel2"));
    w.click("suiButton18");
    EXPECT_TRUE(w.shown("StartPanel2"));
    EXPECT_FALSE(w.shown("StartPanel3"));

    w.click("suiButton9");
    // "Start new page" shows StartPanel1 alone, enables Start and the address box again, and puts
    // back the built-in address.
    w.click("suiButton15");
    EXPECT_TRUE(w.shown("StartPanel1"));
    EXPECT_FALSE(w.shown("StartPanel2"));
    EXPECT_FALSE(w.shown("StartPanel3"));
    EXPECT_TRUE(w.get<QWidget>("StartButton")->isEnabled());
    EXPECT_TRUE(w.get<QWidget>("UrlEdit")->isEnabled());
    EXPECT_EQ(w.get<QLineEdit>("UrlEdit")->text(), QString::fromLatin1(PortalAddress));
}

TEST_F(WindowTest, StartNewPageClearsTheLock) {
    // For a 1259 × 4000 page and the default width of 150, the locked height is 150 × 4000 / 1259
    // = 476.56. The test expects 476, so the fraction is dropped rather than rounded.
    WritePage(home.file("wb.bmp"), 1259, 4000);
    Windows w;
    w.click("suiButton9");
    w.get<QCheckBox>("CheckBox1")->setChecked(true);
    EXPECT_EQ(w.get<TAdvSpinEdit>("ThumbHSpin")->Value(), 476);
    EXPECT_FALSE(w.get<QWidget>("ThumbHSpin")->isEnabled());
    EXPECT_TRUE(w.shown("ProrortionsImage"));
    // "Start new page" clears the lock and enables the height again but keeps the last height,
    // which is still 476 when StartPanel3 is reopened.
    w.click("suiButton15");
    EXPECT_FALSE(w.get<QCheckBox>("CheckBox1")->isChecked());
    EXPECT_TRUE(w.get<QWidget>("ThumbHSpin")->isEnabled());
    w.click("suiButton9");
    EXPECT_FALSE(w.shown("ProrortionsImage"));
    EXPECT_EQ(w.get<TAdvSpinEdit>("ThumbHSpin")->Value(), 476);
}

TEST_F(WindowTest, AHandlerErrorReachesTheErrorBoxAndLeavesTheWindowAsItWas) {
    // Without wb.bmp, turning the lock on cannot read the page size.
    Windows w; // no wb.bmp yet
    w.click("suiButton9");
    w.get<QCheckBox>("CheckBox1")->setChecked(true);
    // The failure reaches the error box once, and the message names the missing file in quotes.
    // The lock picture and the disabled height, which were already set, stay as they are.
    ASSERT_EQ(errors.messages.size(), 1);
    EXPECT_TRUE(errors.messages[0].startsWith(QStringLiteral("无法打开文件 \"") +
                                             QString::fromStdString(home.file("wb.bmp")) + u'"'))
        << errors.messages[0].toStdString();
    EXPECT_TRUE(w.shown("ProrortionsImage"));
    EXPECT_FALSE(w.get<QWidget>("ThumbHSpin")->isEnabled());
}

TEST_F(WindowTest, TheSidebarSwapsItsPicturesAndLaysTheAboutPanelOver) {
    Windows w;
    // The lambdas compare the image each picture now shows with the artwork loaded straight from
    // the data folder.
    auto picture = [&](const char* name) { return w.get<TAdvPicture>(name)->Picture(); };
    auto file = [](const char* name) { return QImage(DataFile(QString::fromLatin1(name))); };
    EXPECT_EQ(picture("AdvPicture4"), file("1_2.jpg"));
    EXPECT_EQ(picture("AdvPicture6"), file("2_1.jpg"));
    EXPECT_EQ(w.get<QWidget>("AdvPicture4")->cursor().shape(), Qt::PointingHandCursor);

    // Clicking AdvPicture6 lays the about panel over StartPanel1 without hiding it and swaps both
    // sidebar images. A second click changes nothing. Clicking AdvPicture4 removes the panel and
    // swaps the images back.
    w.clickPicture("AdvPicture6");
    EXPECT_TRUE(w.shown("AboutPanel"));
    EXPECT_TRUE(w.shown("StartPanel1")); // still there beneath
    EXPECT_EQ(picture("AdvPicture4"), file("1_1.jpg"));
    EXPECT_EQ(picture("AdvPicture6"), file("2_2.jpg"));
    w.clickPicture("AdvPicture6");
    EXPECT_TRUE(w.shown("AboutPanel"));
    w.clickPicture("AdvPicture4");
    EXPECT_FALSE(w.shown("AboutPanel"));
    EXPECT_EQ(picture("AdvPicture4"), file("1_2.jpg"));
    EXPECT_EQ(picture("AdvPicture6"), file("2_1.jpg"));
    // The about panel lies in front of every work panel.
    w.click("suiButton9");
    w.clickPicture("AdvPicture6");
    // The about panel's geometry is relative to AdvPanel2, which sits at (0, 116) in the form, so
    // 116 is added to reach the form's own coordinates.
    QWidget* atCentre = w.form.childAt(w.get<QWidget>("AboutPanel")->geometry().center() + QPoint(0, 116));
    EXPECT_TRUE(atCentre == w.get<QWidget>("AboutPanel") || w.get<QWidget>("AboutPanel")->isAncestorOf(atCentre));
}

TEST_F(WindowTest, TheAddressBoxLightsUpUnderTheMouse) {
    Windows w;
    QWidget* edit = w.get<QWidget>("UrlEdit");
    // The pointer is moved, and Enter and Leave are sent directly, so the test does not depend on
    // where the real pointer is. Image7 shows only while the pointer is over the box.
    QTest::mouseMove(edit, QPoint(10, 10));
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(edit, &enter);
    EXPECT_TRUE(w.shown("Image7"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(edit, &leave);
    EXPECT_FALSE(w.shown("Image7"));
}

// Receives what the window hands to the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Registering this object for file, http and https makes QDesktopServices::openUrl call Open
    // instead of starting a browser.
    UrlCatcher() {
        for (const char* scheme : {"file", "http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
    }
    // Removes the handlers so that later tests do not call an object that has been destroyed.
    ~UrlCatcher() override {
        for (const char* scheme : {"file", "http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    // Addresses in the order they were opened.
    QList<QUrl> opened;
public slots:
    // The slot name must match the "Open" string given to setUrlHandler.
    void Open(const QUrl& url) { opened << url; }
};

// The help picture and the about panel's home button open the installed
// help page; the forum button opens its section on reporting a problem,
// which the page has. Nothing leaves the machine.
TEST_F(WindowTest, HelpAndTheAboutButtonsOpenTheInstalledHelpPage) {
    Windows w;
    UrlCatcher desktop;
    w.clickPicture("AdvPicture5");
    w.click("suiButton1");
    w.click("suiButton17");
    // The addresses arrive in click order: help picture, home button, forum button. Only the third
    // one has the #report fragment, and the page must contain that section.
    ASSERT_EQ(desktop.opened.size(), 3);
    for (const QUrl& opened : desktop.opened) {
        ASSERT_TRUE(opened.isLocalFile()) << opened.toString().toStdString();
        EXPECT_TRUE(QFileInfo::exists(opened.toLocalFile()));
        EXPECT_TRUE(opened.toLocalFile().endsWith(QStringLiteral("/help.html")));
    }
    EXPECT_FALSE(desktop.opened[1].hasFragment());
    EXPECT_EQ(desktop.opened[2].fragment(), QStringLiteral("report"));
    QFile page(desktop.opened[2].toLocalFile());
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    EXPECT_TRUE(page.readAll().contains("<section id=\"report\">"));
    EXPECT_EQ(w.get<QPushButton>("suiButton1")->text(), QStringLiteral("访问 帮助页面"));
}

TEST_F(WindowTest, MissingDataFilesLeaveEmptyPlacesWithoutAWord) {
    testing::TempDir empty;
    // The data folder is pointed at an empty directory, and the old value is saved so that later
    // tests find their artwork again.
    const QByteArray data = qgetenv("LANTERNIX_DATA");
    qputenv("LANTERNIX_DATA", QByteArray(empty.path().c_str()));
    {
        // The inner block destroys the window before the variable is restored. Missing images and
        // animation frames just leave empty places, and the about panel still opens.
        Windows w;
        EXPECT_TRUE(w.get<TAdvPicture>("AdvPicture4")->Empty());
        EXPECT_TRUE(w.get<TAdvPicture>("Image3")->Empty());
        EXPECT_EQ(w.get<TAnimate>("Animate1")->FrameCount(), 0);
        w.clickPicture("AdvPicture6");
        EXPECT_TRUE(w.shown("AboutPanel"));
        EXPECT_TRUE(w.get<TAdvPicture>("AdvPicture6")->Empty());
    }
    qputenv("LANTERNIX_DATA", data);
    EXPECT_TRUE(errors.messages.isEmpty());
}

// ---------------------------------------------------------------- previews

struct PreviewLook {
    // The preview's outer size and picture size, whether each scroll bar is shown, and the colour
    // of the window's top-left pixel.
    QSize outer, picture;
    bool horizontal = false, vertical = false;
    QColor corner;
};

// Opens a preview with the button and reads the window while it is up.
PreviewLook LookAtPreview(Windows& w, const char* button) {
    PreviewLook look;
    // The reading is queued before the click because the click shows the modal preview. The timer
    // then fires while the preview is up, records what it sees and closes the preview, which lets
    // the click return with look filled in.
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(w.preview.isVisible());
        EXPECT_TRUE(w.preview.isModal());
        EXPECT_EQ(w.preview.windowTitle(), QStringLiteral("Lanternix - 预览"));
        auto* scroll = w.preview.findChild<QScrollArea*>();
        auto* box = w.preview.findChild<TAdvPicture*>(QStringLiteral("AdvPicture1"));
        look.outer = w.preview.frameGeometry().size();
        look.picture = box->size();
        look.horizontal = scroll->horizontalScrollBar()->isVisible();
        look.vertical = scroll->verticalScrollBar()->isVisible();
        // The grab starts at the preview's own top-left corner, so this pixel shows whether the
        // picture sits there or the background does.
        look.corner = w.preview.grab().toImage().pixelColor(0, 0);
        w.preview.close();
    });
    w.click(button);
    return look;
}

TEST_F(WindowTest, APagePreviewScrollsAndClearsTheLock) {
    // A 1007 × 5000 page is larger than the preview. The box keeps the page's full size and both
    // scroll bars appear.
    WritePage(home.file("wb.bmp"), 1007, 5000);
    Windows w;
    w.click("suiButton9");
    w.get<QCheckBox>("CheckBox1")->setChecked(true);
    PreviewLook look = LookAtPreview(w, "suiButton2");
    EXPECT_EQ(look.outer, QSize(669, 561));
    EXPECT_EQ(look.picture, QSize(1007, 5000));
    EXPECT_TRUE(look.horizontal);
    EXPECT_TRUE(look.vertical);
    EXPECT_EQ(look.corner, QColor(0, 0, 255)); // the page's top-left corner, not the ground
    EXPECT_FALSE(w.preview.isVisible());
    // Previewing the page also turns the proportion lock off.
    EXPECT_FALSE(w.get<QCheckBox>("CheckBox1")->isChecked());
    EXPECT_TRUE(errors.messages.isEmpty());
}

TEST_F(WindowTest, ASmallPictureSitsTopLeftOnGreyWithoutScrollBars) {
    WritePage(home.file("thumb.bmp"), 150, 150);
    // A TPrevForm used without the main window. Its ShowPicture returns once the timer has closed
    // it.
    TPrevForm preview;
    QTimer::singleShot(0, [&] {
        auto* scroll = preview.findChild<QScrollArea*>();
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
        QImage shot = preview.grab().toImage();
        EXPECT_EQ(shot.pixelColor(0, 0), QColor(0, 0, 255));
        // (200, 200) lies outside the 150 × 150 picture, so it shows the grey background.
        EXPECT_EQ(shot.pixelColor(200, 200), QColor(140, 140, 140));
        preview.close();
    });
    preview.ShowPicture(QString::fromStdString(home.file("thumb.bmp")));
}

TEST_F(WindowTest, AMissingPictureOpensAnEmptyPreview) {
    Windows w;
    bool opened = false;
    QTimer::singleShot(0, [&] {
        opened = w.preview.isVisible();
        EXPECT_TRUE(w.preview.findChild<TAdvPicture*>(QStringLiteral("AdvPicture1"))->Empty());
        w.preview.close();
    });
    // StartPanel2 is shown so that the thumbnail box can be clicked. With no wb.bmp, the preview
    // opens empty and no error is reported.
    w.get<QWidget>("StartPanel2")->show();
    w.clickPicture("TumbImage"); // the preview box does what "预览图片" does
    EXPECT_TRUE(opened);
    EXPECT_TRUE(errors.messages.isEmpty());
}

} // namespace
} // namespace lanternix

#include "window_test.moc"
