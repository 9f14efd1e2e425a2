// Pages made of solid blocks of distinct colours, and the picture read back
// as stripes: a column of the capture from the top gives the blocks in
// order with their heights, so a block missing, repeated, faded or of the
// wrong height shows as a wrong stripe.
#pragma once

#include "raster/Bitmap.h"

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace lanternix::testing {

// Block i's colour; none of them white, black or another block's.
inline TColor BlockColour(int i) {
    return static_cast<TColor>((40 + i * 9) + (200 - i * 7) * 256 + ((i * 53) % 200 + 30) * 65536);
}

inline std::string Css(TColor c) {
    char text[32];
    std::snprintf(text, sizeof text, "rgb(%u,%u,%u)", c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff);
    return text;
}

// An SVG image of one colour.
inline std::string Svg(TColor c, int width, int height) {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(width) + "' height='" +
           std::to_string(height) + "'><rect width='100%' height='100%' fill='" + Css(c) + "'/></svg>";
}

struct Stripe {
    TColor colour;
    int rows;
    bool operator==(const Stripe&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Stripe& run) {
    return out << std::hex << run.colour << std::dec << "x" << run.rows;
}

// The stripes of one colour down column x.
inline std::vector<Stripe> Column(const TBitmap& picture, int x) {
    std::vector<Stripe> runs;
    for (int y = 0; y < picture.Height(); ++y) {
        const TColor c = picture.GetPixel(x, y);
        if (runs.empty() || runs.back().colour != c) runs.push_back({c, 0});
        ++runs.back().rows;
    }
    return runs;
}

// How many of the picture's pixels are of the colour.
inline std::int64_t CountColour(const TBitmap& picture, TColor colour) {
    std::int64_t count = 0;
    for (std::int32_t y = 0; y < picture.Height(); ++y)
        for (std::int32_t x = 0; x < picture.Width(); ++x) count += picture.GetPixel(x, y) == colour;
    return count;
}

// n block runs of `rows` each, in order.
inline std::vector<Stripe> Blocks(int n, int rows) {
    std::vector<Stripe> runs;
    for (int i = 0; i < n; ++i) runs.push_back({BlockColour(i), rows});
    return runs;
}

inline std::vector<Stripe> Stripes(std::initializer_list<Stripe> list) { return list; }

inline std::vector<Stripe> operator+(std::vector<Stripe> a, const std::vector<Stripe>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace lanternix::testing
