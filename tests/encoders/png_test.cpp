// The PNG writer, read back by libpng's own reader (no transformations, so
// the bytes compared are the file's rows) and by walking its chunks.
#include "encoders/PngUnit.h"

#include "RgbFixtures.h"

#include "encoders/RgbRows.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

namespace lanternix {
namespace {

using testing::ReadAll;

// Holds what libpng reads back. ok stays false when the file cannot be opened or libpng raises an
// error, and the other fields then describe nothing.
struct DecodedPng {
    bool ok = false;
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    // One vector per row, png_get_rowbytes bytes long: 47 RGB pixels give 141 bytes, 47 RGBA
    // pixels 188.
    std::vector<std::vector<std::uint8_t>> rows; // as stored, top row first
};

// A libpng error handler must not return, so it jumps back to the setjmp in ReadInto, which turns
// any read error into ok == false.
[[noreturn]] void ReadFailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Warnings are dropped; only errors end the read.
void Quiet(png_structp, png_const_charp) {}

// Holds the recovery point, so it keeps no objects of its own.
void ReadInto(std::FILE* file, DecodedPng& out, png_structp& png, png_infop& info) {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ReadFailed, Quiet);
    if (png == nullptr) return;
    // setjmp returns 0 when first set and non-zero after ReadFailed jumps. The cleanup then frees
    // whatever was made so far, which may not yet include info.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        out.ok = false;
        return;
    }
    // Created after the recovery point, so a failure here also ends in the cleanup branch.
    info = png_create_info_struct(png);
    png_init_io(png, file);
    png_read_info(png, info);
    png_get_IHDR(png, info, &out.width, &out.height, &out.bitDepth, &out.colorType, &out.interlace, nullptr,
                 nullptr);
    // No transformations are set, so each row holds the file's own samples: 3 bytes a pixel for
    // RGB, 4 for RGBA.
    out.rows.assign(out.height, std::vector<std::uint8_t>(png_get_rowbytes(png, info)));
    // One call per row, top row first, straight into the buffers sized above.
    for (auto& row : out.rows) png_read_row(png, row.data(), nullptr);
    // Reads the chunks after the image data up to IEND, so damage there also fails the read.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    out.ok = true;
}

// Hands the open file to ReadInto and closes it whatever happened inside. A file that cannot be
// opened returns ok == false without libpng being involved.
DecodedPng ReadPng(const std::string& path) {
    DecodedPng out;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return out;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ReadInto(file, out, png, info);
    std::fclose(file);
    return out;
}

struct Chunk {
    std::string type;
    std::vector<std::uint8_t> data;
};

// The chunks after the signature, in file order; empty when the signature
// is wrong.
std::vector<Chunk> Chunks(const std::vector<std::uint8_t>& bytes) {
    // The fixed 8-byte signature every PNG starts with.
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<Chunk> chunks;
    if (bytes.size() < 8 || std::memcmp(bytes.data(), signature, 8) != 0) return chunks;
    std::size_t i = 8;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so 12 bytes plus the
    // data. The loop stops once fewer than 12 bytes remain, and the CRC is not checked.
    while (i + 12 <= bytes.size()) {
        // The length is big-endian: bytes 00 00 00 0D give 13, the IHDR size, so the next chunk
        // starts 25 bytes further on.
        std::size_t length = std::size_t{bytes[i]} << 24 | bytes[i + 1] << 16 | bytes[i + 2] << 8 | bytes[i + 3];
        Chunk chunk{std::string(bytes.begin() + i + 4, bytes.begin() + i + 8), {}};
        chunk.data.assign(bytes.begin() + i + 8, bytes.begin() + i + 8 + length);
        chunks.push_back(chunk);
        i += 12 + length;
    }
    return chunks;
}

// Lets expected rows be written as int lists. Each value keeps only its low 8 bits.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// Every WriteAndRead writes the same out.png in the fixture's temporary folder, so each call
// replaces the file from the call before.
class Png : public testing::TempFolder {
protected:
    DecodedPng WriteAndRead(TBitmap& bitmap, TColor transColor = clNone) {
        WritePngFile(Path("out.png"), bitmap, transColor);
        return ReadPng(Path("out.png"));
    }
};

