#include "raster/Shrink.h"

#include "raster/Errors.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace lanternix {
namespace {

// source / dest as a single-precision float, computed the long way round
// (1 / (dest / source) in extended precision). The rounding to single is
// deliberate: it decides where the block edges fall, and the pictures this
// program has always made depend on it (1024 / 200 is 5.1199998..., so
// block 25 starts at column 127, not 128).
float ScaleFactor(std::int32_t dest, std::int32_t source) {
    const long double ratio = static_cast<long double>(dest) / static_cast<long double>(source);
    return static_cast<float>(1.0L / ratio);
}

// Block k covers [trunc(k * f), trunc((k + 1) * f)) of the source, clipped to
// it. The products are exact in extended precision.
std::vector<std::int32_t> Partition(std::int32_t blocks, float factor, std::int32_t sourceSize) {
    std::vector<std::int32_t> sizes(static_cast<std::size_t>(blocks));
    const long double f = factor;
    std::int64_t start = 0;
    for (std::int32_t k = 0; k < blocks; ++k) {
        auto end = static_cast<std::int64_t>(static_cast<long double>(k + 1) * f);
        end = std::min<std::int64_t>(end, sourceSize);
        sizes[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(std::max<std::int64_t>(end - start, 0));
        start = std::max(start, end);
    }
    return sizes;
}

// Each destination pixel is the mean of its block, taken as
// (sum * (65535 / n)) >> 16: one division per pixel instead of three, and a
// result that never exceeds 254, so no clamping is needed. Blocks of more
// than 65535 pixels come out black; so do empty ones.
void BoxAverage(const TBitmap& source, TBitmap& dest, const std::vector<std::int32_t>& columns,
                const std::vector<std::int32_t>& rows) {
    const std::int32_t dw = dest.Width();
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(dw) * 3);
    std::int32_t sourceRow = 0;
    for (std::int32_t j = 0; j < dest.Height(); ++j) {
        std::fill(sums.begin(), sums.end(), 0u);
        const std::int32_t blockRows = rows[static_cast<std::size_t>(j)];
        for (std::int32_t r = 0; r < blockRows; ++r) {
            const std::uint8_t* pixel = source.RowAddress(sourceRow + r);
            std::uint32_t* sum = sums.data();
            for (std::int32_t i = 0; i < dw; ++i, sum += 3) {
                std::uint32_t b = 0, g = 0, red = 0;
                for (std::int32_t c = columns[static_cast<std::size_t>(i)]; c > 0; --c, pixel += 3) {
                    b += pixel[0];
                    g += pixel[1];
                    red += pixel[2];
                }
                sum[0] += b;
                sum[1] += g;
                sum[2] += red;
            }
        }
        sourceRow += blockRows;

        std::uint8_t* out = dest.RowAddress(j);
        const std::uint32_t* sum = sums.data();
        for (std::int32_t i = 0; i < dw; ++i, sum += 3, out += 3) {
            const std::uint32_t n = static_cast<std::uint32_t>(columns[static_cast<std::size_t>(i)]) *
                                    static_cast<std::uint32_t>(blockRows);
            const std::uint32_t reciprocal = n != 0 ? 65535u / n : 65535u / 2;
            out[0] = static_cast<std::uint8_t>((sum[0] * reciprocal) >> 16);
            out[1] = static_cast<std::uint8_t>((sum[1] * reciprocal) >> 16);
            out[2] = static_cast<std::uint8_t>((sum[2] * reciprocal) >> 16);
        }
    }
}

// A 3 x 3 kernel that weighs the centre 12/8 and each diagonal neighbour
// -1/8, run in place from the top: the upper neighbours a pixel reads are
// already sharpened, the lower ones are not. The outer rows and columns stay.
void SharpenInPlace(TBitmap& dest) {
    const std::int32_t dw = dest.Width(), dh = dest.Height();
    if (dh < 3) return;
    for (std::int32_t y = 1; y < dh - 1; ++y) {
        const std::uint8_t* up = dest.RowAddress(y - 1);
        const std::uint8_t* down = dest.RowAddress(y + 1);
        std::uint8_t* centre = dest.RowAddress(y);
        for (std::int32_t x = 1; x < dw - 1; ++x) {
            for (int ch = 0; ch < 3; ++ch) {
                const int left = 3 * (x - 1) + ch, right = 3 * (x + 1) + ch;
                const int s = up[left] + up[right] + down[left] + down[right];
                const int v = 12 * centre[3 * x + ch] - s;
                centre[3 * x + ch] = static_cast<std::uint8_t>(v <= 0 ? 0 : v >= 2040 ? 255 : v / 8);
            }
        }
    }
}

void Shrink(TBitmap& source, TBitmap& dest, std::int32_t maxWidth, std::int32_t maxHeight) {
    source.SetPixelDepth(Depth24);
    dest.SetPixelDepth(Depth24);
    const std::int32_t dw = dest.Width(), dh = dest.Height();
    const std::int32_t sw = source.Width(), sh = source.Height();

    if (sw <= maxWidth && sh <= maxHeight) {
        dest.CopyFrom(source);
        return;
    }
    if (dw == 0 || dh == 0 || sw == 0 || sh == 0) throw EZeroDivide(msg::ZeroDivide);

    const auto columns = Partition(dw, ScaleFactor(dw, sw), sw);
    const auto rows = Partition(dh, ScaleFactor(dh, sh), sh);
    BoxAverage(std::as_const(source), dest, columns, rows);
    SharpenInPlace(dest);
}

} // namespace

void ShrinkBitmap200(TBitmap& Source, TBitmap& Dest) { Shrink(Source, Dest, 200, 200); }

void ShrinkBitmap(TBitmap& Source, TBitmap& Dest, std::int32_t MaxHeight, std::int32_t MaxWidth) {
    Shrink(Source, Dest, MaxWidth, MaxHeight);
}

} // namespace lanternix
