// The parts of the capture that need no browser: the address rules, the
// kilobyte label and its rounding, and the decoding of screenshot data.
#include "capture/HtmlView.h"
#include "capture/PageAccess.h"
#include "capture/PageArea.h"
#include "capture/PageCapture.h"
#include "capture/PngBand.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace lanternix {
namespace {

using testing::TempDir;

TEST(AddressRules, TypedTextBecomesAnAddress) {
    struct Case {
        const char* typed;
        const char* address;
    } cases[] = {
        {"example.org", "http://example.org"},
        {"  example.org/a b  ", "http://example.org/a b"},
        {"https://example.org/?q=\"x\"", "https://example.org/?q=\"x\""},
        {"HTTP://EXAMPLE.ORG", "HTTP://EXAMPLE.ORG"},
        {"about:blank", "about:blank"},
        {"data:text/html,<p>", "data:text/html,<p>"},
        {"file:///tmp/x.html", "file:///tmp/x.html"},
        {"localhost:8080", "http://localhost:8080"},
        {"localhost:8080/page?x=1", "http://localhost:8080/page?x=1"},
        {"127.0.0.1:9/x", "http://127.0.0.1:9/x"},
        {"/no/such/page.html", "file:///no/such/page.html"},
        {"/tmp/a b/\"q\"\\#?%ü.html", "file:///tmp/a%20b/%22q%22%5C%23%3F%25%C3%BC.html"},
        {"/tmp/./x/../y.html", "file:///tmp/y.html"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(NormalizeAddress(c.typed), c.address) << c.typed;
}

TEST(AddressRules, AnExistingRelativePathIsALocalFile) {
    TempDir dir;
    testing::WriteBytes(dir.file("page.html"), {'<', 'p', '>'});
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const std::string existing = NormalizeAddress("page.html");
    const std::string missing = NormalizeAddress("other.html");
    std::filesystem::current_path(previous);
    EXPECT_EQ(existing, "file://" + (dir.path() / "page.html").string());
    EXPECT_EQ(missing, "http://other.html");
}

TEST(KilobyteLabel, RoundsHalvesUp) {
    struct Case {
        std::uint64_t bytes;
        const char* label;
    } cases[] = {
        {0, "BMP :0 KB"},      {511, "BMP :0 KB"},           {512, "BMP :1 KB"},
        {1535, "BMP :1 KB"},   {1536, "BMP :2 KB"},          {3411990, "BMP :3332 KB"},
        {1024ull * 1024 * 1024 * 5 + 512, "BMP :5242881 KB"},
    };
    for (const auto& c : cases) EXPECT_EQ(KBSizeLabel(c.bytes), c.label) << c.bytes;
}

TEST(KilobyteLabel, RoundHalfUpToStepsOfAFraction) {
    EXPECT_DOUBLE_EQ(RoundHalfUp(1, 2.5), 3.0);
    EXPECT_DOUBLE_EQ(RoundHalfUp(1, 2.4999), 2.0);
    EXPECT_DOUBLE_EQ(RoundHalfUp(4, 1.125), 1.25);
    EXPECT_DOUBLE_EQ(RoundHalfUp(4, 1.1), 1.0);
    EXPECT_DOUBLE_EQ(RoundHalfUp(1, -2.7), -2.0); // the fraction of a negative number never reaches +0.5
    EXPECT_THROW(RoundHalfUp(0, 1.0), EZeroDivide);
}

TEST(Widths, ViewAndPictureWidthsOfTheThreeChoices) {
    EXPECT_EQ(ViewWidth(TPageWidth::Radio1280), 1259);
    EXPECT_EQ(ViewWidth(TPageWidth::Radio1024), 1024);
    EXPECT_EQ(ViewWidth(TPageWidth::Radio800), 800);
    EXPECT_EQ(PictureWidth(TPageWidth::Radio1280), 1259);
    EXPECT_EQ(PictureWidth(TPageWidth::Radio1024), 1007);
    EXPECT_EQ(PictureWidth(TPageWidth::Radio800), 780);
}

TEST(Widths, CaptureHeightIsTheBodysPlus45UnlessTheDocumentScrollsFurther) {
    struct Case {
        std::int32_t body, document, window;
        std::int64_t height;
    } cases[] = {
        {300, 800, 800, 345},        // a short page: the document is the window
        {5000, 5000, 800, 5045},     // the two agree
        {5000, 5045, 800, 5045},     // within the 45 rows
        {5000, 5300, 800, 5300},     // a bottom margin, a footer below the body
        {800, 14761, 800, 14761},    // a body held to the window, its content overflowing it
        {900, 1000, 1000, 945},      // no taller than the window: it does not scroll
        {INT32_MAX, 10, 800, INT32_MAX + std::int64_t{45}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CaptureHeight(c.body, c.document, c.window), c.height) << c.body << " " << c.document;
}

TEST(ScreenshotData, Base64) {
    auto text = [](const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); };
    EXPECT_EQ(text(DecodeBase64("")), "");
    EXPECT_EQ(text(DecodeBase64("Zg==")), "f");
    EXPECT_EQ(text(DecodeBase64("Zm8=")), "fo");
    EXPECT_EQ(text(DecodeBase64("Zm9v")), "foo");
    EXPECT_EQ(text(DecodeBase64("Zm9vYmFy")), "foobar");
    EXPECT_EQ(text(DecodeBase64("Zm9v\nYm\r\nFy")), "foobar");
    EXPECT_EQ(text(DecodeBase64("P\\/8=")), "?\xff");
    EXPECT_THROW(DecodeBase64("Zm9v!"), EBrowserError);
    EXPECT_THROW(DecodeBase64("Z"), EBrowserError);
    EXPECT_THROW(DecodeBase64("Zg==Zg"), EBrowserError);
}

// A pixel of the test bands: red x, green y, blue x + y, each wrapped to
// a byte, or with noisy set the blue is a hash of x and y (so that every
// filter predicts it badly and does its own work).
std::uint8_t Blue(int x, int y, bool noisy) {
    return static_cast<std::uint8_t>(noisy ? (x * 2654435761u ^ y * 40503u) >> 13 : x + y);
}

// A PNG of w x h written by libpng: RGBA (alpha 255) or RGB, with libpng's
// own choice of filters or one filter for every row (PNG_FILTER_NONE ...).
std::vector<std::uint8_t> MakePng(int w, int h, bool alpha = true, int filter = -1, bool noisy = false) {
    TempDir dir;
    const std::string path = dir.file("band.png");
    FILE* file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, w, h, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (filter >= 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, filter);
    png_write_info(png, info);
    const int bytes = alpha ? 4 : 3;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * bytes);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            row[bytes * x] = static_cast<std::uint8_t>(x);
            row[bytes * x + 1] = static_cast<std::uint8_t>(y);
            row[bytes * x + 2] = Blue(x, y, noisy);
            if (alpha) row[bytes * x + 3] = 255;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return testing::ReadBytes(path);
}

TEST(ScreenshotData, PngBandLandsOnItsRowsAndIsCutToTheTarget) {
    const auto png = MakePng(7, 3);
    TBitmap bitmap;
    bitmap.SetWidth(5); // narrower than the band: the left part stays
    bitmap.SetHeight(4);
    DecodePngBand(png.data(), png.size(), 7, 3, bitmap.DrawContext(), 2); // row 2 onwards; row 4 falls off
    EXPECT_EQ(bitmap.GetPixel(0, 0), clWhite);
    EXPECT_EQ(bitmap.GetPixel(4, 1), clWhite);
    for (int y = 2; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            const int r = x, g = y - 2, b = x + y - 2;
            EXPECT_EQ(bitmap.GetPixel(x, y), static_cast<TColor>(r + g * 256 + b * 65536)) << x << "," << y;
            EXPECT_EQ(bitmap.RowAddress(y)[4 * x + 3], 0);
        }
}

// The target is the middle row of a white bitmap, so that a row written
// outside it shows.
TEST(ScreenshotData, RowsOfABandAboveTheTargetAreDropped) {
    const auto png = MakePng(7, 3);
    TBitmap bitmap;
    bitmap.SetWidth(7);
    bitmap.SetHeight(3);
    TDrawContext middle = bitmap.DrawContext();
    middle.Bits = middle.Row(1);
    middle.Height = 1;
    DecodePngBand(png.data(), png.size(), 7, 3, middle, -1); // only the band's row 1 lands
    for (int x = 0; x < 7; ++x) {
        EXPECT_EQ(bitmap.GetPixel(x, 0), clWhite) << x;
        EXPECT_EQ(bitmap.GetPixel(x, 1), static_cast<TColor>(x + 1 * 256 + (x + 1) * 65536)) << x;
        EXPECT_EQ(bitmap.GetPixel(x, 2), clWhite) << x;
    }
}

// A tall band is handed on a slice at a time as it is decoded: every row
// that lands once, top first, each already whole when told of; a reader
// that fails ends the decoding with its own error.
TEST(ScreenshotData, ATallBandsRowsAreHandedOnInSlicesAsTheyAreDecoded) {
    const auto png = MakePng(7, 2500);
    TBitmap bitmap;
    bitmap.SetWidth(7);
    bitmap.SetHeight(2300);
    std::vector<std::pair<std::int32_t, std::int32_t>> slices;
    DecodePngBand(png.data(), png.size(), 7, 2500, bitmap.DrawContext(), -100, [&](std::int32_t first, std::int32_t count) {
        slices.emplace_back(first, count);
        const std::int32_t last = first + count - 1;
        EXPECT_EQ(bitmap.GetPixel(6, last), static_cast<TColor>(6 + ((last + 100) & 255) * 256 + ((last + 106) & 255) * 65536))
            << last;
    });
    ASSERT_GT(slices.size(), 1u);
    std::int32_t next = 0;
    for (const auto& [first, count] : slices) {
        EXPECT_EQ(first, next);
        EXPECT_GT(count, 0);
        next = first + count;
    }
    EXPECT_EQ(next, 2300);

    struct TReaderFailed {};
    EXPECT_THROW(DecodePngBand(png.data(), png.size(), 7, 2500, bitmap.DrawContext(), 0,
                               [](std::int32_t, std::int32_t) { throw TReaderFailed{}; }),
                 TReaderFailed);
}

// RGB and RGBA bands under each of the five filters (and libpng's mix of
// them) decode to their pixels, alpha dropped.
TEST(ScreenshotData, EveryFilterAndBothPixelFormsDecode) {
    for (bool alpha : {false, true})
        for (int filter : {-1, PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH}) {
            const auto png = MakePng(301, 40, alpha, filter, true);
            TBitmap bitmap;
            bitmap.SetWidth(301);
            bitmap.SetHeight(40);
            DecodePngBand(png.data(), png.size(), 301, 40, bitmap.DrawContext(), 0);
            int wrong = 0;
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 301; ++x) {
                    const TColor expected = static_cast<TColor>((x & 255) + y * 256 + Blue(x, y, true) * 65536);
                    wrong += bitmap.GetPixel(x, y) != expected || bitmap.RowAddress(y)[4 * x + 3] != 0;
                }
            EXPECT_EQ(wrong, 0) << "alpha " << alpha << ", filter " << filter;
        }
}

// Image data that does not inflate, inside chunks whose CRCs are right,
// fails as a picture that cannot be read, and the rows told of by then
// are whole.
TEST(ScreenshotData, DamagedImageDataFailsAfterWholeRows) {
    auto png = MakePng(7, 2500);
    std::size_t at = 8;
    std::size_t idat = 0, length = 0;
    while (at + 12 <= png.size()) {
        length = static_cast<std::size_t>(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) {
            idat = at;
            break;
        }
        at += length + 12;
    }
    ASSERT_GT(idat, 0u);
    for (std::size_t i = length * 2 / 3; i < length; ++i) png[idat + 8 + i] = 0xFF; // the last third: no valid code
    const uLong crc = crc32(0, &png[idat + 4], static_cast<uInt>(length + 4));
    for (int i = 0; i < 4; ++i) png[idat + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));

