// Colour reduction: the palette order, the precision lowering, the nearest
// colour mapping, and pixel formats other than 24 bits.
#include "GifTestSupport.h"

#include "encoders/ColorReduce.h"

#include <gtest/gtest.h>

#include <map>

namespace lanternix {
namespace {

using test::MakeBitmap;

TColor Rgb(int r, int g, int b) { return RGBColor(r, g, b); }

std::uint32_t PaletteKey(const TPaletteColor& c) {
    return std::uint32_t{c.Red} << 16 | std::uint32_t{c.Green} << 8 | c.Blue;
}

// The reduced picture's pixels as 0xRRGGBB, rows top first.
std::vector<std::uint32_t> ReducedPixels(const TIndexedImage& image) {
    std::vector<std::uint32_t> pixels;
    for (std::uint8_t index : image.Indices) {
        pixels.push_back(PaletteKey(image.Palette[index]));
    }
    return pixels;
}

TEST(ColorReduce, LowersBlueRedGreenInTurn) {
    TColorHistogram histogram;
    const std::uint8_t expected[][3] = {
        {0xFF, 0xFF, 0xFE}, {0xFE, 0xFF, 0xFE}, {0xFE, 0xFE, 0xFE}, {0xFE, 0xFE, 0xFC},
        {0xFC, 0xFE, 0xFC}, {0xFC, 0xFC, 0xFC}, {0xFC, 0xFC, 0xF8},
    };
    for (const auto& masks : expected) {
        histogram.LowerPrecision();
        EXPECT_EQ(histogram.RedMask, masks[0]);
        EXPECT_EQ(histogram.GreenMask, masks[1]);
        EXPECT_EQ(histogram.BlueMask, masks[2]);
    }
    for (int i = 0; i < 30; ++i) {
        histogram.LowerPrecision();
    }
    EXPECT_EQ(histogram.RedMask | histogram.GreenMask | histogram.BlueMask, 0);
}

// A 7 x 5 picture of four colours. Counted from the bottom row up: blue 12,
// red 12 (blue is met first), green 8, white 3.
TEST(ColorReduce, PaletteByFrequencyTiesToTheColourMetFirstFromTheBottom) {
    auto bitmap = MakeBitmap(7, 5);
    const char* rows[] = {
        "RRRRRRR", // top
        "RRRRRGG",
        "GGGGGGW",
        "BBBBBWW",
        "BBBBBBB", // bottom
    };
    const std::map<char, TColor> colours = {
        {'R', clRed}, {'G', clLime}, {'B', clBlue}, {'W', clWhite}};
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            bitmap.SetPixel(x, y, colours.at(rows[y][x]));
        }
    }
    const auto image = ReduceTo256Colors(bitmap);
    EXPECT_EQ(image.Palette[0], (TPaletteColor{0, 0, 255}));
    EXPECT_EQ(image.Palette[1], (TPaletteColor{255, 0, 0}));
    EXPECT_EQ(image.Palette[2], (TPaletteColor{0, 255, 0}));
    EXPECT_EQ(image.Palette[3], (TPaletteColor{255, 255, 255}));
    for (int i = 4; i < 256; ++i) {
        ASSERT_EQ(image.Palette[i], (TPaletteColor{128, 128, 128})) << i;
    }
    EXPECT_EQ(ReducedPixels(image), test::PixelsOf(bitmap));
    EXPECT_EQ(image.Row(0)[0], 1);
    EXPECT_EQ(image.Row(4)[0], 0);
}

TEST(ColorReduce, OneColourIsIndexZero) {
    auto bitmap = MakeBitmap(13, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 13; ++x) {
            bitmap.SetPixel(x, y, Rgb(12, 34, 56));
        }
    }
    const auto image = ReduceTo256Colors(bitmap);
    EXPECT_EQ(image.Palette[0], (TPaletteColor{12, 34, 56}));
    EXPECT_EQ(image.Palette[1], (TPaletteColor{128, 128, 128}));
    EXPECT_EQ(image.Palette[255], (TPaletteColor{128, 128, 128}));
    EXPECT_EQ(image.Indices, std::vector<std::uint8_t>(13 * 3, 0));
}

// 2048 colours (r, 0, b) with r 0..127 and b odd, one pixel each, then white
// for the rest, and optionally black: with black there are 2050 colours,
// one more than the histogram holds. With blue's lowest bit dropped, (r, 0,
// b) falls to (r, 0, b - 1), black joins (0, 0, 0) and white is counted as
// (255, 255, 254); 2049 colours then fit.
TEST(ColorReduce, LowersPrecisionOnlyWhenTheColoursDoNotFit) {
    struct Case {
        bool black;
        std::uint8_t blueMask;
        TPaletteColor white;
    };
    for (const Case c : {Case{false, 0xFF, {255, 255, 255}}, Case{true, 0xFE, {255, 255, 254}}}) {
        SCOPED_TRACE(c.black ? "2050 colours" : "2049 colours");
        auto bitmap = MakeBitmap(64, 40);
        for (int i = 0; i < 64 * 40; ++i) {
            TColor colour = clWhite;
            if (i < 2048) {
                colour = Rgb(i >> 4, 0, (i & 15) * 2 + 1);
            } else if (i == 2048 && c.black) {
                colour = clBlack;
            }
            bitmap.SetPixel(i % 64, i / 64, colour);
        }
        const auto image = ReduceTo256Colors(bitmap);
        EXPECT_EQ(image.RedMask, 0xFF);
        EXPECT_EQ(image.GreenMask, 0xFF);
        EXPECT_EQ(image.BlueMask, c.blueMask);
        EXPECT_EQ(image.Palette[0], c.white) << "white is the most frequent colour";
        EXPECT_EQ(image.Row(39)[63], 0);
        for (const auto& colour : image.Palette) {
            ASSERT_EQ(colour.Blue & ~c.blueMask, 0) << "palette colours are masked, never rounded up";
        }
    }
}

