// The road from a captured picture to the files asked for
// (encoders/PictureFiles.h): every format from one capture, read back by
// the real decoders; a capture whose band cannot be decoded part-way
// leaves nothing behind; a file that cannot be written does not cost the
// others theirs.
#include "encoders/PictureFiles.h"

#include "StillView.h"
#include "TempDir.h"
#include "cli/Decode.h"

#include "capture/PageCapture.h"
#include "capture/PngBand.h"
#include "capture/devtools/BrowserError.h"
#include "raster/WorkFiles.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lanternix {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempDir;
using testing::Tree;
using testing::WriteBytes;

constexpr std::int32_t kWidth = 47, kHeight = 33;

// Blocks of 8 x 8 in 30 colours, so that GIF keeps every one, and no two
// neighbours alike, so that a row flip or a channel swap shows.
test::TDecoded::Pixel Expected(int x, int y) {
    const int bx = x / 8, by = y / 8;
    return {40 * bx + 10, 50 * by + 5, 255 - 30 * ((bx + by) % 7)};
}

void Paint(const TDrawContext& target, std::int32_t firstRow, std::int32_t rows) {
    for (std::int32_t y = firstRow; y < firstRow + rows; ++y) {
        std::uint8_t* row = target.Row(y);
        for (std::int32_t x = 0; x < target.Width; ++x) {
            const auto p = Expected(x, y);
            row[4 * x] = static_cast<std::uint8_t>(p.B);
            row[4 * x + 1] = static_cast<std::uint8_t>(p.G);
            row[4 * x + 2] = static_cast<std::uint8_t>(p.R);
            row[4 * x + 3] = 0;
        }
    }
}

TBitmap Picture(std::int32_t height = kHeight) {
    TBitmap picture;
    picture.SetPixelDepth(Depth32);
    picture.SetWidth(kWidth);
    picture.SetHeight(height);
    Paint(picture.DrawContext(), 0, height);
    return picture;
}

// The largest and the mean difference of a channel between the file and
// the picture.
struct TDifference {
    int Largest = 256;
    double Mean = 256;
};
TDifference Difference(const test::TDecoded& decoded) {
    EXPECT_EQ(decoded.Width, kWidth);
    EXPECT_EQ(decoded.Height, kHeight);
    if (decoded.Width != kWidth || decoded.Height != kHeight) return {};
    TDifference difference{0, 0};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const auto got = decoded.At(x, y), want = Expected(x, y);
            for (const int d : {std::abs(got.R - want.R), std::abs(got.G - want.G), std::abs(got.B - want.B)}) {
                difference.Largest = std::max(difference.Largest, d);
                difference.Mean += d;
            }
        }
    difference.Mean /= 3.0 * kWidth * kHeight;
    return difference;
}
int LargestDifference(const test::TDecoded& decoded) { return Difference(decoded).Largest; }

test::TDecoded DecodeBmp(const std::string& path) {
    TBitmap bitmap;
    bitmap.LoadFile(path);
    test::TDecoded decoded{bitmap.Width(), bitmap.Height(), {}};
    for (std::int32_t y = 0; y < bitmap.Height(); ++y)
        for (std::int32_t x = 0; x < bitmap.Width(); ++x) {
            const TColor c = bitmap.GetPixel(x, y);
            decoded.Rgb.insert(decoded.Rgb.end(), {static_cast<std::uint8_t>(c & 0xFF),
                                                   static_cast<std::uint8_t>(c >> 8 & 0xFF),
                                                   static_cast<std::uint8_t>(c >> 16 & 0xFF)});
        }
    return decoded;
}

std::vector<TPictureOutput> EveryFormat(const TempDir& dir) {
    return {{dir.file("a.png"), TPictureFormat::Png},  {dir.file("a.bmp"), TPictureFormat::Bmp},
            {dir.file("a.jpg"), TPictureFormat::Jpeg}, {dir.file("a.gif"), TPictureFormat::Gif},
            {dir.file("b.png"), TPictureFormat::Png}};
}

