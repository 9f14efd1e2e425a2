/*
 * Tests the TBitmap pixel store through its public calls: sizing and resizing, row layout and
 * bounds checks, pixel reads and writes, conversion between pixel depths, sharing a store after
 * CopyFrom, and the top-down drawing view. Most tests build their bitmap with Sized, which sets
 * width, then height, then depth, so a store exists before the depth is applied. Expected
 * exceptions are checked by type and, where the message matters, by its exact text.
 */
#include "raster/Bitmap.h"
#include "raster/Errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace lanternix {
namespace {

// One dimension alone makes no store, so the depth change on the last line applies to the white
// display store made once width and height are both set.
TBitmap Sized(int width, int height, TPixelDepth depth = DepthDisplay) {
    TBitmap bitmap;
    bitmap.SetWidth(width);
    bitmap.SetHeight(height);
    bitmap.SetPixelDepth(depth);
    return bitmap;
}

TEST(BitmapSize, OneDimensionMakesNoStoreAndBothMakeAWhiteDisplayStore) {
    TBitmap bitmap;
    bitmap.SetHeight(4211);
    EXPECT_EQ(bitmap.Height(), 4211);
    EXPECT_EQ(bitmap.Width(), 0);
    // Height alone leaves the bitmap empty, because the area is still zero; the store appears only
    // when the width is set.
    EXPECT_TRUE(bitmap.Empty());

    bitmap.SetWidth(1007);
    EXPECT_FALSE(bitmap.Empty());
    EXPECT_EQ(bitmap.PixelDepth(), DepthDisplay);
    EXPECT_EQ(bitmap.GetPixel(0, 0), clWhite);
    // The opposite corners, 0,0 and 1006,4210, show that the whole 1007 by 4211 area was filled
    // white, not just the first row.
    EXPECT_EQ(bitmap.GetPixel(1006, 4210), clWhite);
}

TEST(BitmapSize, GrowingKeepsTheTopLeftAndFillsWhite) {
    TBitmap bitmap = Sized(3, 2, Depth24);
    bitmap.SetPixel(2, 1, clRed);
    bitmap.SetWidth(5);
    bitmap.SetHeight(4);
    EXPECT_EQ(bitmap.PixelDepth(), Depth24);
    // Growing 3×2 to 5×4 keeps pixel 2,1 in place; 4,3 lies in new rows and columns and 3,1 in a
    // new column of an old row, and both read white.
    EXPECT_EQ(bitmap.GetPixel(2, 1), clRed);
    EXPECT_EQ(bitmap.GetPixel(4, 3), clWhite);
    EXPECT_EQ(bitmap.GetPixel(3, 1), clWhite);
}

TEST(BitmapSize, AnUnfilledStoreKeepsItsKindAndZeroPadding) {
    TBitmap fresh;
    fresh.SetSizeUnfilled(7, 5);
    EXPECT_EQ(fresh.PixelDepth(), DepthDisplay);
    // Display pixels take 4 bytes, so a 7-pixel row is 28 bytes with no padding.
    EXPECT_EQ(fresh.Stride(), 28u);

    // A 24-bit store 3 wide pads each row with three bytes, which a BMP file
    // then carries: zero, whatever the pixels hold.
    TBitmap bitmap = Sized(3, 2, Depth24);
    bitmap.SetPixel(0, 0, clRed);
    bitmap.SetSizeUnfilled(3, 4);
    EXPECT_EQ(bitmap.PixelDepth(), Depth24);
    EXPECT_EQ(bitmap.Height(), 4);
    for (int y = 0; y < 4; ++y) {
        const std::uint8_t* row = std::as_const(bitmap).RowAddress(y);
        // Three pixels of 3 bytes fill bytes 0 to 8 of a 12-byte stride, so bytes 9 to 11 are the
        // padding; the loop checks the two old rows and the two new ones.
        EXPECT_EQ(row[9] | row[10] | row[11], 0) << "row " << y;
    }

    bitmap.SetSizeUnfilled(0, 4);
    EXPECT_TRUE(bitmap.Empty());
    // A zero width empties the bitmap without error, while a negative width throws
    // EOutOfResources.
    EXPECT_THROW(bitmap.SetSizeUnfilled(-1, 4), EOutOfResources);
}

TEST(BitmapRows, RowsAreBottomUpAndChecked) {
    for (TPixelDepth depth : {DepthDisplay, Depth24, Depth8, Depth1}) {
        TBitmap bitmap = Sized(150, 7, depth);
        std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(bitmap.Stride());
        // Row 1 sits one stride below row 0 in memory, so rows are stored bottom-up at every
        // depth, including 1 bit per pixel.
        EXPECT_EQ(bitmap.RowAddress(1) - bitmap.RowAddress(0), -stride) << depth;
        EXPECT_THROW(
            {
                try {
                    // Index 7 is one past the last of 7 rows. The inner handler checks the message
                    // and rethrows, so EXPECT_THROW still sees the exception type.
                    bitmap.RowAddress(7);
                } catch (const EInvalidGraphicOperation& e) {
                    EXPECT_STREQ(e.what(), "扫描行索引超出范围");
                    throw;
                }
            },
            EInvalidGraphicOperation);
        EXPECT_THROW(bitmap.RowAddress(-1), EInvalidGraphicOperation);
    }
    // Strides round up to a multiple of 4 bytes: 150 pixels of 3 bytes make 450, padded to 452,
    // and 1007 pixels make 3021, padded to 3024.
    EXPECT_EQ(Sized(150, 1, Depth24).Stride(), 452u);
    EXPECT_EQ(Sized(1007, 1, Depth24).Stride(), 3024u);
}

TEST(BitmapPixels, OutsideWritesChangeNothingAndSystemColoursResolve) {
    TBitmap bitmap = Sized(4, 3, Depth24);
    // Writes at x -1, at x 4 (one past the width) and at y 3 (one past the height) are dropped
    // without error; the loop below shows every pixel is still white.
    bitmap.SetPixel(-1, 0, clBlack);
    bitmap.SetPixel(4, 0, clBlack);
    bitmap.SetPixel(0, 3, clBlack);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(bitmap.GetPixel(x, y), clWhite);

    // clBtnFace is a system colour. SetPixel stores its resolved RGB, so GetPixel returns grey
    // rather than the system colour value.
    bitmap.SetPixel(1, 1, clBtnFace);
    EXPECT_EQ(bitmap.GetPixel(1, 1), RGBColor(192, 192, 192));
    // In a 24-bit row, pixel 1 starts at byte 3 and pixel 2 at byte 6, where blue 30 comes first
    // and red 10 comes last.
    const std::uint8_t* row = bitmap.RowAddress(1);
    EXPECT_EQ(row[3], 192); // blue, green, red in that order
    bitmap.SetPixel(2, 1, RGBColor(10, 20, 30));
    EXPECT_EQ(row[6], 30);
    EXPECT_EQ(row[7], 20);
    EXPECT_EQ(row[8], 10);
}

// Every format holds these colours exactly, so a trip there and back must
// give the same picture.
TEST(BitmapFormats, ConversionKeepsColoursEachFormatCanHold) {
    struct Case {
        TPixelDepth depth;
        TColor a, b;
    } cases[] = {
        {Depth1, clBlack, clWhite},
        {Depth4, clMaroon, clAqua},
        {Depth8, RGBColor(51, 102, 153), clTeal},
        {Depth15, RGBColor(255, 0, 8), RGBColor(132, 255, 0)},
        {Depth16, RGBColor(255, 4, 8), RGBColor(0, 255, 132)},
        {Depth24, RGBColor(1, 2, 3), RGBColor(250, 251, 252)},
        {Depth32, RGBColor(1, 2, 3), RGBColor(250, 251, 252)},
        {DepthDisplay, RGBColor(1, 2, 3), RGBColor(250, 251, 252)},
    };
    for (const Case& c : cases) {
        // Each case starts at 24 bits and paints c.b wherever x+y is a multiple of 3 and c.a
        // elsewhere. It then converts to the case's depth and back, and checks every pixel.
        TBitmap bitmap = Sized(13, 5, Depth24);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 13; ++x) bitmap.SetPixel(x, y, (x + y) % 3 ? c.a : c.b);
        bitmap.SetPixelDepth(c.depth);
        EXPECT_EQ(bitmap.PixelDepth(), c.depth);
        EXPECT_EQ(bitmap.Width(), 13);
        EXPECT_EQ(bitmap.Height(), 5);
        // Converting back to 24 bits lets GetPixel compare exact colours, whatever depth was used
        // in between.
        bitmap.SetPixelDepth(Depth24);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 13; ++x)
                ASSERT_EQ(bitmap.GetPixel(x, y), (x + y) % 3 ? c.a : c.b) << c.depth << " at " << x << "," << y;
    }
}

