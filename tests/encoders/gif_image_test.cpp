// The GIF file writer: the exact layout, giflib reading back what it wrote,
// and the refusals that must leave the target file alone.
#include "GifTestSupport.h"

#include "encoders/GifImage.h"
#include "raster/Errors.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace lanternix {
namespace {

using test::DecodeGif;
using test::MakeBitmap;
using test::RedShapeOnBlue;
using test::PixelsOf;

// Writes the whole image into a memory stream and returns its bytes; as the re-save test shows, a
// second call reuses data already coded rather than coding again.
std::vector<std::uint8_t> Save(TJvGIFImage& gif) {
    TMemoryStream out;
    gif.WriteStream(out);
    return out.Bytes();
}

// A fresh image for each call, so the result holds only this bitmap as its single frame.
std::vector<std::uint8_t> SaveBitmap(const TBitmap& bitmap) {
    TJvGIFImage gif;
    gif.CopyFrom(bitmap);
    return Save(gif);
}


TEST(GifImage, OnePixelIsThe799ByteFile) {
    auto bitmap = MakeBitmap(1, 1);
    bitmap.SetPixel(0, 0, RGBColor(0x12, 0x34, 0x56));

    // The 16 leading bytes end with the pixel's own colour as palette entry 0, so the pixel is
    // coded as index 0.
    std::vector<std::uint8_t> expected = {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0xF7, 0, 0, 0x12, 0x34, 0x56};
    // Entries 1 to 255 are unused and written as grey 128,128,128, giving a 256-entry table of 768
    // bytes.
    for (int i = 1; i < 256; ++i) {
        expected.insert(expected.end(), {128, 128, 128});
    }
    // This 10-byte group starts at offset 16 + 765 = 781, so its last byte sits at 790, the offset
    // checked again in GiflibReadsBackTheExactPixels.
    expected.insert(expected.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x00});
    // The same coded bytes as the LZW test's one-pixel case, except that the pixel index is 0
    // instead of 5, followed by one trailing byte.
    expected.insert(expected.end(), {0x08, 0x04, 0x00, 0x01, 0x04, 0x04, 0x00, 0x3B});
    // 16 + 765 + 10 + 8 = 799; the assert catches a slip in the expected vector itself before any
    // comparison.
    ASSERT_EQ(expected.size(), 799u);

    EXPECT_EQ(SaveBitmap(bitmap), expected);

    test::TTempFolder folder;
    const auto path = folder / "one.gif";
    TJvGIFImage gif;
    gif.CopyFrom(bitmap);
    // SaveFile must put exactly the WriteStream bytes on disk, with nothing added.
    gif.SaveFile(path.string());
    EXPECT_EQ(test::ReadFileBytes(path), expected);
}

TEST(GifImage, GiflibReadsBackTheExactPixels) {
    // Every depth is held to the same expectations, so the written file must not depend on the
    // bitmap's pixel depth.
    const TPixelDepth depths[] = {Depth24, DepthDisplay, Depth32, Depth8};
    for (const TPixelDepth depth : depths) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        const auto bitmap = RedShapeOnBlue(depth);
        const auto bytes = SaveBitmap(bitmap);
        const auto gif = DecodeGif(bytes);
        EXPECT_EQ(gif.Version, "87a");
        EXPECT_EQ(gif.ScreenWidth, 47);
        EXPECT_EQ(gif.ScreenHeight, 33);
        EXPECT_EQ(gif.BackgroundColor, 0);
        ASSERT_EQ(gif.GlobalColors.size(), 256u);
        EXPECT_EQ(gif.GlobalColors[0], (std::array<std::uint8_t, 3>{0, 0, 255})) << "blue is the most frequent";
        // Entry 4 must hold the grey filler, as the unused entries of the one-pixel file do.
        EXPECT_EQ(gif.GlobalColors[4], (std::array<std::uint8_t, 3>{128, 128, 128}));
        ASSERT_EQ(gif.Frames.size(), 1u);
        const auto& frame = gif.Frames[0];
        EXPECT_EQ(frame.Left, 0);
        EXPECT_EQ(frame.Top, 0);
        EXPECT_EQ(frame.Width, 47);
        EXPECT_EQ(frame.Height, 33);
        EXPECT_FALSE(frame.LocalColorMap);
        // Exact equality: each of this picture's colours must come back unchanged from its palette
        // entry.
        EXPECT_EQ(frame.Colors, PixelsOf(bitmap));
        // Packed screen byte: global table, colour resolution 7, 256 entries.
        EXPECT_EQ(bytes[10], 0xF7);
        // Offset 790 is the last byte of the 10-byte group that follows the 781 bytes of header
        // and global table; it is 0 for every depth, as in the one-pixel file.
        EXPECT_EQ(bytes[790], 0x00);
    }
}

