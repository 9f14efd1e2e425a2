// Page-like pictures for the comparison tests: lines of "text" (dark dashes
// of varying length) with blank rows between them, as a captured page has,
// so that most rows are unique and the blank ones repeat.
#pragma once

#include "raster/Bitmap.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <random>

namespace lanternix::testing {

inline void SetRgb(TBitmap& picture, std::int32_t x, std::int32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t* p = picture.RowAddress(y) + 4 * x;
    p[0] = b, p[1] = g, p[2] = r, p[3] = 0;
}

inline void FillRect(TBitmap& picture, std::int32_t x0, std::int32_t y0, std::int32_t w, std::int32_t h,
                     std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    for (std::int32_t y = y0; y < y0 + h; ++y)
        for (std::int32_t x = x0; x < x0 + w; ++x) SetRgb(picture, x, y, r, g, b);
}

// A white page of width x height with a line of text every 20 rows (12 rows
// of dashes, 8 blank), the dashes drawn from seed.
inline TBitmap MakePage(std::int32_t width, std::int32_t height, unsigned seed = 1) {
    TBitmap page;
    page.SetWidth(width);
    page.SetHeight(height);
    std::mt19937 random(seed);
    for (std::int32_t top = 4; top + 12 <= height; top += 20) {
        for (std::int32_t x = 8; x < width - 8;) {
            const std::int32_t dash = 2 + static_cast<std::int32_t>(random() % 9);
            const std::int32_t rows = 6 + static_cast<std::int32_t>(random() % 7);
            FillRect(page, x, top + 12 - rows, std::min(dash, width - 8 - x), rows, 30, 30, 40);
            x += dash + 2 + static_cast<std::int32_t>(random() % 5);
        }
    }
    return page;
}

// Picture with rows [from, from + count) of source left out, or a block of
// count rows of one colour put in before row at.
inline TBitmap WithoutRows(const TBitmap& source, std::int32_t from, std::int32_t count) {
    TBitmap out;
    out.SetWidth(source.Width());
    out.SetHeight(source.Height() - count);
    for (std::int32_t y = 0; y < out.Height(); ++y)
        std::memcpy(out.RowAddress(y), source.RowAddress(y < from ? y : y + count), 4 * static_cast<std::size_t>(source.Width()));
    return out;
}

inline TBitmap WithBlock(const TBitmap& source, std::int32_t at, std::int32_t count) {
    TBitmap out;
    out.SetWidth(source.Width());
    out.SetHeight(source.Height() + count);
    for (std::int32_t y = 0; y < out.Height(); ++y) {
        if (y >= at && y < at + count) continue;
        std::memcpy(out.RowAddress(y), source.RowAddress(y < at ? y : y - count), 4 * static_cast<std::size_t>(source.Width()));
    }
    FillRect(out, 0, at, out.Width(), count, 250, 220, 90);
    FillRect(out, 20, at + count / 3, out.Width() / 2, count / 3, 20, 90, 200);
    return out;
}

inline TBitmap Copy(const TBitmap& source, std::int32_t width) {
    TBitmap out;
    out.SetWidth(width);
    out.SetHeight(source.Height());
    for (std::int32_t y = 0; y < out.Height(); ++y)
        std::memcpy(out.RowAddress(y), source.RowAddress(y), 4 * static_cast<std::size_t>(std::min(width, source.Width())));
    return out;
}

} // namespace lanternix::testing
