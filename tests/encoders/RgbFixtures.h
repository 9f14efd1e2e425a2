// Small pictures for the JPEG and PNG writers' tests, and a way to read a
// bitmap back as plain red, green, blue bytes.
#pragma once

#include "raster/Bitmap.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace lanternix::testing {

// Red, green, blue, three bytes per pixel, top row first.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    const std::uint8_t* at(int x, int y) const { return &pixels[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

inline RgbImage ToRgb(const TBitmap& bitmap) {
    RgbImage image{bitmap.Width(), bitmap.Height(), {}};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            TColor c = bitmap.GetPixel(x, y);
            image.pixels.push_back(static_cast<std::uint8_t>(RedOf(c)));
            image.pixels.push_back(static_cast<std::uint8_t>(GreenOf(c)));
            image.pixels.push_back(static_cast<std::uint8_t>(BlueOf(c)));
        }
    return image;
}

// A bitmap of the given depth filled by colorAt(x, y) -> TColor.
template <typename ColorAt>
TBitmap MakeBitmap(int width, int height, TPixelDepth depth, ColorAt colorAt) {
    TBitmap bitmap;
    bitmap.SetWidth(width);
    bitmap.SetHeight(height);
    if (depth != DepthDisplay) bitmap.SetPixelDepth(depth);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bitmap.SetPixel(x, y, colorAt(x, y));
    return bitmap;
}

// 47 x 33, blue, with a red "L" in the top-left corner: a thick bar along
// the top from x 0 to 23 and a thick stem down the left to y 25. Any flip,
// turn or swap of red and blue shows.
inline bool InRedShape(int x, int y) { return (y < 10 && x < 24) || (x < 9 && y < 26); }

inline TBitmap RedShapeOnBlue(TPixelDepth depth = Depth24) {
    return MakeBitmap(47, 33, depth, [](int x, int y) { return InRedShape(x, y) ? clRed : clBlue; });
}

// Every pixel different, each channel on its own ramp.
inline TBitmap ChannelRamps(int width, int height, TPixelDepth depth = Depth24) {
    return MakeBitmap(width, height, depth,
                      [](int x, int y) { return RGBColor(x * 5 + y, y * 7, 255 - x * 3 - y * 2); });
}

// Smooth shading with some texture, as a photograph has: what JPEG is made
// for, so the quality bound is meaningful.
inline TBitmap PhotoLike(int width, int height, TPixelDepth depth = Depth24) {
    return MakeBitmap(width, height, depth, [](int x, int y) {
        double r = 128 + 90 * std::sin(x * 0.11) * std::cos(y * 0.07);
        double g = 110 + 60 * std::cos((x + 2 * y) * 0.05) + 20 * std::sin(x * 0.4 + y * 0.3);
        double b = 90 + 80 * std::sin((x - y) * 0.06);
        return RGBColor(static_cast<int>(r), static_cast<int>(g), static_cast<int>(b));
    });
}

// The same picture loaded from a 24-bit BMP file whose rows run top first
// (negative height), as some programs write them.
inline TBitmap TopDownCopy(const TBitmap& bitmap) {
    const int width = bitmap.Width(), height = bitmap.Height();
    const std::uint32_t stride = (3 * width + 3) / 4 * 4, imageSize = stride * height;
    std::vector<std::uint8_t> file;
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) file.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put(0x4D42, 2), put(54 + imageSize, 4), put(0, 4), put(54, 4);
    put(40, 4), put(width, 4), put(static_cast<std::uint32_t>(-height), 4), put(1, 2), put(24, 2);
    put(0, 4), put(imageSize, 4), put(0, 4), put(0, 4), put(0, 4), put(0, 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            TColor c = bitmap.GetPixel(x, y);
            put(BlueOf(c), 1), put(GreenOf(c), 1), put(RedOf(c), 1);
        }
        put(0, static_cast<int>(stride) - 3 * width);
    }
    TMemoryStream stream(std::move(file));
    TBitmap loaded;
    loaded.ReadStream(stream);
    return loaded;
}

inline double Psnr(const RgbImage& a, const RgbImage& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        double d = static_cast<double>(a.pixels[i]) - b.pixels[i];
        sum += d * d;
    }
    double mse = sum / static_cast<double>(a.pixels.size());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

inline std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh folder per test, removed afterwards.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "lanternix-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
                           std::to_string(::getpid());
        for (char& c : name)
            if (c == '/') c = '_'; // parameterised tests have slashes in their names
        folder_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    std::filesystem::path folder_;
};

} // namespace lanternix::testing
