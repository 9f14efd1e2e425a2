// The export commands of the two panels through the window, the dialogs
// answered through their seam; the files read back by real decoders (our
// BMP reader, Qt's PNG and GIF readers) or compared with the writer's own
// output for the same pixels.
#include "AppTest.h"
#include "BmpHeaders.h"

#include "app/ColorPickerButton.h"
#include "app/MainUnit.h"
#include "app/PrevUnit.h"
#include "app/SaveDialog.h"
#include "app/SpinEdit.h"

#include "encoders/Jpeg.h"
#include "raster/Bitmap.h"
#include "raster/Thumbnail.h"

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace lanternix {
namespace {

using testing::ErrorCatcher;
using testing::Find;
using testing::ReadBytes;
using testing::WorkHome;

// A red block at the top left on blue, 32 bits a pixel as the capture
// writes it.
void WriteRedOnBlue(const std::string& path, int width, int height) {
    TBitmap page;
    page.SetWidth(width);
    page.SetHeight(height);
    // Pixels with x < width/3 and y < height/3 are red. For 47x33 that means x < 15 and y < 11, so
    // (3, 3) is red and (46, 32) is blue.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) page.SetPixel(x, y, x < width / 3 && y < height / 3 ? clRed : clBlue);
    page.SaveFile(path);
}

// Encodes with the same encoder and quality the program uses, so a saved JPEG can be compared byte
// for byte.
std::vector<std::uint8_t> Jpeg(const TBitmap& picture, int quality) {
    TJPEGImage jpeg;
    jpeg.CopyFrom(picture);
    jpeg.Quality = quality;
    jpeg.Encode();
    return jpeg.Bytes();
}

class ExportTest : public ::testing::Test {
protected:
    // The preview is declared before the form, so it exists when the form receives its address and
    // outlives it. home comes earlier still, so the working folder is set first.
    ExportTest() : form({}, &preview) {
        form.show();
        // Records each dialog's name and offered file name, then takes the next queued answer. An
        // empty queue or an empty string counts as Cancel.
        TSaveDialog::SetAnswer([this](const TSaveDialog& dialog) -> std::optional<QString> {
            asked.push_back(dialog.Name());
            offered.push_back(dialog.FileName);
            if (answers.empty()) return std::nullopt;
            QString answer = answers.front();
            answers.erase(answers.begin());
            if (answer.isEmpty()) return std::nullopt; // cancel
            return answer;
        });
    }
    // Removes the hook, since its lambda captures this fixture.
    ~ExportTest() override { TSaveDialog::SetAnswer({}); }

    void Answer(const std::string& path) { answers.push_back(QString::fromStdString(path)); }
    void Cancel() { answers.push_back(QString()); }
    void Click(const char* name) { Find<QPushButton>(&form, name)->click(); }
    template <class T>
    T* get(const char* name) { return Find<T>(&form, name); }
    std::string Out(const char* name) { return home.file(name); }
    TBitmap Read(const std::string& path) {
        TBitmap picture;
        picture.LoadFile(path);
        return picture;
    }
    void SetSize(int width, int height) {
        get<TAdvSpinEdit>("ThumbWSpin")->SetValue(width);
        get<TAdvSpinEdit>("ThumbHSpin")->SetValue(height);
    }

    WorkHome home;
    ErrorCatcher errors;
    TPrevForm preview;
    TForm1 form;
    std::vector<QString> answers;
    std::vector<QString> asked, offered;
};

TEST_F(ExportTest, ThePagePictureInEveryFormat) {
    WriteRedOnBlue(Out("wb.bmp"), 47, 33);
    get<TAdvSpinEdit>("JpegSpin")->SetValue(40);
    Answer(Out("page.bmp"));
    Answer(Out("page.jpg"));
    Answer(Out("page.png"));
    Answer(Out("page.gif"));
    // The four page buttons take the four queued answers in the same order.
    for (const char* button : {"suiButton3", "suiButton4", "suiButton5", "suiButton6"}) Click(button);
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'|').toStdString();
    EXPECT_EQ(asked, (std::vector<QString>{QStringLiteral("SaveDialog20001"), QStringLiteral("SaveDialogJPG"),
                                           QStringLiteral("SaveDialogPNG"), QStringLiteral("SaveDialogGIF")}));
    // Every dialog opens on its initial name.
    for (const QString& name : offered) EXPECT_EQ(name, QStringLiteral("网页"));

    EXPECT_EQ(ReadBytes(Out("page.bmp")), ReadBytes(Out("wb.bmp"))); // same depth, same bytes
    auto jpeg = ReadBytes(Out("page.jpg"));
    EXPECT_EQ(std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()), Jpeg(Read(Out("wb.bmp")), 40));
    for (const char* name : {"page.png", "page.gif"}) {
        QImage decoded(QString::fromStdString(Out(name)));
        ASSERT_EQ(decoded.size(), QSize(47, 33)) << name;
        EXPECT_EQ(decoded.pixelColor(3, 3), QColor(255, 0, 0)) << name;
        EXPECT_EQ(decoded.pixelColor(46, 32), QColor(0, 0, 255)) << name;
    }
}

