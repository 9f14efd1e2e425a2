// Changed pixels gathered into boxes, nearby changes merged: a box takes in
// every change within kRegionGap pixels of it, across or down, so a changed
// button comes out as one box rather than one box per glyph.
#pragma once

#include "raster/Rect.h"

#include <cstdint>
#include <vector>

namespace lanternix {

inline constexpr std::int32_t kRegionGap = 16;

// Fed row by row, top to bottom, with the changed spans of each row.
class TRegionBuilder {
public:
    // A run [X0, X1) of changed pixels in row y (rows in increasing order,
    // spans of one row in increasing order).
    void AddSpan(std::int32_t y, std::int32_t x0, std::int32_t x1);
    // Boxes found by another builder over other rows (a pass over another
    // part of the picture), to be merged with these.
    void Take(const std::vector<TRect>& boxes);
    // The boxes, top to bottom.
    std::vector<TRect> Finish();

private:
    struct TBox {
        std::int32_t x0, y0, x1, y1; // y1, x1 one past the end
    };
    void CloseAbove(std::int32_t y);

    std::vector<TBox> open_;
    std::vector<TBox> closed_;
};

} // namespace lanternix
