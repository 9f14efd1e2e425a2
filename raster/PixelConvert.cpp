// Pixel formats: what each store looks like, and conversion between them.
// Conversions go row by row through 32-bit blue, green, red, unused pixels,
// except for the paths that matter for speed (32 to 24 bits and back), which
// are direct block conversions.
#include "raster/BitmapStore.h"
#include "raster/Errors.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <unordered_map>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace lanternix {

using Store = TBitmap::Store;

namespace {

std::vector<TRGBQuad> SixteenColorPalette() {
    static const std::uint8_t rgb[16][3] = {
        {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
        {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
        {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
        {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
    };
    std::vector<TRGBQuad> palette;
    // Each table row lists red, green, blue, and each entry is built as c[2], c[1], c[0], 0. This
    // is the blue, green, red, unused order that HalftonePalette also builds in, so {128, 0, 0}
    // becomes an entry whose red is 128.
    for (const auto& c : rgb) palette.push_back({c[2], c[1], c[0], 0});
    return palette;
}

// The sixteen standard colours, a 6 x 6 x 6 colour cube and a ramp of 24
// greys that the cube lacks: 256 entries that cover any picture evenly.
std::vector<TRGBQuad> HalftonePalette() {
    // Entries 0 to 15 are the standard colours, 16 to 231 the cube and 232 to 255 the greys, so 16
    // + 216 + 24 gives 256 in all.
    std::vector<TRGBQuad> palette = SixteenColorPalette();
    // Each channel has six levels, 0, 51, 102, 153, 204 and 255. Red changes slowest, so entry 16
    // + 36r + 6g + b holds red 51r, green 51g and blue 51b.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                palette.push_back({static_cast<std::uint8_t>(b * 51), static_cast<std::uint8_t>(g * 51),
                                   static_cast<std::uint8_t>(r * 51), 0});
    for (int i = 0; i < 24; ++i) {
        // Grey i is 8 + 10i plus 10i / 51 rounded down. For example, i = 0 gives 8, i = 10 gives
        // 108 + 1 = 109, and i = 23 gives 238 + 4 = 242.
        auto v = static_cast<std::uint8_t>(8 + i * 10 + (i * 10) / 51);
        palette.push_back({v, v, v, 0});
    }
    return palette;
}

// A bit-field channel widened to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    // A zero mask leaves shift and bits at 0, so every read gives 0. Otherwise shift is the lowest
    // set bit and bits counts the set bits above it. For example, 0x07E0 gives shift 5 and bits 6.
    explicit Channel(std::uint32_t m) : mask(m) {
        if (m == 0) return;
        shift = std::countr_zero(m);
        bits = std::popcount(m >> shift);
    }
    std::uint8_t operator()(std::uint32_t word) const {
        if (bits == 0) return 0;
        std::uint32_t v = (word & mask) >> shift;
        // With eight or more bits only the top eight are kept: a 10-bit value of 1023 shifts right
        // by 2 to 255.
        if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
        // Scale so that full scale stays 255 (31 of 5 bits is 255, not 248).
        const std::uint32_t max = (1u << bits) - 1;
        // The result is rounded, not truncated. For 5 bits max is 31, so a value of 16 gives (4080
        // + 15) / 31 = 132.
        return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
    }
};

// One source row to 32-bit pixels.
void DecodeRow(const TBitmap::Store& store, const std::uint8_t* src, std::uint8_t* out, std::int32_t width) {
    // Writes four bytes per pixel to out, in the order blue, green, red, 0, so out must hold 4 *
    // width bytes whatever the source depth.
    const int bpp = store.info.biBitCount;
    if (bpp <= 8) {
        // Packed indices put the leftmost pixel in the byte's highest bits. At 4 bits perByte is
        // 2, so x = 3 reads byte 1 shifted by (2 - 1 - 1) * 4 = 0, which is its low nibble.
        const int perByte = 8 / bpp;
        const unsigned mask = (1u << bpp) - 1;
        for (std::int32_t x = 0; x < width; ++x) {
            unsigned byte = src[x / perByte];
            unsigned index = (byte >> ((perByte - 1 - x % perByte) * bpp)) & mask;
            // An index past the end of the palette decodes as black instead of reading beyond the
            // table.
            TRGBQuad c = index < store.colors.size() ? store.colors[index] : TRGBQuad{0, 0, 0, 0};
            out[4 * x] = c.rgbBlue;
            out[4 * x + 1] = c.rgbGreen;
            out[4 * x + 2] = c.rgbRed;
            out[4 * x + 3] = 0;
        }
        return;
    }
    if (bpp == 24) {
        for (std::int32_t x = 0; x < width; ++x) {
            out[4 * x] = src[3 * x];
            out[4 * x + 1] = src[3 * x + 1];
            out[4 * x + 2] = src[3 * x + 2];
            out[4 * x + 3] = 0;
        }
        return;
    }
    const bool fields = store.info.biCompression == BI_BITFIELDS;
    if (bpp == 32 && !fields) {
        std::memcpy(out, src, static_cast<std::size_t>(width) * 4);
        return;
    }
    // With bit fields, masks[0], masks[1] and masks[2] give red, green and blue. Without them, 16
    // bits are read as 5-5-5 and any other depth reaching this point as 8-8-8.
    std::uint32_t r = fields ? store.masks[0] : (bpp == 16 ? 0x7C00u : 0xFF0000u);
    std::uint32_t g = fields ? store.masks[1] : (bpp == 16 ? 0x03E0u : 0x00FF00u);
    std::uint32_t b = fields ? store.masks[2] : (bpp == 16 ? 0x001Fu : 0x0000FFu);
    Channel red(r), green(g), blue(b);
    for (std::int32_t x = 0; x < width; ++x) {
        std::uint32_t word;
        if (bpp == 16) {
            // 16-bit pixels are read low byte first: bytes 0x1F and 0x7C make the word 0x7C1F.
            word = static_cast<std::uint32_t>(src[2 * x]) | static_cast<std::uint32_t>(src[2 * x + 1]) << 8;
        } else {
            std::memcpy(&word, src + 4 * x, 4);
        }
        out[4 * x] = blue(word);
        out[4 * x + 1] = green(word);
        out[4 * x + 2] = red(word);
        out[4 * x + 3] = 0;
    }
}

// Nearest palette entry by squared distance; the lower index wins ties.
class PaletteMatcher {
public:
    // The matcher holds only a reference to the palette, so the palette must outlive it and stay
    // unchanged while the cache holds answers for it.
    explicit PaletteMatcher(const std::vector<TRGBQuad>& palette) : palette_(palette) {}

    unsigned operator()(std::uint8_t b, std::uint8_t g, std::uint8_t r) {
        // The three channels packed into one key mean each distinct colour is searched once. After
        // that, the cache answers it.
        std::uint32_t key = b | g << 8 | r << 16;
        if (auto it = cache_.find(key); it != cache_.end()) return it->second;
        unsigned best = 0;
        // 1 << 30 is above the largest possible distance, 3 * 255 * 255 = 195075, so the first
        // entry always wins the first comparison. An empty palette yields index 0.
        int bestDistance = 1 << 30;
        for (unsigned i = 0; i < palette_.size(); ++i) {
            int db = b - palette_[i].rgbBlue, dg = g - palette_[i].rgbGreen, dr = r - palette_[i].rgbRed;
            int distance = db * db + dg * dg + dr * dr;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        cache_.emplace(key, best);
        return best;
    }

private:
    const std::vector<TRGBQuad>& palette_;
    std::unordered_map<std::uint32_t, unsigned> cache_;
};

// 32-bit pixels to one row of the target store.
void EncodeRow(const TBitmap::Store& store, const std::uint8_t* in, std::uint8_t* dst, std::int32_t width,
               PaletteMatcher& matcher) {
    // Input is four bytes per pixel, in the order blue, green, red, unused. Palette depths go
    // through matcher, and the other depths pack the channels directly.
    const int bpp = store.info.biBitCount;
    if (bpp <= 8) {
        const int perByte = 8 / bpp;
        // The indices are ORed in, so the row must start at zero. The memset covers the whole
        // stride, so dst must hold that many bytes and its padding ends up zero too.
        std::memset(dst, 0, static_cast<std::size_t>(store.stride()));
        for (std::int32_t x = 0; x < width; ++x) {
            unsigned index = matcher(in[4 * x], in[4 * x + 1], in[4 * x + 2]);
            dst[x / perByte] |= static_cast<std::uint8_t>(index << ((perByte - 1 - x % perByte) * bpp));
        }
        return;
    }
    if (bpp == 16) {
        // With bit fields the pixel is packed 5-6-5, otherwise 5-5-5 with the top bit left 0. For
        // example, red 200, green 100, blue 50 as 5-6-5 is 25 << 11 | 25 << 5 | 6 = 0xCB26, stored
        // as bytes 0x26 then 0xCB.
        const bool is565 = store.info.biCompression == BI_BITFIELDS;
        for (std::int32_t x = 0; x < width; ++x) {
            unsigned b = in[4 * x], g = in[4 * x + 1], r = in[4 * x + 2];
            unsigned word = is565 ? ((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3))
                                  : ((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
            dst[2 * x] = static_cast<std::uint8_t>(word);
            dst[2 * x + 1] = static_cast<std::uint8_t>(word >> 8);
        }
        return;
    }
    if (bpp == 24) {
        for (std::int32_t x = 0; x < width; ++x) {
            dst[3 * x] = in[4 * x];
            dst[3 * x + 1] = in[4 * x + 1];
            dst[3 * x + 2] = in[4 * x + 2];
        }
        return;
    }
    // 32 bits, and any depth not handled above, copy the three colour bytes and write 0 into the
    // fourth, whatever the input held there.
    for (std::int32_t x = 0; x < width; ++x) {
        std::memcpy(dst + 4 * x, in + 4 * x, 3);
        dst[4 * x + 3] = 0;
    }
}

// Blue, green, red, unused to blue, green, red: four pixels (16 bytes) at a
// time into three 32-bit words.
void Bgrx32ToBgr24Scalar(const std::uint8_t* src, std::uint8_t* dst, std::int32_t width) {
    std::int32_t x = 0;
    // Of each 16 source bytes, bytes 0-2, 4-6, 8-10 and 12-14 are laid end to end into the 12
    // bytes of w, dropping every fourth byte.
    for (; x + 4 <= width; x += 4, src += 16, dst += 12) {
        std::uint32_t p[4];
        std::memcpy(p, src, 16);
        std::uint32_t w[3] = {
            (p[0] & 0xFFFFFF) | p[1] << 24,
            ((p[1] >> 8) & 0xFFFF) | p[2] << 16,
            ((p[2] >> 16) & 0xFF) | p[3] << 8,
        };
        std::memcpy(dst, w, 12);
    }
    // The pixels left after the groups of four, fewer than four, are copied byte by byte.
    for (; x < width; ++x, src += 4, dst += 3) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
}

#if defined(__x86_64__)
// The same with one byte shuffle per four pixels. The page picture is
// converted this way on every preview and thumbnail, so it is worth the
// second version.
__attribute__((target("ssse3"))) void Bgrx32ToBgr24Ssse3(const std::uint8_t* src, std::uint8_t* dst,
                                                         std::int32_t width) {
    // Output bytes 0 to 11 take source bytes 0-2, 4-6, 8-10 and 12-14. The -1 entries zero the
    // last four output bytes, which the next group's store then overwrites.
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    std::int32_t x = 0;
    // Each store writes 16 bytes of which 12 are kept; the last group is
    // left to the scalar tail so that no store runs past the row.
    for (; x + 6 <= width; x += 4, src += 16, dst += 12) {
        __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(pixels, pack));
    }
    // src and dst have already moved past the converted groups, so the scalar pass gets just the
    // width - x pixels that remain.
    Bgrx32ToBgr24Scalar(src, dst, width - x);
}
#endif

void Bgrx32ToBgr24(const std::uint8_t* src, std::uint8_t* dst, std::int32_t width) {
#if defined(__x86_64__)
    // The CPU is checked once, on the first call, and the answer is kept in a static for every
    // later row.
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) return Bgrx32ToBgr24Ssse3(src, dst, width);
#endif
    Bgrx32ToBgr24Scalar(src, dst, width);
}

void Bgr24ToBgrx32(const std::uint8_t* src, std::uint8_t* dst, std::int32_t width) {
    for (std::int32_t x = 0; x < width; ++x, src += 3, dst += 4) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        dst[3] = 0;
    }
}

// This is the uncompressed 32-bit layout that DecodeRow copies unchanged and that the fast block
// paths work on.
bool IsPlain32(const TBitmap::Store& s) {
    return s.info.biBitCount == 32 && s.info.biCompression == BI_RGB;
}

} // namespace

TPixels AllocatePixels(std::uint64_t bytes, std::int32_t width, std::int32_t height, std::uint64_t threshold) {
    return TPixels::Allocate(bytes, width, height, threshold);
}

void CopyPixels(const TPixels& from, TPixels& to, std::uint64_t bytes) {
    ForEachSlice(bytes, {{from, 1, TPassAccess::Read}, {to, 1, TPassAccess::Write}},
                 [&](std::uint64_t first, std::uint64_t n) {
                     // The lambda treats first and n as a byte offset and a byte count, copying
                     // the same range between the two buffers.
                     std::memcpy(to.get() + first, from.get() + first, static_cast<std::size_t>(n));
                     return true;
                 });
}

// A device-dependent store reports DepthDisplay whatever its bit count. For 16 bits, a green mask
// of 0x07E0 alone decides Depth16, and any other bit-field masks give DepthOther.
TPixelDepth TBitmap::Store::depth() const {
    if (deviceDependent) return DepthDisplay;
    switch (info.biBitCount) {
    case 1: return Depth1;
    case 4: return Depth4;
    case 8: return Depth8;
    case 16:
        if (info.biCompression == BI_RGB) return Depth15;
        if (info.biCompression == BI_BITFIELDS && masks[1] == 0x07E0) return Depth16;
        return DepthOther;
    case 24: return Depth24;
    case 32: return info.biCompression == BI_RGB ? Depth32 : DepthOther;
    default: return DepthOther;
    }
}

// Copies the device flag, bit count, compression, masks and palette. The rest of info stays as a
// fresh Store has it, and no pixels are allocated.
std::shared_ptr<TBitmap::Store> TBitmap::Store::cloneFormat() const {
    auto copy = std::make_shared<Store>();
    copy->deviceDependent = deviceDependent;
    copy->info.biBitCount = info.biBitCount;
    copy->info.biCompression = info.biCompression;
    std::memcpy(copy->masks, masks, sizeof masks);
    copy->colors = colors;
    return copy;
}

// After cloneFormat, info is overwritten whole. Pixels are allocated and copied only when the
// source has them, so a store without pixels clones to one without pixels.
std::shared_ptr<TBitmap::Store> TBitmap::Store::clone(std::uint64_t fileThreshold) const {
    auto copy = cloneFormat();
    copy->info = info;
    if (bits) {
        copy->bits = AllocatePixels(bitsSize, width(), height(), fileThreshold);
        copy->bitsSize = bitsSize;
        CopyPixels(bits, copy->bits, bitsSize);
    }
    return copy;
}

void TBitmap::Store::allocate(std::int32_t width, std::int32_t height, std::uint64_t fileThreshold) {
    // The row size comes from info.biBitCount, so the format must be set before this is called, as
    // MakeFormat and cloneFormat do. Any earlier buffer is replaced.
    std::uint64_t bytes = BytesPerScanline(width, info.biBitCount) * static_cast<std::uint64_t>(height);
    bits = AllocatePixels(bytes, width, height, fileThreshold);
    bitsSize = bytes;
    info.biWidth = width;
    info.biHeight = height;
    info.biSizeImage = static_cast<std::uint32_t>(bytes);
}

// Depth1 gets black and white, Depth4 the sixteen colours and Depth8 the halftone palette. Depth15
// is plain 16 bits, which DecodeRow reads as 5-5-5, and Depth16 is 5-6-5 bit fields. DepthOther
// cannot be built and throws EInvalidGraphic.
std::shared_ptr<TBitmap::Store> MakeFormat(TPixelDepth depth) {
    auto store = std::make_shared<Store>();
    store->deviceDependent = depth == DepthDisplay;
    auto& info = store->info;
    switch (depth) {
    // DepthDisplay is laid out as 32 bits. deviceDependent makes depth() report it as DepthDisplay
    // rather than Depth32.
    case DepthDisplay: info.biBitCount = 32; break;
    case Depth1:
        info.biBitCount = 1;
        store->colors = {{0, 0, 0, 0}, {255, 255, 255, 0}};
        break;
    case Depth4:
        info.biBitCount = 4;
        store->colors = SixteenColorPalette();
        break;
    case Depth8:
        info.biBitCount = 8;
        store->colors = HalftonePalette();
        break;
    case Depth15: info.biBitCount = 16; break;
    case Depth16:
        info.biBitCount = 16;
        info.biCompression = BI_BITFIELDS;
        store->masks[0] = 0xF800;
        store->masks[1] = 0x07E0;
        store->masks[2] = 0x001F;
        break;
    case Depth24: info.biBitCount = 24; break;
    case Depth32: info.biBitCount = 32; break;
    case DepthOther: throw EInvalidGraphic(msg::InvalidPixelFormat);
    }
    return store;
}

bool ConvertTo24InPlace(Store& store, const RowVisitor& visit) {
    // Only a bottom-up, uncompressed 32-bit store with pixels is converted. For anything else it
    // returns false and leaves the store untouched, so the caller must convert some other way.
    if (!store.bits || !IsPlain32(store) || store.topDown()) return false;
    const std::int32_t width = store.width(), height = store.height();
    const std::uint64_t from = store.stride();
    const std::uint64_t to = BytesPerScanline(width, 24);
    const std::size_t used = static_cast<std::size_t>(width) * 3;
    // Lowest address first: a 24-bit row never reaches past the 32-bit row
    // it comes from, so nothing is overwritten before it has been read.
    const auto rows = static_cast<std::uint64_t>(height);
    ForEachSlice(rows, {{store.bits, from, TPassAccess::Read}, {store.bits, to, TPassAccess::Write}},
                 [&](std::uint64_t first, std::uint64_t n) {
                     for (std::uint64_t i = first; i < first + n; ++i) {
                         std::uint8_t* out = store.bits.get() + i * to;
                         Bgrx32ToBgr24(store.bits.get() + i * from, out, width);
                         // Zeroing the bytes after the 3 * width used ones keeps each row's
                         // padding zero.
                         std::memset(out + used, 0, static_cast<std::size_t>(to - used));
                         // Memory row i of a bottom-up store is picture row height - 1 - i. With
                         // height 3, memory row 0 is reported to visit as row 2.
                         if (visit) visit(height - 1 - static_cast<std::int32_t>(i), out);
                     }
                     return true;
                 });
    // The format fields are taken from a fresh Depth24 store so they match what MakeFormat gives,
    // and the size is then restored over them.
    const auto format = MakeFormat(Depth24);
    store.deviceDependent = false;
    store.info = format->info;
    store.info.biWidth = width;
    store.info.biHeight = height;
    store.info.biSizeImage = static_cast<std::uint32_t>(to * static_cast<std::uint64_t>(height));
    std::memset(store.masks, 0, sizeof store.masks);
    store.colors.clear();
    // The buffer keeps its size; the picture now uses the front of it.
    store.bitsSize = to * static_cast<std::uint64_t>(height);
    return true;
}

std::shared_ptr<TBitmap::Store> ConvertStore(const TBitmap::Store& source, TPixelDepth target,
                                             std::uint64_t fileThreshold, const RowVisitor& visit) {
    // The result has the target format and the source's size. A source without pixels gives a
    // store of that format with no pixels.
    auto result = MakeFormat(target);
    if (!source.bits) return result;
    const std::int32_t width = source.width(), height = source.height();
    result->allocate(width, height, fileThreshold);
    Store& dest = *result;

    // When both sides share the plain 32-bit layout and the source is bottom-up, one block copy
    // does the work. visit then runs over the rows afterwards, not as each row is written.
    if (IsPlain32(source) && IsPlain32(dest) && !source.topDown()) {
        CopyPixels(source.bits, dest.bits, dest.bitsSize);
        if (visit)
            for (std::int32_t y = 0; y < height; ++y) visit(y, dest.row(y));
        return result;
    }

    // Padding bytes at the end of each row are zero in every store we make.
    const std::uint64_t used = (static_cast<std::uint64_t>(width) * dest.info.biBitCount + 7) / 8;
    // Only depths above 8 bits clear padding here, because EncodeRow already clears the whole
    // stride for palette rows. For example, width 10 at 24 bits uses (240 + 7) / 8 = 30 bytes.
    const std::size_t padding = dest.info.biBitCount > 8 ? static_cast<std::size_t>(dest.stride() - used) : 0;
    std::vector<std::uint8_t> line;
    // One matcher serves the whole picture, so each distinct colour is searched only once across
    // all rows.
    PaletteMatcher matcher(dest.colors);
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* in = source.row(y);
        std::uint8_t* out = dest.row(y);
        // The two direct paths skip the temporary 32-bit line. Every other pair of depths decodes
        // into line and encodes from it.
        if (IsPlain32(source) && dest.info.biBitCount == 24) {
            Bgrx32ToBgr24(in, out, width);
        } else if (source.info.biBitCount == 24 && IsPlain32(dest)) {
            Bgr24ToBgrx32(in, out, width);
        } else {
            line.resize(static_cast<std::size_t>(width) * 4);
            DecodeRow(source, in, line.data(), width);
            EncodeRow(dest, line.data(), out, width, matcher);
        }
        if (padding) std::memset(out + used, 0, padding);
        // Handed over while the row is still in cache.
        if (visit) visit(y, out);
    }
    return result;
}

} // namespace lanternix

