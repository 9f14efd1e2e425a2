// The thumbnail builder on page pictures written to real BMP files.
#include "TempDir.h"
#include "raster/Bitmap.h"
#include "raster/Color.h"
#include "raster/Errors.h"
#include "raster/Thumbnail.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>

namespace fs = std::filesystem;
using namespace lanternix;

namespace {

// The fields are in r, g, b order, while the bytes are stored blue first, so PixelAt reverses
// them.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(r " << c.r << ", g " << c.g << ", b " << c.b << ")";
}

// Three bytes per pixel, which is only right for the 24-bit thumbnails the builder returns.
Rgb PixelAt(const TBitmap& bitmap, int x, int y) {
    const std::uint8_t* p = bitmap.RowAddress(y) + x * 3;
    return {p[2], p[1], p[0]};
}

// Each test gets its own temporary folder. The pages_ counter gives every file written in one test
// a distinct name.
class ThumbnailTest : public ::testing::Test {
protected:
    lanternix::testing::TempDir temp_;
    const fs::path dir_ = temp_.path();

    // A page picture as the capture leaves it: 32 bits per pixel.
    std::string WritePage(int width, int height, const std::function<Rgb(int, int)>& colour) {
        // The page is drawn at four bytes per pixel through the draw context. The fourth byte is
        // never written.
        TBitmap page;
        page.SetHeight(height);
        page.SetWidth(width);
        auto ctx = page.DrawContext();
        for (int y = 0; y < height; ++y) {
            std::uint8_t* p = ctx.Row(y);
            for (int x = 0; x < width; ++x, p += 4) {
                Rgb c = colour(x, y);
                p[0] = static_cast<std::uint8_t>(c.b);
                p[1] = static_cast<std::uint8_t>(c.g);
                p[2] = static_cast<std::uint8_t>(c.r);
            }
        }
        std::string path = (dir_ / ("page" + std::to_string(++pages_) + ".bmp")).string();
        page.SaveFile(path);
        return path;
    }

    // Only the 54 bytes of headers, with no pixels at all.
    std::string WriteBmpHeader(std::int32_t width, std::int32_t height) {
        // 54 bytes is a 14-byte file header followed by a 40-byte info header. Fields not set here
        // stay zero.
        unsigned char h[54] = {'B', 'M'};
        // Writes v in little-endian order, as BMP headers require.
        auto put32 = [&](int at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) h[at + i] = static_cast<unsigned char>(v >> (8 * i));
        };
        // The pixel data offset is 54, right after the headers, even though no pixel bytes follow.
        put32(10, 54);
        put32(14, 40);
        // The cast keeps a negative height's bits, which marks a top-down file.
        put32(18, static_cast<std::uint32_t>(width));
        put32(22, static_cast<std::uint32_t>(height));
        // One plane at offset 26 and a bit count of 24 at offset 28.
        h[26] = 1;
        h[28] = 24;
        std::string path = (dir_ / ("header" + std::to_string(++pages_) + ".bmp")).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(h), sizeof h);
        return path;
    }

    int pages_ = 0;
};

const Rgb kRed{255, 0, 0};
const Rgb kBlack{0, 0, 0};

// The top half of the page is red and the bottom half blue. Red near thumbnail row 0 shows that
// the page is not flipped, and 254 is the average just below 255.
TEST_F(ThumbnailTest, LargerPageIsSqueezedIntoTheRequestedSizeTheRightWayUp) {
    std::string page = WritePage(1259, 4000, [](int, int y) { return y < 2000 ? Rgb{255, 0, 0} : Rgb{0, 0, 255}; });
    TBitmap thumb = BuildThumbnail(page, {150, 150, false, clBlack});
    ASSERT_EQ(thumb.Width(), 150);
    ASSERT_EQ(thumb.Height(), 150);
    EXPECT_EQ(thumb.PixelDepth(), Depth24);
    EXPECT_EQ(PixelAt(thumb, 75, 10), (Rgb{254, 0, 0}));
    EXPECT_EQ(PixelAt(thumb, 75, 140), (Rgb{0, 0, 254}));
}

// 780 x 150 fits inside 800 x 600, so it is copied unchanged. The border then rings 780 x 150, not
// the requested size.
TEST_F(ThumbnailTest, PageThatFitsIsCopiedAndTheBorderRingsItsOwnSize) {
    auto colour = [](int x, int y) { return Rgb{x % 256, y % 256, (x * 7 + y) % 256}; };
    std::string page = WritePage(780, 150, colour);
    for (bool border : {false, true}) {
        SCOPED_TRACE(border ? "with border" : "without border");
        TBitmap thumb = BuildThumbnail(page, {800, 600, border, clRed});
        ASSERT_EQ(thumb.Width(), 780);
        ASSERT_EQ(thumb.Height(), 150);
        ASSERT_EQ(thumb.PixelDepth(), Depth24);
        for (int y = 0; y < 150; ++y) {
            for (int x = 0; x < 780; ++x) {
                bool ring = x == 0 || y == 0 || x == 779 || y == 149;
                ASSERT_EQ(PixelAt(thumb, x, y), border && ring ? kRed : colour(x, y)) << x << "," << y;
            }
        }
    }
}

