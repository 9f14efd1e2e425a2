// The four formats a picture is saved in, and the one road from a format to
// its writer: the window's save commands and lanternix-cli both take it, so
// the two always write the same file.
#pragma once

#include "encoders/PngUnit.h"
#include "raster/Bitmap.h"
#include "raster/PictureFormat.h"
#include "raster/Thumbnail.h"

#include <cstdint>
#include <string>

namespace lanternix {


// Refuses a size that the format cannot hold, before any work: a JPEG over
// 65500 pixels wide or high (EJPEG, JpegTooLargeMessage), a GIF over 65535
// (EInvalidGraphicOperation, GifTooLargeMessage). BMP and PNG take any size
// a bitmap can have.
void CheckPictureSize(TPictureFormat Format, std::int64_t Width, std::int64_t Height);

// The same for the picture in a BMP file, from its header alone; the file
// errors are those of loading it ("无法打开文件 ...", "Bitmap 图像无效").
void CheckPictureFileSize(TPictureFormat Format, const std::string& BmpPath);

// The same for the thumbnail BuildThumbnail would make of the page picture
// in PagePath with Settings, from the page's header alone.
void CheckThumbnailSize(TPictureFormat Format, const std::string& PagePath, const TThumbSettings& Settings);

// Writes Picture as FileName in Format, replacing the file only once it is
// whole (FileReplacement.h), with each writer's own messages:
//   BMP   TBitmap::SaveFile, in the picture's own pixel depth;
//   JPEG  TJPEGImage: CopyFrom, Quality, Encode, SaveFile;
//   PNG   WritePngFile without a transparent colour; with Png Fast, the
//         same pixels deflated for speed (PngUnit.h);
//   GIF   TJvGIFImage: CopyFrom, SaveFile.
// The size is checked first (CheckPictureSize). Picture is not changed: the
// writers get a shared copy, so its depth stays for a later BMP.
void WritePicture(const TBitmap& Picture, TPictureFormat Format, const std::string& FileName, int Quality,
                  TPngCompression Png = TPngCompression::Standard);

} // namespace lanternix