namespace lanternix {

// Decodes only the bytes that hold the pixel and returns it as a TColor, with red in the low byte.
TColor StorePixel(const Store& store, std::int32_t x, std::int32_t y) {
    std::uint8_t pixel[4];
    const int bpp = store.info.biBitCount;
    // One pixel counts as the bytes it takes, not as the whole row.
    store.bits.Touched(static_cast<std::uint64_t>((bpp + 7) / 8));
    const std::uint8_t* row = store.bits.get() + store.rowOffset(y);
    if (bpp <= 8) {
        // Decode the byte holding x as if it started the row.
        const int perByte = 8 / bpp;
        std::uint8_t scratch[8 * 4];
        // The perByte pixels held in that one byte are decoded into scratch, which has room for
        // eight, and x % perByte picks ours. At 1 bit, x = 13 reads byte 1 and takes scratch pixel
        // 5.
        DecodeRow(store, row + x / perByte, scratch, perByte);
        std::memcpy(pixel, scratch + 4 * (x % perByte), 4);
    } else {
        // The pixel starts at x * (bpp / 8) bytes, so x = 5 at 24 bits starts at byte 15.
        DecodeRow(store, row + static_cast<std::ptrdiff_t>(x) * (bpp / 8), pixel, 1);
    }
    return RGBColor(pixel[2], pixel[1], pixel[0]);
}

void SetStorePixel(Store& store, std::int32_t x, std::int32_t y, TColor rgb) {
    const std::uint8_t in[4] = {static_cast<std::uint8_t>(BlueOf(rgb)), static_cast<std::uint8_t>(GreenOf(rgb)),
                                static_cast<std::uint8_t>(RedOf(rgb)), 0};
    const int bpp = store.info.biBitCount;
    store.bits.Touched(static_cast<std::uint64_t>((bpp + 7) / 8));
    std::uint8_t* row = store.bits.get() + store.rowOffset(y);
    if (bpp <= 8) {
        const int perByte = 8 / bpp;
        const int shift = (perByte - 1 - x % perByte) * bpp;
        // A new matcher is made on each call, so no cache carries over between pixels and every
        // palette write does a full search.
        PaletteMatcher matcher(store.colors);
        unsigned index = matcher(in[0], in[1], in[2]);
        std::uint8_t& byte = row[x / perByte];
        // Clears only this pixel's bits and then ORs the index in, leaving the byte's other pixels
        // as they were. At 4 bits, x = 4 gets shift 4 and keeps the low nibble.
        byte = static_cast<std::uint8_t>((byte & ~(((1u << bpp) - 1) << shift)) | index << shift);
        return;
    }
    if (store.info.biCompression == BI_BITFIELDS && store.depth() == DepthOther) {
        // Arbitrary bit fields: scale each channel into its mask.
        std::uint32_t word = 0;
        const std::uint8_t channel[3] = {in[2], in[1], in[0]};
        for (int i = 0; i < 3; ++i) {
            std::uint32_t mask = store.masks[i];
            if (!mask) continue;
            int shift = std::countr_zero(mask);
            std::uint32_t max = mask >> shift;
            // Each channel is scaled to its field's maximum and rounded. For example, red 200 into
            // a 5-bit field gives (6200 + 127) / 255 = 24, which is then shifted into the mask's
            // place.
            word |= ((channel[i] * static_cast<std::uint64_t>(max) + 127) / 255 << shift) & mask;
        }
        std::memcpy(row + static_cast<std::ptrdiff_t>(x) * (bpp / 8), &word, bpp / 8);
        return;
    }
    PaletteMatcher unused(store.colors);
    // Palette depths returned above, so the matcher here is never consulted and EncodeRow with
    // width 1 packs the single pixel.
    EncodeRow(store, in, row + static_cast<std::ptrdiff_t>(x) * (bpp / 8), 1, unused);
}

void FillWhite(Store& store) {
    // A store without pixels is left as it is.
    if (!store.bits) return;
    const std::int32_t width = store.width(), height = store.height();
    const int bpp = store.info.biBitCount;
    const std::uint64_t stride = store.stride();
    std::vector<std::uint8_t> line(static_cast<std::size_t>(stride), 0);
    // For DepthOther, every used byte of each pixel is set to 0xFF, filling whatever masks the
    // store has. Other depths encode a white row, and for palette depths that picks the entry
    // nearest to white.
    if (store.depth() == DepthOther) {
        std::memset(line.data(), 0xFF, static_cast<std::size_t>(width) * (bpp / 8));
    } else {
        std::vector<std::uint8_t> white(static_cast<std::size_t>(width) * 4, 0xFF);
        PaletteMatcher matcher(store.colors);
        // The row is built once, padding zero included, and the same bytes are then copied into
        // every row.
        EncodeRow(store, white.data(), line.data(), width, matcher);
    }
    // Every row is the same: the rows are filled in memory order, whichever
    // way up the store is.
    ForEachSlice(static_cast<std::uint64_t>(height), {{store.bits, stride, TPassAccess::Write}},
                 [&](std::uint64_t first, std::uint64_t n) {
                     // first and n count rows, so a slice starts first * stride bytes into the
                     // buffer.
                     std::uint8_t* slice = store.bits.get() + first * stride;
                     for (std::uint64_t i = 0; i < n; ++i) std::memcpy(slice + i * stride, line.data(), line.size());
                     return true;
                 });
}

} // namespace lanternix
