// The small widgets the windows are built from, as real Qt widgets under
// the offscreen platform: spin boxes, the colour button, the AVI reader and
// its animation, picture boxes, the error box and the skinned frame.
#include "AppTest.h"

#include "app/AdvControls.h"
#include "app/Animate.h"
#include "app/AppFolders.h"
#include "app/AviReader.h"
#include "app/ColorPickerButton.h"
#include "app/ErrorBox.h"
#include "app/SkinForm.h"
#include "app/SkinTheme.h"
#include "app/SpinEdit.h"

#include "raster/Bitmap.h"
#include "raster/Errors.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstring>
#include <stdexcept>

namespace lanternix {
namespace {

using testing::ErrorCatcher;
using testing::TempDir;

// ---------------------------------------------------------------- spin boxes

TEST(SpinEdit, ValueIsTheWholeNumberOfTheTextOrTheMinimum) {
    // Each case gives a range, the raw text in the box, and the Value expected back.
    struct Case {
        int min, max;
        const char* text;
        int value;
    } cases[] = {
        {1, 100, "42", 42},   {1, 100, "", 1},      {1, 100, "-", 1},    {0, 0, "", 0},
        {0, 0, "-17", -17},   {0, 0, "+8", 8},      {5, 9, "abc", 5},    {1, 100, "250", 250},
        {0, 0, "99999999999", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TAdvSpinEdit spin;
        spin.SetMinValue(c.min);
        spin.SetMaxValue(c.max);
        // Setting the inner line edit's text directly skips SetValue and its clamping.
        spin.findChild<QLineEdit*>()->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(spin.Value(), c.value);
    }
}

TEST(SpinEdit, ValuesSetAreClampedUnlessThereIsNoRange) {
    struct Case {
        int min, max, set, value;
    } cases[] = {
        {0, 100, 250, 100}, {0, 100, -5, 0}, {1, 100, 0, 1}, {1, 100, 50, 50},
        {0, 0, 250, 250},   {0, 0, -5, -5},  {0, 0, 2147483647, 2147483647},
    };
    for (const auto& c : cases) {
        TAdvSpinEdit spin;
        spin.SetMinValue(c.min);
        spin.SetMaxValue(c.max);
        spin.SetValue(c.set);
        EXPECT_EQ(spin.Value(), c.value) << c.min << ".." << c.max << " set " << c.set;
        // The shown text follows the clamped number, not the number passed in.
        EXPECT_EQ(spin.text(), QString::number(c.value));
    }
}

TEST(SpinEdit, TypedTextIsClampedWhenTheFocusLeaves) {
    QWidget window;
    auto* spin = new TAdvSpinEdit(&window);
    auto* other = new QLineEdit(&window);
    other->move(0, 40);
    spin->SetMinValue(1);
    spin->SetMaxValue(100);
    spin->SetValue(85);
    // Focus changes only happen in a shown, active window, so the spin box gets a real parent and
    // a second input to move focus to.
    window.show();
    QApplication::setActiveWindow(&window);
    spin->setFocus();
    spin->findChild<QLineEdit*>()->selectAll();
    // The text was selected first, so the keystrokes replace "85" with "250".
    QTest::keyClicks(spin, QStringLiteral("250"));
    EXPECT_EQ(spin->text(), QStringLiteral("250")); // not while typing
    other->setFocus();
    // Losing focus clamps 250 to the maximum of 100.
    EXPECT_EQ(spin->text(), QStringLiteral("100"));
    // An empty box becomes the minimum.
    spin->setFocus();
    spin->findChild<QLineEdit*>()->clear();
    other->setFocus();
    // A cleared box becomes the minimum, 1, once focus leaves.
    EXPECT_EQ(spin->text(), QStringLiteral("1"));
}

TEST(SpinEdit, OnlySignAndDigitsCanBeTypedAndEveryChangeIsReported) {
    TAdvSpinEdit spin;
    QSignalSpy changes(&spin, &TAdvSpinEdit::Changed);
    spin.show();
    spin.findChild<QLineEdit*>()->clear();
    // "x" and "." are refused and change nothing, so they add no signals; only "-", "1" and "2"
    // land.
    QTest::keyClicks(&spin, QStringLiteral("-1x2."));
    EXPECT_EQ(spin.text(), QStringLiteral("-12"));
    // A step of 3 from -12 gives -9.
    spin.stepBy(3);
    EXPECT_EQ(spin.Value(), -9);
    spin.SetValue(7);
    EXPECT_EQ(changes.count(), 6); // clear, "-", "-1", "-12", the step, SetValue
    // Stepping stays inside a range.
    spin.SetMinValue(0);
    spin.SetMaxValue(10);
    // A step of 50 from 7 in 0..10 stops at 10.
    spin.stepBy(50);
    EXPECT_EQ(spin.Value(), 10);
}

// ---------------------------------------------------------------- colour button

TEST(ColorPickerButton, PaletteOffersPlainColoursAndPickingOneSetsIt) {
    // Every palette colour has a zero top byte.
    for (TColor color : TColorPickerButton::PaletteColors()) EXPECT_LT(color, 0x01000000u) << std::hex << color;
    EXPECT_NE(std::find(TColorPickerButton::PaletteColors().begin(), TColorPickerButton::PaletteColors().end(),
                        clRed),
              TColorPickerButton::PaletteColors().end());

    TColorPickerButton button;
    button.resize(73, 22);
    button.show();
    EXPECT_EQ(button.SelectionColor(), clBlack);
    QSignalSpy changed(&button, &TColorPickerButton::SelectionColorChanged);
    // The click opens the popup; Popup() returns it while it exists.
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_NE(button.Popup(), nullptr);
    EXPECT_TRUE(button.Popup()->isVisible());
    // Cell finds the popup's button for a colour, or null if none exists.
    QAbstractButton* red = button.Popup()->Cell(clRed);
    ASSERT_NE(red, nullptr);
    red->click();
    EXPECT_EQ(button.SelectionColor(), clRed);
    // Picking red sets the colour and emits exactly one change.
    EXPECT_EQ(changed.count(), 1);
    // One pass of the event loop is needed before Popup() returns null again.
    QTest::qWait(0); // the popup is deleted once closed
    EXPECT_EQ(button.Popup(), nullptr);
}

TEST(ColorPickerButton, ShowsItsColourEvenASystemOne) {
    TColorPickerButton button;
    button.resize(73, 22);
    // The value is read with red in the low byte, so 0x00FF8000 is red 0x00, green 0x80 = 128,
    // blue 0xFF = 255; (20, 11) is sampled as a point inside the 73 x 22 button.
    button.SetSelectionColor(0x00FF8000);
    QImage shot = button.grab().toImage();
    EXPECT_EQ(shot.pixelColor(20, 11), QColor(0, 128, 255));
    button.SetSelectionColor(SystemColor(15)); // clBtnFace
    shot = button.grab().toImage();
    EXPECT_EQ(shot.pixelColor(20, 11), QColor(192, 192, 192));
}

// ---------------------------------------------------------------- AVI reader and animation

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    // Little-endian: 50000 = 0xC350 is written as 0x50, 0xC3, 0x00, 0x00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Copies exactly four characters of the id, with no terminator.
void PutId(std::vector<std::uint8_t>& out, const char* id) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(id[i]));
}
void PutBytes(std::vector<std::uint8_t>& out, std::initializer_list<int> bytes) {
    for (int b : bytes) out.push_back(static_cast<std::uint8_t>(b));
}
// RIFF chunk: id, a 32-bit size that excludes padding, the data, then a zero byte if the size is
// odd. So Chunk("01wb", {1, 2, 3}) is 4 + 4 + 3 + 1 = 12 bytes.
std::vector<std::uint8_t> Chunk(const char* id, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out;
    PutId(out, id);
    Put32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() & 1) out.push_back(0);
    return out;
}
// A LIST chunk whose data begins with the list type.
std::vector<std::uint8_t> List(const char* type, std::vector<std::uint8_t> content) {
    std::vector<std::uint8_t> data;
    PutId(data, type);
    data.insert(data.end(), content.begin(), content.end());
    return Chunk("LIST", data);
}
std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A 3 x 2 clip of 24-bit bottom-up frames: frame n has a red top row and a
// bottom row of blue n * 40. An audio stream comes first, as in many files.
std::vector<std::uint8_t> TinyAvi(int frames) {
    std::vector<std::uint8_t> avih;
    // The first main-header field is the frame time that ReadAviBytes reports as
    // FrameMicroseconds.
    Put32(avih, 50000);
    for (int i = 0; i < 13; ++i) Put32(avih, 0);
    std::vector<std::uint8_t> auds;
    PutId(auds, "auds");
    for (int i = 0; i < 12; ++i) Put32(auds, 0);
    std::vector<std::uint8_t> vids;
    // Stream type "vids" with handler "DIB ", then zero fields.
    PutId(vids, "vids");
    PutId(vids, "DIB ");
    for (int i = 0; i < 11; ++i) Put32(vids, 0);
    std::vector<std::uint8_t> strf;
    // Bitmap info header: size 40, width 3, height 2, then 16-bit planes = 1 and bits per pixel =
    // 24.
    for (std::uint32_t v : {40u, 3u, 2u}) Put32(strf, v);
    PutBytes(strf, {1, 0, 24, 0});
    for (int i = 0; i < 6; ++i) Put32(strf, 0);
    std::vector<std::uint8_t> movi;
    for (int f = 0; f < frames; ++f) {
        std::vector<std::uint8_t> bits;
        // Bottom row first, each row padded to 12 bytes.
        for (int x = 0; x < 3; ++x) PutBytes(bits, {f * 40, 0, 0});
        PutBytes(bits, {0, 0, 0});
        for (int x = 0; x < 3; ++x) PutBytes(bits, {0, 0, 255});
        PutBytes(bits, {0, 0, 0});
        // Each frame is preceded by a 3-byte "01wb" chunk, which the reader has to skip to find
        // the "01db" video chunk.
        movi = movi + Chunk("01wb", {1, 2, 3}) + Chunk("01db", bits);
    }
    auto hdrl = List("hdrl", Chunk("avih", avih) + List("strl", Chunk("strh", auds)) +
                                 List("strl", Chunk("strh", vids) + Chunk("strf", strf)));
    std::vector<std::uint8_t> body;
    PutId(body, "AVI ");
    // A JUNK chunk sits between the headers and the frame list and must be skipped.
    body = body + hdrl + Chunk("JUNK", {0, 0, 0}) + List("movi", movi);
    std::vector<std::uint8_t> file;
    PutId(file, "RIFF");
    // The RIFF size counts everything after the size field: "AVI " and all the lists.
    Put32(file, static_cast<std::uint32_t>(body.size()));
    return file + body;
}

