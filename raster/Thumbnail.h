// The thumbnail of the page picture. The window's thumbnail panel and
// `lanternix-cli thumb` both build it here, so the two always agree.
#pragma once

#include "raster/Bitmap.h"
#include "raster/Color.h"
#include "raster/Defaults.h"
#include "raster/Errors.h"

#include <cstdint>
#include <string>

namespace lanternix {

// A thumbnail size that cannot be built (negative, or beyond 32 bits).
class EThumbnailSize : public Exception {
public:
    explicit EThumbnailSize(const std::string& message) : Exception(message) {}
};

namespace msg {
// "The thumbnail width and height cannot be negative"
inline constexpr const char* NegativeThumbSize = "缩略图的宽度和高度不能为负数";
// "The thumbnail height is out of range"
inline constexpr const char* ThumbHeightOutOfRange = "缩略图高度超出范围";
// Integer division by zero ("Division by zero"): a page picture with no
// width gives the proportion lock nothing to divide by.
inline constexpr const char* DivByZero = "被零除";
} // namespace msg

// What the thumbnail panel holds: the two sizes, the border flag and the
// border colour.
struct TThumbSettings {
    std::int32_t Width = defaults::ThumbWidth;
    std::int32_t Height = defaults::ThumbHeight;
    bool Border = defaults::ThumbBorder;
    TColor BorderColor = defaults::ThumbBorderColor;
};

// Refuses a negative width or height with EThumbnailSize
// "缩略图的宽度和高度不能为负数: W × H". A size of 0 passes: the shrink
// reports it as "浮点被零除" when the page has to be squeezed.
void CheckThumbSize(std::int32_t Width, std::int32_t Height);

// Loads the page picture from PagePath and makes the 24-bit thumbnail: the
// page squeezed into Width × Height, or an exact copy of the page when it
// fits within both, then the one-pixel border when asked for. Fails before
// reading anything when the size is negative.
TBitmap BuildThumbnail(const std::string& PagePath, const TThumbSettings& Settings);

// The same thumbnail of a page picture already in memory.
TBitmap MakeThumbnail(TBitmap& Page, const TThumbSettings& Settings);

// The size BuildThumbnail gives, from the page picture's header alone: the
// page's own size when it fits within Settings' width and height, else
// those. Fails as BuildThumbnail does for a negative size or a page that
// cannot be read.
void ThumbnailSize(const std::string& PagePath, const TThumbSettings& Settings, std::int32_t& Width,
                   std::int32_t& Height);

// Paints the outer ring of pixels of Thumb in Colour (a system colour is
// resolved first). A thumbnail one pixel wide or high becomes all border.
void DrawThumbBorder(TBitmap& Thumb, TColor Colour);

// The thumbnail height that keeps the page's proportions at ThumbWidth:
// page height × ThumbWidth / page width, truncated. Reads only the header of
// the page picture. A page of width 0 (an empty file) fails with EZeroDivide
// "被零除"; a height beyond 32 bits with EThumbnailSize.
std::int32_t ApplyProportionLock(const std::string& PagePath, std::int32_t ThumbWidth);
// The same from the page's size.
std::int32_t LockedThumbHeight(std::int32_t PageWidth, std::int32_t PageHeight, std::int32_t ThumbWidth);

} // namespace lanternix
