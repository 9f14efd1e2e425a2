#include "encoders/ColorReduce.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace lanternix {

namespace {

// A colour as one number, 0xRRGGBB, so that masking all three channels is
// one AND and comparing two pixels is one compare.
using TColorKey = std::uint32_t;

std::uint8_t KeyRed(TColorKey key) { return static_cast<std::uint8_t>(key >> 16); }
std::uint8_t KeyGreen(TColorKey key) { return static_cast<std::uint8_t>(key >> 8); }
std::uint8_t KeyBlue(TColorKey key) { return static_cast<std::uint8_t>(key); }

TColorKey KeyMask(const TColorHistogram& histogram) {
    return TColorKey{histogram.RedMask} << 16 | TColorKey{histogram.GreenMask} << 8 |
           TColorKey{histogram.BlueMask};
}

// Blue, green, red in memory; a fourth byte, if any, is not part of the colour.
template <int BytesPerPixel>
TColorKey PixelKey(const std::uint8_t* pixel) {
    if constexpr (BytesPerPixel == 4 && std::endian::native == std::endian::little) {
        TColorKey word;
        std::memcpy(&word, pixel, 4);
        return word & 0xFFFFFF;
    } else {
        return TColorKey{pixel[0]} | TColorKey{pixel[1]} << 8 | TColorKey{pixel[2]} << 16;
    }
}

// The picture's rows as blue, green, red pixels. 24- and 32-bit stores are
// read where they are: the caller's bitmap is the largest thing alive during
// a save, and a full 24-bit copy beside it would nearly double the memory.
class TPixelRows {
public:
    explicit TPixelRows(const TBitmap& bitmap) : bitmap_(&bitmap) {
        const auto depth = bitmap.PixelDepth();
        const int bits = bitmap.BitsPerPixel();
        if ((depth == Depth24 || depth == DepthDisplay) && bits == 24) {
            bytesPerPixel_ = 3;
        } else if ((depth == Depth32 || depth == DepthDisplay) && bits == 32) {
            bytesPerPixel_ = 4;
        } else {
            // Palette and 16-bit stores: the bitmap's own conversion decides
            // their colours, exactly as for every other 24-bit reader.
            converted_.CopyFrom(bitmap);
            converted_.SetPixelDepth(Depth24);
            bitmap_ = &converted_;
            bytesPerPixel_ = 3;
        }
    }
    TPixelRows(const TPixelRows&) = delete;
    TPixelRows& operator=(const TPixelRows&) = delete;

    std::int32_t Width() const { return bitmap_->Width(); }
    std::int32_t Height() const { return bitmap_->Height(); }
    int BytesPerPixel() const { return bytesPerPixel_; }
    // Row 0 is the top of the picture.
    const std::uint8_t* Row(std::int32_t y) const { return bitmap_->RowAddress(y); }

private:
    const TBitmap* bitmap_;
    TBitmap converted_;
    int bytesPerPixel_ = 3;
};

// Calls visit(y, x, key, run) for every run of equal masked colours within
// a row, rows bottom first or top first, each row left to right; stops when
// visit returns false. Pages are mostly long runs of one colour, so the
// histogram is asked once per run rather than once per pixel.
template <int BytesPerPixel, typename Visit>
bool ForEachRun(const TPixelRows& rows, TColorKey mask, bool bottomUp, Visit&& visit) {
    const std::int32_t width = rows.Width();
    const std::int32_t height = rows.Height();
    for (std::int32_t i = 0; i < height; ++i) {
        const std::int32_t y = bottomUp ? height - 1 - i : i;
        const std::uint8_t* pixel = rows.Row(y);
        std::int32_t x = 0;
        while (x < width) {
            const TColorKey key = PixelKey<BytesPerPixel>(pixel) & mask;
            std::int32_t run = 1;
            pixel += BytesPerPixel;
            while (x + run < width && (PixelKey<BytesPerPixel>(pixel) & mask) == key) {
                ++run;
                pixel += BytesPerPixel;
            }
            if (!visit(y, x, key, run)) {
                return false;
            }
            x += run;
        }
    }
    return true;
}

template <typename Visit>
bool ForEachRun(const TPixelRows& rows, TColorKey mask, bool bottomUp, Visit&& visit) {
    if (rows.BytesPerPixel() == 4) {
        return ForEachRun<4>(rows, mask, bottomUp, visit);
    }
    return ForEachRun<3>(rows, mask, bottomUp, visit);
}

// The set of distinct colours of a picture, one bit per 24-bit colour. It
// tells in one scan how far the precision must be lowered, where counting
// alone would need a full failed pass for every step.
class TColorSet {
public:
    TColorSet() : words_(std::make_unique<std::uint64_t[]>(WordCount)) {}