    TBitmap bitmap;
    bitmap.SetWidth(7);
    bitmap.SetHeight(2500);
    std::int32_t told = 0;
    try {
        DecodePngBand(png.data(), png.size(), 7, 2500, bitmap.DrawContext(), 0, [&](std::int32_t first, std::int32_t count) {
            EXPECT_EQ(first, told);
            told = first + count;
            EXPECT_EQ(bitmap.GetPixel(6, told - 1), static_cast<TColor>(6 + ((told - 1) & 255) * 256 + ((told + 5) & 255) * 65536));
        });
        FAIL() << "no error";
    } catch (const EBrowserError& error) {
        EXPECT_NE(std::string(error.what()).find("cannot be read"), std::string::npos) << error.what();
    }
    EXPECT_LT(told, 2500);
}

// A PNG made by hand: an 8-bit RGB header of w x h and one IDAT chunk
// holding the given image data deflated, every chunk's CRC right.
std::vector<std::uint8_t> HandMadePng(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& imageData,
                                      const std::vector<std::uint8_t>& trailing = {}, std::size_t chunkBytes = 0,
                                      int level = Z_DEFAULT_COMPRESSION) {
    std::vector<std::uint8_t> png = {137, 80, 78, 71, 13, 10, 26, 10};
    auto chunk = [&](const char* type, std::vector<std::uint8_t> data) {
        const std::size_t start = png.size();
        for (int i = 0; i < 4; ++i) png.push_back(static_cast<std::uint8_t>(data.size() >> (24 - 8 * i)));
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        const uLong crc = crc32(0, &png[start + 4], static_cast<uInt>(data.size() + 4));
        for (int i = 0; i < 4; ++i) png.push_back(static_cast<std::uint8_t>(crc >> (24 - 8 * i)));
    };
    std::vector<std::uint8_t> header(13, 0);
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
        header[4 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
    }
    header[8] = 8;
    header[9] = 2;
    chunk("IHDR", header);
    std::vector<std::uint8_t> deflated(compressBound(static_cast<uLong>(imageData.size())));
    uLongf length = deflated.size();
    compress2(deflated.data(), &length, imageData.data(), static_cast<uLong>(imageData.size()), level);
    deflated.resize(length);
    deflated.insert(deflated.end(), trailing.begin(), trailing.end());
    chunk("IDAT", {});
    const std::size_t step = chunkBytes > 0 ? chunkBytes : deflated.size();
    for (std::size_t at = 0; at < deflated.size(); at += step)
        chunk("IDAT", std::vector<std::uint8_t>(deflated.begin() + at,
                                                deflated.begin() + std::min(deflated.size(), at + step)));
    chunk("IEND", {});
    return png;
}

