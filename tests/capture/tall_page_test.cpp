// Capturing pages taller than memory should hold: a stand-in view paints a
// known pattern in bands as the browser does, and the capture keeps only a
// little of the picture in memory; a page too large for any picture is
// refused before it is drawn, leaving nothing behind.
#include "capture/PageCapture.h"
#include "raster/Errors.h"
#include "raster/PixelMemory.h"
#include "raster/WorkFiles.h"

#include "StillView.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace lanternix {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

constexpr std::uint64_t MB = 1ull << 20;

// The grey of row y.
std::uint8_t Grey(std::int32_t y) { return static_cast<std::uint8_t>(y / 500 * 7); }

// A document of a given height that paints each row in its own grey, in
// bands, telling of each band as the browser's view does.
class BandedView : public testing::TStillView {
public:
    explicit BandedView(std::int32_t documentHeight) : TStillView(documentHeight) {}
    void Draw(const TDrawContext& target) override {
        ++draws;
        constexpr std::int32_t kBand = 8192;
        for (std::int32_t top = 0; top < target.Height; top += kBand) {
            const std::int32_t rows = std::min(kBand, target.Height - top);
            for (std::int32_t y = top; y < top + rows; ++y)
                std::memset(target.Row(y), Grey(y), static_cast<std::size_t>(target.Width) * 4);
            RowsDrawn(top, rows);
        }
    }
    int draws = 0;
};

std::uint64_t StatusBytes(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::strlen(key))) * 1024;
    return 0;
}

std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A page of 90,000 pixels (a 362 MB picture) is drawn, handed over row
// band by row band, written to wb.bmp and shrunk to its preview, with far
// less than the picture in memory at any time; every row arrives intact.
TEST(TallPage, IsCapturedExactlyInBoundedMemory) {
    TempDir work, pixels;
    SetLargePictureFolder(pixels.path().string());
    BandedView view(90000);
    StartLoad(view, TPageAddress("about:blank"), TPageWidth::Radio1024);
    std::int32_t handed = 0;
    bool rowsIntact = true;
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts from here
    const std::uint64_t before = StatusBytes("VmRSS:");
    auto labels = CapturePage(view, work.file("wb.bmp"), TPageWidth::Radio1024,
                              [&](const TBitmap& picture, std::int32_t first, std::int32_t count) {
                                  EXPECT_TRUE(picture.FileBacked());
                                  EXPECT_EQ(first, handed);
                                  for (std::int32_t y = first; y < first + count; y += 101)
                                      rowsIntact = rowsIntact && picture.RowAddress(y)[1006 * 4] == Grey(y);
                                  handed += count;
                              });
    const std::uint64_t growth = StatusBytes("VmHWM:") - before;
    SetLargePictureFolder("");
    ASSERT_TRUE(labels);
    EXPECT_EQ(labels->PicSize, "1007x90045");
    EXPECT_EQ(handed, 90045);
    EXPECT_TRUE(rowsIntact);
    EXPECT_LT(growth, 200 * MB);
    EXPECT_EQ(FilesIn(pixels.path()), std::vector<std::string>{}); // the pixel file went with the picture

    TBitmap saved;
    saved.LoadFile(work.file("wb.bmp"));
    ASSERT_EQ(saved.Width(), 1007);
    ASSERT_EQ(saved.Height(), 90045);
    for (std::int32_t y = 0; y < saved.Height(); ++y) {
        const std::uint8_t* row = saved.RowAddress(y);
        if (row[0] != Grey(y) || row[1006 * 4 + 2] != Grey(y)) FAIL() << "row " << y;
    }
    TBitmap preview;
    preview.LoadFile(work.file(PreviewPictureName));
    EXPECT_EQ(preview.Width(), 200);
    EXPECT_EQ(preview.Height(), 200);
}

// A page whose picture could never be held is refused before anything is
// drawn, saying what it needed, and no working file is touched.
TEST(TallPage, TooLargeForAnyPictureIsRefusedBeforeDrawing) {
    TempDir work;
    BandedView view(1100000);
    StartLoad(view, TPageAddress("about:blank"), TPageWidth::Radio1024);
    try {
        CapturePage(view, work.file("wb.bmp"), TPageWidth::Radio1024);
        FAIL() << "the capture succeeded";
    } catch (const EOutOfResources& error) {
        EXPECT_STREQ(error.what(), "图像 1007 × 1100045 像素需要 4.1 GB，超过了一个 BMP 文件能容纳的 4 GB");
    }
    EXPECT_EQ(view.draws, 0);
    EXPECT_EQ(FilesIn(work.path()), std::vector<std::string>{});
}

} // namespace
} // namespace lanternix
