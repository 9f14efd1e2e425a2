// Pictures whose pixels live in a file: every operation gives what the same
// picture on the heap gives, giving rows back loses nothing, a tall picture
// stays within a bounded amount of memory, and a picture without room is
// refused with what it needed.
#include "raster/Bitmap.h"
#include "raster/Errors.h"
#include "raster/PixelMemory.h"
#include "raster/Shrink.h"

#include "PeakMemory.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace lanternix {
namespace {

using testing::PeakMemory;
using testing::TempDir;

constexpr std::uint64_t GB = 1ull << 30;
constexpr std::uint64_t MB = 1ull << 20;

// Pictures that go to files go to a folder of the test.
class LargePictures {
public:
    LargePictures() { SetLargePictureFolder(folder_.path().string()); }
    ~LargePictures() { SetLargePictureFolder(""); }
    const TempDir& Folder() const { return folder_; }

private:
    TempDir folder_;
};

// A picture whose every pixel differs from its neighbours, in the given
// store: on the heap, or in a file.
void Paint(TBitmap& picture, std::int32_t width, std::int32_t height) {
    picture.SetWidth(width);
    picture.SetHeight(height);
    const TDrawContext target = picture.DrawContext();
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = target.Row(y);
        for (std::int32_t x = 0; x < width; ++x) {
            row[4 * x] = static_cast<std::uint8_t>(x * 7 + y);
            row[4 * x + 1] = static_cast<std::uint8_t>(y * 3);
            row[4 * x + 2] = static_cast<std::uint8_t>(x ^ y);
            row[4 * x + 3] = 0;
        }
    }
}

std::vector<std::uint8_t> Pixels(const TBitmap& picture) {
    std::vector<std::uint8_t> bytes;
    const std::size_t used = (static_cast<std::size_t>(picture.Width()) * picture.BitsPerPixel() + 7) / 8;
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* row = picture.RowAddress(y);
        bytes.insert(bytes.end(), row, row + used);
    }
    return bytes;
}