TEST(GifImage, ManyColoursDecodeToTheirPaletteColours) {
    // Gradients and noise: far more than 2049 colours.
    auto bitmap = MakeBitmap(301, 187);
    // A fixed seed makes the noise, and so the measured error, the same on every run.
    std::uint32_t seed = 12345;
    for (int y = 0; y < 187; ++y) {
        for (int x = 0; x < 301; ++x) {
            seed = seed * 1103515245 + 12345;
            // Bits 16 to 20 of the state give noise from 0 to 31, which is added into the blue
            // channel.
            const int noise = static_cast<int>(seed >> 16) & 31;
            // Red ramps from 0 at x = 0 to 255 at x = 300, green from 0 to 255 down the 187 rows;
            // blue mixes position and noise and wraps at 256.
            bitmap.SetPixel(x, y, RGBColor(x * 255 / 300, y * 255 / 186, (x + y + noise) & 255));
        }
    }
    TJvGIFImage gif;
    gif.CopyFrom(bitmap);
    const auto bytes = Save(gif);
    const auto decoded = DecodeGif(bytes);
    ASSERT_EQ(decoded.Frames.size(), 1u);
    const auto source = PixelsOf(bitmap);
    const auto& colours = decoded.Frames[0].Colors;
    ASSERT_EQ(colours.size(), source.size());
    // Every pixel decodes to one of the palette colours near its own.
    double error = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            const int d = static_cast<int>(source[i] >> shift & 255) - static_cast<int>(colours[i] >> shift & 255);
            error += d * d;
        }
    }
    // The sum covers 3 channels per pixel; a bound of 200 is a root-mean-square error of about 14
    // levels per channel (sqrt 200 ≈ 14.1).
    EXPECT_LT(error / (3.0 * static_cast<double>(source.size())), 200.0) << "mean squared error per channel";
}

TEST(GifImage, SavingAgainWritesTheSameBytesWithoutCodingAgain) {
    TJvGIFImage gif;
    int codings = 0;
    // psStarting is reported once per coding pass, so the counter records how often the frame was
    // coded.
    gif.OnProgress = [&](TProgressStage stage, int, const std::string&) {
        codings += stage == TProgressStage::psStarting;
    };
    gif.CopyFrom(RedShapeOnBlue());
    EXPECT_EQ(gif.Version(), gv87a);
    const auto first = Save(gif);
    const auto second = Save(gif);
    // The second Save reuses the coded data: one coding and identical bytes.
    EXPECT_EQ(codings, 1);
    EXPECT_EQ(first, second);

    // CopyFrom starts over with a fresh frame and fresh global data.
    auto other = MakeBitmap(3, 2);
    gif.CopyFrom(other);
    EXPECT_EQ(gif.FrameCount(), 1);
    // The global table stays empty until the next save codes the frame, which is when codings
    // rises to 2.
    EXPECT_EQ(gif.GlobalData().ColorMap.Count, 0);
    const auto decoded = DecodeGif(Save(gif));
    EXPECT_EQ(codings, 2);
    EXPECT_EQ(decoded.ScreenWidth, 3);
    // MakeBitmap's default pixels decode as white 0xFFFFFF, six of them for 3 × 2.
    EXPECT_EQ(decoded.Frames.at(0).Colors, std::vector<std::uint32_t>(6, 0xFFFFFF));
}

