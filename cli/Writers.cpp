#include "cli/Writers.h"

#include "encoders/GifImage.h"
#include "encoders/Jpeg.h"
#include "encoders/PngUnit.h"

namespace lanternix::cli {

void WriteJpegPicture(const TBitmap& Picture, const std::string& FileName, int Quality) {
    TJPEGImage jpeg;
    jpeg.CopyFrom(Picture);
    jpeg.Quality = Quality;
    jpeg.Encode();
    jpeg.SaveFile(FileName);
}

void WritePngPicture(const TBitmap& Picture, const std::string& FileName) {
    // The writer may bring its bitmap to 24 bits; a shared copy keeps the
    // caller's picture (and its depth) as it was.
    TBitmap copy;
    copy.CopyFrom(Picture);
    WritePngFile(FileName, copy, clNone);
}

void WriteGifPicture(const TBitmap& Picture, const std::string& FileName) {
    TJvGIFImage gif;
    gif.CopyFrom(Picture);
    gif.SaveFile(FileName);
}

} // namespace lanternix::cli
