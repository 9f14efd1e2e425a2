// The pixels of a TBitmap as rows of red, green, blue bytes, top row first:
// what both libjpeg and libpng take.
#pragma once

#include "raster/Bitmap.h"

#include <cstddef>
#include <cstdint>

namespace lanternix {

class TRgbRows {
public:
    // Reads a 24-bit or 32-bit (blue, green, red, unused) store where it is,
    // shared with the caller's bitmap, which keeps its format. Any other
    // format is first converted to a 24-bit copy, as setting PixelDepth to
    // Depth24 does; that copy may fail as the conversion does.
    explicit TRgbRows(const TBitmap& bitmap);

    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }

    // Writes Width() * 3 bytes: row y (0 = top) in red, green, blue order.
    void Row(std::int32_t y, std::uint8_t* rgb) const noexcept;

private:
    TBitmap source_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    int bytesPerPixel_ = 3;
};

} // namespace lanternix
