#include "raster/Shrink.h"

#include "raster/Errors.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace lanternix {
namespace {

// source / dest as a single-precision float, computed the long way round
// (1 / (dest / source) in extended precision). The rounding to single is
// deliberate: it decides where the block edges fall, and the pictures this
// program has always made depend on it (1024 / 200 is 5.1199998..., so
// block 25 starts at column 127, not 128).
float ScaleFactor(std::int32_t dest, std::int32_t source) {
    const long double ratio = static_cast<long double>(dest) / static_cast<long double>(source);
    return static_cast<float>(1.0L / ratio);
}

// Block k covers [trunc(k * f), trunc((k + 1) * f)) of the source, clipped to
// it. The products are exact in extended precision.
std::vector<std::int32_t> Partition(std::int32_t blocks, float factor, std::int32_t sourceSize) {
    std::vector<std::int32_t> sizes(static_cast<std::size_t>(blocks));
    const long double f = factor;
    std::int64_t start = 0;
    for (std::int32_t k = 0; k < blocks; ++k) {
        auto end = static_cast<std::int64_t>(static_cast<long double>(k + 1) * f);
        end = std::min<std::int64_t>(end, sourceSize);
        sizes[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(std::max<std::int64_t>(end - start, 0));
        start = std::max(start, end);
    }
    return sizes;
}

// Each destination pixel is the mean of its block, taken as
// (sum * (65535 / n)) >> 16: one division per pixel instead of three, and a
// result that never exceeds 254, so no clamping is needed. Blocks of more
// than 65535 pixels come out black; so do empty ones.
//
// Source rows arrive one at a time straight from the conversion to 24 bits,
// in memory order (which for a bottom-up picture is bottom first); the rows of
// one block always arrive together. Each row is added column by column into
// 16-bit counters (a loop the compiler turns into vector code), which spill
// into 32-bit sums before they can overflow; when a block's rows are all in,
// the columns of each block are added up once and the destination row is
// written.
class BoxAverager {
public:
    BoxAverager(TBitmap& dest, std::vector<std::int32_t> columns, const std::vector<std::int32_t>& rows)
        : dest_(dest), columns_(std::move(columns)), rows_(rows), written_(rows.size(), false) {
        for (std::int32_t width : columns_) usedBytes_ += 3 * static_cast<std::size_t>(width);
        partial_.assign(usedBytes_, 0);
        sums_.assign(usedBytes_, 0);
        blockEnds_.reserve(rows.size());
        std::int32_t end = 0;
        for (std::int32_t height : rows) blockEnds_.push_back(end += height);
    }

    void AddRow(std::int32_t y, const std::uint8_t* pixel) {
        // The first block ending after y holds it; rows past the last block
        // are never read.
        const auto block = std::upper_bound(blockEnds_.begin(), blockEnds_.end(), y) - blockEnds_.begin();
        if (block == static_cast<std::ptrdiff_t>(blockEnds_.size())) return;
        if (block != block_) {
            if (block_ >= 0) EmitBlock();
            block_ = static_cast<std::int32_t>(block);
        }
        std::uint16_t* counter = partial_.data();
        for (std::size_t k = 0; k < usedBytes_; ++k) counter[k] = static_cast<std::uint16_t>(counter[k] + pixel[k]);
        if (++rowsSinceSpill_ == kRowsPerSpill) Spill();
    }

    // Writes the last block, and the blocks no row reached: empty ones, black.
    void Finish() {
        if (block_ >= 0) EmitBlock();
        for (std::size_t j = 0; j < written_.size(); ++j) {
            if (!written_[j]) {
                block_ = static_cast<std::int32_t>(j);
                EmitBlock();
            }
        }
    }

private:
    static constexpr int kRowsPerSpill = 65535 / 255;

    void Spill() {
        for (std::size_t k = 0; k < usedBytes_; ++k) sums_[k] += partial_[k];
        std::fill(partial_.begin(), partial_.end(), std::uint16_t{0});
        rowsSinceSpill_ = 0;
    }

    void EmitBlock() {
        Spill();
        const auto blockRows = static_cast<std::uint32_t>(rows_[static_cast<std::size_t>(block_)]);
        std::uint8_t* out = dest_.RowAddress(block_);
        const std::uint32_t* sum = sums_.data();
        for (std::int32_t blockColumns : columns_) {
            std::uint32_t b = 0, g = 0, r = 0;
            for (std::int32_t c = 0; c < blockColumns; ++c, sum += 3) {
                b += sum[0];
                g += sum[1];
                r += sum[2];
            }
            const std::uint32_t n = static_cast<std::uint32_t>(blockColumns) * blockRows;
            const std::uint32_t reciprocal = n != 0 ? 65535u / n : 65535u / 2;
            out[0] = static_cast<std::uint8_t>((b * reciprocal) >> 16);
            out[1] = static_cast<std::uint8_t>((g * reciprocal) >> 16);
            out[2] = static_cast<std::uint8_t>((r * reciprocal) >> 16);
            out += 3;
        }
        std::fill(sums_.begin(), sums_.end(), 0u);
        written_[static_cast<std::size_t>(block_)] = true;
        block_ = -1;
    }

    TBitmap& dest_;
    const std::vector<std::int32_t> columns_;
    const std::vector<std::int32_t>& rows_;
    std::vector<std::int32_t> blockEnds_;
    std::vector<bool> written_;
    std::size_t usedBytes_ = 0;
    std::vector<std::uint16_t> partial_;
    std::vector<std::uint32_t> sums_;
    std::int32_t block_ = -1;
    int rowsSinceSpill_ = 0;
};

// A 3 x 3 kernel that weighs the centre 12/8 and each diagonal neighbour
// -1/8, run in place from the top: the upper neighbours a pixel reads are
// already sharpened, the lower ones are not. The outer rows and columns stay.
void SharpenInPlace(TBitmap& dest) {
    const std::int32_t dw = dest.Width(), dh = dest.Height();
    if (dh < 3) return;
    for (std::int32_t y = 1; y < dh - 1; ++y) {
        const std::uint8_t* up = dest.RowAddress(y - 1);
        const std::uint8_t* down = dest.RowAddress(y + 1);
        std::uint8_t* centre = dest.RowAddress(y);
        for (std::int32_t x = 1; x < dw - 1; ++x) {
            for (int ch = 0; ch < 3; ++ch) {
                const int left = 3 * (x - 1) + ch, right = 3 * (x + 1) + ch;
                const int s = up[left] + up[right] + down[left] + down[right];
                const int v = 12 * centre[3 * x + ch] - s;
                centre[3 * x + ch] = static_cast<std::uint8_t>(v <= 0 ? 0 : v >= 2040 ? 255 : v / 8);
            }
        }
    }
}

void Shrink(TBitmap& source, TBitmap& dest, std::int32_t maxWidth, std::int32_t maxHeight) {
    // Converting keeps the sizes, so they can be read first.
    const std::int32_t dw = dest.Width(), dh = dest.Height();
    const std::int32_t sw = source.Width(), sh = source.Height();
    dest.SetPixelDepth(Depth24);

    if (sw <= maxWidth && sh <= maxHeight) {
        source.SetPixelDepth(Depth24);
        dest.CopyFrom(source);
        return;
    }
    if (dw == 0 || dh == 0 || sw == 0 || sh == 0) {
        source.SetPixelDepth(Depth24);
        throw EZeroDivide(msg::ZeroDivide);
    }

    const auto rows = Partition(dh, ScaleFactor(dh, sh), sh);
    BoxAverager averager(dest, Partition(dw, ScaleFactor(dw, sw), sw), rows);
    // The source is averaged as it is converted, in one pass over memory.
    source.SetPixelDepth(Depth24, [&](std::int32_t y, const std::uint8_t* row) { averager.AddRow(y, row); });
    averager.Finish();
    SharpenInPlace(dest);
}

// Whether a picture's rows can be read as they lie: 24 bits, or 32 bits
// of blue, green, red and one unused.
bool ReadableInPlace(const TBitmap& source) {
    const TPixelDepth depth = source.PixelDepth();
    return source.BitsPerPixel() == 24 ||
           (source.BitsPerPixel() == 32 && (depth == Depth32 || depth == DepthDisplay));
}

// A row of a picture that ReadableInPlace as 24 bits: itself, or narrowed
// into line.
const std::uint8_t* Row24(const TBitmap& source, std::int32_t y, std::vector<std::uint8_t>& line) {
    const std::uint8_t* row = source.RowAddress(y);
    if (source.BitsPerPixel() != 32) return row;
    std::uint8_t* out = line.data();
    for (std::int32_t x = 0; x < source.Width(); ++x, row += 4, out += 3) {
        out[0] = row[0];
        out[1] = row[1];
        out[2] = row[2];
    }
    return line.data();
}

// Shrink without converting the source: a 24-bit or 32-bit picture is read
// row by row in memory order, a 32-bit row narrowed to 24 bits on the way;
// any other format goes through a converted copy.
void ShrinkKeeping(const TBitmap& source, TBitmap& dest, std::int32_t maxWidth, std::int32_t maxHeight) {
    const std::int32_t dw = dest.Width(), dh = dest.Height();
    const std::int32_t sw = source.Width(), sh = source.Height();
    if ((sw <= maxWidth && sh <= maxHeight) || !ReadableInPlace(source)) {
        TBitmap copy;
        copy.CopyFrom(source);
        Shrink(copy, dest, maxWidth, maxHeight);
        return;
    }
    dest.SetPixelDepth(Depth24);
    if (dw == 0 || dh == 0) throw EZeroDivide(msg::ZeroDivide);

    const auto rows = Partition(dh, ScaleFactor(dh, sh), sh);
    BoxAverager averager(dest, Partition(dw, ScaleFactor(dw, sw), sw), rows);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(sw) * 3);
    for (std::int32_t i = 0; i < sh; ++i) {
        const std::int32_t y = source.TopDown() ? i : sh - 1 - i;
        averager.AddRow(y, Row24(source, y, line));
    }
    averager.Finish();
    SharpenInPlace(dest);
}

constexpr std::int32_t kPreviewSide = 200;

// The preview's picture as PreviewBitmap200's callers make it: 200 x 200,
// then 24 bits.
void PreparePreview(TBitmap& dest) {
    dest.SetWidth(kPreviewSide);
    dest.SetHeight(kPreviewSide);
    dest.SetPixelDepth(Depth24);
}

} // namespace

