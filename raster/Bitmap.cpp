/*
 * Keeps a picture's size and its pixel store, which copies and CopyFrom share. Every write access
 * goes through Mutable, which clones a shared store first. Resizing and depth changes build a
 * fresh store and swap it in. A store past the file threshold may be file-backed, and its rows can
 * be released or handed out by range.
 */
#include "raster/Bitmap.h"

#include "raster/BitmapStore.h"
#include "raster/Errors.h"

#include <algorithm>
#include <cstring>

namespace lanternix {

// A bitmap starts at 0×0 with a display-format store holding no pixels, so Empty() is true.
TBitmap::TBitmap() : fileThreshold_(kFileBackedBytes), store_(MakeFormat(DepthDisplay)) {}
TBitmap::~TBitmap() = default;
TBitmap::TBitmap(TBitmap&&) noexcept = default;
TBitmap& TBitmap::operator=(TBitmap&&) noexcept = default;

bool TBitmap::Empty() const { return !store_->bits; }

void TBitmap::SetWidth(std::int32_t width) {
    if (width != width_) Resize(width, height_);
}

void TBitmap::SetHeight(std::int32_t height) {
    if (height != height_) Resize(width_, height);
}

void TBitmap::Resize(std::int32_t width, std::int32_t height) {
    // A negative size is refused as a failed allocation.
    if (width < 0 || height < 0) throw EOutOfResources(msg::OutOfResources);
    if (width == 0 || height == 0) {
        store_ = MakeFormat(DepthDisplay);
        width_ = width;
        height_ = height;
        return;
    }
    const Store& old = *store_;
    // The new store keeps the old format unless the old one held no pixels or was
    // device-dependent; then it takes the display format.
    auto fresh = (!old.bits || old.deviceDependent) ? MakeFormat(DepthDisplay) : old.cloneFormat();
    fresh->allocate(width, height, fileThreshold_);
    FillWhite(*fresh);
    if (old.bits) {
        // Only the overlap of old and new is copied; the rest keeps the white fill. Bytes per row
        // round down, so 5 pixels at 4 bits copy 20/8 = 2 bytes.
        const std::int32_t rows = std::min(height, old.height());
        const std::uint64_t bytes =
            (static_cast<std::uint64_t>(std::min(width, old.width())) * old.info.biBitCount) / 8;
        for (std::int32_t y = 0; y < rows; ++y)
            std::memcpy(fresh->row(y), old.row(y), static_cast<std::size_t>(bytes));
    }
    // old refers into the current store, so it must be replaced only after the copy.
    store_ = std::move(fresh);
    width_ = width;
    height_ = height;
}

void TBitmap::SetSizeUnfilled(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) {
        Resize(width, height);
        return;
    }
    const Store& old = *store_;
    auto fresh = (!old.bits || old.deviceDependent) ? MakeFormat(DepthDisplay) : old.cloneFormat();
    fresh->allocate(width, height, fileThreshold_);
    // Pixel bytes keep whatever allocate left; only padding past the last used byte is zeroed. At
    // 24 bits and width 5 that is every byte after 15.
    const std::uint64_t used = (static_cast<std::uint64_t>(width) * fresh->info.biBitCount + 7) / 8;
    if (fresh->stride() > used)
        for (std::int32_t y = 0; y < height; ++y)
            std::memset(fresh->row(y) + used, 0, static_cast<std::size_t>(fresh->stride() - used));
    store_ = std::move(fresh);
    width_ = width;
    height_ = height;
}

TPixelDepth TBitmap::PixelDepth() const { return store_->depth(); }

void TBitmap::SetPixelDepth(TPixelDepth depth) { SetPixelDepth(depth, RowVisitor{}); }

void TBitmap::SetPixelDepth(TPixelDepth depth, const RowVisitor& visit) {
    if (depth == DepthOther) throw EInvalidGraphic(msg::InvalidPixelFormat);
    if (depth == PixelDepth()) {
        if (visit && store_->bits)
            for (std::int32_t y = 0; y < height_; ++y) visit(y, store_->row(y));
        return;
    }
    // A page picture nobody else shares is converted where it lies, so that
    // the 32-bit and the 24-bit picture are never in memory together.
    if (depth == Depth24 && store_.use_count() == 1 && ConvertTo24InPlace(*store_, visit)) return;
    // Other bitmaps sharing the old store keep it unchanged.
    store_ = ConvertStore(*store_, depth, fileThreshold_, visit);
}

