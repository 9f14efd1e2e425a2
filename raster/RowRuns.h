// The runs of rows a picture's streamed writers take while it is drawn:
// top rows first, every row once, all of the one picture.
#pragma once

#include "raster/Bitmap.h"

#include <cstdint>

namespace lanternix {

class TRowRuns {
public:
    // Whether the run is the next one of Picture (the first one names the
    // picture); taken if so.
    bool Take(const TBitmap& Picture, std::int32_t FirstRow, std::int32_t RowCount) {
        if (next_ == 0 && FirstRow == 0) {
            width_ = Picture.Width();
            height_ = Picture.Height();
        }
        if (FirstRow != next_ || RowCount <= 0 || Picture.Width() != width_ || Picture.Height() != height_ ||
            RowCount > height_ - FirstRow)
            return false;
        next_ = FirstRow + RowCount;
        return true;
    }
    // Whether every row of Picture was taken.
    bool Whole(const TBitmap& Picture) const {
        return next_ > 0 && next_ == height_ && Picture.Width() == width_ && Picture.Height() == height_;
    }

private:
    std::int32_t width_ = 0, height_ = 0;
    std::int32_t next_ = 0; // the first row not yet taken
};

} // namespace lanternix