// The first PNG is deflated band by band as the rows come, the second from
// the finished picture: both come out byte for byte alike, and every file
// holds the picture.
TEST(PictureFiles, EveryFormatIsWrittenFromOneCapturesBands) {
    TempDir dir;
    const TBitmap picture = Picture();
    TPictureFiles files(EveryFormat(dir), {95, TPngCompression::Fast});
    for (const auto& [first, count] : {std::pair{0, 10}, {10, 15}, {25, 8}}) files.RowsReady(picture, first, count);
    for (const std::exception_ptr& failure : files.Finish(picture)) EXPECT_FALSE(failure);

    EXPECT_EQ(ReadBytes(dir.file("a.png")), ReadBytes(dir.file("b.png")));
    EXPECT_EQ(LargestDifference(test::DecodePng(dir.file("a.png"))), 0);
    EXPECT_EQ(LargestDifference(DecodeBmp(dir.file("a.bmp"))), 0);
    EXPECT_EQ(LargestDifference(test::DecodeGif(dir.file("a.gif"))), 0);
    // JPEG blurs the colour at the blocks' edges, but a row flip or a
    // channel swap would move the mean by far more.
    EXPECT_LE(Difference(test::DecodeJpeg(dir.file("a.jpg"))).Mean, 6);
    // The BMP is the picture's own depth, as wb.bmp is.
    picture.SaveFile(dir.file("wb.bmp"));
    EXPECT_EQ(ReadBytes(dir.file("a.bmp")), ReadBytes(dir.file("wb.bmp")));
}

// A view that paints its first band and then gets a band from the browser
// that cannot be decoded: a PNG cut off in its middle.
class BrokenBandView : public testing::TStillView {
public:
    explicit BrokenBandView(std::vector<std::uint8_t> cutPng) : TStillView(kHeight - 45), cut_(std::move(cutPng)) {}
    void Draw(const TDrawContext& target) override {
        Paint(target, 0, 16);
        RowsDrawn(0, 16);
        DecodePngBand(cut_.data(), cut_.size(), target.Width, target.Height - 16, target, 16);
        RowsDrawn(16, target.Height - 16);
    }

private:
    std::vector<std::uint8_t> cut_;
};

TEST(PictureFiles, ABandThatCannotBeDecodedPartWayLeavesEveryOldFileAsItWas) {
    TempDir dir, scratch;
    // A real band's PNG, cut off half-way.
    WritePicture(Picture(kHeight - 16), TPictureFormat::Png, scratch.file("band.png"), 90);
    std::vector<std::uint8_t> cut = ReadBytes(scratch.file("band.png"));
    cut.resize(cut.size() / 2);

    std::vector<TPictureOutput> outputs = EveryFormat(dir);
    const std::string page = dir.file(PagePictureName), preview = dir.file(PreviewPictureName);
    const std::vector<unsigned char> old(300, 0x5A);
    std::set<std::string> names;
    for (const std::string& file : {outputs[0].FileName, outputs[1].FileName, outputs[2].FileName,
                                    outputs[3].FileName, outputs[4].FileName, page, preview}) {
        WriteBytes(file, old);
        names.insert(fs::path(file).filename().string());
    }

    BrokenBandView view(cut);
    view.SetWidth(kWidth);
    auto files = std::make_unique<TPictureFiles>(outputs, TFileSettings{90, TPngCompression::Fast});
    bool handedOver = false;
    EXPECT_THROW(CapturePage(view, page, kWidth,
                             [&](const TBitmap& picture, std::int32_t first, std::int32_t count) {
                                 handedOver = true;
                                 files->RowsReady(picture, first, count);
                             }),
                 EBrowserError);
    EXPECT_TRUE(handedOver);
    files.reset(); // as the capture command drops the files of a failed capture

    for (const std::string& name : names) EXPECT_EQ(ReadBytes(dir.file(name)), old) << name;
    EXPECT_EQ(Tree(dir.path().string()), names);
}

// The first and the fourth output cannot be made (their folder is
// missing), once with the first PNG streamed and once without: the rest are
// written all the same, and each failure is the writer's own.
TEST(PictureFiles, AFileThatCannotBeWrittenCostsTheOthersNothing) {
    TempDir dir;
    const TBitmap picture = Picture();
    for (const bool streamed : {true, false}) {
        std::vector<TPictureOutput> outputs = EveryFormat(dir);
        outputs[0].FileName = dir.file("missing/a.png");
        outputs[3].FileName = dir.file("missing/a.gif");
        TPictureFiles files(outputs, {90, TPngCompression::Fast});
        if (streamed) files.RowsReady(picture, 0, kHeight);
        const std::vector<std::exception_ptr> failures = files.Finish(picture);
        ASSERT_EQ(failures.size(), outputs.size());
        try {
            std::rethrow_exception(failures[0]);
        } catch (const std::exception& error) {
            EXPECT_EQ(std::string(error.what()), "Error Opening File " + outputs[0].FileName + "!");
        }
        EXPECT_TRUE(failures[3]);
        for (const std::size_t i : {1, 2, 4}) {
            EXPECT_FALSE(failures[i]) << i;
            EXPECT_TRUE(fs::exists(outputs[i].FileName)) << i;
        }
        EXPECT_EQ(LargestDifference(test::DecodePng(outputs[4].FileName)), 0);
        for (const std::size_t i : {1, 2, 4}) fs::remove(outputs[i].FileName);
    }
}

} // namespace
} // namespace lanternix