TEST(GifImage, TheCallerMayFreeItsBitmapRightAfterCopyFrom) {
    TJvGIFImage gif;
    std::vector<std::uint32_t> expected;
    {
        auto bitmap = RedShapeOnBlue(DepthDisplay);
        expected = PixelsOf(bitmap);
        gif.CopyFrom(bitmap);
        bitmap.SetPixel(10, 10, clLime); // a later change stays out of the frame
    }
    // The frame keeps the pixels from the moment of CopyFrom, so the lime pixel set afterwards
    // does not show up.
    EXPECT_EQ(DecodeGif(Save(gif)).Frames.at(0).Colors, expected);
}

TEST(GifImage, SecondFrameGetsALocalTableAndMakesTheFile89a) {
    TJvGIFImage gif;
    gif.CopyFrom(RedShapeOnBlue());
    auto second = MakeBitmap(60, 10);
    second.SetPixel(59, 9, clYellow);
    // AddFrame returns the new frame's index, 1 here.
    EXPECT_EQ(gif.AddFrame(second), 1);
    EXPECT_EQ(gif.Version(), gv89a);
    // The screen takes the larger width (60 over 47) and the larger height (33 over 10).
    EXPECT_EQ(gif.ScreenWidth(), 60);
    EXPECT_EQ(gif.ScreenHeight(), 33);

    const auto decoded = DecodeGif(Save(gif));
    EXPECT_EQ(decoded.Version, "89a");
    EXPECT_EQ(decoded.ScreenWidth, 60);
    EXPECT_EQ(decoded.ScreenHeight, 33);
    ASSERT_EQ(decoded.Frames.size(), 2u);
    EXPECT_FALSE(decoded.Frames[0].LocalColorMap);
    // Only the added frame carries its own table; the first frame keeps using the global one.
    EXPECT_TRUE(decoded.Frames[1].LocalColorMap);
    EXPECT_EQ(decoded.Frames[0].Colors, PixelsOf(RedShapeOnBlue()));
    EXPECT_EQ(decoded.Frames[1].Colors, PixelsOf(second));
}

TEST(GifImage, CommentLinesAreWrittenAsOneCommentExtension) {
    TJvGIFImage gif;
    gif.CopyFrom(RedShapeOnBlue());
    // 300 bytes exceed the 255-byte limit of a single GIF sub-block, so the comment must span
    // several blocks and still read back as one extension.
    const std::string longLine(300, 'x');
    gif.GlobalData().Comment = {"Lanternix", longLine};
    const auto decoded = DecodeGif(Save(gif));
    // The comment alone raises the version to 89a, even though there is only one frame.
    EXPECT_EQ(decoded.Version, "89a");
    ASSERT_EQ(decoded.Comments.size(), 1u);
    // The comment lines are joined with CR LF into one text.
    EXPECT_EQ(decoded.Comments[0], "Lanternix\r\n" + longLine);
    EXPECT_EQ(decoded.Frames.at(0).Colors, PixelsOf(RedShapeOnBlue()));
}

TEST(GifImage, NothingToWriteFailsWithoutCreatingTheFile) {
    test::TTempFolder folder;
    const auto path = folder / "empty.gif";
    struct Case {
        const char* name;
        bool copyIn;
    };
    // Both cases must fail in the same way: no frame at all, or one frame whose bitmap has zero
    // pixels.
    for (const Case c : {Case{"no frame", false}, Case{"a bitmap without pixels", true}}) {
        SCOPED_TRACE(c.name);
        TJvGIFImage gif;
        if (c.copyIn) {
            TBitmap empty;
            empty.SetHeight(40); // a height but no width: no pixels
            gif.CopyFrom(empty);
            EXPECT_EQ(gif.FrameCount(), 1);
        }
        try {
            gif.SaveFile(path.string());
            ADD_FAILURE() << "saved";
        } catch (const EInvalidGraphicOperation& error) {
            EXPECT_STREQ(error.what(), "没有可写入的 GIF 数据");
        }
        // The refusal comes before the file is created, so no empty or partial file is left.
        EXPECT_FALSE(std::filesystem::exists(path));
        TMemoryStream out;
        EXPECT_THROW(gif.WriteStream(out), EInvalidGraphicOperation);
        // WriteStream refuses as well and leaves the stream untouched.
        EXPECT_EQ(out.Size(), 0u);
    }
}

