#include "encoders/RgbRows.h"

namespace lanternix {

TRgbRows::TRgbRows(const TBitmap& bitmap) : width_(bitmap.Width()), height_(bitmap.Height()) {
    source_.CopyFrom(bitmap);
    if (source_.Empty()) {
        width_ = height_ = 0;
        return;
    }
    const TPixelDepth depth = source_.PixelDepth();
    const int bits = source_.BitsPerPixel();
    const bool blueGreenRed = depth == Depth24 || depth == Depth32 || depth == DepthDisplay;
    if (!blueGreenRed || (bits != 24 && bits != 32)) source_.SetPixelDepth(Depth24);
    bytesPerPixel_ = source_.BitsPerPixel() / 8;
}

void TRgbRows::Row(std::int32_t y, std::uint8_t* rgb) const noexcept {
    // The const view reads the shared store without copying it, and lets a
    // file-backed store give back the rows a pass has left behind.
    const TBitmap& rows = source_;
    const std::uint8_t* bgr = rows.RowAddress(y);
    if (bytesPerPixel_ == 4) {
        for (std::int32_t x = 0; x < width_; ++x, bgr += 4, rgb += 3) {
            rgb[0] = bgr[2];
            rgb[1] = bgr[1];
            rgb[2] = bgr[0];
        }
    } else {
        for (std::int32_t x = 0; x < width_; ++x, bgr += 3, rgb += 3) {
            rgb[0] = bgr[2];
            rgb[1] = bgr[1];
            rgb[2] = bgr[0];
        }
    }
}

} // namespace lanternix
