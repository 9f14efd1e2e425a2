/*
 * Tests ShrinkBitmap and ShrinkBitmap200 by building 24-bit pictures from a per-pixel function,
 * shrinking them into destinations that are given only a width and height, and comparing the BGR
 * triples read back. The cases cover the rounding of averages just below their value, sharpening
 * done in place, which source rows and columns a destination block reads, blocks with no source
 * pixels or too many, small sources that are copied unchanged, the error for a zero-sized
 * destination, and display-format sources that must shrink like 24-bit ones.
 */
#include "raster/Errors.h"
#include "raster/Shrink.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace lanternix {
namespace {

// The fields are in b, g, r order because that is the byte order of a 24-bit row, so Picture and
// At map bytes to fields one to one.
struct BGR {
    int b, g, r;
    bool operator==(const BGR&) const = default;
};
std::ostream& operator<<(std::ostream& out, const BGR& p) {
    return out << "(" << p.b << ", " << p.g << ", " << p.r << ")";
}

// Fills a 24-bit bitmap pixel by pixel at three bytes each. The casts keep only the low eight bits
// of each channel.
TBitmap Picture(int width, int height, const std::function<BGR(int, int)>& pixel) {
    TBitmap bitmap;
    bitmap.SetWidth(width);
    bitmap.SetHeight(height);
    bitmap.SetPixelDepth(Depth24);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.RowAddress(y);
        for (int x = 0; x < width; ++x) {
            BGR p = pixel(x, y);
            row[3 * x] = static_cast<std::uint8_t>(p.b);
            row[3 * x + 1] = static_cast<std::uint8_t>(p.g);
            row[3 * x + 2] = static_cast<std::uint8_t>(p.r);
        }
    }
    return bitmap;
}

