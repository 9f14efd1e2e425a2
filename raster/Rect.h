// TRect: a rectangle of whole pixels, from its top-left corner: a part of
// a page to capture, an area of a picture to leave out of a comparison, a
// box of changed pixels.
#pragma once

#include <cstdint>

namespace lanternix {

struct TRect {
    std::int32_t X = 0, Y = 0, Width = 0, Height = 0;
    bool operator==(const TRect&) const = default;
    bool Contains(std::int32_t x, std::int32_t y) const { return x >= X && x < X + Width && y >= Y && y < Y + Height; }
};

} // namespace lanternix
