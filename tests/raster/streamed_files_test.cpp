// wb.bmp and its preview made from a picture's rows as they are drawn: the
// same bytes as the whole picture's save and shrink, or nothing at all.
#include "raster/Shrink.h"
#include "raster/StreamedBmp.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace lanternix {
namespace {

using testing::ReadBytes;
using testing::TempDir;

// A 32-bit picture of the page's kind, every pixel its own mix of x and y.
TBitmap Picture(std::int32_t width, std::int32_t height, std::uint64_t fileThreshold) {
    TBitmap picture;
    picture.SetFileThreshold(fileThreshold);
    picture.SetSizeUnfilled(width, height);
    const TDrawContext target = picture.DrawContext();
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t* p = target.Row(y) + 4 * x;
            p[0] = static_cast<std::uint8_t>(x * 7 + y);
            p[1] = static_cast<std::uint8_t>(y * 3);
            p[2] = static_cast<std::uint8_t>(x ^ y);
            p[3] = 0;
        }
    return picture;
}

// The rows handed over in runs of these lengths, the last run to the end.
void Feed(const TBitmap& picture, const std::vector<std::int32_t>& runs, TStreamedBmp* bmp, TStreamedPreview* preview) {
    std::int32_t first = 0;
    for (std::size_t i = 0; first < picture.Height(); ++i) {
        const std::int32_t count = i < runs.size() ? std::min(runs[i], picture.Height() - first) : picture.Height() - first;
        if (bmp) bmp->RowsReady(picture, first, count);
        if (preview) preview->RowsReady(picture, first, count);
        first += count;
    }
}

std::vector<std::string> FilesIn(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

struct WholeCase {
    const char* name;
    std::uint64_t fileThreshold; // 0: the pixels in a file, as a tall page's are
    std::vector<std::int32_t> runs;
};

TEST(StreamedPageFiles, RowsHandedOverInRunsGiveTheSaveAndThePreviewOfTheWholePicture) {
    const WholeCase cases[] = {
        {"in memory, one run", kFileBackedBytes, {}},
        {"in memory, uneven runs", kFileBackedBytes, {7, 1, 300, 2}},
        {"in a file, uneven runs", 0, {250, 250, 1}},
    };
    for (const WholeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TBitmap picture = Picture(1007, 613, c.fileThreshold);
        ASSERT_EQ(picture.FileBacked(), c.fileThreshold == 0);
        TStreamedBmp bmp(dir.file("wb.bmp"));
        TStreamedPreview preview;
        Feed(picture, c.runs, &bmp, &preview);
        ASSERT_TRUE(bmp.Commit(picture));
        TBitmap small;
        ASSERT_TRUE(preview.Finish(picture, small));
        small.SaveFile(dir.file("wb2.bmp"));

        picture.SaveFile(dir.file("saved.bmp"));
        TBitmap shrunk;
        shrunk.SetWidth(200);
        shrunk.SetHeight(200);
        PreviewBitmap200(picture, shrunk);
        shrunk.SaveFile(dir.file("shrunk.bmp"));
        EXPECT_TRUE(ReadBytes(dir.file("wb.bmp")) == ReadBytes(dir.file("saved.bmp")));
        EXPECT_TRUE(ReadBytes(dir.file("wb2.bmp")) == ReadBytes(dir.file("shrunk.bmp")));
        EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"saved.bmp", "shrunk.bmp", "wb.bmp", "wb2.bmp"}));
    }
}

// Rows that never came, came out of order, or a file that cannot be made:
// nothing is put in place, the old file stays as it was, and no part of
// the new one is left behind; the caller writes the picture the usual way.
TEST(StreamedPageFiles, AnIncompleteStreamPutsNothingInPlace) {
    TempDir dir;
    const TBitmap picture = Picture(640, 480, kFileBackedBytes);
    const std::vector<unsigned char> old(100, 0x5A);
    testing::WriteBytes(dir.file("wb.bmp"), old);

    {
        TStreamedBmp bmp(dir.file("wb.bmp"));
        TStreamedPreview preview;
        bmp.RowsReady(picture, 0, 100);
        preview.RowsReady(picture, 0, 100);
        EXPECT_FALSE(bmp.Commit(picture)) << "the last rows never came";
        TBitmap small;
        EXPECT_FALSE(preview.Finish(picture, small));
        EXPECT_TRUE(small.Empty());
    }
    {
        TStreamedBmp bmp(dir.file("wb.bmp"));
        TStreamedPreview preview;
        for (auto [first, count] : {std::pair{0, 100}, std::pair{200, 280}, std::pair{100, 100}}) {
            bmp.RowsReady(picture, first, count);
            preview.RowsReady(picture, first, count);
        }
        EXPECT_FALSE(bmp.Commit(picture)) << "rows out of order";
        TBitmap small;
        EXPECT_FALSE(preview.Finish(picture, small));
    }
    {
        TStreamedBmp dropped(dir.file("wb.bmp"));
        dropped.RowsReady(picture, 0, 480); // never committed
    }
    TStreamedBmp nowhere(dir.file("no such folder/wb.bmp"));
    nowhere.RowsReady(picture, 0, 480);
    EXPECT_FALSE(nowhere.Commit(picture));

    EXPECT_TRUE(ReadBytes(dir.file("wb.bmp")) == old);
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"wb.bmp"});
}

// A picture that fits in 200 x 200 is copied as it is, not shrunk: the
// streamed preview leaves it to the whole-picture path.
TEST(StreamedPageFiles, APictureThatFitsThePreviewIsLeftToTheCopy) {
    const TBitmap picture = Picture(180, 150, kFileBackedBytes);
    TStreamedPreview preview;
    preview.RowsReady(picture, 0, 150);
    TBitmap small;
    EXPECT_FALSE(preview.Finish(picture, small));
}

} // namespace
} // namespace lanternix
