// The starting values of the thumbnail and the JPEG quality, in the one place
// that holds them: a fresh window, a setting.ini without the key, a
// TThumbSettings made without values and lanternix-cli without the option all
// start from these.
#pragma once

#include "raster/Color.h"

#include <cstdint>

namespace lanternix::defaults {

inline constexpr std::int32_t ThumbWidth = 150;
inline constexpr std::int32_t ThumbHeight = 150;
inline constexpr bool ThumbBorder = false;
inline constexpr TColor ThumbBorderColor = clBlack;
// Both JPEG qualities: the page picture's and the thumbnail's.
inline constexpr int JpegQuality = 85;

} // namespace lanternix::defaults