// ---- read back by libpng ---------------------------------------------------

TEST_F(Png, EveryPixelComesBackExactly) {
    // Every source depth, from 32-bit down to 8-bit, must come out as 8-bit RGB that is not
    // interlaced, with bytes equal to ToRgb's view of the same bitmap.
    for (TPixelDepth depth : {Depth24, Depth32, DepthDisplay, Depth16, Depth15, Depth8}) {
        SCOPED_TRACE(depth);
        TBitmap bitmap = testing::ChannelRamps(47, 33, depth);
        auto decoded = WriteAndRead(bitmap);
        ASSERT_TRUE(decoded.ok);
        ASSERT_EQ(decoded.width, 47u);
        ASSERT_EQ(decoded.height, 33u);
        EXPECT_EQ(decoded.bitDepth, 8);
        EXPECT_EQ(decoded.colorType, PNG_COLOR_TYPE_RGB);
        EXPECT_EQ(decoded.interlace, PNG_INTERLACE_NONE);
        auto rgb = testing::ToRgb(bitmap);
        for (int y = 0; y < 33; ++y)
            ASSERT_EQ(decoded.rows[y], std::vector<std::uint8_t>(rgb.at(0, y), rgb.at(0, y) + 47 * 3)) << "row " << y;
        // Writing must leave the bitmap's own depth as it was.
        EXPECT_EQ(bitmap.PixelDepth(), depth);
    }
}

TEST_F(Png, TopDownBitmapStaysTheRightWayUp) {
    // A top-down copy must give the same rows as the bottom-up picture in the next test, so rows
    // follow the picture, not the memory layout.
    TBitmap bitmap = testing::TopDownCopy(testing::RedShapeOnBlue());
    ASSERT_TRUE(bitmap.TopDown());
    auto decoded = WriteAndRead(bitmap);
    ASSERT_TRUE(decoded.ok);
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 47; ++x) {
            const std::uint8_t* p = &decoded.rows[y][x * 3];
            // Pure red inside InRedShape and pure blue elsewhere, pixel by pixel.
            auto expected = testing::InRedShape(x, y) ? Bytes({255, 0, 0}) : Bytes({0, 0, 255});
            ASSERT_EQ(std::vector<std::uint8_t>(p, p + 3), expected) << x << "," << y;
        }
}

// The bottom-up original: its first memory row is the picture's bottom, yet the file's first row
// must be its top.
TEST_F(Png, RedShapeStaysTopLeftAndRed) {
    TBitmap bitmap = testing::RedShapeOnBlue();
    auto decoded = WriteAndRead(bitmap);
    ASSERT_TRUE(decoded.ok);
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 47; ++x) {
            const std::uint8_t* p = &decoded.rows[y][x * 3];
            auto expected = testing::InRedShape(x, y) ? Bytes({255, 0, 0}) : Bytes({0, 0, 255});
            ASSERT_EQ(std::vector<std::uint8_t>(p, p + 3), expected) << x << "," << y;
        }
}

// One case: a Depth24 bitmap built from pixels, written with transColor, and the colour type and
// exact rows libpng must read back.
struct RowCase {
    const char* name;
    int width, height;
    std::vector<TColor> pixels; // top row first
    TColor transColor;
    int colorType;
    std::vector<std::vector<std::uint8_t>> rows;
};

// Test names carry the case; gtest need not dump its bytes.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

