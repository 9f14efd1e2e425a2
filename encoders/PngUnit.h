// PngUnit: a TBitmap written as an 8-bit RGB (or RGBA) PNG file by libpng.
#pragma once

#include "raster/Bitmap.h"
#include "raster/Color.h"
#include "raster/Errors.h"

#include <string>

namespace lanternix {

// The writer's own two failures:
//   "Error Opening File " + name + "!"   the file cannot be created
//   "Error Writing PNG File!"            libpng gave up, or the file could not
//                                        be written to the end
class EPngError : public Exception {
public:
    using Exception::Exception;
};

// Writes Bitmap (only read; any pixel depth) as FileName: signature, IHDR,
// one tEXt "Software", IDAT, IEND. With TransColor = clNone the file is RGB
// (colour type 2); with any other value it is RGBA (colour type 6), and the
// pixels whose colour equals TransColor's low three bytes get alpha 0.
//
// Out of memory before the file is touched: EStreamError
// "扩充内存流时内存不足" for the 24-bit copy, Exception "内存不足" for the
// rows.
void WritePngFile(const std::string& FileName, TBitmap& Bitmap, TColor TransColor);

} // namespace lanternix
