// Reading pictures for comparison: what our own writers make comes back as
// it was (exactly for BMP, PNG and a GIF of few colours, within the default
// threshold for JPEG), other PNG forms are read as a browser shows them,
// and files that are missing, foreign, truncated or damaged are refused
// with a message that names the file and the cause.
#include "compare/Compare.h"
#include "compare/PictureFile.h"
#include "compare/RowAlign.h"
#include "encoders/PictureWriter.h"

#include "Pages.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace lanternix {
namespace {

using namespace lanternix::testing;

// Cuts the file to the given fraction of its size, rounding down: at 0.6, a 1000-byte file keeps
// its first 600 bytes and loses the end of its data.
void Truncate(const std::string& path, double keep) {
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(std::filesystem::file_size(path) * keep));
}

// Returns the message of the EPictureUnreadable that ReadPicture throws, or a fixed text when the
// file is read, so each check can search the message; any other exception escapes and fails the
// test.
std::string Refusal(const std::string& path) {
    try {
        ReadPicture(path);
    } catch (const EPictureUnreadable& error) {
        return error.what();
    }
    return "read without complaint";
}

TEST(ReadPicture, OurOwnFilesComeBackAsTheyWereWritten) {
    TempDir dir;
    TBitmap page = MakePage(240, 300);
    FillRect(page, 100, 100, 50, 50, 200, 30, 30);
    struct Case {
        TPictureFormat format;
        const char* name;
        bool exact;
    };
    // Every format is written at quality 85 and read back with row hashes asked for; exact cases
    // must pass SameWithin at its default limits.
    for (const Case c : {Case{TPictureFormat::Png, "p.png", true}, Case{TPictureFormat::Bmp, "p.bmp", true},
                         Case{TPictureFormat::Gif, "p.gif", true}, Case{TPictureFormat::Jpeg, "p.jpg", false}}) {
        SCOPED_TRACE(c.name);
        WritePicture(page, c.format, dir.file(c.name), 85);
        std::vector<std::uint64_t> hashes;
        // The pointer asks ReadPicture to fill hashes while it decodes, so the comparison below
        // checks them against hashes taken afresh from the decoded rows.
        const TBitmap read = ReadPicture(dir.file(c.name), 0, &hashes);
        ASSERT_EQ(read.Width(), 240);
        ASSERT_EQ(read.Height(), 300);
        EXPECT_EQ(hashes, RowHashes(read, 240)) << "the hashes taken while decoding";
        const TComparison result = ComparePictures(page, read, {});
        if (c.exact) {
            EXPECT_TRUE(SameWithin(result, {})) << result.ChangedPixels << " pixels changed";
            // A pixel inside the red square, whose colour the three exact formats must keep
            // unchanged.
            EXPECT_EQ(read.GetPixel(120, 120), page.GetPixel(120, 120));
        } else {
            // JPEG's ringing around sharp dark-on-white edges passes the
            // default threshold at a few pixels.
            EXPECT_LT(result.ChangedRatio(), 0.001);
            EXPECT_TRUE(result.Inserted.empty() && result.Removed.empty());
        }
    }
}

// Each case writes a one-pixel PNG with libpng's simplified API and allows 1 of rounding per byte;
// black at alpha 128 over white gives 255 * (1 - 128/255) = 127, so 0x7F. TColor keeps red in the
// low byte: RGB 10, 20, 30 is expected as 0x1E140A.
TEST(ReadPicture, PngFormsAreReadAsABrowserShowsThem) {
    TempDir dir;
    // One pixel of each form: half-transparent black lies over white as grey.
    struct Case {
        png_uint_32 format;
        std::vector<std::uint8_t> bytes;
        TColor expected;
    };
    const Case cases[] = {
        {PNG_FORMAT_RGBA, {0, 0, 0, 128}, 0x7F7F7F},
        {PNG_FORMAT_GRAY, {77}, 0x4D4D4D},
        {PNG_FORMAT_RGB, {10, 20, 30}, 0x1E140A},
        {PNG_FORMAT_LINEAR_Y, {0xFF, 0xFF}, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        // The braces zero every field before version, size and format are set.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = image.height = 1;
        image.format = c.format;
        const std::string path = dir.file("form.png");
        // Stride 0 lets libpng work out the row length from width and format.
        ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, c.bytes.data(), 0, nullptr));
        const TBitmap read = ReadPicture(path);
        const TColor got = read.GetPixel(0, 0);
        for (int shift : {0, 8, 16})
            EXPECT_NEAR((got >> shift) & 0xFF, (c.expected >> shift) & 0xFF, 1) << std::hex << c.format;
    }
}

// Writes picture as a PNG of the given colour type, bit depth and
// interlacing, every pixel opaque.
void WritePng(const std::string& path, const TBitmap& picture, int colorType, int bitDepth, int interlace) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const auto width = static_cast<png_uint_32>(picture.Width()), height = static_cast<png_uint_32>(picture.Height());
    // bytes is 1 at depth 8 and 2 at depth 16, so a 37-pixel RGBA row at depth 16 is 37 * 4 * 2 =
    // 296 bytes.
    const int channels = colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3, bytes = bitDepth / 8;
    std::vector<std::uint8_t> row(width * channels * bytes);
    // libpng reports a write error by jumping back here with a non-zero value; the else branch
    // records the failure and the cleanup below still runs.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, width, height, bitDepth, colorType, interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // With Adam7 this returns 7, and libpng wants every full row sent once per pass, taking
        // that pass's pixels itself; without interlacing it returns 1.
        const int passes = png_set_interlace_handling(png);
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y) {
                const std::uint8_t* in = picture.RowAddress(static_cast<std::int32_t>(y));
                for (png_uint_32 x = 0; x < width; ++x)
                    for (int c = 0; c < channels; ++c) {
                        // TBitmap keeps each pixel as B, G, R, unused, so channel c takes byte 2 -
                        // c to give R, G, B; channel 3 is alpha, always opaque.
                        const std::uint8_t value = c == 3 ? 255 : in[4 * x + 2 - c];
                        // At depth 16 the byte fills both halves, so 0x7B becomes 0x7B7B, which
                        // scales back to exactly 0x7B when read as 8 bits.
                        std::memset(&row[(x * channels + c) * bytes], value, bytes);
                    }
                png_write_row(png, row.data());
            }
        png_write_end(png, info);
    } else {
        ADD_FAILURE() << "libpng failed to write " << path;
    }
    // Runs after a failed write too, freeing libpng's state and closing the file.
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

