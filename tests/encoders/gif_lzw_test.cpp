// The LZW coder: exact bytes for small inputs, the code-table reset, the
// sub-block framing, and giflib decoding what it writes.
#include "GifTestSupport.h"

#include "encoders/GifLzw.h"
#include "raster/Errors.h"

#include <gtest/gtest.h>

#include <random>

namespace lanternix {
namespace {

TIndexedImage Indexed(std::int32_t width, std::int32_t height, std::vector<std::uint8_t> indices) {
    TIndexedImage image;
    image.Width = width;
    image.Height = height;
    image.Indices = std::move(indices);
    for (int i = 0; i < 256; ++i) {
        image.Palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                            static_cast<std::uint8_t>(i * 7)};
    }
    return image;
}

std::vector<std::uint8_t> Encode(const TIndexedImage& image) {
    TMemoryStream out;
    EncodeRaster(image, out);
    return out.Bytes();
}

// A minimal GIF around coded image data, for giflib to read.
std::vector<std::uint8_t> WrapInGif(const TIndexedImage& image, const std::vector<std::uint8_t>& data) {
    const auto lo = [](int v) { return static_cast<std::uint8_t>(v); };
    const auto hi = [](int v) { return static_cast<std::uint8_t>(v >> 8); };
    std::vector<std::uint8_t> file = {'G', 'I', 'F', '8', '7', 'a', lo(image.Width), hi(image.Width),
                                      lo(image.Height), hi(image.Height), 0xF7, 0, 0};
    for (const auto& c : image.Palette) {
        file.insert(file.end(), {c.Red, c.Green, c.Blue});
    }
    file.insert(file.end(), {0x2C, 0, 0, 0, 0, lo(image.Width), hi(image.Width), lo(image.Height),
                             hi(image.Height), 0});
    file.insert(file.end(), data.begin(), data.end());
    file.push_back(0x3B);
    return file;
}

// The sub-block lengths of image data, after the minimum code size byte,
// up to and including the terminator's 0; and the bytes they carry.
struct TBlocks {
    std::vector<int> Lengths;
    std::vector<std::uint8_t> Payload;
};

TBlocks SplitBlocks(const std::vector<std::uint8_t>& data) {
    TBlocks blocks;
    std::size_t at = 1;
    while (at < data.size()) {
        const int length = data[at++];
        blocks.Lengths.push_back(length);
        if (length == 0) {
            break;
        }
        blocks.Payload.insert(blocks.Payload.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                              data.begin() + static_cast<std::ptrdiff_t>(at + static_cast<std::size_t>(length)));
        at += static_cast<std::size_t>(length);
    }
    EXPECT_EQ(at, data.size()) << "bytes after the terminator";
    return blocks;
}

// The code of `width` bits starting at bit `position`, least significant first.
int CodeAt(const std::vector<std::uint8_t>& payload, std::size_t position, int width) {
    int code = 0;
    for (int i = 0; i < width; ++i) {
        const std::size_t bit = position + static_cast<std::size_t>(i);
        code |= (payload.at(bit / 8) >> (bit % 8) & 1) << i;
    }
    return code;
}

TEST(GifLzw, SmallPicturesGiveTheExactBytes) {
    struct Case {
        const char* name;
        std::int32_t width, height;
        std::vector<std::uint8_t> indices, bytes;
    };
    const Case cases[] = {
        // Codes 256, 5, 257 in 9 bits each.
        {"one pixel of index 5", 1, 1, {5}, {0x08, 0x04, 0x00, 0x0B, 0x04, 0x04, 0x00}},
        // Codes 256, 0, 258, 0, 257: the string "0 0" spans the row end.
        {"one row of four zeros", 4, 1, {0, 0, 0, 0}, {0x08, 0x06, 0x00, 0x01, 0x08, 0x04, 0x10, 0x10, 0x00}},
        {"two rows of two zeros", 2, 2, {0, 0, 0, 0}, {0x08, 0x06, 0x00, 0x01, 0x08, 0x04, 0x10, 0x10, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Encode(Indexed(c.width, c.height, c.indices)), c.bytes);
    }
}

// 3838 indices whose neighbouring pairs are all different: every index from
// the second on gives out a new code, so the last one gives code 4094.
std::vector<std::uint8_t> DistinctPairs(std::size_t count) {
    std::vector<std::uint8_t> indices;
    for (int a = 0; a < 255 && indices.size() < count; ++a) {
        for (int b = a + 1; b < 256 && indices.size() < count; ++b) {
            indices.push_back(static_cast<std::uint8_t>(a));
            if (indices.size() < count) {
                indices.push_back(static_cast<std::uint8_t>(b));
            }
        }
    }
    return indices;
}

TEST(GifLzw, ResetOnTheLastIndexEndsWithClearThenEndCode) {
    const auto image = Indexed(3838, 1, DistinctPairs(3838));
    const auto data = Encode(image);
    const TBlocks blocks = SplitBlocks(data);

    // Clear (9 bits); codes written at 9 bits for indices 2..256, 10 bits for
    // 257..768, 11 for 769..1792, 12 for 1793..3838; then the last index and
    // a clear code at 12 bits and the end code at 9: 43273 bits in all.
    const std::size_t bits = 9 + 255 * 9 + 512 * 10 + 1024 * 11 + 2046 * 12 + 12 + 12 + 9;
    ASSERT_EQ(blocks.Payload.size(), (bits + 7) / 8);
    EXPECT_EQ(blocks.Lengths, [] {
        std::vector<int> lengths(21, 255);
        lengths.push_back(5410 - 21 * 255);
        lengths.push_back(0);
        return lengths;
    }());
    EXPECT_EQ(CodeAt(blocks.Payload, bits - 33, 12), image.Indices.back());
    EXPECT_EQ(CodeAt(blocks.Payload, bits - 21, 12), LzwClearCode);
    EXPECT_EQ(CodeAt(blocks.Payload, bits - 9, 9), LzwEndCode);

    const auto decoded = test::DecodeGif(WrapInGif(image, data));
    ASSERT_EQ(decoded.Frames.size(), 1u);
    EXPECT_EQ(decoded.Frames[0].Indices, image.Indices);
}

TEST(GifLzw, GiflibDecodesExactlyWhatWasCoded) {
    std::mt19937 random(47);
    const auto noise = [&](std::size_t n, int colours) {
        std::vector<std::uint8_t> v(n);
        for (auto& i : v) {
            i = static_cast<std::uint8_t>(random() % static_cast<unsigned>(colours));
        }
        return v;
    };
    // Text-like: long runs of one index broken by short bursts.
    const auto page = [&](std::size_t n) {
        std::vector<std::uint8_t> v(n, 0);
        for (std::size_t i = 0; i < n; i += 1 + random() % 97) {
            v[i] = static_cast<std::uint8_t>(random() % 12);
        }
        return v;
    };
    struct Case {
        const char* name;
        std::int32_t width, height;
        std::vector<std::uint8_t> indices;
    };
    const Case cases[] = {
        // Many resets: every few thousand indices the table fills up.
        {"noise over 256 indices", 301, 203, noise(301 * 203, 256)},
        {"noise over 3 indices", 97, 411, noise(97 * 411, 3)},
        {"one index", 1259, 37, std::vector<std::uint8_t>(1259 * 37, 200)},
        {"one column", 1, 5003, noise(5003, 256)},
        {"text-like", 1007, 120, page(1007 * 120)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = Indexed(c.width, c.height, c.indices);
        const auto data = Encode(image);
        ASSERT_EQ(data.front(), LzwMinimumCodeSize);
        const TBlocks blocks = SplitBlocks(data);
        for (std::size_t i = 0; i + 2 < blocks.Lengths.size(); ++i) {
            ASSERT_EQ(blocks.Lengths[i], 255) << "block " << i;
        }
        ASSERT_GE(blocks.Lengths.size(), 2u);
        EXPECT_GT(blocks.Lengths[blocks.Lengths.size() - 2], 0);

        const auto decoded = test::DecodeGif(WrapInGif(image, data));
        ASSERT_EQ(decoded.Frames.size(), 1u);
        EXPECT_TRUE(decoded.Frames[0].Indices == image.Indices);
    }
}

TEST(GifLzw, PackerFillsWholeBlocksLeastSignificantBitFirst) {
    TMemoryStream out;
    TCodePacker packer(out);
    packer.CodeWidth = 12;
    // 170 codes of 12 bits are exactly 2040 bits: one full block.
    for (int i = 0; i < 170; ++i) {
        packer.PutCode(0xA00 + i);
    }
    EXPECT_EQ(out.Size(), 256u) << "the block goes out as soon as it is full";
    packer.FinishCodes();

    const auto& bytes = out.Bytes();
    ASSERT_EQ(bytes.size(), 257u);
    EXPECT_EQ(bytes[0], 255);
    // Codes 0xA00 and 0xA01 share bytes 1 to 3: 00, 1A, A0.
    EXPECT_EQ(bytes[1], 0x00);
    EXPECT_EQ(bytes[2], 0x1A);
    EXPECT_EQ(bytes[3], 0xA0);
    EXPECT_EQ(bytes[256], 0) << "only the terminator follows";
}

// Takes `room` bytes, then refuses everything, as a full disk does.
class TFullStream final : public TStream {
public:
    explicit TFullStream(std::size_t room) : room_(room) {}
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void*, std::size_t n) override {
        const std::size_t taken = std::min(n, room_);
        room_ -= taken;
        return taken;
    }
    std::uint64_t Position() const override { return 0; }
    std::uint64_t Size() const override { return 0; }
    void Seek(std::uint64_t) override {}

private:
    std::size_t room_;
};

TEST(GifLzw, ReportsProgressAndPassesOutputErrorsOn) {
    std::mt19937 random(5);
    std::vector<std::uint8_t> indices(64 * 50);
    for (auto& i : indices) {
        i = static_cast<std::uint8_t>(random());
    }
    const auto image = Indexed(64, 50, indices);

    std::vector<std::pair<TProgressStage, int>> events;
    std::string failureText;
    const TProgressEvent listen = [&](TProgressStage stage, int percent, const std::string& text) {
        events.emplace_back(stage, percent);
        if (!text.empty()) {
            failureText = text;
        }
    };

    TMemoryStream out;
    EncodeRaster(image, out, listen);
    ASSERT_EQ(events.size(), 52u);
    EXPECT_EQ(events.front(), std::make_pair(TProgressStage::psStarting, 0));
    EXPECT_EQ(events[1], std::make_pair(TProgressStage::psRunning, 2));
    EXPECT_EQ(events[50], std::make_pair(TProgressStage::psRunning, 100));
    EXPECT_EQ(events.back(), std::make_pair(TProgressStage::psEnding, 100));

    events.clear();
    TFullStream full(600);
    EXPECT_THROW(EncodeRaster(image, full, listen), EWriteError);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), std::make_pair(TProgressStage::psEnding, 0));
    EXPECT_EQ(failureText, msg::WriteError);
}

} // namespace
} // namespace lanternix
