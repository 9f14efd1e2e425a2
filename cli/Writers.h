// The three encoders as the export commands call them. BMP is not here: the
// page picture and the thumbnail reach their BMP files by different roads.
#pragma once

#include "raster/Bitmap.h"

#include <string>

namespace lanternix::cli {

// A TJPEGImage given the picture with CopyFrom, Quality, Encode, SaveFile.
void WriteJpegPicture(const TBitmap& Picture, const std::string& FileName, int Quality);
// WritePngFile with no transparent colour.
void WritePngPicture(const TBitmap& Picture, const std::string& FileName);
// A TJvGIFImage given the picture with CopyFrom, then SaveFile.
void WriteGifPicture(const TBitmap& Picture, const std::string& FileName);

} // namespace lanternix::cli