TEST(GifImage, SizesBeyond65535AreRefusedBeforeTheFileIsTouched) {
    test::TTempFolder folder;
    struct Case {
        std::int32_t width, height;
        const char* message;
    };
    // 65535 is the largest value a 16-bit GIF size field holds; each side is tested just above and
    // at that limit.
    const Case cases[] = {
        {65536, 1, "图像过大, 无法保存为 GIF: 65536 × 1 像素 (GIF 的宽度和高度最多 65535 像素)"},
        {2, 65536, "图像过大, 无法保存为 GIF: 2 × 65536 像素 (GIF 的宽度和高度最多 65535 像素)"},
        {65535, 2, nullptr},
        {1, 65535, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        auto bitmap = MakeBitmap(c.width, c.height);
        // Setting the far corner pixel gives the last row and column real data for the decode
        // check to see.
        bitmap.SetPixel(c.width - 1, c.height - 1, clRed);
        const auto path = folder / "page.gif";
        {
            // A file already at the target lets the refusal case show that the old content
            // survives byte for byte.
            std::ofstream old(path, std::ios::binary);
            old << "an earlier file";
        }
        TJvGIFImage gif;
        gif.CopyFrom(bitmap);
        if (c.message != nullptr) {
            try {
                gif.SaveFile(path.string());
                ADD_FAILURE() << "saved";
            } catch (const EInvalidGraphicOperation& error) {
                EXPECT_EQ(std::string(error.what()), c.message);
            }
            // The 15 bytes of "an earlier file", unchanged.
            EXPECT_EQ(test::ReadFileBytes(path), std::vector<std::uint8_t>({'a', 'n', ' ', 'e', 'a', 'r', 'l', 'i', 'e', 'r', ' ', 'f', 'i', 'l', 'e'}));
        } else {
            gif.SaveFile(path.string());
            const auto decoded = DecodeGif(test::ReadFileBytes(path));
            EXPECT_EQ(decoded.ScreenWidth, c.width);
            EXPECT_EQ(decoded.ScreenHeight, c.height);
            ASSERT_EQ(decoded.Frames.size(), 1u);
            EXPECT_EQ(decoded.Frames[0].Colors, PixelsOf(bitmap));
        }
    }
}

TEST(GifImage, FailedWriteLeavesNoFileBehind) {
    test::TTempFolder folder;
    const auto path = folder / "full.gif";
    // A file size limit makes the write fail part way, as a full disk does.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limit = old;
    // 300 bytes is less than the 781 bytes of header and 256-entry global table alone, so the
    // write fails part way through.
    limit.rlim_cur = 300;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

    TJvGIFImage gif;
    gif.CopyFrom(RedShapeOnBlue());
    bool failed = false;
    try {
        gif.SaveFile(path.string());
    } catch (const EWriteError& error) {
        failed = true;
        EXPECT_STREQ(error.what(), "流写入错误");
    }
    // The limit and the signal handler are restored before the expectations run, so the tests that
    // follow are not affected by them.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(failed);
    // No file remains at the path after the failed write.
    EXPECT_FALSE(std::filesystem::exists(path));

    // The frame stays coded; the next save writes it whole.
    gif.SaveFile(path.string());
    EXPECT_EQ(DecodeGif(test::ReadFileBytes(path)).Frames.at(0).Colors, PixelsOf(RedShapeOnBlue()));
}

TEST(GifImage, UnwritableTargetFailsWithTheCreateError) {
    test::TTempFolder folder;
    const auto path = folder / "no-such-folder" / "page.gif";
    TJvGIFImage gif;
    gif.CopyFrom(RedShapeOnBlue());
    try {
        gif.SaveFile(path.string());
        ADD_FAILURE() << "saved";
    } catch (const EFCreateError& error) {
        // The missing folder makes the create fail with ENOENT, and the message is built from the
        // path and that code.
        EXPECT_EQ(std::string(error.what()), FileCreateMessage(path.string(), ENOENT));
    }
}

} // namespace
} // namespace lanternix
