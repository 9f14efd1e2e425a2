/*
 * Tests reading and writing BMP data for TBitmap, both through in-memory streams and through files
 * in a temporary folder. Saved returns the bytes WriteStream produces and Load reads bytes back
 * into a bitmap. Put32 and Put16 patch little-endian header fields so a test can alter or damage a
 * saved file. Fixture paints one gradient at 24 bits and then converts it, so every depth starts
 * from the same pixels. The tests cover exact output bytes, byte-for-byte round trips, empty and
 * short files, refusal of damaged headers with the bitmap unchanged, and the messages of file
 * errors.
 */
#include "raster/Bitmap.h"
#include "raster/Errors.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace lanternix {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
using Bytes = std::vector<unsigned char>;

// Returns the whole file, header and pixels, so tests can compare complete outputs as vectors.
Bytes Saved(const TBitmap& bitmap) {
    TMemoryStream stream;
    bitmap.WriteStream(stream);
    return stream.Bytes();
}

void Load(TBitmap& bitmap, const Bytes& bytes) {
    TBytesStream stream(bytes.data(), bytes.size());
    bitmap.ReadStream(stream);
}

// Writes v low byte first at offset at; the caller must keep at+3 inside b.
void Put32(Bytes& b, size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
void Put16(Bytes& b, size_t at, std::uint16_t v) {
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}

// A picture with some detail in every format the program may meet.
TBitmap Fixture(TPixelDepth depth, int width = 7, int height = 5) {
    TBitmap bitmap;
    bitmap.SetWidth(width);
    bitmap.SetHeight(height);
    bitmap.SetPixelDepth(Depth24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bitmap.SetPixel(x, y, RGBColor(x * 30, y * 50, (x + y) % 2 ? 255 : 0));
    bitmap.SetPixelDepth(depth);
    return bitmap;
}

TEST(BmpWrite, TwoPixelPictureIsTheKnownSixtyTwoBytes) {
    TBitmap bitmap;
    bitmap.SetWidth(2);
    bitmap.SetHeight(1);
    bitmap.SetPixelDepth(Depth24);
    bitmap.SetPixel(0, 0, 0x0000FF);
    bitmap.SetPixel(1, 0, 0xFF0000);
    // Two 24-bit pixels take 6 bytes, padded to 8, so the file is 14 + 40 + 8 = 62 bytes (0x3E)
    // and the pixels start at 54 (0x36). The info header gives size 40 (0x28), width 2, height 1,
    // one plane, 24 bits (0x18) and an image size of 8. 0x0000FF is stored blue, green, red as 00
    // 00 FF.
    const Bytes expected = {
        0x42, 0x4D, 0x3E, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0,                               // file header
        0x28, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0x18, 0, 0, 0, 0, 0, 8, 0, 0, 0,     // info header
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                   //
        0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0, 0,                                         // one row
    };
    EXPECT_EQ(Saved(bitmap), expected);
}

TEST(BmpWrite, DisplayPicturesAreThirtyTwoBitFiles) {
    TBitmap page;
    // The picture is sized height first, like the bitmap tests. It saves as 32 bits with no colour
    // table, so each row is 5 × 4 = 20 bytes with no padding.
    page.SetHeight(3);
    page.SetWidth(5);
    Bytes bytes = Saved(page);
    ASSERT_EQ(bytes.size(), 54u + 20 * 3);
    EXPECT_EQ(bytes[10], 54);
    EXPECT_EQ(bytes[28], 32);
    EXPECT_EQ(bytes[30], 0); // BI_RGB
}

// The page export is a byte copy of the working file: load and save must
// give the same bytes for every format this program writes, and for
// top-down files written elsewhere.
TEST(BmpRoundTrip, LoadThenSaveGivesTheSameBytes) {
    for (TPixelDepth depth : {Depth1, Depth4, Depth8, Depth15, Depth16, Depth24, Depth32, DepthDisplay}) {
        Bytes first = Saved(Fixture(depth));
        TBitmap loaded;
        Load(loaded, first);
        // A display picture loads back as Depth32, because the file records only its 32 bits; the
        // bytes saved again still match.
        EXPECT_EQ(loaded.PixelDepth(), depth == DepthDisplay ? Depth32 : depth);
        EXPECT_EQ(Saved(loaded), first) << "depth " << depth;
    }

    Bytes topDown = Saved(Fixture(Depth24));
    // Offset 22 is the height field, and a negative value there marks the file as top-down; offset
    // 38 is the horizontal resolution.
    Put32(topDown, 22, static_cast<std::uint32_t>(-5));
    Put32(topDown, 38, 2835); // resolution fields survive too
    TBitmap loaded;
    Load(loaded, topDown);
    EXPECT_TRUE(loaded.TopDown());
    EXPECT_EQ(loaded.Height(), 5);
    EXPECT_EQ(Saved(loaded), topDown);
    // Row 0 is now the first row in the file.
    TBitmap bottomUp = Fixture(Depth24);
    // The fixture, saved bottom-up, put its y=4 row first in the file. Read as top-down, that
    // first row becomes row 0 of the loaded picture.
    EXPECT_EQ(loaded.GetPixel(3, 0), bottomUp.GetPixel(3, 4));
}

TEST(BmpRoundTrip, FilesKeepTheirPixels) {
    TempDir dir;
    // A width of 47 gives 141 bytes of pixels padded to 144, so the check also covers rows with
    // padding; ReadBmpSize reads only the header.
    TBitmap original = Fixture(Depth24, 47, 33);
    original.SaveFile(dir.file("wb.bmp"));
    TBitmap loaded;
    loaded.LoadFile(dir.file("wb.bmp"));
    ASSERT_EQ(loaded.Width(), 47);
    ASSERT_EQ(loaded.Height(), 33);
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 47; ++x) ASSERT_EQ(loaded.GetPixel(x, y), original.GetPixel(x, y));
    std::int32_t width = 0, height = 0;
    TBitmap::ReadBmpSize(dir.file("wb.bmp"), width, height);
    EXPECT_EQ(width, 47);
    EXPECT_EQ(height, 33);
}

TEST(BmpEmpty, NeverSizedSavesNothingAndNothingLoadsEmpty) {
    TempDir dir;
    TBitmap never;
    // A bitmap that was never sized writes a zero-length file. Loading that file empties a bitmap
    // that held a picture instead of failing.
    never.SaveFile(dir.file("empty.bmp"));
    EXPECT_TRUE(ReadBytes(dir.file("empty.bmp")).empty());

    TBitmap bitmap = Fixture(Depth24);
    bitmap.LoadFile(dir.file("empty.bmp"));
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
}

TEST(BmpRead, ShortPixelDataLoadsWithBlackRowsAtTheTop) {
    Bytes bytes = Saved(Fixture(Depth24, 4, 3)); // rows of 12 bytes
    // Dropping the final 12 bytes removes the file's last row, which in a bottom-up file is row 0.
    bytes.resize(bytes.size() - 12);             // the last row in the file is the top one
    TBitmap bitmap;
    Load(bitmap, bytes);
    // The missing row is filled black rather than refusing the file, and row 1 keeps its pixels.
    EXPECT_EQ(bitmap.GetPixel(2, 0), clBlack);
    EXPECT_EQ(bitmap.GetPixel(2, 1), Fixture(Depth24, 4, 3).GetPixel(2, 1));
}

template <typename E>
void ExpectLoadFails(const Bytes& bytes, const char* message, const std::string& what) {
    // Starts from an 8-bit 3×2 picture, so the comparison after the load can tell whether a failed
    // load altered it.
    TBitmap bitmap = Fixture(Depth8, 3, 2);
    const Bytes before = Saved(bitmap);
    try {
        Load(bitmap, bytes);
        ADD_FAILURE() << what << ": loaded";
    } catch (const E& e) {
        EXPECT_STREQ(e.what(), message) << what;
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": wrong error " << e.what();
    }
    // A failed load must leave the bitmap byte for byte as it was, so the reader has to finish
    // every check before it replaces the old store.
    EXPECT_EQ(Saved(bitmap), before) << what << ": a failed load changed the bitmap";
}

TEST(BmpRead, DamagedAndHostileFilesAreRefusedBeforeAnyAllocation) {
    const Bytes good = Saved(Fixture(Depth24));
    const Bytes palette = Saved(Fixture(Depth8));
    // readError marks files that end before a structure their header promises, and these fail with
    // EReadError; all others fail as invalid graphics. Worked sizes: 40000 columns at 24 bits give
    // a 120000-byte stride, and × 40000 rows make 4.8e9 bytes, past 32 bits. 20000 × 20000 claims
    // 1.2e9 bytes from a 174-byte file. The masks case sets 16 bits with compression 3 and cuts
    // the file at 58, inside the masks.
    struct Case {
        const char* what;
        const Bytes* base;
        std::function<void(Bytes&)> damage;
        bool readError;
    } cases[] = {
        {"not BM", &good, [](Bytes& b) { b[0] = 'P'; }, false},
        {"two planes", &good, [](Bytes& b) { Put16(b, 26, 2); }, false},
        {"ends in the file header", &good, [](Bytes& b) { b.resize(9); }, true},
        {"ends in the info header", &good, [](Bytes& b) { b.resize(30); }, false},
        {"ends in the colour table", &palette, [](Bytes& b) { b.resize(54 + 100); }, true},
        {"ends in the masks", &good,
         [](Bytes& b) { Put16(b, 28, 16); Put32(b, 30, 3); b.resize(58); }, true},
        {"zero width", &good, [](Bytes& b) { Put32(b, 18, 0); }, false},
        {"negative width", &good, [](Bytes& b) { Put32(b, 18, static_cast<std::uint32_t>(-7)); }, false},
        {"zero height", &good, [](Bytes& b) { Put32(b, 22, 0); }, false},
        {"most negative height", &good, [](Bytes& b) { Put32(b, 22, 0x80000000u); }, false},
        {"2^31 - 1 columns", &good, [](Bytes& b) { Put32(b, 18, 0x7FFFFFFF); }, false},
        {"stride x height over 64 bits", &good,
         [](Bytes& b) { Put32(b, 18, 0x7FFFFFFF); Put32(b, 22, 0x7FFFFFFF); Put16(b, 28, 32); }, false},
        {"stride x height over 32 bits", &good,
         [](Bytes& b) { Put32(b, 18, 40000); Put32(b, 22, 40000); }, false},
        {"gigabytes claimed by a small file", &good, [](Bytes& b) { Put32(b, 18, 20000); Put32(b, 22, 20000); }, false},
        {"more colours than 8 bits allow", &palette, [](Bytes& b) { Put32(b, 46, 300); }, false},
        {"unknown bit count", &good, [](Bytes& b) { Put16(b, 28, 7); }, false},
        {"run-length compression", &palette, [](Bytes& b) { Put32(b, 30, 1); }, false},
        {"core header", &good, [](Bytes& b) { Put32(b, 14, 12); }, false},
        {"header size beyond any version", &good, [](Bytes& b) { Put32(b, 14, 0xFFFFFFF0u); }, false},
        {"colour table of a true-colour file past the end", &good, [](Bytes& b) { Put32(b, 46, 0x40000000); }, true},
    };
    for (const Case& c : cases) {
        // Each case copies its base, so the damage from one case never carries into the next.
        Bytes bytes = *c.base;
        c.damage(bytes);
        if (c.readError)
            ExpectLoadFails<EReadError>(bytes, "读取流出错", c.what);
        else
            ExpectLoadFails<EInvalidGraphic>(bytes, "Bitmap 图像无效", c.what);
    }
}

TEST(BmpFiles, OpenCreateAndWriteFailuresCarryTheirMessages) {
    TempDir dir;
    TBitmap bitmap = Fixture(Depth24);
    const std::string missing = dir.file("missing.bmp");
    try {
        bitmap.LoadFile(missing);
        FAIL();
    } catch (const EFOpenError& e) {
        // Open and create errors quote the path and append the system's error text.
        EXPECT_EQ(std::string(e.what()), "无法打开文件 \"" + missing + "\". No such file or directory");
    }
    const std::string nowhere = dir.file("no/such/folder/x.bmp");
    try {
        bitmap.SaveFile(nowhere);
        FAIL();
    } catch (const EFCreateError& e) {
        // The create error here comes from a folder that does not exist.
        EXPECT_EQ(std::string(e.what()), "无法创建文件 \"" + nowhere + "\". No such file or directory");
    }
    // A full disk: every write to /dev/full fails with ENOSPC.
    try {
        bitmap.SaveFile("/dev/full");
        FAIL();
    } catch (const EWriteError& e) {
        // The write error carries a fixed message with no path.
        EXPECT_STREQ(e.what(), "流写入错误");
    }
}

} // namespace
} // namespace lanternix
