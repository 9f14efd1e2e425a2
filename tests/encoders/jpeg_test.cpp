// The JPEG writer, checked against libjpeg itself: the same pixels and
// settings handed straight to the library must give the same bytes, and the
// library's decompressor must read our files back.
#include "encoders/Jpeg.h"

#include "RgbFixtures.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <jpeglib.h>

namespace lanternix {
namespace {

using testing::RgbImage;

// ---- libjpeg used directly -------------------------------------------------

// Compresses red, green, blue rows with the writer's settings spelt out:
// defaults, quality with force-baseline, the floating-point DCT.
std::vector<std::uint8_t> EncodeWithLibjpeg(const RgbImage& image, int quality) {
    // Builds a reference file by calling libjpeg step by step, so any difference in settings, row
    // order or pixel layout in the writer shows up as a byte mismatch.
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    // The standard error handler with no recovery point, unlike the decoder below.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates and grows the output buffer itself and hands it to the caller, hence
    // the std::free at the end.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    // Three interleaved samples per pixel in R, G, B order, matching RgbImage rows.
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Defaults must come after in_color_space is set, because jpeg_set_defaults picks the JPEG
    // colour space from it.
    jpeg_set_defaults(&cinfo);
    // TRUE forces baseline: quantisation values are limited to 8 bits, which changes the tables at
    // low qualities such as 1.
    jpeg_set_quality(&cinfo, quality, TRUE);
    // The writer must use the same floating-point DCT; another method gives different coefficients
    // and so different bytes.
    cinfo.dct_method = JDCT_FLOAT;
    jpeg_start_compress(&cinfo, TRUE);
    for (int y = 0; y < image.height; ++y) {
        // jpeg_write_scanlines takes non-const rows but only reads them; rows are passed top to
        // bottom, one per call.
        auto row = const_cast<JSAMPROW>(image.at(0, y));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The bytes are copied out before the library's buffer is freed.
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// ok stays false until decoding reaches its end; sampling holds the horizontal factor, then the
// vertical one, for at most three components.
struct DecodedJpeg {
    bool ok = false;
    int components = 0;
    J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
    int sampling[3][2] = {};
    bool progressive = false;
    RgbImage image;
};

// pub comes first so that the error pointer libjpeg holds can be cast back to the whole struct in
// DecodeFailed.
struct DecodeErrors {
    jpeg_error_mgr pub;
    std::jmp_buf recovery;
};

// Replaces libjpeg's error exit, which must not return; it jumps back to the setjmp in DecodeInto.
[[noreturn]] void DecodeFailed(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<DecodeErrors*>(cinfo->err)->recovery, 1);
}

// Holds the recovery point, so it keeps no objects of its own.
void DecodeInto(const std::vector<std::uint8_t>& bytes, DecodedJpeg& out, jpeg_decompress_struct& cinfo,
                DecodeErrors& err) {
    // The error manager is installed before jpeg_create_decompress, which already reports errors
    // through it.
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = DecodeFailed;
    // setjmp returns 0 on the first call and 1 after DecodeFailed jumps here; in that case the
    // half-built state is destroyed and ok is set to false.
    if (setjmp(err.recovery) != 0) {
        jpeg_destroy_decompress(&cinfo);
        out.ok = false;
        return;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
    // TRUE requires an image, so a stream holding only tables counts as an error.
    jpeg_read_header(&cinfo, TRUE);
    out.components = cinfo.num_components;
    out.colorSpace = cinfo.jpeg_color_space;
    out.progressive = cinfo.progressive_mode;
    // Capped at 3 because sampling has room for three components.
    for (int c = 0; c < cinfo.num_components && c < 3; ++c) {
        out.sampling[c][0] = cinfo.comp_info[c].h_samp_factor;
        out.sampling[c][1] = cinfo.comp_info[c].v_samp_factor;
    }
    // Asks for RGB output so the decoded pixels compare directly with RgbImage data.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out.image.width = static_cast<int>(cinfo.output_width);
    out.image.height = static_cast<int>(cinfo.output_height);
    out.image.pixels.resize(static_cast<std::size_t>(out.image.width) * out.image.height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Points into the packed buffer at the current scanline: row y begins at y × width × 3.
        JSAMPROW row = out.image.pixels.data() + static_cast<std::size_t>(cinfo.output_scanline) * out.image.width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    // Reached only when no error jumped back to the setjmp.
    out.ok = true;
}

// Both libjpeg structs start zero-initialised and are handed to DecodeInto by reference.
DecodedJpeg Decode(const std::vector<std::uint8_t>& bytes) {
    DecodedJpeg out;
    jpeg_decompress_struct cinfo{};
    DecodeErrors err{};
    DecodeInto(bytes, out, cinfo, err);
    return out;
}

// ---- helpers ---------------------------------------------------------------

std::vector<std::uint8_t> Encode(const TBitmap& bitmap, int quality) {
    // Quality is set after CopyFrom and takes effect at Encode; Bytes returns what Encode stored.
    TJPEGImage jpeg;
    jpeg.CopyFrom(bitmap);
    jpeg.Quality = quality;
    jpeg.Encode();
    return jpeg.Bytes();
}

// The marker codes in file order, up to and including SOS (the coded data
// follows it), then the last marker of the file.
std::vector<int> Markers(const std::vector<std::uint8_t>& bytes) {
    std::vector<int> markers;
    std::size_t i = 0;
    // Anything that does not start with SOI gives an empty list.
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return markers;
    markers.push_back(0xD8);
    i = 2;
    // Each segment is FF, a code, then a big-endian length that counts its own two bytes but not
    // the marker; APP0 at offset 2 with length 16 puts the next marker at 2 + 2 + 16 = 20.
    while (i + 4 <= bytes.size() && bytes[i] == 0xFF) {
        int marker = bytes[i + 1];
        markers.push_back(marker);
        // Entropy-coded data with no length field follows SOS, so the walk stops there.
        if (marker == 0xDA) break;
        i += 2 + (bytes[i + 2] << 8 | bytes[i + 3]);
    }
    // The last two bytes are taken as one number, so a file ending in EOI adds 0xFFD9.
    markers.push_back(bytes[bytes.size() - 2] << 8 | bytes[bytes.size() - 1]);
    return markers;
}

// Loose thresholds leave room for JPEG's loss at qualities 85 and 90.
bool IsRed(const std::uint8_t* p) { return p[0] > 200 && p[1] < 60 && p[2] < 60; }
bool IsBlue(const std::uint8_t* p) { return p[0] < 60 && p[1] < 60 && p[2] > 200; }

// ---- byte identity with libjpeg -------------------------------------------

struct IdentityCase {
    const char* name;
    TBitmap (*make)();
    int quality;      // what the caller stores in Quality
    int libjpegQuality; // what reaches the codec
};

// Test names carry the case; gtest need not dump its bytes.
void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }

// 341 is 256 + 85, so only 85 survives the low 8 bits; 0 and 255 are clamped by the codec to 1 and
// 100.
const IdentityCase kIdentityCases[] = {
    {"RedShape_q85", [] { return testing::RedShapeOnBlue(); }, 85, 85},
    {"Photo_q1", [] { return testing::PhotoLike(61, 45); }, 1, 1},
    {"Photo_q50", [] { return testing::PhotoLike(61, 45); }, 50, 50},
    {"Photo_q85", [] { return testing::PhotoLike(61, 45); }, 85, 85},
    {"Photo_q100", [] { return testing::PhotoLike(61, 45); }, 100, 100},
    // Quality keeps only its low 8 bits; the codec clamps to 1..100.
    {"Photo_q0_is_q1", [] { return testing::PhotoLike(61, 45); }, 0, 1},
    {"Photo_q255_is_q100", [] { return testing::PhotoLike(61, 45); }, 255, 100},
    {"Photo_q341_is_q85", [] { return testing::PhotoLike(61, 45); }, 341, 85},
    {"Ramps_32bit_q90", [] { return testing::ChannelRamps(17, 9, Depth32); }, 90, 90},
    {"Ramps_16bit_q90", [] { return testing::ChannelRamps(17, 9, Depth16); }, 90, 90},
    {"RedShape_top_down_q85", [] { return testing::TopDownCopy(testing::RedShapeOnBlue()); }, 85, 85},
    {"OnePixel_q90", [] { return testing::MakeBitmap(1, 1, Depth24, [](int, int) { return clWhite; }); }, 90, 90},
};

class JpegIdentity : public ::testing::TestWithParam<IdentityCase> {};

// Every depth and row order must reach the codec as the same top-to-bottom RGB rows that ToRgb
// produces.
TEST_P(JpegIdentity, SameBytesAsLibjpeg) {
    const IdentityCase& c = GetParam();
    TBitmap bitmap = c.make();
    EXPECT_EQ(Encode(bitmap, c.quality), EncodeWithLibjpeg(testing::ToRgb(bitmap), c.libjpegQuality));
}

// Each instance is named after its case, which is why the names use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, JpegIdentity, ::testing::ValuesIn(kIdentityCases),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- what the file holds ---------------------------------------------------

TEST(Jpeg, OneWhitePixelStartsWithTheJfifHeader) {
    auto bytes = Encode(testing::MakeBitmap(1, 1, Depth24, [](int, int) { return clWhite; }), 90);
    const std::vector<std::uint8_t> head = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46,
                                            0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
    ASSERT_GE(bytes.size(), head.size());
    // Only the first 20 bytes are fixed here; what follows depends on the quality's tables.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 20), head);
}

TEST(Jpeg, MarkersInLibjpegOrder) {
    auto bytes = Encode(testing::RedShapeOnBlue(), 85);
    // SOI, APP0, DQT, DQT, SOF0, DHT x 4, SOS, ..., EOI
    const std::vector<int> expected = {0xD8, 0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA, 0xFFD9};
    // Markers stops after SOS, so the only later entry is the closing EOI.
    EXPECT_EQ(Markers(bytes), expected);
}

TEST(Jpeg, BaselineYCbCr420) {
    auto decoded = Decode(Encode(testing::RedShapeOnBlue(), 85));
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.components, 3);
    EXPECT_EQ(decoded.colorSpace, JCS_YCbCr);
    EXPECT_FALSE(decoded.progressive);
    // Luma is sampled 2 × 2 and chroma 1 × 1, so chroma is kept at half resolution in both
    // directions, the 4:2:0 layout.
    EXPECT_EQ(decoded.sampling[0][0], 2);
    EXPECT_EQ(decoded.sampling[0][1], 2);
    EXPECT_EQ(decoded.sampling[1][0], 1);
    EXPECT_EQ(decoded.sampling[2][1], 1);
}

// ---- read back by libjpeg's decompressor -----------------------------------

TEST(Jpeg, RedShapeDecodesRedOnBlue) {
    for (TPixelDepth depth : {Depth24, Depth32, DepthDisplay}) {
        SCOPED_TRACE(depth);
        auto decoded = Decode(Encode(testing::RedShapeOnBlue(depth), 85));
        ASSERT_TRUE(decoded.ok);
        ASSERT_EQ(decoded.image.width, 47);
        ASSERT_EQ(decoded.image.height, 33);
        // Pixels well inside each region, away from the blurred edges.
        const int probes[][2] = {{2, 2}, {20, 3}, {3, 22}, {30, 20}, {44, 2}, {2, 30}, {44, 30}, {15, 18}};
        for (const auto& p : probes) {
            const std::uint8_t* px = decoded.image.at(p[0], p[1]);
            if (testing::InRedShape(p[0], p[1]))
                EXPECT_TRUE(IsRed(px)) << p[0] << "," << p[1] << ": " << int(px[0]) << " " << int(px[1]) << " " << int(px[2]);
            else
                EXPECT_TRUE(IsBlue(px)) << p[0] << "," << p[1] << ": " << int(px[0]) << " " << int(px[1]) << " " << int(px[2]);
        }
    }
}

TEST(Jpeg, PureRedDecodesRed) {
    // A flat 16 × 16 red must decode red at every pixel, with no colour bleeding anywhere.
    auto decoded = Decode(Encode(testing::MakeBitmap(16, 16, Depth24, [](int, int) { return clRed; }), 90));
    ASSERT_TRUE(decoded.ok);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_TRUE(IsRed(decoded.image.at(x, y))) << x << "," << y;
}

TEST(Jpeg, PhotoAtQuality85IsClose) {
    TBitmap photo = testing::PhotoLike(203, 151);
    auto decoded = Decode(Encode(photo, 85));
    ASSERT_TRUE(decoded.ok);
    double psnr = testing::Psnr(decoded.image, testing::ToRgb(photo));
    // 36 dB means a mean squared error of at most 255² / 10^3.6 ≈ 16.3 per sample.
    EXPECT_GE(psnr, 36.0);
}

// ---- pixel formats ---------------------------------------------------------

TEST(Jpeg, ThirtyTwoBitGivesTheSameFileAsTwentyFour) {
    TBitmap wide = testing::PhotoLike(47, 33, Depth32);
    TBitmap narrow;
    // Only the copy is converted to 24 bits; the file must not depend on the fourth byte per
    // pixel.
    narrow.CopyFrom(wide);
    narrow.SetPixelDepth(Depth24);
    EXPECT_EQ(Encode(wide, 85), Encode(narrow, 85));
    // The original keeps 32 bits, so the depth change touched only the copy.
    EXPECT_EQ(wide.PixelDepth(), Depth32);
}

TEST(Jpeg, CallerMayFreeItsBitmapAfterCopyFrom) {
    TJPEGImage jpeg;
    std::vector<std::uint8_t> expected;
    {
        TBitmap bitmap = testing::RedShapeOnBlue();
        // The expected bytes come from the same bitmap before it goes out of scope.
        expected = Encode(bitmap, 85);
        jpeg.CopyFrom(bitmap);
    }
    jpeg.Quality = 85;
    // Encoding after the bitmap is gone must still give the same bytes.
    jpeg.Encode();
    EXPECT_EQ(jpeg.Bytes(), expected);
}

// ---- the encoded data's life -----------------------------------------------

class JpegFiles : public testing::TempFolder {};

TEST_F(JpegFiles, SaveWritesTheEncodedBytesEveryTime) {
    TJPEGImage jpeg;
    jpeg.CopyFrom(testing::RedShapeOnBlue());
    jpeg.Quality = 85;
    jpeg.Encode();
    // Quality 10 is stored, but the encoded data stays that of quality 85.
    jpeg.Quality = 10; // no effect until the next Encode
    jpeg.SaveFile(Path("a.jpg"));
    jpeg.SaveFile(Path("b.jpg"));
    // Both saves write the data from the quality 85 encode, with no new encoding.
    EXPECT_EQ(testing::ReadAll(Path("a.jpg")), Encode(testing::RedShapeOnBlue(), 85));
    EXPECT_EQ(testing::ReadAll(Path("a.jpg")), testing::ReadAll(Path("b.jpg")));
}

TEST_F(JpegFiles, SaveEncodesWhenNothingIsEncoded) {
    TJPEGImage jpeg;
    jpeg.CopyFrom(testing::RedShapeOnBlue());
    jpeg.SaveFile(Path("a.jpg"));
    // With no Encode call, SaveFile encodes at the default quality of 90.
    EXPECT_EQ(testing::ReadAll(Path("a.jpg")), Encode(testing::RedShapeOnBlue(), 90)); // the default quality
}

TEST_F(JpegFiles, CopyFromDropsTheEncodedData) {
    TJPEGImage jpeg;
    jpeg.CopyFrom(testing::RedShapeOnBlue());
    jpeg.Encode();
    jpeg.CopyFrom(testing::PhotoLike(30, 20));
    // CopyFrom discards the earlier encoding, so SaveFile encodes the new 30 × 20 picture.
    EXPECT_FALSE(jpeg.Encoded());
    jpeg.SaveFile(Path("a.jpg"));
    EXPECT_EQ(Decode(testing::ReadAll(Path("a.jpg"))).image.width, 30);
}

TEST_F(JpegFiles, WriteStreamAppendsAtThePosition) {
    TJPEGImage jpeg;
    jpeg.CopyFrom(testing::RedShapeOnBlue());
    jpeg.Encode();
    TMemoryStream stream;
    stream.WriteBuffer("abc", 3);
    jpeg.WriteStream(stream);
    std::vector<std::uint8_t> expected = {'a', 'b', 'c'};
    // WriteStream adds its bytes after the three already in the stream, not from position 0.
    expected.insert(expected.end(), jpeg.Bytes().begin(), jpeg.Bytes().end());
    EXPECT_EQ(stream.Bytes(), expected);
}

TEST_F(JpegFiles, EmptyPictureGivesAnEmptyFile) {
    // Any zero side encodes to nothing, yet SaveFile still creates the file, overwriting the one
    // from the previous pass of the loop.
    for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}}) {
        TBitmap bitmap;
        bitmap.SetWidth(w);
        bitmap.SetHeight(h);
        TJPEGImage jpeg;
        jpeg.CopyFrom(bitmap);
        jpeg.Encode();
        jpeg.SaveFile(Path("empty.jpg"));
        EXPECT_TRUE(std::filesystem::exists(Path("empty.jpg")));
        EXPECT_EQ(std::filesystem::file_size(Path("empty.jpg")), 0u);
    }
}