// With clNone the file is RGB. Any other colour makes it RGBA, with alpha 0 for pixels equal to
// that colour and 0xFF for the rest. In HighByteIgnored the low bytes of 0x7F0000FF match clRed,
// so red gets alpha 0 and blue 0xFF.
const RowCase kRowCases[] = {
    {"RedThenBlue", 2, 1, {clRed, clBlue}, clNone, PNG_COLOR_TYPE_RGB, {Bytes({0xFF, 0, 0, 0, 0, 0xFF})}},
    {"WhiteAboveBlack", 1, 2, {clWhite, clBlack}, clNone, PNG_COLOR_TYPE_RGB,
     {Bytes({0xFF, 0xFF, 0xFF}), Bytes({0, 0, 0})}},
    {"WhiteTransparent", 1, 2, {clWhite, clBlack}, clWhite, PNG_COLOR_TYPE_RGB_ALPHA,
     {Bytes({0xFF, 0xFF, 0xFF, 0}), Bytes({0, 0, 0, 0xFF})}},
    // Only the low three bytes of the transparent colour count.
    {"HighByteIgnored", 2, 1, {clRed, clBlue}, 0x7F0000FF, PNG_COLOR_TYPE_RGB_ALPHA,
     {Bytes({0xFF, 0, 0, 0, 0, 0, 0xFF, 0xFF})}},
    // A system colour is compared as it is, not resolved: clBtnFace is
    // number 15, so red 15 is the transparent one.
    {"SystemColourNotResolved", 2, 1, {RGBColor(15, 0, 0), clBlack}, clBtnFace, PNG_COLOR_TYPE_RGB_ALPHA,
     {Bytes({15, 0, 0, 0, 0, 0, 0, 0xFF})}},
};

class PngRows : public testing::TempFolder, public ::testing::WithParamInterface<RowCase> {};

TEST_P(PngRows, RowsAsStored) {
    const RowCase& c = GetParam();
    // Pixels are looked up top row first: in WhiteAboveBlack, y 0 is white and y 1 is black.
    TBitmap bitmap = testing::MakeBitmap(c.width, c.height, Depth24,
                                         [&](int x, int y) { return c.pixels[y * c.width + x]; });
    WritePngFile(Path("out.png"), bitmap, c.transColor);
    auto decoded = ReadPng(Path("out.png"));
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.colorType, c.colorType);
    EXPECT_EQ(decoded.rows, c.rows);
}

// Names each instance after its case, so a failure reads as
// Cases/PngRows.RowsAsStored/HighByteIgnored.
INSTANTIATE_TEST_SUITE_P(Cases, PngRows, ::testing::ValuesIn(kRowCases),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- the file's chunks -----------------------------------------------------

TEST_F(Png, ChunksAreIhdrOneTextIdatIend) {
    TBitmap bitmap = testing::RedShapeOnBlue();
    WritePngFile(Path("out.png"), bitmap, clNone);
    auto chunks = Chunks(ReadAll(Path("out.png")));
    ASSERT_GE(chunks.size(), 4u);
    EXPECT_EQ(chunks.front().type, "IHDR");
    // IHDR data: width 47 and height 33 as big-endian words, bit depth 8, colour type 2 for
    // truecolour, then compression, filter and interlace methods 0.
    EXPECT_EQ(chunks.front().data, Bytes({0, 0, 0, 47, 0, 0, 0, 33, 8, 2, 0, 0, 0}));
    EXPECT_EQ(chunks[1].type, "tEXt");
    const std::string text(chunks[1].data.begin(), chunks[1].data.end());
    // A tEXt keyword ends in one NUL before its text, so the first 9 bytes are the keyword and its
    // terminator. The length 9 keeps the NUL, which a plain literal would drop.
    EXPECT_EQ(text.substr(0, 9), std::string("Software\0", 9));
    EXPECT_EQ(text.substr(9, 8), "PngUnit ");
    // Every chunk between tEXt and the last must be IDAT. With exactly four chunks, the loop
    // checks one.
    for (std::size_t i = 2; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i].type, "IDAT") << i;
    EXPECT_EQ(chunks.back().type, "IEND");
    EXPECT_TRUE(chunks.back().data.empty());
}

// The fourth byte of a Depth32 pixel must not reach the file: converting to Depth24 first gives
// the same bytes.
TEST_F(Png, ThirtyTwoBitGivesTheSameFileAsTwentyFour) {
    TBitmap wide = testing::PhotoLike(47, 33, Depth32);
    TBitmap narrow;
    narrow.CopyFrom(wide);
    narrow.SetPixelDepth(Depth24);
    WritePngFile(Path("wide.png"), wide, clNone);
    WritePngFile(Path("narrow.png"), narrow, clNone);
    EXPECT_EQ(ReadAll(Path("wide.png")), ReadAll(Path("narrow.png")));
    // Writing the 32-bit bitmap must leave its depth as it was.
    EXPECT_EQ(wide.PixelDepth(), Depth32);
}

