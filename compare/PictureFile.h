// Reading a picture of any format Lanternix writes (BMP, PNG, JPEG, GIF)
// into a 32-bit TBitmap for comparing: blue, green, red and a zero byte,
// row 0 at the top. PNG, JPEG and GIF go through their own libraries
// (libpng, libjpeg, giflib), row by row, straight into the bitmap, so a
// tall picture lands in the bitmap's file-backed store without a second
// copy on the heap; BMP goes through TBitmap's own reader.
#pragma once

#include "raster/Bitmap.h"
#include "raster/Errors.h"
#include "raster/PictureFormat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lanternix {

// A picture that cannot be compared: missing, unreadable, of a format we do
// not read, truncated or damaged. The message names the file and the cause.
class EPictureUnreadable : public Exception {
public:
    explicit EPictureUnreadable(const std::string& message) : Exception(message) {}
};

// The format by the file's first bytes (its extension may lie); nothing
// for a format we do not read.
std::optional<TPictureFormat> PictureFormatOf(const unsigned char* head, std::size_t length);

// Reads the picture at path. Transparent pixels are shown over white, as a
// browser shows them on a page; of an animated GIF, the first frame.
// Throws EPictureUnreadable, or EOutOfResources for a picture that neither
// memory nor the disk has room for. A picture of more than maxPixels (when
// not 0) is refused as damaged from its header, before any room is made.
// When rowHashes is given, it receives RowHashes(picture, its width)
// (RowAlign.h), taken as the rows are decoded.
TBitmap ReadPicture(const std::string& path, std::uint64_t maxPixels = 0,
                    std::vector<std::uint64_t>* rowHashes = nullptr);

} // namespace lanternix
