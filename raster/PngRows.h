// Reading a PNG with libpng, row by row, into rows its reader lays out:
// the browser's screenshot bands and the pictures a comparison reads both
// come through here. The reader says, once the header is known, what form
// the rows should take and where each one goes; libpng's jumps stay inside
// this unit.
#pragma once

#include "raster/Errors.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace lanternix {

// A PNG that libpng cannot read: damaged, not a PNG, or cut short. The
// message is libpng's reason, in English.
class EPngUnreadable : public Exception {
public:
    EPngUnreadable(const std::string& reason, bool truncated) : Exception(reason), truncated_(truncated) {}
    // The data ended before the picture did.
    bool Truncated() const { return truncated_; }

private:
    bool truncated_;
};

struct TPngHeader {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    int BitDepth = 0;           // bits per sample
    bool Rgb = false;           // red, green and blue samples, not grey, not a palette
    bool AlphaChannel = false;  // a fourth sample per pixel
    bool Transparency = false;  // a tRNS chunk: a transparent colour, or alpha for a palette
    bool Interlaced = false;

    // 8-bit RGB or RGBA rows, not interlaced, no tRNS: the form of nearly
    // every page picture, which a reader may lay out itself (TPngRowForm::Packed).
    bool PlainRgb() const { return BitDepth == 8 && Rgb && !Transparency && !Interlaced; }
    // Whether any pixel can be other than opaque.
    bool MayBeTransparent() const { return AlphaChannel || Transparency; }
};

enum class TPngRowForm {
    Bgr0,   // blue, green, red and a zero byte a pixel, whatever the file holds; alpha dropped
    Bgra,   // blue, green, red and alpha (255 where the file has none)
    Packed, // the file's own rows: 3 or 4 bytes a pixel, as they are (PlainRgb pictures only)
};

// What reads the rows. An exception from any of these ends the reading and
// reaches the caller of ReadPngRows as it is.
class TPngRowReader {
public:
    virtual ~TPngRowReader() = default;
    // The header is read: the form the rows are wanted in. An interlaced
    // picture comes in seven passes over the rows, each pass adding pixels
    // to what the last left in the row.
    virtual TPngRowForm Begin(const TPngHeader& header) = 0;
    // Where row y goes, in the form asked for.
    virtual std::uint8_t* RowFor(std::uint32_t y) = 0;
    // Row y has been written to RowFor(y); on the last pass its pixels are final.
    virtual void RowRead(std::uint32_t y, bool lastPass) = 0;
};

// Reads the PNG in bytes, or from file's position on. Every chunk's CRC is
// checked; zlib's checksum of the same bytes is not. What follows the last
// row (the end chunk) is not read. Fails with EPngUnreadable, or with what
// the reader threw.
void ReadPngRows(std::span<const std::uint8_t> bytes, TPngRowReader& reader);
void ReadPngRows(std::FILE* file, TPngRowReader& reader);

} // namespace lanternix
