// TBitmap: the one raster image of Lanternix, and its BMP file form.
//
// Pixels are blue, green, red; rows are padded to four bytes and stored
// bottom-up (row 0, the top of the picture, is last in memory) unless the
// store was loaded from a top-down file. A bitmap made without choosing a
// format is "device dependent" (DepthDisplay); with no screen to match, that
// store is 32 bits per pixel: blue, green, red and an unused byte.
//
// CopyFrom shares the pixel store; the first change to either bitmap copies
// it, so a change never shows in the other.
#pragma once

#include "raster/Color.h"
#include "raster/PixelMemory.h"
#include "raster/Stream.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lanternix {

enum TPixelDepth {
    DepthDisplay,
    Depth1,
    Depth4,
    Depth8,
    Depth15,
    Depth16,
    Depth24,
    Depth32,
    DepthOther,
};

inline constexpr std::uint32_t BI_RGB = 0;
inline constexpr std::uint32_t BI_BITFIELDS = 3;

struct TRGBQuad {
    std::uint8_t rgbBlue, rgbGreen, rgbRed, rgbReserved;
    bool operator==(const TRGBQuad&) const = default;
};

// The fields of a BITMAPINFOHEADER that a store keeps. biHeight is negative
// for a top-down store.
struct TBitmapInfoHeader {
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 32;
    std::uint32_t biCompression = BI_RGB;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};

// A writable view of a 32-bit store: what a renderer draws the page into.
// Pixels are blue, green, red, unused; Row(0) is the top row. The view is
// valid until the bitmap is next resized, converted or freed.
struct TDrawContext {
    std::uint8_t* Bits = nullptr; // address of row 0
    std::ptrdiff_t Stride = 0;    // from one row to the next one down
    std::int32_t Width = 0;
    std::int32_t Height = 0;

    std::uint8_t* Row(std::int32_t y) const { return Bits + Stride * y; }
};

// Bytes in one padded row: ((width * bits + 31) div 32) * 4.
inline constexpr std::uint64_t BytesPerScanline(std::int64_t width, int bitCount) {
    return ((static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bitCount) + 31) / 32) * 4;
}

// Called with a row number (0 = top) and the address of that row.
using RowVisitor = std::function<void(std::int32_t row, const std::uint8_t* bits)>;

class TBitmap {
public:
    TBitmap();
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;
    TBitmap(TBitmap&&) noexcept;
    TBitmap& operator=(TBitmap&&) noexcept;

    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    // Resizing keeps the top-left of the old picture and fills the rest
    // white. While either count is 0 there is no store.
    void SetWidth(std::int32_t width);
    void SetHeight(std::int32_t height);
    // Drops the picture and makes room for width x height pixels of the
    // same kind of store, their values left undefined (row padding is
    // zero): for a reader that writes every row itself, where a white fill
    // first would cost a whole pass over the memory.
    void SetSizeUnfilled(std::int32_t width, std::int32_t height);
    bool Empty() const;

    TPixelDepth PixelDepth() const;
    // Converts the store; DepthOther fails with EInvalidGraphic.
    void SetPixelDepth(TPixelDepth depth);
    // The same, handing every row of the result to visit right after it is
    // converted (or as it is, when no conversion is needed), so that a reader
    // of the whole picture shares the conversion's pass over memory. Rows
    // come in memory order, each once; the rows of any run of the picture
    // come together.
    void SetPixelDepth(TPixelDepth depth, const RowVisitor& visit);
    int BitsPerPixel() const;
    std::uint64_t Stride() const;

    // Address of the first byte of a row (0 = top). Counts as a change.
    // EInvalidGraphicOperation "扫描行索引超出范围" outside 0..Height-1.
    std::uint8_t* RowAddress(std::int32_t row);
    // The same address for reading only; does not unshare the store.
    const std::uint8_t* RowAddress(std::int32_t row) const;

    // Writes one pixel; system colours are resolved; outside the bitmap
    // nothing happens.
    void SetPixel(std::int32_t x, std::int32_t y, TColor color);
    // The plain colour of a pixel (black outside the bitmap).
    TColor GetPixel(std::int32_t x, std::int32_t y) const;

    // A writable view of the pixels for drawing; the store must be 32-bit
    // (DepthDisplay or Depth32), otherwise EInvalidGraphic "无效的像素格式".
    TDrawContext DrawContext();

    void CopyFrom(const TBitmap& source);

    void SaveFile(const std::string& path) const;
    void WriteStream(TStream& stream) const;
    // What WriteStream writes before the rows (the file header, the info
    // header, any masks and colours), and how many bytes of rows follow:
    // the rows' bytes as they lie in memory, bottom row first unless the
    // picture is top-down. An empty picture has no headers.
    std::vector<std::uint8_t> BmpFileHeaders(std::uint64_t& imageSize) const;
    void LoadFile(const std::string& path);
    void ReadStream(TStream& stream);

    // Reads only the file header and info header of a BMP file and gives its
    // width and |height|. Fails as LoadFile does.
    static void ReadBmpSize(const std::string& path, std::int32_t& width, std::int32_t& height);

    bool Transparent = false;
    TColor TransparentColor = clDefault;

    // The palette of a palette format, and whether row 0 is first in memory.
    const std::vector<TRGBQuad>& ColorTable() const;
    bool TopDown() const;
    // Whether two bitmaps share one pixel store at the moment.
    bool SharesStoreWith(const TBitmap& other) const;

    // Pictures made from now on (sized, converted, loaded, or copied on a
    // change) keep their pixels in a file when they take more than bytes
    // (kFileBackedBytes until set; PixelMemory.h). A caller that holds many
    // pictures at once sets it lower; CopyFrom copies it.
    void SetFileThreshold(std::uint64_t bytes) { fileThreshold_ = bytes; }
    std::uint64_t FileThreshold() const { return fileThreshold_; }
    // Whether the pixels live in a file rather than on the heap.
    bool FileBacked() const;
    // Gives the memory of rows first to first + count - 1 back to the
    // system once a reader or writer is done with them: their pixels stay
    // in the file and are read back when used again, so nothing is lost
    // and every operation goes on working. Nothing happens to a heap store,
    // or to rows outside the picture. Passes over the whole picture inside
    // this class give rows back on their own; this is for a caller that
    // writes or reads the rows itself (through DrawContext or RowAddress).
    void ReleaseRows(std::int32_t first, std::int32_t count) const;
    // Rows first to first + count - 1 as a lane of count units, the top
    // row first (PixelMemory.h's ForEachSlice), for a caller that goes over
    // them itself, perhaps beside other pictures' rows. Valid until the
    // bitmap is next resized, converted or freed.
    TPassLane RowLane(std::int32_t first, std::int32_t count, TPassAccess access) const;

    struct Store;

private:
    void Resize(std::int32_t width, std::int32_t height);
    Store& Mutable();

    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::uint64_t fileThreshold_;
    std::shared_ptr<Store> store_;
};

} // namespace lanternix