std::vector<std::uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The same operations on a heap picture and on a file-backed one give the
// same pixels and the same files.
TEST(FileBackedPicture, EveryOperationMatchesTheHeapPicture) {
    TempDir files;
    TBitmap heap;
    Paint(heap, 301, 257);
    ASSERT_FALSE(heap.FileBacked());

    LargePictures large;
    TBitmap mapped;
    mapped.SetFileThreshold(0);
    Paint(mapped, 301, 257);
    ASSERT_TRUE(mapped.FileBacked());
    EXPECT_EQ(Pixels(mapped), Pixels(heap));

    // Giving every row back loses nothing, nor does giving back rows
    // outside the picture.
    mapped.ReleaseRows(0, mapped.Height());
    mapped.ReleaseRows(-5, 1000);
    EXPECT_EQ(Pixels(mapped), Pixels(heap));
    EXPECT_EQ(mapped.GetPixel(300, 256), heap.GetPixel(300, 256));

    // Writing and reading back the BMP file.
    heap.SaveFile(files.file("heap.bmp"));
    mapped.SaveFile(files.file("mapped.bmp"));
    EXPECT_EQ(FileBytes(files.file("mapped.bmp")), FileBytes(files.file("heap.bmp")));
    TBitmap loaded;
    loaded.SetFileThreshold(0);
    loaded.LoadFile(files.file("heap.bmp"));
    EXPECT_TRUE(loaded.FileBacked());
    EXPECT_EQ(Pixels(loaded), Pixels(heap));

    // A file cut short in its pixels reads its missing rows as zero bytes
    // in a file as on the heap.
    const std::vector<std::uint8_t> whole = FileBytes(files.file("heap.bmp"));
    std::ofstream(files.file("short.bmp"), std::ios::binary)
        .write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(whole.size() * 2 / 3));
    TBitmap shortHeap, shortMapped;
    shortMapped.SetFileThreshold(0);
    shortHeap.LoadFile(files.file("short.bmp"));
    shortMapped.LoadFile(files.file("short.bmp"));
    EXPECT_TRUE(shortMapped.FileBacked());
    EXPECT_EQ(Pixels(shortMapped), Pixels(shortHeap));

    // A copy shares the store until one side changes; the change stays on
    // its side, and the copy gets a file of its own.
    TBitmap copy;
    copy.CopyFrom(mapped);
    copy.SetPixel(10, 10, clRed);
    EXPECT_TRUE(copy.FileBacked());
    EXPECT_FALSE(copy.SharesStoreWith(mapped));
    EXPECT_EQ(copy.GetPixel(10, 10), clRed);
    EXPECT_EQ(Pixels(mapped), Pixels(heap));

    // Resizing keeps the top-left part.
    TBitmap grownHeap, grownMapped;
    grownHeap.CopyFrom(heap);
    grownHeap.SetHeight(300);
    grownHeap.SetWidth(200);
    grownMapped.CopyFrom(mapped);
    grownMapped.SetHeight(300);
    grownMapped.SetWidth(200);
    EXPECT_TRUE(grownMapped.FileBacked());
    EXPECT_EQ(Pixels(grownMapped), Pixels(grownHeap));

    // Every pixel format, each from its own copy.
    for (TPixelDepth depth : {Depth1, Depth4, Depth8, Depth15, Depth16, Depth24, Depth32}) {
        SCOPED_TRACE(depth);
        TBitmap a, b;
        a.CopyFrom(heap);
        b.CopyFrom(mapped);
        a.SetPixelDepth(depth);
        b.SetPixelDepth(depth);
        EXPECT_FALSE(a.FileBacked());
        EXPECT_TRUE(b.FileBacked());
        EXPECT_EQ(Pixels(b), Pixels(a));
        b.ReleaseRows(0, b.Height());
        EXPECT_EQ(Pixels(b), Pixels(a));
    }

    // The preview, from a picture nobody shares (converted where it lies)
    // and from a shared one.
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "alone");
        TBitmap pictures[2], keep[2], previews[2], readOnly[2];
        for (int file = 0; file < 2; ++file) {
            const std::uint64_t threshold = file ? 0 : kFileBackedBytes;
            pictures[file].SetFileThreshold(threshold);
            Paint(pictures[file], 301, 257);
            if (shared) keep[file].CopyFrom(pictures[file]);
            for (TBitmap* preview : {&previews[file], &readOnly[file]}) {
                preview->SetFileThreshold(threshold);
                preview->SetWidth(200);
                preview->SetHeight(200);
            }
            // The preview that reads its source where it lies leaves it
            // as it was, and gives the same pixels.
            PreviewBitmap200(pictures[file], readOnly[file]);
            EXPECT_EQ(pictures[file].PixelDepth(), DepthDisplay);
            ShrinkBitmap200(pictures[file], previews[file]);
            EXPECT_EQ(Pixels(readOnly[file]), Pixels(previews[file]));
        }
        EXPECT_TRUE(pictures[1].FileBacked());
        EXPECT_EQ(Pixels(previews[1]), Pixels(previews[0]));
        EXPECT_EQ(Pixels(pictures[1]), Pixels(pictures[0])); // both now 24 bits
        EXPECT_EQ(Pixels(keep[1]), Pixels(keep[0]));
    }
}

// The pixel files have no name: nothing is left in the folder, whether
// the picture is freed or still alive.
TEST(FileBackedPicture, LeavesNoFileBehind) {
    LargePictures large;
    {
        TBitmap picture;
        picture.SetFileThreshold(0);
        Paint(picture, 64, 64);
        ASSERT_TRUE(picture.FileBacked());
        EXPECT_TRUE(std::filesystem::is_empty(large.Folder().path()));
    }
    EXPECT_TRUE(std::filesystem::is_empty(large.Folder().path()));
}

// A 330 MB page picture, at the default threshold, is drawn row band by
// row band, saved, read back, converted and shrunk with a small part of it
// in memory at any time.
TEST(FileBackedPicture, TallPictureStaysWithinABoundedMemory) {
    LargePictures large;
    TempDir files;
    const std::int32_t width = 1007, height = 82000;
    PeakMemory peak;
    TBitmap picture;
    picture.SetHeight(height);
    picture.SetWidth(width);
    ASSERT_TRUE(picture.FileBacked());
    const TDrawContext target = picture.DrawContext();
    constexpr std::int32_t kBand = 4096;
    for (std::int32_t top = 0; top < height; top += kBand) {
        const std::int32_t rows = std::min(kBand, height - top);
        for (std::int32_t y = top; y < top + rows; ++y)
            std::memset(target.Row(y), y / 1000 * 3, static_cast<std::size_t>(width) * 4);
        picture.ReleaseRows(top, rows);
    }
    picture.SaveFile(files.file("wb.bmp"));
    EXPECT_LT(peak.Growth(), 200 * MB) << "drawing and saving";

    peak.Reset();
    TBitmap loaded;
    loaded.LoadFile(files.file("wb.bmp"));
    ASSERT_TRUE(loaded.FileBacked());
    for (std::int32_t y = 0; y < height; y += 997)
        ASSERT_EQ(loaded.GetPixel(5, y), RGBColor(y / 1000 * 3, y / 1000 * 3, y / 1000 * 3)) << y;
    EXPECT_LT(peak.Growth(), 200 * MB) << "loading";

    peak.Reset();
    TBitmap preview;
    preview.SetWidth(200);
    preview.SetHeight(200);
    ShrinkBitmap200(picture, preview);
    EXPECT_EQ(picture.PixelDepth(), Depth24);
    TBitmap converted;
    converted.CopyFrom(loaded);
    converted.SetPixelDepth(Depth8);
    EXPECT_LT(peak.Growth(), 200 * MB) << "shrinking and converting";
}

