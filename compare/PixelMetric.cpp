#include "compare/PixelMetric.h"

#include <cstring>

namespace lanternix {
namespace {

double Luma(const std::uint8_t* p) { return p[2] * 0.29889531 + p[1] * 0.58662247 + p[0] * 0.11448223; }
double InPhase(const std::uint8_t* p) { return p[2] * 0.59597799 - p[1] * 0.27417610 - p[0] * 0.32180189; }
double Quadrature(const std::uint8_t* p) { return p[2] * 0.21147017 - p[1] * 0.52261711 + p[0] * 0.31114694; }

bool SamePixel(const std::uint8_t* p, const std::uint8_t* q) { return p[0] == q[0] && p[1] == q[1] && p[2] == q[2]; }

const std::uint8_t* At(const TRowWindow& w, std::int32_t row, std::int32_t x) { return w.Rows[row] + 4 * x; }

// The rows and columns of the eight neighbours of the pixel at (x, row)
// that lie inside the picture. A pixel on the picture's border starts with
// one equal neighbour counted, standing in for those it lacks.
struct TNeighbourhood {
    std::int32_t x0, x1, r0, r1, border;
};

TNeighbourhood Around(const TRowWindow& w, std::int32_t row, std::int32_t x) {
    TNeighbourhood n{x > 0 ? x - 1 : 0, x + 1 < w.Width ? x + 1 : x, w.Rows[row - 1] ? row - 1 : row,
                     w.Rows[row + 1] ? row + 1 : row, 0};
    n.border = (n.x0 == x || n.x1 == x || n.r0 == row || n.r1 == row) ? 1 : 0;
    return n;
}

// Whether the pixel at (x, row) of w has three or more neighbours of its
// very colour (row 1 to 3 of the window).
bool InFlatArea(const TRowWindow& w, std::int32_t row, std::int32_t x) {
    const std::uint8_t* centre = At(w, row, x);
    const TNeighbourhood n = Around(w, row, x);
    int equal = n.border;
    for (std::int32_t r = n.r0; r <= n.r1; ++r)
        for (std::int32_t nx = n.x0; nx <= n.x1; ++nx) {
            if (r == row && nx == x) continue;
            if (SamePixel(centre, At(w, r, nx)) && ++equal > 2) return true;
        }
    return false;
}

} // namespace

double YiqDelta(const std::uint8_t* p, const std::uint8_t* q) {
    const double y = Luma(p) - Luma(q), i = InPhase(p) - InPhase(q), iq = Quadrature(p) - Quadrature(q);
    return 0.5053 * y * y + 0.299 * i * i + 0.1957 * iq * iq;
}

double LumaDelta(const std::uint8_t* p, const std::uint8_t* q) { return Luma(p) - Luma(q); }

bool AntiAliased(const TRowWindow& own, const TRowWindow& other, std::int32_t x) {
    const TNeighbourhood n = Around(own, 2, x);
    const std::uint8_t* centre = At(own, 2, x);
    int equal = n.border;
    double darkest = 0, brightest = 0;
    std::int32_t darkX = -1, darkRow = -1, brightX = -1, brightRow = -1;
    for (std::int32_t r = n.r0; r <= n.r1; ++r)
        for (std::int32_t nx = n.x0; nx <= n.x1; ++nx) {
            if (r == 2 && nx == x) continue;
            const double delta = LumaDelta(centre, At(own, r, nx));
            if (delta == 0) {
                if (++equal > 2) return false;
            } else if (delta < darkest) {
                darkest = delta, darkX = nx, darkRow = r;
            } else if (delta > brightest) {
                brightest = delta, brightX = nx, brightRow = r;
            }
        }
    // An edge pixel lies between a darker and a brighter neighbour.
    if (darkX < 0 || brightX < 0) return false;
    auto flatInBoth = [&](std::int32_t row, std::int32_t nx) {
        return other.Rows[row] && nx < other.Width && InFlatArea(own, row, nx) && InFlatArea(other, row, nx);
    };
    return flatInBoth(darkRow, darkX) || flatInBoth(brightRow, brightX);
}

} // namespace lanternix
