#include "raster/Thumbnail.h"

#include "raster/Shrink.h"

#include <limits>

namespace lanternix {

void CheckThumbSize(std::int32_t Width, std::int32_t Height) {
    if (Width < 0 || Height < 0)
        throw EThumbnailSize(std::string(msg::NegativeThumbSize) + ": " + std::to_string(Width) +
                             " × " + std::to_string(Height));
}

TBitmap BuildThumbnail(const std::string& PagePath, const TThumbSettings& Settings) {
    CheckThumbSize(Settings.Width, Settings.Height);

    TBitmap page;
    page.LoadFile(PagePath);
    return MakeThumbnail(page, Settings);
}

TBitmap MakeThumbnail(TBitmap& Page, const TThumbSettings& Settings) {
    CheckThumbSize(Settings.Width, Settings.Height);
    // Width first, then height: the first write only records its value, the
    // second makes the store.
    TBitmap thumb;
    thumb.SetWidth(Settings.Width);
    thumb.SetHeight(Settings.Height);
    // The bounds go height first; the shrink copies the page instead when it
    // fits within both.
    ShrinkBitmap(Page, thumb, Settings.Height, Settings.Width);

    if (Settings.Border) DrawThumbBorder(thumb, Settings.BorderColor);
    return thumb;
}

void ThumbnailSize(const std::string& PagePath, const TThumbSettings& Settings, std::int32_t& Width,
                   std::int32_t& Height) {
    CheckThumbSize(Settings.Width, Settings.Height);
    std::int32_t pageWidth = 0, pageHeight = 0;
    TBitmap::ReadBmpSize(PagePath, pageWidth, pageHeight);
    const bool fits = pageWidth <= Settings.Width && pageHeight <= Settings.Height;
    Width = fits ? pageWidth : Settings.Width;
    Height = fits ? pageHeight : Settings.Height;
}

void DrawThumbBorder(TBitmap& Thumb, TColor Colour) {
    const std::int32_t w = Thumb.Width();
    const std::int32_t h = Thumb.Height();
    for (std::int32_t x = 0; x < w; ++x) {
        Thumb.SetPixel(x, 0, Colour);
        Thumb.SetPixel(x, h - 1, Colour);
    }
    for (std::int32_t y = 0; y < h; ++y) {
        Thumb.SetPixel(0, y, Colour);
        Thumb.SetPixel(w - 1, y, Colour);
    }
}

std::int32_t ApplyProportionLock(const std::string& PagePath, std::int32_t ThumbWidth) {
    std::int32_t pageWidth = 0, pageHeight = 0;
    TBitmap::ReadBmpSize(PagePath, pageWidth, pageHeight);
    return LockedThumbHeight(pageWidth, pageHeight, ThumbWidth);
}

std::int32_t LockedThumbHeight(std::int32_t PageWidth, std::int32_t PageHeight, std::int32_t ThumbWidth) {
    if (PageWidth == 0) throw EZeroDivide(msg::DivByZero);
    // A 20000-row page at a width of a few hundred thousand already passes
    // 2^31 in the product, so it is formed in 64 bits.
    const std::int64_t height = static_cast<std::int64_t>(PageHeight) * ThumbWidth / PageWidth;
    if (height < std::numeric_limits<std::int32_t>::min() || height > std::numeric_limits<std::int32_t>::max())
        throw EThumbnailSize(msg::ThumbHeightOutOfRange);
    return static_cast<std::int32_t>(height);
}

} // namespace lanternix