TEST_F(Png, ExistingFileIsReplaced) {
    {
        // 100000 bytes of junk are put there first. The new picture is smaller, so a smaller file
        // proves the old contents were not left at the end.
        std::FILE* f = std::fopen(Path("out.png").c_str(), "wb");
        std::string junk(100000, 'x');
        std::fwrite(junk.data(), 1, junk.size(), f);
        std::fclose(f);
    }
    TBitmap bitmap = testing::RedShapeOnBlue();
    auto decoded = WriteAndRead(bitmap);
    EXPECT_TRUE(decoded.ok);
    EXPECT_LT(std::filesystem::file_size(Path("out.png")), 100000u);
}

// ---- rows handed over a few at a time ----------------------------------------

// However the rows are split between calls, the file is WritePngFile's to
// the byte. The picture is wide enough that the writer converts it in
// several slices and libpng spreads it over several IDAT chunks.
TEST_F(Png, RowWriterWritesWritePngFilesBytes) {
    // A wide picture, so that the whole-file writer works in several slices and its output lands
    // in several IDAT chunks.
    TBitmap bitmap = testing::PhotoLike(3000, 400, Depth32);
    const TRgbRows source(bitmap);
    // Each split adds up to 400 rows: all at once, uneven pieces, all but one then one, and equal
    // blocks with a remainder.
    const std::vector<std::vector<std::int32_t>> splits = {{400}, {1, 7, 13, 379}, {399, 1}, {128, 128, 128, 16}};
    for (TColor transColor : {clNone, TColor(0x00808080)}) {
        WritePngFile(Path("whole.png"), bitmap, transColor);
        const auto expected = ReadAll(Path("whole.png"));
        // At least six chunks means three or more IDAT, so the row splits cross IDAT boundaries.
        ASSERT_GT(Chunks(expected).size(), 5u) << "one IDAT chunk shows nothing";
        for (const auto& split : splits) {
            SCOPED_TRACE(::testing::PrintToString(split) + " " + std::to_string(transColor));
            {
                TPngRowWriter writer(Path("rows.png"), 3000, 400, transColor);
                std::int32_t first = 0;
                for (std::int32_t count : split) {
                    // Complete stays false until all 400 rows have been handed over, then turns
                    // true.
                    EXPECT_FALSE(writer.Complete());
                    writer.WriteRows(source, first, count);
                    first += count;
                }
                EXPECT_EQ(writer.RowsWritten(), 400);
                EXPECT_TRUE(writer.Complete());
            }
            EXPECT_EQ(ReadAll(Path("rows.png")), expected);
        }
    }
}