// 150 page rows into 200 thumbnail rows leaves every fourth row empty and black.
TEST_F(ThumbnailTest, PageSmallerInOneDirectionLeavesEveryFourthRowBlack) {
    std::string page = WritePage(1259, 150, [](int, int) { return Rgb{100, 100, 100}; });
    TBitmap plain = BuildThumbnail(page, {150, 200, false, clBlack});
    TBitmap framed = BuildThumbnail(page, {150, 200, true, clRed});
    ASSERT_EQ(plain.Height(), 200);
    for (int y = 0; y < 200; ++y) {
        SCOPED_TRACE(y);
        if (y % 4 == 0) {
            EXPECT_EQ(PixelAt(plain, 75, y), kBlack);
        } else {
            EXPECT_NE(PixelAt(plain, 75, y), kBlack);
        }
    }
    // The border covers row 0 and column 0, but the black empty row 4 is still there inside the
    // frame.
    EXPECT_EQ(PixelAt(framed, 75, 0), kRed);
    EXPECT_EQ(PixelAt(framed, 75, 4), kBlack);
    EXPECT_EQ(PixelAt(framed, 0, 4), kRed);
}

// When one side is 1, every pixel lies on the ring, so the whole thumbnail is the border colour.
TEST_F(ThumbnailTest, ThumbnailOnePixelAcrossIsAllBorder) {
    std::string page = WritePage(400, 300, [](int x, int y) { return Rgb{x % 256, y % 256, 50}; });
    struct Size {
        int w, h;
    };
    for (Size size : {Size{50, 1}, Size{1, 50}}) {
        TBitmap thumb = BuildThumbnail(page, {size.w, size.h, true, RGBColor(1, 2, 3)});
        ASSERT_EQ(thumb.Width(), size.w);
        ASSERT_EQ(thumb.Height(), size.h);
        for (int y = 0; y < size.h; ++y)
            for (int x = 0; x < size.w; ++x) EXPECT_EQ(PixelAt(thumb, x, y), (Rgb{1, 2, 3}));
    }
}

// A zero side gets as far as the shrink and fails there with the division error.
TEST_F(ThumbnailTest, SizeErrors) {
    std::string page = WritePage(300, 200, [](int, int) { return Rgb{9, 9, 9}; });
    for (auto [w, h] : {std::pair{0, 150}, std::pair{150, 0}}) {
        try {
            BuildThumbnail(page, {w, h, true, clRed});
            ADD_FAILURE() << w << " x " << h << " was built";
        } catch (const EZeroDivide& error) {
            EXPECT_STREQ(error.what(), "浮点被零除");
        }
    }
    // A negative size is refused before the page is even looked for.
    std::string missing = (dir_ / "missing.bmp").string();
    // The missing path proves that the size check comes first, since the file is never opened.
    for (auto [w, h] : {std::pair{-1, 150}, std::pair{150, -1}}) {
        try {
            BuildThumbnail(missing, {w, h, false, clBlack});
            ADD_FAILURE() << w << " x " << h << " was built";
        } catch (const EThumbnailSize& error) {
            EXPECT_NE(std::string(error.what()).find("缩略图的宽度和高度不能为负数"), std::string::npos);
        }
    }
    // A valid size with a missing file gives an open error that names the path.
    try {
        BuildThumbnail(missing, {150, 150, false, clBlack});
        ADD_FAILURE();
    } catch (const EFOpenError& error) {
        EXPECT_NE(std::string(error.what()).find("无法打开文件 \"" + missing + "\""), std::string::npos);
    }
}

TEST_F(ThumbnailTest, ProportionLockFromThePageHeader) {
    struct Case {
        std::int32_t pageW, pageH, thumbW, expected;
    };
    // The expected height is thumbW * |pageH| / pageW, truncated. For example, 150 * 4000 / 1259 =
    // 476.56 gives 476, and 800 * 150 / 780 = 153.8 gives 153. The sign of the height does not
    // matter.
    const Case cases[] = {
        {1259, 4000, 150, 476},
        {1259, -4000, 150, 476}, // top-down file
        {780, 150, 800, 153},
        {1259, 4000, 0, 0},
        {1007, 20000, 300000, 5958291}, // the product passes 2^31
    };
    // The last case needs 300000 * 20000 = 6e9 to survive before dividing by 1007, which gives
    // 5958291.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pageW) + " x " + std::to_string(c.pageH) + " at " + std::to_string(c.thumbW));
        EXPECT_EQ(ApplyProportionLock(WriteBmpHeader(c.pageW, c.pageH), c.thumbW), c.expected);
    }
    // 70000 times the largest int32 cannot fit as a 32-bit height, so the size error is raised.
    EXPECT_THROW(ApplyProportionLock(WriteBmpHeader(1, 70000), std::numeric_limits<std::int32_t>::max()),
                 EThumbnailSize);
}

TEST_F(ThumbnailTest, ProportionLockOnAnEmptyPageFailsInsteadOfDividingByZero) {
    std::string empty = (dir_ / "empty.bmp").string();
    // Creates a zero-byte file with no header at all.
    std::ofstream{empty};
    try {
        ApplyProportionLock(empty, 150);
        ADD_FAILURE() << "an empty page gave a height";
    } catch (const EZeroDivide& error) {
        // This message text differs from the floating-point one expected in SizeErrors.
        EXPECT_STREQ(error.what(), "被零除");
    }
}

} // namespace