// The image data may come in chunks of any size, down to a byte each: a
// chunk can end just where the decoder's buffer of rows fills up (stored
// blocks, a byte out for a byte in, make that happen at once).
TEST(ScreenshotData, ImageDataInTinyChunksDecodes) {
    const std::uint32_t width = 100, height = 4000;
    std::vector<std::uint8_t> data(height * (3 * width + 1), 0);
    for (std::uint32_t y = 0; y < height; ++y) data[y * (3 * width + 1) + 1] = static_cast<std::uint8_t>(y);
    TBitmap bitmap;
    bitmap.SetWidth(width);
    bitmap.SetHeight(height);
    for (const auto& [chunkBytes, level] : {std::pair{1, 0}, {7, 0}, {1, 6}, {64, 6}}) {
        const auto png = HandMadePng(width, height, data, {}, chunkBytes, level);
        ASSERT_NO_THROW(DecodePngBand(png.data(), png.size(), width, height, bitmap.DrawContext(), 0)) << chunkBytes;
        EXPECT_EQ(bitmap.GetPixel(0, height - 1), static_cast<TColor>((height - 1) & 255)) << chunkBytes;
        EXPECT_EQ(bitmap.GetPixel(1, height - 1), clBlack) << chunkBytes;
    }
}

// Image data that ends before the last row (with or without bytes after
// its end) or holds a filter that does not exist fails, and does not hang.
// A band from the browser in which a chunk ends just as the decoder's
// buffer of rows is full (tests/fixtures/bands/README.md): every row comes.
TEST(ScreenshotData, AChunkThatEndsAsTheRowsFillUpIsNoEnd) {
    const auto png = testing::ReadBytes(LANTERNIX_FIXTURES "/bands/chunk-ends-as-rows-fill.png");
    ASSERT_FALSE(png.empty());
    TBitmap bitmap;
    bitmap.SetSizeUnfilled(1024, 395);
    const TDrawContext target = bitmap.DrawContext();
    for (std::int32_t y = 0; y < 395; ++y) std::memset(target.Row(y), 0x5A, 1024 * 4);
    ASSERT_NO_THROW(DecodePngBand(png.data(), png.size(), 1024, 395, target, 0));
    for (int x = 0; x < 1024; ++x) ASSERT_EQ(target.Row(394)[4 * x + 3], 0) << x;
}