// Pictures needing several steps end with the masks a pass-by-pass search
// reaches: 2^k distinct colours drop one bit per doubling over 2048.
TEST(ColorReduce, ManyColoursLowerTheMasksInOrder) {
    struct Case {
        int redBits, greenBits, blueBits;
        std::uint8_t red, green, blue;
    };
    const Case cases[] = {
        {4, 4, 4, 0xFF, 0xFF, 0xFE},  // 4096 colours
        {5, 4, 4, 0xFE, 0xFF, 0xFE},  // 8192
        {5, 5, 4, 0xFE, 0xFE, 0xFE},  // 16384
        {6, 6, 6, 0xFC, 0xFC, 0xF8},  // 262144
        {8, 8, 8, 0xF0, 0xF0, 0xE0},  // every colour there is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.redBits << c.greenBits << c.blueBits);
        const int count = 1 << (c.redBits + c.greenBits + c.blueBits);
        const int width = 512;
        auto bitmap = MakeBitmap(width, count / width);
        for (int i = 0; i < count; ++i) {
            const int b = i & ((1 << c.blueBits) - 1);
            const int g = (i >> c.blueBits) & ((1 << c.greenBits) - 1);
            const int r = i >> (c.blueBits + c.greenBits);
            bitmap.SetPixel(i % width, i / width, Rgb(r, g, b));
        }
        const auto image = ReduceTo256Colors(bitmap);
        EXPECT_EQ(image.RedMask, c.red);
        EXPECT_EQ(image.GreenMask, c.green);
        EXPECT_EQ(image.BlueMask, c.blue);
    }
}

// Rows 1 to 3 hold 254 filler colours, far from every test colour (green is
// always 255), with at least three pixels each. Rows 0 and 4 are the tests'.
struct TFixture {
    TBitmap bitmap = MakeBitmap(255, 5);
    TFixture() {
        for (int x = 0; x < 255; ++x) {
            for (int y = 1; y < 4; ++y) {
                const int filler = x % 254;
                bitmap.SetPixel(x, y, Rgb(filler, 255, 255 - filler));
            }
        }
    }
};

TEST(ColorReduce, EqualCountsForTheLastEntryGoToTheColourNearerTheBottom) {
    TFixture fixture;
    auto& bitmap = fixture.bitmap;
    const TColor top = Rgb(0, 0, 10);
    const TColor bottom = Rgb(0, 0, 30);
    for (int x = 0; x < 255; ++x) {
        bitmap.SetPixel(x, 0, clWhite);
        bitmap.SetPixel(x, 4, clWhite);
    }
    bitmap.SetPixel(200, 0, top);   // met last: rows are counted bottom first
    bitmap.SetPixel(100, 4, bottom);
    // White, 254 fillers, and one of the two single pixels fit the palette.
    const auto image = ReduceTo256Colors(bitmap);
    EXPECT_EQ(image.Palette[0], (TPaletteColor{255, 255, 255}));
    EXPECT_EQ(image.Palette[255], (TPaletteColor{0, 0, 30}));
    EXPECT_EQ(image.Row(0)[200], 255) << "the colour left out maps to the nearest, (0, 0, 30)";
    EXPECT_EQ(image.Row(4)[100], 255);
}

TEST(ColorReduce, ColourEquallyNearTwoPaletteColoursTakesTheLowerIndex) {
    TFixture fixture;
    auto& bitmap = fixture.bitmap;
    for (int x = 0; x < 255; ++x) {
        bitmap.SetPixel(x, 0, Rgb(100, 0, 0));  // 255 pixels: index 0
        bitmap.SetPixel(x, 4, Rgb(120, 0, 0));  // 254 pixels: index 1
    }
    bitmap.SetPixel(7, 4, Rgb(110, 0, 0));      // 10 from each, left out
    const auto image = ReduceTo256Colors(bitmap);
    ASSERT_EQ(image.Palette[0], (TPaletteColor{100, 0, 0}));
    ASSERT_EQ(image.Palette[1], (TPaletteColor{120, 0, 0}));
    EXPECT_EQ(image.Row(4)[7], 0);
}

// Every store the bitmap can hold reduces to the colours it shows.
TEST(ColorReduce, ReadsEveryPixelFormat) {
    const TPixelDepth depths[] = {DepthDisplay, Depth32, Depth24, Depth16, Depth15, Depth8, Depth4, Depth1};
    for (const TPixelDepth depth : depths) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        const auto bitmap = test::RedShapeOnBlue(depth);
        const auto before = test::PixelsOf(bitmap);
        const auto image = ReduceTo256Colors(bitmap);
        EXPECT_EQ(ReducedPixels(image), before);
        EXPECT_EQ(test::PixelsOf(bitmap), before) << "the bitmap is not changed";
        EXPECT_EQ(bitmap.PixelDepth(), depth);
    }
}

} // namespace
} // namespace lanternix
