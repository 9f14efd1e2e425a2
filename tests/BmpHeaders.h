// Only the headers of a 32-bit BMP file of a given size: enough for whatever
// reads the size alone, and a file that fails to load ("Bitmap 图像无效")
// when anything reads on, so a test can tell the two apart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace lanternix::testing {

inline void WriteBmpHeaders(const std::filesystem::path& path, std::int32_t width, std::int32_t height) {
    std::string bytes;
    auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
    };
    const std::uint32_t image = static_cast<std::uint32_t>(width) * 4 * static_cast<std::uint32_t>(height);
    put(0x4D42, 2), put(54 + image, 4), put(0, 4), put(54, 4);                // file header
    put(40, 4), put(width, 4), put(height, 4), put(1, 2), put(32, 2), put(0, 4); // info header
    put(image, 4), put(0, 4), put(0, 4), put(0, 4), put(0, 4);
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace lanternix::testing