int TBitmap::BitsPerPixel() const { return store_->info.biBitCount; }
std::uint64_t TBitmap::Stride() const { return BytesPerScanline(width_, store_->info.biBitCount); }

TBitmap::Store& TBitmap::Mutable() {
    if (store_.use_count() > 1) store_ = store_->clone(fileThreshold_);
    // Every write access clears these two colour-count fields of the header.
    store_->info.biClrUsed = 0;
    store_->info.biClrImportant = 0;
    return *store_;
}

std::uint8_t* TBitmap::RowAddress(std::int32_t row) {
    if (row < 0 || row >= height_ || !store_->bits) throw EInvalidGraphicOperation(msg::ScanLineOutOfRange);
    // The writable row goes through Mutable, so a bitmap sharing the store never sees the write.
    return Mutable().row(row);
}

const std::uint8_t* TBitmap::RowAddress(std::int32_t row) const {
    if (row < 0 || row >= height_ || !store_->bits) throw EInvalidGraphicOperation(msg::ScanLineOutOfRange);
    return store_->row(row);
}

void TBitmap::SetPixel(std::int32_t x, std::int32_t y, TColor color) {
    // Out-of-range writes are ignored and out-of-range reads give black, rather than throwing as
    // RowAddress does.
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || !store_->bits) return;
    SetStorePixel(Mutable(), x, y, ColorToRGB(color));
}

TColor TBitmap::GetPixel(std::int32_t x, std::int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || !store_->bits) return clBlack;
    return StorePixel(*store_, x, y);
}

TDrawContext TBitmap::DrawContext() {
    if (!store_->bits) return {};
    if (store_->info.biBitCount != 32 || store_->info.biCompression != BI_RGB)
        throw EInvalidGraphic(msg::InvalidPixelFormat);
    Store& store = Mutable();
    const auto stride = static_cast<std::ptrdiff_t>(store.stride());
    // For a bottom-up store the stride is negative, so stepping from row 0 walks upward in memory.
    return {store.row(0), store.topDown() ? stride : -stride, width_, height_};
}

void TBitmap::CopyFrom(const TBitmap& source) {
    if (&source == this) return;
    // Shares the pixels instead of copying them; the first write on either side clones them.
    store_ = source.store_;
    width_ = source.width_;
    height_ = source.height_;
    fileThreshold_ = source.fileThreshold_;
    Transparent = source.Transparent;
    TransparentColor = source.TransparentColor;
}

const std::vector<TRGBQuad>& TBitmap::ColorTable() const { return store_->colors; }
bool TBitmap::TopDown() const { return store_->topDown(); }
bool TBitmap::SharesStoreWith(const TBitmap& other) const { return store_ == other.store_ && store_->bits; }

bool TBitmap::FileBacked() const { return store_->bits.FileBacked(); }

void TBitmap::ReleaseRows(std::int32_t first, std::int32_t count) const {
    const Store& store = *store_;
    if (!store.bits.FileBacked() || count <= 0) return;
    const std::int32_t begin = std::max(first, 0);
    // The range is clamped to the picture. first −2 and count 5 with height 10 give rows 0 to 2.
    const std::int32_t end = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{first} + count, height_));
    if (end <= begin) return;
    // Rows first..end-1 are one run of memory, whichever way up the store is.
    const std::uint64_t top = store.rowOffset(begin), bottom = store.rowOffset(end - 1);
    store.bits.Release(std::min(top, bottom), (top > bottom ? top - bottom : bottom - top) + store.stride());
}

TPassLane TBitmap::RowLane(std::int32_t first, std::int32_t count, TPassAccess access) const {
    const Store& store = *store_;
    const std::uint64_t stride = store.stride();
    // Bottom-up, the run's lowest address is row first+count−1, at (height−first−count)·stride.
    // Height 10, first 2 and count 3 give 5·stride.
    if (store.topDown()) return {store.bits, stride, access, static_cast<std::uint64_t>(first) * stride};
    return {store.bits, stride, access, static_cast<std::uint64_t>(height_ - first - count) * stride, true};
}

} // namespace lanternix