// Fast compression changes how the rows are deflated, never what they are:
// the file decodes to the pixels of the standard one, with or without a
// transparent colour. Rows that mostly repeat their pixels (text on a plain
// ground) keep filter None (0), the rest take Sub (1).
TEST_F(Png, FastCompressionKeepsEveryPixel) {
    TBitmap bitmap = testing::PhotoLike(1000, 300, Depth32);
    // The lower half is overwritten with black and white stripes: a pixel is black where (x / 7 +
    // y) % 5 == 0, so at y 150 the pixels x 0 to 6 are black.
    for (int y = 150; y < 300; ++y)
        for (int x = 0; x < 1000; ++x) bitmap.SetPixel(x, y, (x / 7 + y) % 5 == 0 ? clBlack : clWhite);
    const TRgbRows source(bitmap);
    for (const TColor transparent : {clNone, clWhite}) {
        WritePngFile(Path("standard.png"), bitmap, transparent);
        {
            TPngRowWriter writer(Path("fast.png"), 1000, 300, transparent, TPngCompression::Fast);
            writer.WriteRows(source, 0, 120);
            // Rows come in two calls, 0–119 and 120–299, whose border does not fall at the
            // stripes' start at 150.
            writer.WriteRows(source, 120, 180);
            ASSERT_TRUE(writer.Complete());
        }
        const auto standard = ReadPng(Path("standard.png")), fast = ReadPng(Path("fast.png"));
        ASSERT_TRUE(fast.ok);
        EXPECT_EQ(fast.rows, standard.rows) << transparent;
        // The files must still differ, which shows that fast compression really took another path.
        EXPECT_NE(ReadAll(Path("fast.png")), ReadAll(Path("standard.png")));

        std::string idat;
        const auto bytes = ReadAll(Path("fast.png"));
        // The data of all IDAT chunks, joined in order, forms one zlib stream.
        for (const Chunk& chunk : Chunks(std::vector<std::uint8_t>(bytes.begin(), bytes.end())))
            if (chunk.type == "IDAT") idat.append(chunk.data.begin(), chunk.data.end());
        // Each filtered row is one filter-type byte followed by its samples: 1000 × 3 + 1 = 3001
        // for RGB, 1000 × 4 + 1 = 4001 with alpha.
        const std::size_t stride = (transparent == clNone ? 3000 : 4000) + 1;
        // Room for one row more than the picture has, so extra data shows as a length other than
        // 300 rows.
        std::vector<std::uint8_t> raw(301 * stride);
        uLongf length = raw.size();
        ASSERT_EQ(uncompress(raw.data(), &length, reinterpret_cast<const Bytef*>(idat.data()), idat.size()), Z_OK);
        ASSERT_EQ(length, 300u * stride);
        // The first byte of each row is its filter type: 1 for the photo rows 0–149, 0 for the
        // striped rows 150–299.
        for (std::size_t row = 0; row < 300; ++row) EXPECT_EQ(raw[row * stride], row < 150 ? 1 : 0) << row;
    }
}

TEST_F(Png, RowWriterFailsAsWritePngFileDoes) {
    const std::string missing = Path("missing-folder/out.png");
    try {
        TPngRowWriter writer(missing, 47, 33, clNone);
        FAIL() << "no error";
    } catch (const EPngError& e) {
        EXPECT_EQ(std::string(e.what()), "Error Opening File " + missing + "!");
    }
    // A failed open leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(missing));

    // On Linux /dev/full opens normally but every write fails, so the error can come from any call
    // inside the try.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TBitmap bitmap = testing::PhotoLike(300, 200);
    const TRgbRows source(bitmap);
    try {
        TPngRowWriter writer("/dev/full", 300, 200, clNone);
        writer.WriteRows(source, 0, 200);
        FAIL() << "no error";
    } catch (const EPngError& e) {
        EXPECT_STREQ(e.what(), "Error Writing PNG File!");
    }
}

// ---- failures --------------------------------------------------------------

TEST_F(Png, UnwritablePathFailsBeforeAnythingIsWritten) {
    const std::string path = Path("missing-folder/out.png");
    TBitmap bitmap = testing::RedShapeOnBlue();
    try {
        WritePngFile(path, bitmap, clNone);
        FAIL() << "no error";
    } catch (const EPngError& e) {
        EXPECT_EQ(std::string(e.what()), "Error Opening File " + path + "!");
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Png, EmptyBitmapIsRefusedByLibpngAndLeavesNoFile) {
    // libpng will not write a zero width or height into IHDR; the signature
    // it wrote first goes with the failed file.
    TBitmap bitmap;
    // The width is set but the height stays 0, so the IHDR has a zero dimension.
    bitmap.SetWidth(5);
    try {
        WritePngFile(Path("empty.png"), bitmap, clNone);
        FAIL() << "no error";
    } catch (const EPngError& e) {
        EXPECT_STREQ(e.what(), "Error Writing PNG File!");
    }
    // The partly written file is removed along with the error.
    EXPECT_FALSE(std::filesystem::exists(Path("empty.png")));
}

TEST_F(Png, FullDiskIsReported) {
    // The whole-file writer must report the failed write with the same message as the row writer
    // above.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TBitmap bitmap = testing::PhotoLike(300, 200);
    try {
        WritePngFile("/dev/full", bitmap, clNone);
        FAIL() << "no error";
    } catch (const EPngError& e) {
        EXPECT_STREQ(e.what(), "Error Writing PNG File!");
    }
}

} // namespace
} // namespace lanternix
