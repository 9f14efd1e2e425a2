// How different two pixels look, and whether a difference is only the
// anti-aliasing of an edge.
//
// The colour distance is the YIQ difference of Kotsarenko and Ramos
// ("Measuring perceived color difference using YIQ NTSC transmission color
// space in mobile applications", 2010): the squared differences of luma Y
// and chroma I and Q, weighted 0.5053, 0.299 and 0.1957. Its largest value,
// black against white, is about 35215; a threshold t of 0 to 1 is taken on
// the distance's square-root scale, so a pixel differs when the distance
// exceeds 35215 t², as pixelmatch and odiff do.
//
// The anti-aliasing test is Vysniauskas's ("Anti-aliased pixel and
// intensity slope detector", 2009): a pixel is an edge's anti-aliasing when
// among its eight neighbours it has both a darker and a brighter one, few
// neighbours of its own brightness, and the darkest or the brightest of them
// sits inside a flat area (three or more equal neighbours) in both pictures.
#pragma once

#include <cstdint>

namespace lanternix {

inline constexpr double kMaxYiqDelta = 35215.0;

// Pixels are blue, green, red, unused.
double YiqDelta(const std::uint8_t* p, const std::uint8_t* q);
// The luma difference p - q alone.
double LumaDelta(const std::uint8_t* p, const std::uint8_t* q);

// The distance a pixel must pass to count as changed at threshold t.
inline double DeltaLimit(double threshold) { return kMaxYiqDelta * threshold * threshold; }

// Five rows of one picture around the row of the pixel tested: Rows[2] is
// its row, Rows[1] and Rows[0] the two above, Rows[3] and Rows[4] the two
// below (null beyond the picture's top or bottom); Width pixels are looked
// at. The outer rows are the neighbours' own neighbours.
struct TRowWindow {
    const std::uint8_t* Rows[5];
    std::int32_t Width;
};

// Whether pixel x of own's middle row (Rows[2]) is anti-aliasing, the flat areas
// checked in both own and other (the same pixel's neighbourhood in the other
// picture).
bool AntiAliased(const TRowWindow& own, const TRowWindow& other, std::int32_t x);

} // namespace lanternix