// Reads back a 24-bit pixel. Callers must only use this on a bitmap that is already 24 bits deep.
BGR At(const TBitmap& bitmap, int x, int y) {
    const std::uint8_t* row = bitmap.RowAddress(y);
    return {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
}

// Sets only the size. The depth is left to the shrink, which test
// SmallSourcesAreCopiedWithoutSharpening expects to be 24 bits afterwards.
TBitmap Dest(int width, int height) {
    TBitmap dest;
    dest.SetWidth(width);
    dest.SetHeight(height);
    return dest;
}

// The background has blue 40 and green 100, which come out as 39 and 99 by the v * 65535 >> 16
// rule. The brighter 2 x 2 patch at columns 2–3 and rows 1–2 lands in the centre, and the clamped
// 255 and 0 there show that sharpening touched it.
TEST(Shrink, WorkedExampleSevenByFiveIntoThreeByThree) {
    TBitmap source = Picture(7, 5, [](int x, int y) {
        if ((x == 2 || x == 3) && (y == 1 || y == 2)) return BGR{200, 20, 90};
        return BGR{40, 100, 60 + 10 * x};
    });
    TBitmap dest = Dest(3, 3);
    ShrinkBitmap(source, dest, 3, 3);
    const BGR expected[3][3] = {
        {{39, 99, 64}, {39, 99, 84}, {39, 99, 104}},
        {{39, 99, 64}, {255, 0, 91}, {39, 99, 104}},
        {{39, 99, 64}, {39, 99, 84}, {39, 99, 104}},
    };
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(At(dest, x, y), expected[y][x]) << x << "," << y;
}

// The sharpening runs in place: (2, 2) must see the already sharpened
// (1, 1) as its upper-left neighbour.
TEST(Shrink, SharpeningReadsTheRowsAboveAsAlreadySharpened) {
    // One-pixel blocks give v * 65535 >> 16 = v - 1, so 81 averages to 80.
    TBitmap source = Picture(4, 4, [](int x, int y) { return BGR{(x == y && (x == 1 || x == 2)) ? 81 : 0, 0, 0}; });
    // A 4 x 4 destination with a 3 x 3 limit passed in. Both diagonal pixels average to 80 before
    // sharpening, so the different results of 110 and 106 come only from the order in which the
    // pixels are sharpened.
    TBitmap dest = Dest(4, 4);
    ShrinkBitmap(source, dest, 3, 3);
    EXPECT_EQ(At(dest, 1, 1).b, 110);
    EXPECT_EQ(At(dest, 2, 2).b, 106);
}

TEST(Shrink, UniformPicturesAverageJustBelowTheirValue) {
    // Each pair is a source value and its expected average, following v - 1 for 255 and 100 and
    // reaching 0 for 1.
    for (auto [value, expected] : {std::pair{255, 254}, std::pair{100, 99}, std::pair{1, 0}}) {
        TBitmap source = Picture(1024, 768, [v = value](int, int) { return BGR{v, v, v}; });
        TBitmap dest = Dest(200, 200);
        ShrinkBitmap200(source, dest);
        for (int y : {0, 1, 100, 199})
            for (int x : {0, 1, 57, 199}) ASSERT_EQ(At(dest, x, y), (BGR{expected, expected, expected}));
    }
}

// The single-precision factor decides which source columns are read: a
// bright last column shows in the last destination column only when the
// partition reaches it.
TEST(Shrink, PartitionFromTheSinglePrecisionFactor) {
    // lastRead tells whether the block partition for this source size reaches the final source
    // column or row.
    struct Case {
        int sourceSize;
        bool lastRead;
    } cases[] = {{1024, false}, {1007, false}, {768, false}, {1259, true}, {800, true}};
    for (const Case& c : cases) {
        // Only column n - 1 is white, so any red in the last destination column proves that this
        // column was read.
        TBitmap wide = Picture(c.sourceSize, 10, [n = c.sourceSize](int x, int) {
            return x == n - 1 ? BGR{255, 255, 255} : BGR{0, 0, 0};
        });
        TBitmap dest = Dest(200, 10);
        ShrinkBitmap(wide, dest, 1, 1);
        EXPECT_EQ(At(dest, 199, 5).r != 0, c.lastRead) << c.sourceSize << " columns";

        // The same check along rows, with only the last source row white.
        TBitmap tall = Picture(10, c.sourceSize, [n = c.sourceSize](int, int y) {
            return y == n - 1 ? BGR{255, 255, 255} : BGR{0, 0, 0};
        });
        TBitmap dest2 = Dest(10, 200);
        ShrinkBitmap(tall, dest2, 1, 1);
        EXPECT_EQ(At(dest2, 5, 199).r != 0, c.lastRead) << c.sourceSize << " rows";
    }
}

TEST(Shrink, EmptyBlocksAreBlackAndStayBlack) {
    // 150 source rows spread over 200 destination rows.
    TBitmap shortPage = Picture(1259, 150, [](int, int) { return BGR{120, 130, 140}; });
    TBitmap thumb = Dest(150, 200);
    ShrinkBitmap(shortPage, thumb, 200, 150); // fy = 0.75: rows 0, 4, 8, ... have no source rows
    for (int y = 0; y < 200; ++y) {
        // Every fourth destination row has no source row and must stay black after sharpening. The
        // other rows must not be black.
        const bool empty = y % 4 == 0;
        EXPECT_EQ(At(thumb, 75, y) == (BGR{0, 0, 0}), empty) << "row " << y;
    }

    // ShrinkBitmap200 on the same page also leaves row 8 black and fills row 9.
    TBitmap preview = Dest(200, 200);
    TBitmap again = Picture(1259, 150, [](int, int) { return BGR{120, 130, 140}; });
    ShrinkBitmap200(again, preview);
    EXPECT_EQ(At(preview, 100, 8), (BGR{0, 0, 0}));
    EXPECT_NE(At(preview, 100, 9), (BGR{0, 0, 0}));
}

// One destination pixel covers all 300 x 300 = 90000 source pixels, which is more than 65535. The
// expected result is black even though the source is white.
TEST(Shrink, BlocksOfMoreThan65535PixelsAreBlack) {
    TBitmap source = Picture(300, 300, [](int, int) { return BGR{255, 255, 255}; });
    TBitmap dest = Dest(1, 1);
    ShrinkBitmap(source, dest, 1, 1);
    EXPECT_EQ(At(dest, 0, 0), (BGR{0, 0, 0}));
}

// A 150 x 180 source fits inside 200 x 200, so the destination takes the source's size and its
// pixels exactly. The display-depth source is converted to 24 bits in the caller's own bitmap.
TEST(Shrink, SmallSourcesAreCopiedWithoutSharpening) {
    TBitmap source = Picture(150, 180, [](int x, int y) { return BGR{x, y, (x * y) & 255}; });
    source.SetPixelDepth(DepthDisplay);
    TBitmap dest = Dest(200, 200);
    ShrinkBitmap200(source, dest);
    EXPECT_EQ(source.PixelDepth(), Depth24); // the caller sees the conversion
    ASSERT_EQ(dest.Width(), 150);
    ASSERT_EQ(dest.Height(), 180);
    EXPECT_EQ(dest.PixelDepth(), Depth24);
    for (int y = 0; y < 180; y += 7)
        for (int x = 0; x < 150; x += 7) ASSERT_EQ(At(dest, x, y), (BGR{x, y, (x * y) & 255}));

    // With a 150 x 150 limit passed in, a 100 x 100 source is copied and the destination's width
    // of 150 becomes 100.
    TBitmap small = Picture(100, 100, [](int x, int) { return BGR{x, 0, 0}; });
    TBitmap thumb = Dest(150, 150);
    ShrinkBitmap(small, thumb, 150, 150);
    EXPECT_EQ(thumb.Width(), 100);
    EXPECT_EQ(At(thumb, 99, 50), (BGR{99, 0, 0}));
}

TEST(Shrink, SmallDestinationsAreOnlyAveraged) {
    // A checkerboard of 4 x 4 squares. With a source of exactly 4w x 4h, each destination pixel
    // averages one whole square: 200 gives 199 and 20 gives 19.
    auto checker = [](int x, int y) { return (x / 4 + y / 4) % 2 ? BGR{200, 200, 200} : BGR{20, 20, 20}; };
    for (auto [w, h] : {std::pair{5, 2}, std::pair{2, 5}}) {
        TBitmap source = Picture(4 * w, 4 * h, checker);
        TBitmap dest = Dest(w, h);
        ShrinkBitmap(source, dest, 1, 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // These are plain averages with no sharpening applied, even though a side of 5 is
                // wide enough elsewhere. A side of 2 is enough to skip sharpening.
                int expected = (x + y) % 2 ? 199 : 19;
                ASSERT_EQ(At(dest, x, y), (BGR{expected, expected, expected})) << w << "x" << h;
            }
    }
}

TEST(Shrink, ZeroSizedDestinationIsADivisionByZero) {
    // The pair is passed to ShrinkBitmap as height then width, matching the order in which the
    // destination size is given here.
    for (auto [w, h] : {std::pair{0, 10}, std::pair{10, 0}}) {
        TBitmap source = Picture(400, 400, [](int, int) { return BGR{1, 2, 3}; });
        TBitmap dest = Dest(w, h);
        try {
            ShrinkBitmap(source, dest, h, w);
            FAIL();
        } catch (const EZeroDivide& e) {
            // The exception carries this exact message text.
            EXPECT_STREQ(e.what(), "浮点被零除");
        }
    }
}

} // namespace
} // namespace lanternix

