// BMP files: a 14-byte file header, a 40-byte info header, bit-field masks
// where the format has them, the colour table, then the rows exactly as the
// store holds them.
//
// The reader takes files from anywhere, so every size it derives from a
// header is computed in 64 bits and checked before anything is allocated.
#include "raster/Bitmap.h"

#include "raster/BitmapStore.h"
#include "raster/Errors.h"

#include <algorithm>
#include <cstring>

namespace lanternix {
namespace {

constexpr std::uint16_t kBmpSignature = 0x4D42; // "BM"
constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kLargestInfoHeader = 124; // BITMAPV5HEADER

// A file that claims far more pixels than it holds is refused rather than
// padded with black: a few bytes must not be able to ask for gigabytes.
constexpr std::uint64_t kMaxMissingPixelBytes = 64ull << 20;

std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

class HeaderWriter {
public:
    void u16(std::uint32_t v) {
        bytes_.push_back(static_cast<std::uint8_t>(v));
        bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void quad(const TRGBQuad& q) {
        bytes_.insert(bytes_.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, q.rgbReserved});
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

struct BmpHeaders {
    TBitmapInfoHeader info;
    std::uint32_t headerSize = 0;
    std::uint8_t raw[kLargestInfoHeader] = {};
};

bool IsKnownFormat(const TBitmapInfoHeader& info) {
    switch (info.biBitCount) {
    case 1:
    case 4:
    case 8:
    case 24: return info.biCompression == BI_RGB;
    case 16:
    case 32: return info.biCompression == BI_RGB || info.biCompression == BI_BITFIELDS;
    default: return false;
    }
}

// The file header and the info header, checked. The stream is left at the
// first byte after the info header.
BmpHeaders ReadHeaders(TStream& stream) {
    std::uint8_t fileHeader[kFileHeaderSize];
    stream.ReadBuffer(fileHeader, sizeof fileHeader);
    if (Get16(fileHeader) != kBmpSignature) throw EInvalidGraphic(msg::InvalidBitmap);

    BmpHeaders headers;
    std::uint8_t* raw = headers.raw;
    // A file that ends inside its info header is as broken as one with a
    // wrong signature.
    if (stream.Read(raw, 4) != 4) throw EInvalidGraphic(msg::InvalidBitmap);
    headers.headerSize = Get32(raw);
    if (headers.headerSize < kInfoHeaderSize || headers.headerSize > kLargestInfoHeader)
        throw EInvalidGraphic(msg::InvalidBitmap);
    if (stream.Read(raw + 4, headers.headerSize - 4) != headers.headerSize - 4)
        throw EInvalidGraphic(msg::InvalidBitmap);

    TBitmapInfoHeader& info = headers.info;
    info.biWidth = static_cast<std::int32_t>(Get32(raw + 4));
    info.biHeight = static_cast<std::int32_t>(Get32(raw + 8));
    info.biPlanes = Get16(raw + 12);
    info.biBitCount = Get16(raw + 14);
    info.biCompression = Get32(raw + 16);
    info.biSizeImage = Get32(raw + 20);
    info.biXPelsPerMeter = static_cast<std::int32_t>(Get32(raw + 24));
    info.biYPelsPerMeter = static_cast<std::int32_t>(Get32(raw + 28));
    info.biClrUsed = Get32(raw + 32);
    info.biClrImportant = Get32(raw + 36);

    if (info.biPlanes != 1) throw EInvalidGraphic(msg::InvalidBitmap);
    if (info.biWidth <= 0 || info.biHeight == 0 || info.biHeight == INT32_MIN || !IsKnownFormat(info))
        throw EInvalidGraphic(msg::InvalidBitmap);
    return headers;
}

void SkipBytes(TStream& stream, std::uint64_t count) {
    if (count > stream.Remaining()) throw EReadError(msg::ReadError);
    stream.Seek(stream.Position() + count);
}

} // namespace

std::vector<std::uint8_t> TBitmap::BmpFileHeaders(std::uint64_t& imageSize) const {
    imageSize = 0;
    if (!store_->bits) return {};
    const Store& store = *store_;

    TBitmapInfoHeader info = store.info;
    if (store.deviceDependent) {
        // The screen-format store is already 32-bit blue, green, red, unused.
        info = TBitmapInfoHeader{};
        info.biWidth = store.width();
        info.biHeight = store.info.biHeight;
        info.biBitCount = 32;
        info.biSizeImage = static_cast<std::uint32_t>(store.bitsSize);
    }
    const int bpp = info.biBitCount;
    const bool masks = bpp > 8 && info.biCompression == BI_BITFIELDS;

    std::uint32_t colorCount = bpp <= 8 ? static_cast<std::uint32_t>(store.colors.size()) : 0;
    if (info.biClrUsed != 0 && info.biClrUsed < colorCount) colorCount = info.biClrUsed;
    if (colorCount != 0 && colorCount != info.biClrUsed) info.biClrUsed = colorCount;

    // The header size counts the colour entries actually written, so that
    // bfOffBits always points at the rows.
    const std::uint32_t headerSize = kInfoHeaderSize + (masks ? 12 : 0) + 4 * colorCount;
    imageSize = info.biSizeImage != 0 ? info.biSizeImage : store.stride() * store.height();
    imageSize = std::min(imageSize, store.bitsSize);

    HeaderWriter out;
    out.u16(kBmpSignature);
    out.u32(static_cast<std::uint32_t>(kFileHeaderSize + headerSize + imageSize));
    out.u16(0);
    out.u16(0);
    out.u32(kFileHeaderSize + headerSize);
    out.u32(kInfoHeaderSize);
    out.u32(static_cast<std::uint32_t>(info.biWidth));
    out.u32(static_cast<std::uint32_t>(info.biHeight));
    out.u16(1);
    out.u16(info.biBitCount);
    out.u32(info.biCompression);
    out.u32(info.biSizeImage);
    out.u32(static_cast<std::uint32_t>(info.biXPelsPerMeter));
    out.u32(static_cast<std::uint32_t>(info.biYPelsPerMeter));
    out.u32(info.biClrUsed);
    out.u32(info.biClrImportant);
    if (masks) {
        for (std::uint32_t mask : store.masks) out.u32(mask);
    }
    for (std::uint32_t i = 0; i < colorCount; ++i) out.quad(store.colors[i]);
    return out.bytes();
}

void TBitmap::WriteStream(TStream& stream) const {
    std::uint64_t imageSize = 0;
    const std::vector<std::uint8_t> headers = BmpFileHeaders(imageSize);
    if (headers.empty()) return;
    const Store& store = *store_;
    stream.WriteBuffer(headers.data(), headers.size());
    // A slice at a time, so that a file-backed picture is written without
    // all of it coming into memory.
    ForEachSlice(imageSize, {{store.bits, 1, TPassAccess::Read}}, [&](std::uint64_t first, std::uint64_t n) {
        stream.WriteBuffer(store.bits.get() + first, static_cast<std::size_t>(n));
        return true;
    });
}

namespace {

// BI_BITFIELDS: the red, green and blue masks after the info header, within
// a longer header or after it.
void ReadMasks(TStream& stream, const BmpHeaders& headers, TBitmap::Store& store) {
    if (headers.headerSize >= kInfoHeaderSize + 12) {
        for (int i = 0; i < 3; ++i) store.masks[i] = Get32(headers.raw + kInfoHeaderSize + 4 * i);
    } else {
        std::uint8_t masks[12];
        stream.ReadBuffer(masks, sizeof masks);
        for (int i = 0; i < 3; ++i) store.masks[i] = Get32(masks + 4 * i);
    }
}

void ReadColorTable(TStream& stream, const TBitmapInfoHeader& info, TBitmap::Store& store) {
    const int bpp = info.biBitCount;
    if (bpp <= 8) {
        const std::uint32_t maxColors = 1u << bpp;
        const std::uint32_t count = info.biClrUsed != 0 ? info.biClrUsed : maxColors;
        if (count > maxColors) throw EInvalidGraphic(msg::InvalidBitmap);
        std::uint8_t table[256 * 4];
        stream.ReadBuffer(table, count * 4);
        for (std::uint32_t i = 0; i < count; ++i)
            store.colors.push_back({table[4 * i], table[4 * i + 1], table[4 * i + 2], table[4 * i + 3]});
        store.info.biClrUsed = count;
    } else {
        // A colour table in a true-colour file is only a hint for palette
        // displays; it is skipped, and the store does not claim one, so that
        // saving the picture again writes a consistent file.
        SkipBytes(stream, 4ull * info.biClrUsed);
        store.info.biClrUsed = 0;
    }
}

// The rows, as many as the file holds (a few missing ones read as zero
// bytes), in memory or in a file when they come to fileThreshold bytes.
void ReadPixels(TStream& stream, const TBitmapInfoHeader& info, TBitmap::Store& store, std::int32_t width,
                std::int32_t height, std::uint64_t fileThreshold) {
    const std::uint64_t stride = BytesPerScanline(width, info.biBitCount);
    if (stride > kMaxStoreBytes / static_cast<std::uint64_t>(height)) throw EInvalidGraphic(msg::InvalidBitmap);
    const std::uint64_t size = stride * static_cast<std::uint64_t>(height);

    std::uint64_t present = info.biSizeImage != 0 ? info.biSizeImage : size;
    present = std::min({present, size, stream.Remaining()});
    if (size - present > kMaxMissingPixelBytes) throw EInvalidGraphic(msg::InvalidBitmap);
    if (info.biSizeImage > size) store.info.biSizeImage = static_cast<std::uint32_t>(size);

    store.bits = AllocatePixels(size, width, height, fileThreshold);
    store.bitsSize = size;
    std::uint64_t got = 0;
    ForEachSlice(present, {{store.bits, 1, TPassAccess::Write}}, [&](std::uint64_t first, std::uint64_t n) {
        const std::size_t read = stream.Read(store.bits.get() + first, static_cast<std::size_t>(n));
        got += read;
        return read == n;
    });
    // Rows the file lacks read as zero bytes.
    std::memset(store.bits.get() + got, 0, static_cast<std::size_t>(size - got));
}

} // namespace

// The file in its order: headers, masks, colour table, pixels.
void TBitmap::ReadStream(TStream& stream) {
    if (stream.Remaining() == 0) {
        store_ = MakeFormat(DepthDisplay);
        width_ = height_ = 0;
        return;
    }
    BmpHeaders headers = ReadHeaders(stream);
    const TBitmapInfoHeader& info = headers.info;

    auto store = std::make_shared<Store>();
    store->deviceDependent = false;
    store->info = info;
    store->info.biPlanes = 1;

    if (info.biCompression == BI_BITFIELDS) ReadMasks(stream, headers, *store);
    ReadColorTable(stream, info, *store);
    const std::int32_t width = info.biWidth;
    const std::int32_t height = info.biHeight < 0 ? -info.biHeight : info.biHeight;
    ReadPixels(stream, info, *store, width, height, fileThreshold_);

    store_ = std::move(store);
    width_ = width;
    height_ = height;
}

void TBitmap::SaveFile(const std::string& path) const {
    TFileStream file(path, TFileStream::fmCreate);
    WriteStream(file);
    file.Close();
}

void TBitmap::LoadFile(const std::string& path) {
    TFileStream file(path, TFileStream::fmOpenRead);
    ReadStream(file);
}

void TBitmap::ReadBmpSize(const std::string& path, std::int32_t& width, std::int32_t& height) {
    TFileStream file(path, TFileStream::fmOpenRead);
    if (file.Remaining() == 0) {
        width = height = 0;
        return;
    }
    BmpHeaders headers = ReadHeaders(file);
    width = headers.info.biWidth;
    height = headers.info.biHeight < 0 ? -headers.info.biHeight : headers.info.biHeight;
}

} // namespace lanternix