// ---- failures --------------------------------------------------------------

// Refused before the codec starts, with the size and the limit said plainly.
TEST_F(JpegFiles, TooTallFailsWithCode41AndNoFile) {
    TBitmap tall;
    tall.SetWidth(1);
    // One row more than the 65500 limit.
    tall.SetHeight(65501);
    tall.SetPixelDepth(Depth24);
    TJPEGImage jpeg;
    jpeg.CopyFrom(tall);
    jpeg.Quality = 85;
    try {
        // As the export commands do: compress, then save.
        jpeg.Encode();
        // Encode already throws for this size, as TooWideFailsWithCode41 shows, so SaveFile is not
        // reached and no file appears.
        jpeg.SaveFile(Path("tall.jpg"));
        FAIL() << "no error";
    } catch (const EJPEG& e) {
        EXPECT_STREQ(e.what(), "图像过大, 无法保存为 JPEG: 1 × 65501 像素 (JPEG 的宽度和高度最多 65500 像素)");
        // The error carries the number 41 as well as the message.
        EXPECT_EQ(e.Code(), 41);
    }
    EXPECT_FALSE(std::filesystem::exists(Path("tall.jpg")));

    // The object is still usable.
    jpeg.CopyFrom(testing::RedShapeOnBlue());
    jpeg.Encode();
    EXPECT_EQ(jpeg.Bytes(), Encode(testing::RedShapeOnBlue(), 85));
}