TEST(BitmapFormats, OtherIsNotAFormatToConvertTo) {
    TBitmap bitmap = Sized(2, 2);
    try {
        bitmap.SetPixelDepth(DepthOther);
        FAIL();
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "无效的像素格式");
    }
    // The refused conversion leaves the bitmap at its display depth, so a failed SetPixelDepth
    // changes nothing.
    EXPECT_EQ(bitmap.PixelDepth(), DepthDisplay);
}

TEST(BitmapSharing, CopyFromSharesUntilEitherSideChanges) {
    TBitmap page = Sized(5, 4);
    page.SetPixel(3, 2, clRed);
    TBitmap copy;
    copy.CopyFrom(page);
    EXPECT_TRUE(copy.SharesStoreWith(page));

    // Converting the copy gives it its own store: the page stays at display depth, and the red
    // pixel survives in the copy.
    copy.SetPixelDepth(Depth24);
    EXPECT_EQ(page.PixelDepth(), DepthDisplay);
    EXPECT_EQ(copy.GetPixel(3, 2), clRed);

    TBitmap second;
    second.CopyFrom(page);
    second.RowAddress(0)[0] = 0; // row access alone counts as a change
    EXPECT_FALSE(second.SharesStoreWith(page));
    EXPECT_EQ(page.GetPixel(0, 0), clWhite);

    TBitmap third;
    third.CopyFrom(page);
    // Unsharing works from the source side too: writing to the page leaves third with the old
    // white pixel.
    page.SetPixel(0, 0, clBlue);
    EXPECT_EQ(third.GetPixel(0, 0), clWhite);
}

