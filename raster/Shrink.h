// Box-filter downscale with in-place diagonal sharpening, from one bitmap
// into another whose size the caller has set.
#pragma once

#include "raster/Bitmap.h"
#include "raster/RowRuns.h"

#include <cstdint>
#include <memory>

namespace lanternix {

// The 200 x 200 preview of a page. A source that fits in 200 x 200 is
// copied as it is.
void ShrinkBitmap200(TBitmap& Source, TBitmap& Dest);

// The same preview, Source left as it is: its rows are read where they lie
// and converted one at a time, so a picture in a file is neither rewritten
// nor brought into memory whole.
void PreviewBitmap200(const TBitmap& Source, TBitmap& Dest);

// The preview PreviewBitmap200 makes of a 32-bit picture, taken from the
// picture's rows as they are drawn (top rows first, every row once), so
// that none of it has to be read again once it is whole.
class TStreamedPreview {
public:
    TStreamedPreview();
    ~TStreamedPreview();
    TStreamedPreview(const TStreamedPreview&) = delete;
    TStreamedPreview& operator=(const TStreamedPreview&) = delete;

    // Rows of Picture that are final. Never throws: rows that cannot be
    // taken only mean that Finish declines.
    void RowsReady(const TBitmap& Picture, std::int32_t FirstRow, std::int32_t RowCount) noexcept;
    // The preview of Picture into Dest, the same pixels PreviewBitmap200
    // gives, once every row of it came in; false (Dest untouched) when
    // they did not, or the picture is one this preview cannot take.
    bool Finish(const TBitmap& Picture, TBitmap& Dest);

private:
    struct TSums;
    std::unique_ptr<TSums> sums_;
    TRowRuns runs_;
    bool broken_ = false;
};

// Shrinks Source into Dest's size. A source that fits in MaxWidth x
// MaxHeight is copied as it is (Dest takes its size). Source is converted to
// 24 bits in place; a zero-sized Dest fails with EZeroDivide "浮点被零除".
void ShrinkBitmap(TBitmap& Source, TBitmap& Dest, std::int32_t MaxHeight, std::int32_t MaxWidth);

} // namespace lanternix