    void Insert(TColorKey key) { words_[key >> 6] |= std::uint64_t{1} << (key & 63); }

    std::int64_t Count() const {
        std::int64_t count = 0;
        for (std::size_t i = 0; i < WordCount; ++i) {
            count += std::popcount(words_[i]);
        }
        return count;
    }

    // Every colour with bit `bit` set becomes the colour without it.
    void DropBit(int bit) {
        if (bit >= 6) {
            const std::size_t wordBit = std::size_t{1} << (bit - 6);
            for (std::size_t i = 0; i < WordCount; ++i) {
                if ((i & wordBit) != 0 && words_[i] != 0) {
                    words_[i & ~wordBit] |= words_[i];
                    words_[i] = 0;
                }
            }
            return;
        }
        // Within a word: the positions whose bit `bit` is set.
        static constexpr std::uint64_t Upper[6] = {
            0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull, 0xF0F0F0F0F0F0F0F0ull,
            0xFF00FF00FF00FF00ull, 0xFFFF0000FFFF0000ull, 0xFFFFFFFF00000000ull,
        };
        const std::uint64_t upper = Upper[bit];
        const int shift = 1 << bit;
        for (std::size_t i = 0; i < WordCount; ++i) {
            const std::uint64_t word = words_[i];
            words_[i] = (word & ~upper) | ((word & upper) >> shift);
        }
    }

private:
    static constexpr std::size_t WordCount = (std::size_t{1} << 24) / 64;
    std::unique_ptr<std::uint64_t[]> words_;
};

// Lowers the histogram's masks as far as repeated failed counting passes
// would, without making them.
void LowerUntilColorsFit(const TPixelRows& rows, TColorHistogram& histogram) {
    TColorSet colors;
    ForEachRun(rows, 0xFFFFFF, true, [&](std::int32_t, std::int32_t, TColorKey key, std::int32_t) {
        colors.Insert(key);
        return true;
    });
    while (colors.Count() > HistogramEntryCapacity) {
        const TColorKey before = KeyMask(histogram);
        histogram.LowerPrecision();
        const TColorKey dropped = before & ~KeyMask(histogram);
        if (dropped == 0) {
            break;
        }
        colors.DropBit(std::countr_zero(dropped));
    }
}

// One counting pass: every pixel from the bottom row up. Fails as soon as a
// colour finds the entries full.
bool CountColors(const TPixelRows& rows, TColorHistogram& histogram) {
    histogram.Clear();
    return ForEachRun(rows, KeyMask(histogram), true,
                      [&](std::int32_t, std::int32_t, TColorKey key, std::int32_t run) {
                          return histogram.Add(KeyRed(key), KeyGreen(key), KeyBlue(key), run) >= 0;
                      });
}

// The most frequent colours become the palette, in order of frequency; a tie
// goes to the colour met first. Unused palette entries are mid grey.
void ChoosePalette(TColorHistogram& histogram, TIndexedImage& image) {
    const int count = std::min(256, histogram.EntryCount);
    for (int i = 0; i < count; ++i) {
        int best = 0;
        for (int e = 1; e < histogram.EntryCount; ++e) {
            if (histogram.Entries[e].PixelCount > histogram.Entries[best].PixelCount) {
                best = e;
            }
        }
        auto& entry = histogram.Entries[best];
        image.Palette[i] = {entry.Red, entry.Green, entry.Blue};
        entry.PaletteIndex = static_cast<std::uint8_t>(i);
        entry.PixelCount = 0;
    }
    for (int i = count; i < 256; ++i) {
        image.Palette[i] = {128, 128, 128};
    }
}

// Colours left out of the palette take the nearest palette colour; of
// equally near ones, the lowest index.
void MapRemainingColors(TColorHistogram& histogram, const TIndexedImage& image) {
    for (int e = 0; e < histogram.EntryCount; ++e) {
        auto& entry = histogram.Entries[e];
        if (entry.PixelCount == 0) {
            continue;
        }
        int bestDistance = 0x30000;
        int best = 0;
        for (int p = 0; p < 256; ++p) {
            const int dr = entry.Red - image.Palette[p].Red;
            const int dg = entry.Green - image.Palette[p].Green;
            const int db = entry.Blue - image.Palette[p].Blue;
            const int distance = dr * dr + dg * dg + db * db;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = p;
            }
        }
        entry.PaletteIndex = static_cast<std::uint8_t>(best);
    }
}