namespace lanternix {
namespace {

// A page picture arrives in the display format; whether its store is shared
// (converted by copying, rows top first) or not (converted where it lies,
// rows bottom first), the shrink must give what a 24-bit source gives.
TEST(Shrink, DisplaySourcesShrinkLikeTwentyFourBitOnes) {
    // Each channel mixes x and y differently, so any displaced or swapped pixel shows in the
    // comparison.
    auto pixel = [](int x, int y) { return BGR{(x * 7 + y) & 255, (y * 3) & 255, (x ^ y) & 255}; };
    for (auto [sw, sh, dw, dh] : {std::array{7, 5, 3, 3}, std::array{1259, 150, 150, 200}, std::array{300, 1000, 40, 60}}) {
        TBitmap flat = Picture(sw, sh, pixel);
        TBitmap expected = Dest(dw, dh);
        // The reference result comes from a source that is 24 bits from the start.
        ShrinkBitmap(flat, expected, 1, 1);

        TBitmap unshared = Picture(sw, sh, pixel);
        unshared.SetPixelDepth(DepthDisplay);
        TBitmap shared = Picture(sw, sh, pixel);
        shared.SetPixelDepth(DepthDisplay);
        // As the comment above the test says, copying into keeper makes shared's pixel store
        // shared, which sends it down the copying conversion.
        TBitmap keeper;
        keeper.CopyFrom(shared);

        for (TBitmap* source : {&unshared, &shared}) {
            TBitmap dest = Dest(dw, dh);
            ShrinkBitmap(*source, dest, 1, 1);
            EXPECT_EQ(source->PixelDepth(), Depth24);
            for (int y = 0; y < dh; ++y)
                for (int x = 0; x < dw; ++x)
                    ASSERT_EQ(At(dest, x, y), At(expected, x, y)) << sw << "x" << sh << " at " << x << "," << y;
            // After conversion the source still holds the original pixels, sampled every 11
            // columns and 13 rows.
            for (int y = 0; y < sh; y += 13)
                for (int x = 0; x < sw; x += 11) ASSERT_EQ(At(*source, x, y), pixel(x, y));
        }
        // Converting shared must not reach the store that keeper holds.
        EXPECT_EQ(keeper.PixelDepth(), DepthDisplay);
    }
}

} // namespace
} // namespace lanternix
