// Box-filter downscale with in-place diagonal sharpening, from one bitmap
// into another whose size the caller has set.
#pragma once

#include "raster/Bitmap.h"

#include <cstdint>

namespace lanternix {

// The 200 x 200 preview of a page. A source that fits in 200 x 200 is
// copied as it is.
void ShrinkBitmap200(TBitmap& Source, TBitmap& Dest);

// The same preview, Source left as it is: its rows are read where they lie
// and converted one at a time, so a picture in a file is neither rewritten
// nor brought into memory whole.
void PreviewBitmap200(const TBitmap& Source, TBitmap& Dest);

// Shrinks Source into Dest's size. A source that fits in MaxWidth x
// MaxHeight is copied as it is (Dest takes its size). Source is converted to
// 24 bits in place; a zero-sized Dest fails with EZeroDivide "浮点被零除".
void ShrinkBitmap(TBitmap& Source, TBitmap& Dest, std::int32_t MaxHeight, std::int32_t MaxWidth);

} // namespace lanternix
