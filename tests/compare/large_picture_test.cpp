// Two pictures 400,000 rows tall, one grown by a block near its top and
// changed near its end, compared from their PNG files with the diff picture
// written: the pixels live in the large-picture files, and memory stays
// bounded while the whole comparison runs.
#include "compare/Compare.h"
#include "compare/PictureFile.h"
#include "encoders/PictureWriter.h"
#include "encoders/PngUnit.h"
#include "raster/PixelMemory.h"

#include "PeakMemory.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace lanternix {
namespace {

using testing::PeakMemory;
using testing::TempDir;

constexpr std::uint64_t MB = 1ull << 20;
constexpr std::int32_t kWidth = 240, kHeight = 400000;
constexpr std::int32_t kInsertAt = 1000, kInserted = 300, kChangedRow = 350000;

std::uint32_t Hash(std::uint32_t a, std::uint32_t b) {
    std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA6Bu;
    h ^= h >> 15;
    h *= 0xC2B2AE35u;
    return h ^ (h >> 13);
}

// Row y of a page of text lines: dashes of a line's own pattern, 20 rows a
// line, blank rows between lines.
void PageRow(std::int32_t y, std::uint8_t* rgb) {
    const std::int32_t line = y / 20, inLine = y % 20;
    for (std::int32_t x = 0; x < kWidth; ++x) {
        const std::uint32_t h = Hash(static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(x / 5));
        const bool ink = inLine >= 4 && inLine < 16 && (h & 3) != 0 && x % 5 != 4 && inLine >= 16 - 4 - static_cast<std::int32_t>(h >> 28) % 9;
        std::uint8_t* p = rgb + 3 * x;
        p[0] = p[1] = p[2] = ink ? 30 : 255;
    }
}

// Writes the page, or the page with a banner inserted and a block changed,
// a row at a time.
void WritePage(const std::string& path, bool changed) {
    const std::int32_t height = kHeight + (changed ? kInserted : 0);
    TPngRowWriter writer(path, kWidth, height, clNone, TPngCompression::Fast);
    std::vector<std::uint8_t> row(3 * kWidth);
    std::uint8_t* rows[] = {row.data()};
    for (std::int32_t y = 0; y < height; ++y) {
        if (!changed || y < kInsertAt) {
            PageRow(y, row.data());
        } else if (y < kInsertAt + kInserted) {
            for (std::int32_t x = 0; x < kWidth; ++x) row[3 * x] = 250, row[3 * x + 1] = 200, row[3 * x + 2] = 40;
        } else {
            PageRow(y - kInserted, row.data());
            if (y - kInserted >= kChangedRow && y - kInserted < kChangedRow + 20)
                for (std::int32_t x = 50; x < 80; ++x) row[3 * x] = 220, row[3 * x + 1] = row[3 * x + 2] = 0;
        }
        writer.WriteRows(rows, 1);
    }
    ASSERT_TRUE(writer.Complete());
}

TEST(LargePictures, FourHundredThousandRowsAreComparedInBoundedMemory) {
    TempDir files;
    SetLargePictureFolder(files.path().string());
    WritePage(files.file("a.png"), false);
    WritePage(files.file("b.png"), true);

    PeakMemory peak;
    TBitmap diff;
    TComparison result;
    {
        const TBitmap a = ReadPicture(files.file("a.png"));
        const TBitmap b = ReadPicture(files.file("b.png"));
        ASSERT_TRUE(a.FileBacked());
        ASSERT_TRUE(b.FileBacked());
        result = ComparePictures(a, b, {}, &diff);
        WritePicture(diff, TPictureFormat::Png, files.file("diff.png"), 85);
    }
    // Three pictures of 384 MB each went through; the heap holds the row
    // hashes and the alignment, and the files' pages are given back as the
    // passes go on.
    EXPECT_LT(peak.Growth(), 250 * MB);
    SetLargePictureFolder("");

    ASSERT_EQ(result.Inserted.size(), 1u);
    EXPECT_NEAR(result.Inserted[0].Y, kInsertAt, 20);
    EXPECT_EQ(result.Inserted[0].Rows, kInserted);
    EXPECT_TRUE(result.Removed.empty());
    ASSERT_EQ(result.Regions.size(), 1u);
    EXPECT_EQ(result.Regions[0].Y, kChangedRow + kInserted) << "the changed block, below the banner";
    EXPECT_EQ(result.Regions[0].X, 50);
    EXPECT_GT(ReadPicture(files.file("diff.png")).Height(), kHeight);
}

} // namespace
} // namespace lanternix