// The averager of a streamed preview, with the picture it is made for. The
// sums do not depend on the order of a block's rows, so rows taken top
// first give the pixels that rows taken in memory order give.
struct TStreamedPreview::TSums {
    TSums(std::int32_t width, std::int32_t height)
        : Rows(Partition(kPreviewSide, ScaleFactor(kPreviewSide, height), height)),
          Line(static_cast<std::size_t>(width) * 3) {
        PreparePreview(Dest);
        Averager.emplace(Dest, Partition(kPreviewSide, ScaleFactor(kPreviewSide, width), width), Rows);
    }
    std::vector<std::int32_t> Rows;
    std::vector<std::uint8_t> Line;
    TBitmap Dest;
    std::optional<BoxAverager> Averager;
};

TStreamedPreview::TStreamedPreview() = default;
TStreamedPreview::~TStreamedPreview() = default;

void TStreamedPreview::RowsReady(const TBitmap& Picture, std::int32_t FirstRow, std::int32_t RowCount) noexcept {
    if (broken_) return;
    try {
        const std::int32_t width = Picture.Width(), height = Picture.Height();
        // A picture that fits is copied, not shrunk: Finish leaves it to
        // PreviewBitmap200.
        if (!runs_.Take(Picture, FirstRow, RowCount) || !ReadableInPlace(Picture) ||
            (width <= kPreviewSide && height <= kPreviewSide)) {
            broken_ = true;
            return;
        }
        if (!sums_) sums_ = std::make_unique<TSums>(width, height);
        for (std::int32_t y = FirstRow; y < FirstRow + RowCount; ++y)
            sums_->Averager->AddRow(y, Row24(Picture, y, sums_->Line));
    } catch (...) {
        broken_ = true;
    }
}

bool TStreamedPreview::Finish(const TBitmap& Picture, TBitmap& Dest) {
    if (broken_ || !sums_ || !runs_.Whole(Picture)) return false;
    sums_->Averager->Finish();
    SharpenInPlace(sums_->Dest);
    Dest = std::move(sums_->Dest);
    sums_.reset();
    broken_ = true; // the sums are spent
    return true;
}

void ShrinkBitmap200(TBitmap& Source, TBitmap& Dest) { Shrink(Source, Dest, 200, 200); }

void PreviewBitmap200(const TBitmap& Source, TBitmap& Dest) { ShrinkKeeping(Source, Dest, 200, 200); }

void ShrinkBitmap(TBitmap& Source, TBitmap& Dest, std::int32_t MaxHeight, std::int32_t MaxWidth) {
    Shrink(Source, Dest, MaxWidth, MaxHeight);
}

} // namespace lanternix
