// Takes the README's pictures of the two windows: every panel of the main
// window and the preview window, with a real capture of the sample page.
//   readme_screenshots <sample page> <output folder> [zh|en]
// The English pictures are named with "-en" (address-en.png).
// Run it on a display (scripts/readme-screenshots starts one under Xvfb).
#include "app/AdvControls.h"
#include "app/ColorPickerButton.h"
#include "app/ErrorBox.h"
#include "app/Language.h"
#include "app/MainUnit.h"
#include "app/PrevUnit.h"
#include "app/SpinEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImageReader>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

// Set by any failed write or reported error so that the run ends with status 1 after taking every
// picture it can.
bool g_failed = false;

// The window as it looks on the desktop: its rounded corners cut out.
void Shoot(QWidget& window, const QString& path) {
    // Converting to ARGB32 gives the picture an alpha channel, so the cut-out corners below can be
    // transparent.
    QImage shot = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (!window.mask().isEmpty()) {
        QImage cut(shot.size(), QImage::Format_ARGB32);
        cut.fill(Qt::transparent);
        QPainter p(&cut);
        p.setClipRegion(window.mask());
        p.drawImage(0, 0, shot);
        p.end();
        shot = cut;
    }
    if (!shot.save(path)) {
        std::fprintf(stderr, "readme_screenshots: cannot write %s\n", qPrintable(path));
        g_failed = true;
    }
}

// A missing control ends the run at once, since later steps depend on every named control.
template <class T>
T* Get(QWidget& root, const char* name) {
    T* found = root.findChild<T*>(QString::fromLatin1(name));
    if (!found) {
        std::fprintf(stderr, "readme_screenshots: no control %s\n", name);
        std::exit(1);
    }
    return found;
}

} // namespace

int main(int argc, char* argv[]) {
    // Chinese is the default; an unknown third argument leaves language empty and falls to the
    // usage message.
    std::optional<lanternix::TLanguage> language = lanternix::TLanguage::Chinese;
    if (argc == 4) language = lanternix::LanguageNamed(argv[3]);
    if ((argc != 3 && argc != 4) || !language) {
        std::fprintf(stderr, "usage: readme_screenshots <sample page> <output folder> [zh|en]\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QImageReader::setAllocationLimit(0);
    lanternix::UseLanguage(*language);
    const QString suffix = *language == lanternix::TLanguage::English ? QStringLiteral("-en.png") : QStringLiteral(".png");
    // LANTERNIX_HOME points at a fresh folder that is removed on exit; the preview later loads
    // wb.bmp from it.
    QTemporaryDir home;
    qputenv("LANTERNIX_HOME", home.path().toLocal8Bit());
    // The sample page is turned into an absolute file URL, so a relative path still works as an
    // address.
    const QString page = QUrl::fromLocalFile(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath()).toString();
    const QDir out(QString::fromLocal8Bit(argv[2]));
    QDir().mkpath(out.path());
    // Errors go to stderr and mark the run failed, so a broken capture shows in the exit status.
    lanternix::SetErrorSink([](const QString& message) {
        std::fprintf(stderr, "readme_screenshots: %s\n", qPrintable(message));
        g_failed = true;
    });

    lanternix::TPrevForm preview;
    lanternix::TForm1 form({}, &preview);
    form.show();
    // The pauses let the window finish laying out and painting before each grab.
    QTest::qWait(300);
    auto* address = Get<QLineEdit>(form, "UrlEdit");
    address->setText(QStringLiteral("https://www.example.org/lanterns/"));
    Shoot(form, out.filePath(QStringLiteral("address") + suffix));

    address->setText(page);
    Get<QPushButton>(form, "StartButton")->click();
    // Taken straight after the click, so the picture shows the capture still under way.
    Shoot(form, out.filePath(QStringLiteral("loading") + suffix));
    // Waits up to 60 seconds for StartPanel2 to appear, which marks a finished capture.
    if (!QTest::qWaitFor([&] { return Get<QWidget>(form, "StartPanel2")->isVisible(); }, 60000)) {
        std::fprintf(stderr, "readme_screenshots: the sample page was not captured\n");
        return 1;
    }
    QTest::qWait(200);
    Shoot(form, out.filePath(QStringLiteral("results") + suffix));

    // These settings are made so the thumbnail picture shows them changed from the defaults.
    Get<QPushButton>(form, "suiButton9")->click();
    Get<QCheckBox>(form, "BorderCheck")->setChecked(true);
    Get<lanternix::TColorPickerButton>(form, "ThumbColorButton")->SetSelectionColor(0x1E87E8);
    Get<lanternix::TAdvSpinEdit>(form, "ThumbWSpin")->SetValue(240);
    Get<QCheckBox>(form, "CheckBox1")->setChecked(true);
    QTest::qWait(100);
    Shoot(form, out.filePath(QStringLiteral("thumbnail") + suffix));

    // A click at (30, 30) on AdvPicture6 leads to the window taken as the about picture.
    QTest::mouseClick(Get<QWidget>(form, "AdvPicture6"), Qt::LeftButton, {}, QPoint(30, 30));
    QTest::qWait(100);
    Shoot(form, out.filePath(QStringLiteral("about") + suffix));

    // The preview, shown without its modal loop so that it can be taken.
    preview.AdvPicture1()->LoadFile(home.filePath(QStringLiteral("wb.bmp")));
    preview.AdvPicture1()->SetAutoSize(true);
    preview.show();
    QTest::qWait(300);
    Shoot(preview, out.filePath(QStringLiteral("preview") + suffix));
    preview.hide();
    // A failed save or reported error still yields status 1, though all pictures were attempted.
    return g_failed ? 1 : 0;
}