TEST(ReadPicture, EveryPngLayoutGivesTheSamePixelsAndRowHashes) {
    TempDir dir;
    // Sizes where some of the seven interlace passes are empty.
    for (auto [width, height] : {std::pair{37, 29}, std::pair{3, 2}, std::pair{1, 1}}) {
        TBitmap picture;
        picture.SetWidth(width);
        picture.SetHeight(height);
        // Channels come from the position, so a row put in the wrong place or pass shows as a
        // mismatch; at 37x29 the largest values, 252, 141 and 200, fit in a byte without wrapping.
        for (std::int32_t y = 0; y < height; ++y)
            for (std::int32_t x = 0; x < width; ++x)
                SetRgb(picture, x, y, static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 5 + 1),
                       static_cast<std::uint8_t>(200 - x - y));
        // Eight layouts for each size: two colour types, two depths, interlaced or not.
        for (int colorType : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA})
            for (int bitDepth : {8, 16})
                for (int interlace : {PNG_INTERLACE_NONE, PNG_INTERLACE_ADAM7}) {
                    SCOPED_TRACE(::testing::Message() << width << "x" << height << " type " << colorType << " depth "
                                                      << bitDepth << " interlace " << interlace);
                    WritePng(dir.file("l.png"), picture, colorType, bitDepth, interlace);
                    std::vector<std::uint64_t> hashes;
                    const TBitmap read = ReadPicture(dir.file("l.png"), 0, &hashes);
                    ASSERT_EQ(read.Width(), width);
                    ASSERT_EQ(read.Height(), height);
                    for (std::int32_t y = 0; y < height; ++y)
                        ASSERT_EQ(std::memcmp(read.RowAddress(y), picture.RowAddress(y), 4 * static_cast<std::size_t>(width)), 0)
                            << "row " << y;
                    EXPECT_EQ(hashes, RowHashes(picture, width));
                }
    }
}

TEST(ReadPicture, BadFilesAreRefusedWithTheirCause) {
    TempDir dir;
    const TBitmap page = MakePage(200, 400);
    WritePicture(page, TPictureFormat::Png, dir.file("t.png"), 85);
    WritePicture(page, TPictureFormat::Jpeg, dir.file("t.jpg"), 85);
    WritePicture(page, TPictureFormat::Gif, dir.file("t.gif"), 85);
    WritePicture(page, TPictureFormat::Bmp, dir.file("t.bmp"), 85);
    // PNG, JPEG and GIF cut to 60% must each give a message holding the same cause text; the BMP
    // gets the same check below.
    for (const char* name : {"t.png", "t.jpg", "t.gif"}) {
        Truncate(dir.file(name), 0.6);
        EXPECT_NE(Refusal(dir.file(name)).find("截断"), std::string::npos) << name << ": " << Refusal(dir.file(name));
    }
    Truncate(dir.file("t.bmp"), 0.6);
    EXPECT_NE(Refusal(dir.file("t.bmp")).find("截断"), std::string::npos) << Refusal(dir.file("t.bmp"));

    // Plain text matches no picture signature, so it must get the refusal for an unknown format.
    std::ofstream(dir.file("text.png")) << "not a picture at all";
    EXPECT_NE(Refusal(dir.file("text.png")).find("不是 BMP、PNG、JPEG 或 GIF"), std::string::npos);
    // A path that does not exist must get the message for a file that cannot be opened.
    EXPECT_NE(Refusal(dir.file("missing.png")).find("无法打开图片"), std::string::npos);
    // A folder passed as the picture must be refused with a message that holds the folder's path.
    EXPECT_NE(Refusal(dir.path().string()).find(dir.path().string()), std::string::npos) << "a folder";

    // A flipped byte in the PNG's data fails its checksum.
    WritePicture(page, TPictureFormat::Png, dir.file("d.png"), 85);
    {
        // Opened for reading and writing, so that put overwrites one byte in place without cutting
        // the file; the stream closes at the end of the block, before the file is read.
        std::fstream file(dir.file("d.png"), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(200); // inside IDAT
        file.put('\x55');
    }
    EXPECT_NE(Refusal(dir.file("d.png")).find("已损坏"), std::string::npos) << Refusal(dir.file("d.png"));

    // A header that claims a picture far larger than the file.
    const std::uint8_t huge[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                 0, 0, 0, 0, 0, 0, 0, 1, 8, 2, 0, 0, 0, 0, 0, 0, 0};
    // Any refusal passes here, whatever its cause; only reading without complaint fails.
    std::ofstream(dir.file("h.png"), std::ios::binary).write(reinterpret_cast<const char*>(huge), sizeof huge);
    EXPECT_NE(Refusal(dir.file("h.png")), "read without complaint");
}

} // namespace
} // namespace lanternix
