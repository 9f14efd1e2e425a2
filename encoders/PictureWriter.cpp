/*
 * Checks, before any work, that a picture's size fits the format it is saved in, then hands the
 * picture to that format's writer. The size can be checked on a bitmap, on a BMP file's header or
 * on a thumbnail's computed size, so an output that is too large is refused before anything is
 * read or built.
 */
#include "encoders/PictureWriter.h"

#include "encoders/GifImage.h"
#include "encoders/Jpeg.h"
#include "encoders/PngUnit.h"
#include "encoders/RgbRows.h"
#include "raster/Errors.h"

namespace lanternix {

void CheckPictureSize(TPictureFormat Format, std::int64_t Width, std::int64_t Height) {
    switch (Format) {
    case TPictureFormat::Jpeg: CheckJpegSize(Width, Height); break;
    case TPictureFormat::Gif:
        if (Width > GifMaxDimension || Height > GifMaxDimension)
            throw EInvalidGraphicOperation(GifTooLargeMessage(Width, Height));
        break;
    case TPictureFormat::Bmp:
    case TPictureFormat::Png: break;
    }
}

void CheckPictureFileSize(TPictureFormat Format, const std::string& BmpPath) {
    // BMP and PNG have no size limit, so their files are not even opened to read the header.
    if (Format == TPictureFormat::Bmp || Format == TPictureFormat::Png) return;
    std::int32_t width = 0, height = 0;
    TBitmap::ReadBmpSize(BmpPath, width, height);
    CheckPictureSize(Format, width, height);
}

void CheckThumbnailSize(TPictureFormat Format, const std::string& PagePath, const TThumbSettings& Settings) {
    if (Format == TPictureFormat::Bmp || Format == TPictureFormat::Png) return;
    std::int32_t width = 0, height = 0;
    ThumbnailSize(PagePath, Settings, width, height);
    CheckPictureSize(Format, width, height);
}

void WritePicture(const TBitmap& Picture, TPictureFormat Format, const std::string& FileName, int Quality,
                  TPngCompression Png) {
    // Throws before any writer starts, so an oversized picture creates no file.
    CheckPictureSize(Format, Picture.Width(), Picture.Height());
    switch (Format) {
    case TPictureFormat::Bmp: Picture.SaveFile(FileName); break;
    case TPictureFormat::Jpeg: {
        TJPEGImage jpeg;
        jpeg.CopyFrom(Picture);
        // Passed on as given; TJPEGImage hands only its low 8 bits to the codec.
        jpeg.Quality = Quality;
        jpeg.Encode();
        jpeg.SaveFile(FileName);
        break;
    }
    case TPictureFormat::Png: {
        // Other compressions skip WritePngFile: rows are read straight from the picture and
        // written a slice at a time.
        if (Png != TPngCompression::Standard) {
            const TRgbRows rows(Picture);
            TPngRowWriter writer(FileName, rows.Width(), rows.Height(), clNone, Png);
            writer.WriteRows(rows, 0, rows.Height());
            break;
        }
        // The writer may bring its bitmap to 24 bits; a shared copy keeps
        // the caller's picture as it was.
        TBitmap copy;
        copy.CopyFrom(Picture);
        WritePngFile(FileName, copy, clNone);
        break;
    }
    case TPictureFormat::Gif: {
        TJvGIFImage gif;
        gif.CopyFrom(Picture);
        gif.SaveFile(FileName);
        break;
    }
    }
}

} // namespace lanternix
