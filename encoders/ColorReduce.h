// Colour reduction for the GIF writer: a frequency histogram of the picture's
// colours, the 256 most frequent as the palette, every other colour mapped to
// its nearest palette colour. When the picture has more distinct colours than
// the histogram holds, channel precision is lowered one bit at a time (blue,
// red, green, blue, ...) until they fit. No dithering, no averaging: every
// palette colour is a colour of the picture at the precision in force.
#pragma once

#include "raster/Bitmap.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lanternix {

struct TPaletteColor {
    std::uint8_t Red = 0;
    std::uint8_t Green = 0;
    std::uint8_t Blue = 0;
    bool operator==(const TPaletteColor&) const = default;
};

// A picture as 256 palette colours and one index byte per pixel.
struct TIndexedImage {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::array<TPaletteColor, 256> Palette{};
    // Width x Height index bytes, top row first, no padding.
    std::vector<std::uint8_t> Indices;
    // The channel precision the colours were counted with (0xFF = all 8 bits).
    std::uint8_t RedMask = 0xFF;
    std::uint8_t GreenMask = 0xFF;
    std::uint8_t BlueMask = 0xFF;

    const std::uint8_t* Row(std::int32_t y) const {
        return Indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(Width);
    }
};

inline constexpr int HistogramEntryCapacity = 2049;
inline constexpr int HistogramSlotCount = 5191;
inline constexpr std::uint16_t EmptyHistogramSlot = 0xFFFF;

struct THistogramEntry {
    std::uint8_t Blue;
    std::uint8_t Green;
    std::uint8_t Red;
    // 64 bits: a picture may have more pixels than a 32-bit count holds.
    std::int64_t PixelCount;
    std::uint8_t PaletteIndex;
};

// The start slot of a masked colour in the histogram's slot table.
inline int HistogramSlot(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return ((r + g) * (g + b) * (b + r)) % HistogramSlotCount;
}

// Distinct masked colours in order of first appearance, found through an
// open-addressed slot table with linear probing.
struct TColorHistogram {
    std::int32_t EntryCount = 0;
    std::uint8_t RedMask = 0xFF;
    std::uint8_t GreenMask = 0xFF;
    std::uint8_t BlueMask = 0xFF;
    std::array<THistogramEntry, HistogramEntryCapacity> Entries;
    std::array<std::uint16_t, HistogramSlotCount> Slots;

    // No entries, every slot empty; the masks stay.
    void Clear();
    // Counts `pixels` more pixels of an already masked colour and gives its
    // entry number, or -1 when the colour is new and the entries are full.
    int Add(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::int64_t pixels);
    // The entry number of a masked colour that has been counted.
    int Find(std::uint8_t r, std::uint8_t g, std::uint8_t b) const;
    // Drops one more low bit of one channel: the next of blue, red, green, ...
    void LowerPrecision();
};

// Reduces a bitmap of any pixel format, with at least one pixel, to 256
// colours. The bitmap is not changed; a 24- or 32-bit store is read in
// place, other formats through a 24-bit copy.
TIndexedImage ReduceTo256Colors(const TBitmap& bitmap);

} // namespace lanternix