// Each Cancel is queued just before its click, so all eight dialogs open and are cancelled.
TEST_F(ExportTest, TheDialogComesFirstAndCancelReadsNothing) {
    // No wb.bmp at all.
    for (const char* button : {"suiButton3", "suiButton4", "suiButton5", "suiButton6", "suiButton11",
                               "suiButton12", "suiButton13", "suiButton14"}) {
        Cancel();
        Click(button);
    }
    EXPECT_EQ(asked.size(), 8u);
    EXPECT_TRUE(errors.messages.isEmpty());
    // An iterator equal to the end one means the working folder is empty: not even setting.ini was
    // written.
    EXPECT_EQ(fs::directory_iterator(home.dir.path()), fs::directory_iterator());

    Answer(Out("page.jpg"));
    Click("suiButton4");
    EXPECT_EQ(asked.size(), 9u);
    // Once the dialog is answered, reading the missing wb.bmp fails with one message, and no
    // output file appears.
    ASSERT_EQ(errors.messages.size(), 1);
    EXPECT_TRUE(errors.messages[0].startsWith(QStringLiteral("无法打开文件 \"%1\". ").arg(QString::fromStdString(Out("wb.bmp")))))
        << errors.messages[0].toStdString();
    EXPECT_FALSE(fs::exists(Out("page.jpg")));
}

TEST_F(ExportTest, TheBmpDialogKeepsItsNameAcrossBothPanelsAndAddsTheExtension) {
    WriteRedOnBlue(Out("wb.bmp"), 300, 200);
    fs::create_directory(Out("out"));
    Answer(Out("out") + "/saved"); // typed without an extension
    Click("suiButton3");
    EXPECT_TRUE(fs::exists(Out("out") + "/saved.bmp"));
    // The dialog remembers the full name, including the added extension; the JPEG dialog keeps its
    // own initial name.
    EXPECT_EQ(form.Dialogs().SaveDialog20001.FileName, QString::fromStdString(Out("out") + "/saved.bmp"));
    EXPECT_EQ(form.Dialogs().SaveDialogJPG.FileName, QStringLiteral("网页"));

    SetSize(150, 100);
    Answer(Out("out") + "/thumb.bmp");
    Click("suiButton11");
    ASSERT_EQ(offered.size(), 2u);
    // The thumbnail BMP button opens on the name the page BMP dialog last saved, because both
    // panels share that name.
    EXPECT_EQ(offered[1], QString::fromStdString(Out("out") + "/saved.bmp"));
    // The thumbnail exists twice, byte for byte.
    EXPECT_EQ(ReadBytes(Out("out") + "/thumb.bmp"), ReadBytes(Out("twb2.bmp")));
    TBitmap thumb = Read(Out("twb2.bmp"));
    EXPECT_EQ(thumb.Width(), 150);
    EXPECT_EQ(thumb.Height(), 100);
    // The thumbnail is 24 bits a pixel, while the page picture written by WriteRedOnBlue is 32.
    EXPECT_EQ(thumb.PixelDepth(), Depth24);
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'|').toStdString();
}

TEST_F(ExportTest, TheTwoJpegQualitiesAreIndependent) {
    WriteRedOnBlue(Out("wb.bmp"), 300, 200);
    get<TAdvSpinEdit>("JpegSpin")->SetValue(10);
    get<TAdvSpinEdit>("DBAdvSpinEdit3")->SetValue(95);
    SetSize(60, 40);
    Answer(Out("page.jpg"));
    Click("suiButton4");
    Answer(Out("thumb.jpg"));
    Click("suiButton12");
    // The reference thumbnail is built with the same 60x40 size, for a byte comparison at quality
    // 95.
    TThumbSettings settings;
    settings.Width = 60;
    settings.Height = 40;
    auto page = ReadBytes(Out("page.jpg")), thumb = ReadBytes(Out("thumb.jpg"));
    EXPECT_EQ(std::vector<std::uint8_t>(page.begin(), page.end()), Jpeg(Read(Out("wb.bmp")), 10));
    EXPECT_EQ(std::vector<std::uint8_t>(thumb.begin(), thumb.end()),
              Jpeg(BuildThumbnail(Out("wb.bmp"), settings), 95));
    // Exporting the thumbnail at 95 leaves the page's quality box at 10.
    EXPECT_EQ(get<TAdvSpinEdit>("JpegSpin")->Value(), 10);
}

struct ThumbCase {
    const char* name;
    int pageWidth, pageHeight;
    int width, height;
    bool lock, border;
    int expectWidth, expectHeight;
};