TEST(PictureRoom, WhereAPictureGoesOrWhyItIsRefused) {
    struct Case {
        const char* what;
        std::uint64_t bytes, memory, disk;
        std::optional<TPixelHome> home; // nothing: refused
    } cases[] = {
        {"small, memory at hand", 100 * MB, 8 * GB, 50 * GB, TPixelHome::Heap},
        {"small, memory short, disk at hand", 100 * MB, 300 * MB, 50 * GB, TPixelHome::File},
        {"large, disk at hand", 1 * GB, 20 * GB, 50 * GB, TPixelHome::File},
        {"large, disk short, memory at hand", 1 * GB, 20 * GB, 1 * GB, TPixelHome::Heap},
        {"large, neither", 3 * GB, 2 * GB, 2 * GB, std::nullopt},
        {"small, neither", 200 * MB, 300 * MB, 100 * MB, std::nullopt},
        {"just the threshold stays on the heap", kFileBackedBytes, 8 * GB, 50 * GB, TPixelHome::Heap},
        {"a byte over goes to a file", kFileBackedBytes + 1, 8 * GB, 50 * GB, TPixelHome::File},
        {"beyond a BMP file, whatever is free", 5 * GB, 1000 * GB, 1000 * GB, std::nullopt},
        {"no disk known, no memory", 300 * MB, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TRoomAtHand room{c.memory, c.disk};
        if (c.home) {
            EXPECT_EQ(ChoosePixelHome(1000, 1000, c.bytes, room), *c.home);
        } else {
            EXPECT_THROW(ChoosePixelHome(1000, 1000, c.bytes, room), EOutOfResources);
        }
    }
}

TEST(PictureRoom, TheRefusalSaysWhatWasNeededAndWhatWasFree) {
    try {
        ChoosePixelHome(1007, 900000, 1007ull * 4 * 900000, {21 * GB / 10, 3 * GB + GB / 5});
        FAIL() << "not refused";
    } catch (const EOutOfResources& error) {
        EXPECT_STREQ(error.what(), "图像 1007 × 900000 像素需要 3.4 GB，但只有 2.1 GB 内存和 3.2 GB 磁盘空间可用");
    }
    try {
        ChoosePixelHome(1007, 9000000, 1007ull * 4 * 9000000, {21 * GB, 78 * GB});
        FAIL() << "not refused";
    } catch (const EOutOfResources& error) {
        EXPECT_STREQ(error.what(), "图像 1007 × 9000000 像素需要 34 GB，超过了一个 BMP 文件能容纳的 4 GB");
    }
    // Through the bitmap, before any pixel exists.
    TBitmap picture;
    picture.SetHeight(2000000);
    EXPECT_THROW(picture.SetWidth(1007), EOutOfResources);
    EXPECT_TRUE(picture.Empty());
}

TEST(PictureRoom, ByteCountsForAPerson) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 bytes"},          {1023, "1023 bytes"},   {1024, "1.0 KB"},          {812 * 1024, "812 KB"},
        {512 * MB, "512 MB"},    {MB * 1600, "1.6 GB"},  {36 * GB, "36 GB"},        {9 * GB + GB / 2, "9.5 GB"},
        {10 * GB - 1, "10 GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(ByteCount(bytes), text) << bytes;
}

TEST(PictureRoom, TheRoomAtHandIsMeasured) {
    TempDir folder;
    const TRoomAtHand room = RoomAtHand(folder.path().string());
    EXPECT_GT(room.MemoryFree, 0u);
    EXPECT_GT(room.DiskFree, 0u);
    EXPECT_EQ(RoomAtHand(folder.file("missing")).DiskFree, 0u);
}

} // namespace
} // namespace lanternix
