// Reading the pictures lanternix-cli writes with the real decoders: libjpeg,
// libpng and giflib. Pixels come back as red, green, blue, rows top first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lanternix::test {

struct TDecoded {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Rgb; // Width * Height * 3

    struct Pixel {
        int R, G, B;
    };
    Pixel At(int x, int y) const {
        const std::uint8_t* p = &Rgb[(static_cast<std::size_t>(y) * Width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

// Each throws std::runtime_error when the decoder refuses the file.
TDecoded DecodeJpeg(const std::string& path);
TDecoded DecodePng(const std::string& path);
TDecoded DecodeGif(const std::string& path);

} // namespace lanternix::test