TEST(ScreenshotData, ImageDataThatStopsShortOrHasNoSuchFilterFails) {
    std::vector<std::uint8_t> tenRows(10 * (3 * 4 + 1), 0);
    std::vector<std::uint8_t> badFilter = tenRows;
    badFilter[3 * (3 * 4 + 1)] = 5;
    TBitmap bitmap;
    bitmap.SetWidth(4);
    bitmap.SetHeight(20);
    for (const auto& png : {HandMadePng(4, 20, tenRows), HandMadePng(4, 20, tenRows, {1, 2, 3, 4, 5, 6, 7, 8}),
                            HandMadePng(4, 10, badFilter)}) {
        const std::int32_t rows = static_cast<std::int32_t>(png[16 + 7]);
        try {
            DecodePngBand(png.data(), png.size(), 4, rows, bitmap.DrawContext(), 0);
            ADD_FAILURE() << "no error for a band of " << rows << " rows";
        } catch (const EBrowserError& error) {
            EXPECT_NE(std::string(error.what()).find("cannot be read"), std::string::npos) << error.what();
        }
    }
    const auto whole = HandMadePng(4, 10, tenRows);
    EXPECT_NO_THROW(DecodePngBand(whole.data(), whole.size(), 4, 10, bitmap.DrawContext(), 0));
}