void WriteIndices(const TPixelRows& rows, const TColorHistogram& histogram, TIndexedImage& image) {
    const std::size_t width = static_cast<std::size_t>(image.Width);
    ForEachRun(rows, KeyMask(histogram), false,
               [&](std::int32_t y, std::int32_t x, TColorKey key, std::int32_t run) {
                   const int entry = histogram.Find(KeyRed(key), KeyGreen(key), KeyBlue(key));
                   std::uint8_t* out = image.Indices.data() + static_cast<std::size_t>(y) * width +
                                       static_cast<std::size_t>(x);
                   std::fill_n(out, run, histogram.Entries[entry].PaletteIndex);
                   return true;
               });
}

} // namespace

void TColorHistogram::Clear() {
    EntryCount = 0;
    Slots.fill(EmptyHistogramSlot);
}

int TColorHistogram::Add(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::int64_t pixels) {
    int slot = HistogramSlot(r, g, b);
    for (;;) {
        const std::uint16_t number = Slots[slot];
        if (number == EmptyHistogramSlot) {
            if (EntryCount == HistogramEntryCapacity) {
                return -1;
            }
            Entries[EntryCount] = {b, g, r, pixels, 0};
            Slots[slot] = static_cast<std::uint16_t>(EntryCount);
            return EntryCount++;
        }
        auto& entry = Entries[number];
        if (entry.Red == r && entry.Green == g && entry.Blue == b) {
            entry.PixelCount += pixels;
            return number;
        }
        slot = slot + 1 == HistogramSlotCount ? 0 : slot + 1;
    }
}

int TColorHistogram::Find(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
    int slot = HistogramSlot(r, g, b);
    for (;;) {
        const std::uint16_t number = Slots[slot];
        if (number == EmptyHistogramSlot) {
            // Every pixel's colour was counted with these masks.
            throw std::logic_error("colour missing from the histogram");
        }
        const auto& entry = Entries[number];
        if (entry.Red == r && entry.Green == g && entry.Blue == b) {
            return number;
        }
        slot = slot + 1 == HistogramSlotCount ? 0 : slot + 1;
    }
}

void TColorHistogram::LowerPrecision() {
    auto lower = [](std::uint8_t& mask) { mask = static_cast<std::uint8_t>(mask << 1); };
    if (RedMask < GreenMask) {
        lower(GreenMask);
    } else if (RedMask > BlueMask) {
        lower(RedMask);
    } else {
        lower(BlueMask);
    }
}

TIndexedImage ReduceTo256Colors(const TBitmap& bitmap) {
    if (bitmap.Empty() || bitmap.Width() <= 0 || bitmap.Height() <= 0) {
        throw std::invalid_argument("ReduceTo256Colors: the bitmap has no pixels");
    }
    const TPixelRows rows(bitmap);

    // A fixed 10 kB of counts and slots, made once for the whole reduction.
    auto histogram = std::make_unique<TColorHistogram>();
    histogram->Clear();
    LowerUntilColorsFit(rows, *histogram);
    while (!CountColors(rows, *histogram)) {
        histogram->LowerPrecision();
    }

    TIndexedImage image;
    image.Width = bitmap.Width();
    image.Height = bitmap.Height();
    image.RedMask = histogram->RedMask;
    image.GreenMask = histogram->GreenMask;
    image.BlueMask = histogram->BlueMask;
    ChoosePalette(*histogram, image);
    if (histogram->EntryCount > 256) {
        MapRemainingColors(*histogram, image);
    }
    image.Indices.resize(static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height));
    WriteIndices(rows, *histogram, image);
    return image;
}

} // namespace lanternix