TEST_F(JpegFiles, TooWideFailsWithCode41) {
    TBitmap wide;
    wide.SetWidth(65501);
    wide.SetHeight(1);
    wide.SetPixelDepth(Depth24);
    TJPEGImage jpeg;
    jpeg.CopyFrom(wide);
    EXPECT_THROW(
        {
            try {
                jpeg.Encode();
            } catch (const EJPEG& e) {
                EXPECT_STREQ(e.what(), "图像过大, 无法保存为 JPEG: 65501 × 1 像素 (JPEG 的宽度和高度最多 65500 像素)");
                throw;
            }
        },
        EJPEG);
}

TEST_F(JpegFiles, LargestSizeStillEncodes) {
    TBitmap tall;
    tall.SetWidth(1);
    // 65500 itself is accepted: the limit is inclusive.
    tall.SetHeight(65500);
    tall.SetPixelDepth(Depth24);
    TJPEGImage jpeg;
    jpeg.CopyFrom(tall);
    jpeg.Encode();
    auto decoded = Decode(jpeg.Bytes());
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.image.height, 65500);
}

TEST_F(JpegFiles, UnwritablePathFailsWithTheCreateError) {
    const std::string path = Path("missing-folder/a.jpg");
    TJPEGImage jpeg;
    jpeg.CopyFrom(testing::RedShapeOnBlue());
    jpeg.Encode();
    try {
        jpeg.SaveFile(path);
        FAIL() << "no error";
    } catch (const EFCreateError& e) {
        // rfind at position 0 is a prefix test; only the start of the message, up to ". ", is
        // fixed.
        EXPECT_EQ(std::string(e.what()).rfind("无法创建文件 \"" + path + "\". ", 0), 0u) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(JpegFiles, FullDiskIsReported) {
    // /dev/full opens but fails every write, as a full disk does; the test is skipped where the
    // device does not exist.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TJPEGImage jpeg;
    jpeg.CopyFrom(testing::RedShapeOnBlue());
    jpeg.Encode();
    // The failure is a write error, not a create error, because opening the device succeeds.
    EXPECT_THROW(jpeg.SaveFile("/dev/full"), EWriteError);
}

} // namespace
} // namespace lanternix