TEST(AviReader, DecodesFramesOfTheVideoStreamTopRowFirst) {
    TAviClip clip = ReadAviBytes(TinyAvi(4), 12);
    ASSERT_EQ(clip.Frames.size(), 4u);
    EXPECT_EQ(clip.Width, 3);
    EXPECT_EQ(clip.Height, 2);
    EXPECT_EQ(clip.FrameMicroseconds, 50000);
    for (int f = 0; f < 4; ++f) {
        // Pixel (2, 0) must be red, the top row, even though the file stores the bottom row first.
        EXPECT_EQ(clip.Frames[f].GetPixel(2, 0), clRed);
        EXPECT_EQ(clip.Frames[f].GetPixel(0, 1), RGBColor(0, 0, f * 40));
    }
    // The second argument caps the frames read: a 20-frame file yields 12.
    EXPECT_EQ(ReadAviBytes(TinyAvi(20), 12).Frames.size(), 12u);
}

TEST(AviReader, RefusesWhatIsNotSuchAnAvi) {
    auto good = TinyAvi(2);
    std::vector<std::vector<std::uint8_t>> bad = {
        {},
        {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'},
        std::vector<std::uint8_t>(good.begin(), good.begin() + 60),  // cut inside the headers
        std::vector<std::uint8_t>(good.begin(), good.end() - 10),    // cut inside the last frame
    };
    auto noVideo = good;
    const char vids[] = "vids";
    // The only "vids" in the file is the stream type in the video stream header; renaming it
    // leaves a file without a video stream.
    auto stream = std::search(noVideo.begin(), noVideo.end(), vids, vids + 4);
    ASSERT_NE(stream, noVideo.end());
    std::memcpy(&*stream, "txts", 4);
    bad.push_back(noVideo);
    for (std::size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_THROW(ReadAviBytes(bad[i], 12), Exception);
    }
    // Chunk sizes that point past the end never read outside the file.
    for (std::size_t at = 0; at + 4 <= good.size(); at += 4) {
        auto damaged = good;
        damaged[at + 3] = 0x7F;
        try {
            ReadAviBytes(damaged, 12);
        } catch (const Exception&) {
        }
    }
}

// A clip whose frames claim far more pixels than the file holds, and one
// whose frames sit in "rec " lists nested deeper than the stack would take.
TEST(AviReader, RefusesFramesTooLargeAndListsTooDeep) {
    auto huge = TinyAvi(12);
    const std::uint8_t format[] = {40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0};
    // The search finds the header by its first 12 bytes (40, width 3, height 2).
    auto at = std::search(huge.begin(), huge.end(), format, format + sizeof format);
    ASSERT_NE(at, huge.end());
    // Setting the second byte adds 0x1000: 3 + 4096 = 4099 and 2 + 4096 = 4098. That is about 16.8
    // million pixels per frame, while each frame holds 24 bytes.
    at[4 + 1] = 0x10; // 4099 wide
    at[8 + 1] = 0x10; // 4098 high
    EXPECT_THROW(ReadAviBytes(huge, 12), EInvalidGraphic);

    auto good = TinyAvi(1);
    const char movi[] = "movi";
    // moviAt is the offset of the "movi" type, so the LIST id and size sit 8 bytes before it, and
    // the frame chunks start 4 bytes after it.
    const auto moviAt = std::search(good.begin(), good.end(), movi, movi + 4) - good.begin();
    const std::vector<std::uint8_t> frames(good.begin() + moviAt + 4, good.end());
    constexpr std::uint32_t kDepth = 300000;
    std::vector<std::uint8_t> lists;
    for (std::uint32_t level = 0; level < kDepth; ++level) {
        PutId(lists, "LIST");
        // Each level is a 12-byte LIST header. Its size covers its own "rec " type, every deeper
        // header and all the frames, so the lists nest exactly; 300000 levels come to 3.6 MB of
        // headers.
        Put32(lists, static_cast<std::uint32_t>(4 + (kDepth - 1 - level) * 12 + frames.size()));
        PutId(lists, "rec ");
    }
    std::vector<std::uint8_t> deep(good.begin(), good.begin() + moviAt - 8);
    deep = deep + List("movi", lists + frames);
    const std::uint32_t riffSize = static_cast<std::uint32_t>(deep.size() - 8);
    // Patches the RIFF size at bytes 4 to 7 to the new length minus the 8-byte RIFF header.
    for (int i = 0; i < 4; ++i) deep[4 + i] = static_cast<std::uint8_t>(riffSize >> (8 * i));
    EXPECT_THROW(ReadAviBytes(deep, 12), EInvalidGraphic);
}

TEST(Animate, PlaysTheWaitingAnimationAndStaysEmptyWithoutIt) {
    TAnimate animate;
    // The stop frame is set before loading, and the data folder's wait.avi must give 12 frames.
    animate.SetStopFrame(12);
    EXPECT_TRUE(animate.SetFileName(DataFile(QStringLiteral("wait.avi"))));
    EXPECT_EQ(animate.FrameCount(), 12);
    // After loading, the widget is 150 x 16.
    EXPECT_EQ(animate.size(), QSize(150, 16));
    animate.SetActive(true);
    animate.show();
    const QImage first = animate.grab().toImage();
    // Waits up to 2000 ms for playback to leave frame 0; the drawn picture must then differ from
    // the first grab.
    EXPECT_TRUE(QTest::qWaitFor([&] { return animate.CurrentFrame() != 0; }, 2000));
    EXPECT_NE(animate.grab().toImage(), first);

    // A failed load returns false and leaves no frames.
    EXPECT_FALSE(animate.SetFileName(QStringLiteral("/nonexistent/wait.avi")));
    EXPECT_EQ(animate.FrameCount(), 0);
}

// ---------------------------------------------------------------- picture boxes

TEST(AdvPicture, ShowsBmpFilesOfEveryDepthAndStaysEmptyOnBadOnes) {
    TempDir dir;
    // DepthDisplay keeps the bitmap's default depth; the others are set explicitly, down to 1 bit,
    // where white and black are the two colours.
    for (TPixelDepth depth : {DepthDisplay, Depth24, Depth8, Depth1}) {
        TBitmap page;
        page.SetWidth(47);
        page.SetHeight(33);
        if (depth != DepthDisplay) page.SetPixelDepth(depth);
        for (int y = 0; y < 33; ++y)
            for (int x = 0; x < 47; ++x) page.SetPixel(x, y, y < 10 ? clWhite : clBlack);
        page.SaveFile(dir.file("p.bmp"));
        TAdvPicture box;
        // AutoSize makes the box take the picture's 47 x 33 size.
        box.SetAutoSize(true);
        ASSERT_TRUE(box.LoadFile(QString::fromStdString(dir.file("p.bmp")))) << depth;
        EXPECT_EQ(box.size(), QSize(47, 33));
        EXPECT_EQ(box.Picture().pixelColor(46, 0), QColor(Qt::white));
        EXPECT_EQ(box.Picture().pixelColor(0, 32), QColor(Qt::black));
    }
    // A BM signature followed by three bytes is too short to be a bitmap.
    testing::WriteBytes(dir.file("bad.bmp"), {'B', 'M', 1, 2, 3});
    TAdvPicture box;
    EXPECT_FALSE(box.LoadFile(QString::fromStdString(dir.file("bad.bmp"))));
    EXPECT_TRUE(box.Empty());
    EXPECT_FALSE(box.LoadFile(QStringLiteral("/nonexistent.jpg")));
    EXPECT_TRUE(box.Empty());
}

// ---------------------------------------------------------------- error box

TEST(ErrorBox, GuardedTurnsEveryExceptionIntoTheMessage) {
    // ErrorCatcher collects the messages, so no box opens.
    ErrorCatcher errors;
    // Guarded returns true when nothing is thrown and false after reporting a throw.
    EXPECT_TRUE(Guarded([] {}));
    EXPECT_FALSE(Guarded([] { throw EReadError("读取流出错"); }));
    EXPECT_FALSE(Guarded([] { throw std::bad_alloc(); }));
    EXPECT_FALSE(Guarded([] { throw 42; }));
    // An EReadError keeps its own text, std::bad_alloc maps to one fixed message, and a thrown int
    // maps to another.
    EXPECT_EQ(errors.messages, QStringList({QStringLiteral("读取流出错"), QStringLiteral("内存不足"),
                                            QStringLiteral("未知错误")}));
}

TEST(ErrorBox, WithoutASinkTheMessageAppearsInAModalBox) {
    QString shown;
    // With no ErrorCatcher, Guarded opens a modal box. The zero-delay timer runs inside the box's
    // event loop, reads its text and icon, and accepts it so Guarded can return.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shown = box->text();
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        box->accept();
    });
    Guarded([] { throw EFOpenError("无法打开文件 \"x\". No such file or directory"); });
    EXPECT_EQ(shown, QStringLiteral("无法打开文件 \"x\". No such file or directory"));
}

