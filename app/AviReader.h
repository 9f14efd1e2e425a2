// Reads the frames of an uncompressed AVI file: a RIFF "AVI " file whose
// first video stream holds device-independent bitmaps ("##db" chunks, or
// "##dc" chunks in a format the bitmap reader knows, such as RLE).
#pragma once

#include "raster/Bitmap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lanternix {

struct TAviClip {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    // Time each frame stays on screen.
    std::int32_t FrameMicroseconds = 0;
    std::vector<TBitmap> Frames;
};

// Reads at most maxFrames frames. Throws EFOpenError for a file that
// cannot be opened and EInvalidGraphic for one that is not such an AVI, or
// whose frames together would take more than 32 Mi pixels.
TAviClip ReadAviFile(const std::string& path, std::size_t maxFrames);
TAviClip ReadAviBytes(const std::vector<std::uint8_t>& bytes, std::size_t maxFrames);

} // namespace lanternix
