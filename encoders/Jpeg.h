// TJPEGImage: a TBitmap written as a baseline JFIF file by libjpeg.
//
// Encode builds the whole file in memory; SaveFile and WriteStream then hand
// those bytes over in one write. SaveFile replaces the file only once it is
// whole (FileReplacement.h), so no failure leaves a half-written file or
// costs the old one.
#pragma once

#include "raster/Bitmap.h"
#include "raster/Errors.h"
#include "raster/Stream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lanternix {

// "JPEG 错误 #%d": %d is libjpeg's message code. A picture the format
// cannot hold is refused before the codec starts, with code 41 (the
// codec's own for it) and JpegTooLargeMessage.
class EJPEG : public Exception {
public:
    explicit EJPEG(int code);
    EJPEG(int code, const std::string& message) : Exception(message), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

// The largest width and height of a JPEG file.
inline constexpr std::int64_t JpegMaxDimension = 65500;

// "图像过大, 无法保存为 JPEG: W × H 像素 (JPEG 的宽度和高度最多 65500 像素)"
std::string JpegTooLargeMessage(std::int64_t width, std::int64_t height);

// Refuses, with EJPEG 41 and JpegTooLargeMessage, a size that a JPEG file
// cannot hold; callers check before they read or build the picture.
void CheckJpegSize(std::int64_t width, std::int64_t height);

// The encoded file and the size it was encoded at. Reference counted like a
// bitmap's pixel store, so that handing it on never copies the file.
struct TJPEGData {
    std::vector<std::uint8_t> Bytes;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
};

class TJPEGImage {
public:
    TJPEGImage() = default;
    TJPEGImage(const TJPEGImage&) = delete;
    TJPEGImage& operator=(const TJPEGImage&) = delete;

    // Takes the bitmap's pixels (shared until either side changes) and drops
    // any encoded data.
    void CopyFrom(const TBitmap& bitmap);

    // Compresses the picture into a fresh data block. An empty picture gives
    // an empty block (a 0-byte file). Fails with EJPEG (a picture too large
    // for the format before any work, see CheckJpegSize), or EStreamError
    // when the output cannot grow.
    void Encode();
    // Encodes if nothing is encoded yet, then writes the bytes to a new
    // file that replaces FileName.
    void SaveFile(const std::string& path);
    // The same at the stream's position.
    void WriteStream(TStream& stream);

    // Handed to the codec as its low 8 bits; the codec clamps to 1..100.
    int Quality = 90;
    // Never turned on by the program; kept for completeness of the codec's
    // choices.
    bool Grayscale = false;
    bool ProgressiveEncoding = false;

    std::int32_t Width() const;
    std::int32_t Height() const;
    bool Empty() const;
    // Whether Encode has run since the last CopyFrom.
    bool Encoded() const { return data_ != nullptr; }
    // The encoded file (empty before Encode).
    const std::vector<std::uint8_t>& Bytes() const;

private:
    void EnsureEncoded();

    TBitmap picture_;
    std::shared_ptr<const TJPEGData> data_;
};

} // namespace lanternix