TEST(ScreenshotData, BandsThatAreNotWhatWasAskedForFail) {
    const auto png = MakePng(7, 3);
    TBitmap bitmap;
    bitmap.SetWidth(7);
    bitmap.SetHeight(3);
    const auto target = bitmap.DrawContext();
    EXPECT_THROW(DecodePngBand(png.data(), png.size(), 7, 4, target, 0), EBrowserError);
    EXPECT_THROW(DecodePngBand(png.data(), png.size(), 8, 3, target, 0), EBrowserError);
    EXPECT_THROW(DecodePngBand(png.data(), png.size() - 20, 7, 3, target, 0), EBrowserError);
    EXPECT_THROW(DecodePngBand(png.data(), 0, 7, 3, target, 0), EBrowserError);
    const std::uint8_t junk[] = "not a png at all, not at all";
    EXPECT_THROW(DecodePngBand(junk, sizeof junk, 7, 3, target, 0), EBrowserError);
}

} // namespace
} // namespace lanternix

namespace lanternix {
namespace {

// Credentials go only to the page's own origin, so two spellings of one
// origin must compare equal and any other part of an address must not count.
TEST(AccessRules, OriginIsSchemeHostAndAPortOfItsOwn) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:8080/page?q#f", "http://127.0.0.1:8080"},
        {"HTTP://Example.ORG:80/a", "http://example.org"},
        {"https://example.org:443", "https://example.org"},
        {"https://example.org:4430/", "https://example.org:4430"},
        {"https://user:pw@example.org/x", "https://example.org"},
        {"http://example.org:8080@evil.test/", "http://evil.test"},
        {"file:///tmp/page.html", ""},
        {"about:blank", ""},
    };
    for (const auto& [address, origin] : cases) EXPECT_EQ(OriginOf(address), origin) << address;
}

TEST(AccessRules, CookiesHeadersAndCredentialsAreCheckedBeforeUse) {
    EXPECT_EQ(ParseCookie("session=a=b"), std::make_pair(std::string("session"), std::string("a=b")));
    EXPECT_EQ(ParseHeader("X-Test:  yes please "), std::make_pair(std::string("X-Test"), std::string("yes please")));
    EXPECT_EQ(ParseCredentials("me:pa:ss"), std::make_pair(std::string("me"), std::string("pa:ss")));
    for (const char* bad : {"=v", "no value", "a b=c", "a=b;c", "a=b\n"}) EXPECT_THROW(ParseCookie(bad), std::invalid_argument) << bad;
    for (const char* bad : {": v", "X Y: v", "X-Test", "X: a\r\nEvil: b"})
        EXPECT_THROW(ParseHeader(bad), std::invalid_argument) << bad;
    for (const char* bad : {"nopassword", ":password"}) {
        try {
            ParseCredentials(bad);
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()).find("password"), std::string::npos) << error.what();
        }
    }
}

} // namespace
} // namespace lanternix