TEST(BitmapDrawing, TheDrawingViewWritesThePictureTopDown) {
    TBitmap page = Sized(3, 2);
    TDrawContext view = page.DrawContext();
    ASSERT_EQ(view.Width, 3);
    ASSERT_EQ(view.Height, 2);
    const std::uint8_t green[4] = {0, 255, 0, 0};
    // Row 0 of the drawing view is the top of the picture even though the store is bottom-up, so
    // the bytes written at pixel 2 read back as lime at 2,0 and not at 2,1.
    std::memcpy(view.Row(0) + 4 * 2, green, 4);
    EXPECT_EQ(page.GetPixel(2, 0), clLime);
    EXPECT_EQ(page.GetPixel(2, 1), clWhite);

    TBitmap flat = Sized(3, 2, Depth24);
    // Only a display-depth bitmap gives a drawing view; a 24-bit one is refused.
    EXPECT_THROW(flat.DrawContext(), EInvalidGraphic);
}

TEST(BitmapSize, NegativeOrHugeSizesFailWithoutAStore) {
    TBitmap bitmap;
    EXPECT_THROW(bitmap.SetWidth(-5), EOutOfResources);
    // Width alone is accepted because no store exists yet. Adding the height is what gets refused,
    // and the bitmap is left without a store.
    bitmap.SetWidth(70000);
    EXPECT_THROW(bitmap.SetHeight(70000), EOutOfResources); // a 19.6 GB store
    EXPECT_TRUE(bitmap.Empty());
}

} // namespace
} // namespace lanternix