// ---------------------------------------------------------------- skinned frame and theme

TEST(SkinForm, DrawsTheTitleBarAndShapesItsWindow) {
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window.setWindowTitle(QStringLiteral("Lanternix - 版本 1.2"));
    window.resize(680, 486);
    // The TsuiForm child covers the whole frameless window.
    auto* frame = new TsuiForm(&window);
    frame->setGeometry(0, 0, 680, 486);
    window.show();
    QImage shot = window.grab().toImage();
    // Title bar colour at its middle, the face below it.
    EXPECT_NE(shot.pixelColor(300, 12), frame->FaceColor());
    EXPECT_EQ(shot.pixelColor(300, 200), frame->FaceColor());
    // Rounded corners: the corner pixel lies outside the window's shape.
    EXPECT_FALSE(window.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(window.mask().contains(QPoint(11, 11)));
    // (340, 0) on the top edge, away from the corners, is inside the shape.
    EXPECT_TRUE(window.mask().contains(QPoint(340, 0)));
    // The close button closes the window.
    frame->CloseButton()->click();
    // The close button hides the window.
    EXPECT_FALSE(window.isVisible());
}

TEST(SkinTheme, PicturesAreFoundBesideTheThemeFile) {
    QString sheet = QStringLiteral("a { image: url(radio_on.png); } b { image: url('/abs/x.png'); } "
                                   "c { image: url(\":/res.png\"); }");
    // A relative url gets the theme folder prepended. Absolute paths and ":/" resource paths keep
    // their target, and every url comes out double-quoted.
    EXPECT_EQ(ResolveThemeUrls(sheet, QStringLiteral("/data")),
              QStringLiteral("a { image: url(\"/data/radio_on.png\"); } b { image: url(\"/abs/x.png\"); } "
                             "c { image: url(\":/res.png\"); }"));
    // A missing theme file makes ApplySkinTheme return false.
    EXPECT_FALSE(ApplySkinTheme(QStringLiteral("/nonexistent/lanternix.sui")));
}

} // namespace
} // namespace lanternix
