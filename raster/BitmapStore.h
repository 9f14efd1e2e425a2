// The pixel store behind TBitmap, shared by the bitmap, its BMP reader and
// writer and the pixel-format conversions. Not part of the public interface.
#pragma once

#include "raster/Bitmap.h"
#include "raster/PixelMemory.h"

#include <cstdlib>
#include <memory>

namespace lanternix {

// The largest store we make: its BMP file must still fit the 32-bit size
// fields of the file header (a few bytes are left for headers and palette).
inline constexpr std::uint64_t kMaxStoreBytes = 0xFFFFFFFFull - 2048;

struct TBitmap::Store {
    bool deviceDependent = true;
    TBitmapInfoHeader info{};
    std::uint32_t masks[3] = {0, 0, 0};
    std::vector<TRGBQuad> colors;
    TPixels bits; // null while the bitmap is empty
    std::uint64_t bitsSize = 0;

    std::int32_t width() const { return info.biWidth; }
    std::int32_t height() const { return info.biHeight < 0 ? -info.biHeight : info.biHeight; }
    bool topDown() const { return info.biHeight < 0; }
    std::uint64_t stride() const { return BytesPerScanline(info.biWidth, info.biBitCount); }
    // Row y counted from the top of the picture, counted as touched (a
    // file-backed store gives its pages back as passes over it go on).
    std::uint8_t* row(std::int32_t y) const {
        std::uint64_t index = topDown() ? static_cast<std::uint64_t>(y)
                                        : static_cast<std::uint64_t>(height() - 1 - y);
        bits.Touched(stride());
        return bits.get() + index * stride();
    }
    // The byte offset of row y in bits.
    std::uint64_t rowOffset(std::int32_t y) const {
        return (topDown() ? static_cast<std::uint64_t>(y) : static_cast<std::uint64_t>(height() - 1 - y)) * stride();
    }
    TPixelDepth depth() const;

    // An empty store of the same format (no pixels, counts zero).
    std::shared_ptr<Store> cloneFormat() const;
    // The same pixels in a block of their own, in a file when larger than
    // fileThreshold bytes.
    std::shared_ptr<Store> clone(std::uint64_t fileThreshold) const;
    // Makes room for width x height pixels, bottom-up, contents undefined,
    // on the heap or, beyond fileThreshold bytes, in a file (PixelMemory.h).
    // EOutOfResources when the size is beyond what a BMP file can hold or
    // what memory and disk have room for.
    void allocate(std::int32_t width, std::int32_t height, std::uint64_t fileThreshold);
};

// A store of the given format with no pixels. DepthOther is not a format.
std::shared_ptr<TBitmap::Store> MakeFormat(TPixelDepth depth);

// A new store of the target format holding the same picture (in a file when
// larger than fileThreshold bytes); each converted row is handed to visit
// (when given), top row first.
std::shared_ptr<TBitmap::Store> ConvertStore(const TBitmap::Store& source, TPixelDepth target,
                                             std::uint64_t fileThreshold, const RowVisitor& visit = {});

// Converts a bottom-up 32-bit store (display or Depth32) to 24 bits inside
// its own buffer, handing each converted row to visit (bottom row first).
// False, with nothing done, for any other store.
bool ConvertTo24InPlace(TBitmap::Store& store, const RowVisitor& visit = {});

// Allocation that reports failure as EOutOfResources instead of bad_alloc,
// for a picture of width x height (named in the message); in a file when
// larger than fileThreshold bytes.
TPixels AllocatePixels(std::uint64_t bytes, std::int32_t width, std::int32_t height, std::uint64_t fileThreshold);

// Copies bytes between two blocks in slices, giving back the pages of each
// slice of a file-backed block once it is done.
void CopyPixels(const TPixels& from, TPixels& to, std::uint64_t bytes);

} // namespace lanternix

namespace lanternix {

// One pixel of a store as a plain colour, and one pixel written from a plain
// colour (nearest palette entry for palette formats).
TColor StorePixel(const TBitmap::Store& store, std::int32_t x, std::int32_t y);
void SetStorePixel(TBitmap::Store& store, std::int32_t x, std::int32_t y, TColor rgb);
// Fills every pixel with white and every row's padding with zero.
void FillWhite(TBitmap::Store& store);

} // namespace lanternix