TEST_F(ExportTest, ThumbnailsOfThePanel) {
    // With the lock the height follows the page's shape: 4000 × 150 / 1259 = 476.4, written as
    // 476. A 780x150 page fits inside 800x600 and keeps its own size.
    const ThumbCase cases[] = {
        {"squeezed to the size", 1259, 4000, 150, 150, false, false, 150, 150},
        {"height from the lock", 1259, 4000, 150, 150, true, false, 150, 476},
        {"a page that fits is copied, border around it", 780, 150, 800, 600, false, true, 780, 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteRedOnBlue(Out("wb.bmp"), c.pageWidth, c.pageHeight);
        // The lock is cleared before the sizes are set and applied only afterwards, so both boxes
        // first hold exactly the case's values.
        get<QCheckBox>("CheckBox1")->setChecked(false);
        SetSize(c.width, c.height);
        get<QCheckBox>("CheckBox1")->setChecked(c.lock);
        get<QCheckBox>("BorderCheck")->setChecked(c.border);
        get<TColorPickerButton>("ThumbColorButton")->SetSelectionColor(clRed);
        Answer(Out("t.png"));
        Click("suiButton13");
        QImage png(QString::fromStdString(Out("t.png")));
        ASSERT_EQ(png.size(), QSize(c.expectWidth, c.expectHeight));
        if (c.border) {
            for (QPoint p : {QPoint(0, 0), QPoint(png.width() - 1, 70), QPoint(400, png.height() - 1)})
                EXPECT_EQ(png.pixelColor(p), QColor(255, 0, 0)) << p.x() << "," << p.y();
            // (700, 100) is past 780/3 = 260 across, so it is blue page, not the red border.
            EXPECT_EQ(png.pixelColor(700, 100), QColor(0, 0, 255)); // the page itself, unsharpened blue
        }
    }
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'|').toStdString();
}

TEST_F(ExportTest, ImpossibleSizesAreRefusedAndNothingIsWritten) {
    WriteRedOnBlue(Out("wb.bmp"), 1259, 4000);
    struct Case {
        int width, height;
        const char* message;
    } cases[] = {
        {0, 150, "浮点被零除"},
        {150, 0, "浮点被零除"},
        {-5, 150, "缩略图的宽度和高度不能为负数"},
    };
    for (const auto& c : cases) {
        errors.messages.clear();
        SetSize(c.width, c.height);
        for (const char* button : {"suiButton11", "suiButton12", "suiButton13", "suiButton14"}) {
            Answer(Out("never.bmp"));
            Click(button);
        }
        Click("suiButton10"); // the preview never opens
        // Five messages: one for each of the four thumbnail exports and one for the preview
        // button.
        ASSERT_EQ(errors.messages.size(), 5) << c.width << "x" << c.height;
        for (const QString& message : errors.messages)
            EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.message))) << message.toStdString();
        EXPECT_FALSE(preview.isVisible());
    }
    EXPECT_FALSE(fs::exists(Out("never.bmp")));
    EXPECT_FALSE(fs::exists(Out("twb2.bmp")));
    // An empty width box counts 0.
    errors.messages.clear();
    SetSize(150, 150);
    // Clearing the text leaves the width box empty, which is read as 0.
    get<TAdvSpinEdit>("ThumbWSpin")->findChild<QLineEdit*>()->clear();
    Click("suiButton10");
    EXPECT_EQ(errors.messages, QStringList{QStringLiteral("浮点被零除")});
}

// A JPEG cannot be taller than 65500 rows. The page picture and a thumbnail
// at its own size are refused with the size and the limit, from wb.bmp's
// header, before the page is read; nothing is written.
TEST_F(ExportTest, APageTooTallForJpegIsRefusedPlainly) {
    // wb.bmp claims 1007 × 70000, above the 65500-row limit.
    lanternix::testing::WriteBmpHeaders(Out("wb.bmp"), 1007, 70000);
    // The requested 2000x80000 is larger than the page, so the thumbnail keeps the page's own 1007
    // × 70000 and gets the same message.
    SetSize(2000, 80000);
    Answer(Out("page.jpg"));
    Click("suiButton4");
    Answer(Out("thumb.jpg"));
    Click("suiButton12");
    const QString said = QStringLiteral("图像过大, 无法保存为 JPEG: 1007 × 70000 像素 (JPEG 的宽度和高度最多 65500 像素)");
    EXPECT_EQ(errors.messages, (QStringList{said, said}));
    EXPECT_FALSE(fs::exists(Out("page.jpg")));
    EXPECT_FALSE(fs::exists(Out("thumb.jpg")));
}

TEST_F(ExportTest, ThePreviewShowsTheThumbnailJustWritten) {
    WriteRedOnBlue(Out("wb.bmp"), 1259, 4000);
    SetSize(150, 150);
    QSize shown;
    // In each round the zero-delay timer runs while the preview is shown, records its picture's
    // size, then closes it so Click returns.
    for (int round = 0; round < 2; ++round) {
        QTimer::singleShot(0, [&] {
            shown = preview.findChild<QWidget*>(QStringLiteral("AdvPicture1"))->size();
            preview.close();
        });
        Click("suiButton10");
        EXPECT_EQ(shown, QSize(150, 150));
    }
    TBitmap thumb = Read(Out("twb2.bmp"));
    EXPECT_EQ(thumb.Width(), 150);
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'|').toStdString();
}

} // namespace
} // namespace lanternix
