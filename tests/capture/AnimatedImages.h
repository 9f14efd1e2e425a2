// Animated images made in memory: two frames of one colour each, 100 ms
// apiece, repeated for ever.
#pragma once

#include "raster/Bitmap.h"

#include <cstdint>
#include <string>

namespace lanternix::testing {

// A GIF of two 1 x 1 frames, `first` then `second`, 100 ms each, for ever.
inline std::string TwoFrameGif(TColor first, TColor second) {
    auto rgb = [](TColor c) {
        return std::string{static_cast<char>(c & 0xff), static_cast<char>((c >> 8) & 0xff), static_cast<char>((c >> 16) & 0xff)};
    };
    // A 100 ms frame of the whole picture, its pixel's colour to follow.
    const std::string frame("\x21\xF9\x04\x00\x0A\x00\x00\x00" "\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00" "\x02\x02", 20);
    return std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13) + rgb(first) + rgb(second) +
           std::string("\x21\xFF\x0B" "NETSCAPE2.0" "\x03\x01\x00\x00\x00", 19) + frame +
           std::string("\x44\x01\x00", 3) + frame + std::string("\x4C\x01\x00", 3) + ";";
}

// The same as an animated PNG of 2 x 2.
inline std::string TwoFramePng(TColor first, TColor second) {
    auto be = [](std::uint32_t n) {
        return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
    };
    auto chunk = [&](const std::string& type, const std::string& data) {
        std::uint32_t crc = 0xffffffff;
        for (const char byte : type + data) {
            crc ^= static_cast<unsigned char>(byte);
            for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (crc & 1 ? 0xedb88320 : 0);
        }
        return be(static_cast<std::uint32_t>(data.size())) + type + data + be(~crc);
    };
    // Two RGB rows, each behind its filter byte, in a stored zlib block.
    auto pixels = [&](TColor c) {
        const std::string rgb{static_cast<char>(c & 0xff), static_cast<char>((c >> 8) & 0xff), static_cast<char>((c >> 16) & 0xff)};
        const std::string rows = '\0' + rgb + rgb + '\0' + rgb + rgb;
        std::uint32_t a = 1, b = 0;
        for (const char byte : rows) b += a += static_cast<unsigned char>(byte);
        return std::string("\x78\x01\x01\x0E\x00\xF1\xFF", 7) + rows + be(b << 16 | a);
    };
    auto control = [&](std::uint32_t sequence) { // 2 x 2 at 0,0 for 1/10 s
        return chunk("fcTL", be(sequence) + be(2) + be(2) + be(0) + be(0) + std::string("\0\x01\0\x0A\0\0", 6));
    };
    return std::string("\x89PNG\r\n\x1A\n", 8) + chunk("IHDR", be(2) + be(2) + std::string("\x08\x02\0\0\0", 5)) +
           chunk("acTL", be(2) + be(0)) + control(0) + chunk("IDAT", pixels(first)) + control(1) +
           chunk("fdAT", be(2) + pixels(second)) + chunk("IEND", "");
}

} // namespace lanternix::testing
