// A stand-in for a captured web page, for the benchmarks: a 32-bit
// (DepthDisplay) bitmap, as the capture makes it, with a navigation bar,
// headings and paragraphs of anti-aliased text-like strokes, photographs,
// gradient banners, cards and a sidebar of links. The same size always gives
// the same pixels.
#pragma once

#include "raster/Bitmap.h"

#include <cstdint>

namespace lanternix::bench {

TBitmap MakePagePicture(std::int32_t width, std::int32_t height);

} // namespace lanternix::bench
