// TJPEGImage: a TBitmap written as a baseline JFIF file by libjpeg.
//
// Encode builds the whole file in memory; SaveFile and WriteStream then hand
// those bytes over in one write, so a codec failure never leaves a
// half-written file behind.
#pragma once

#include "raster/Bitmap.h"
#include "raster/Errors.h"
#include "raster/Stream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lanternix {

// "JPEG 错误 #%d": %d is libjpeg's message code (41 for a picture over
// 65500 pixels wide or high).
class EJPEG : public Exception {
public:
    explicit EJPEG(int code);
    int Code() const { return code_; }

private:
    int code_;
};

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
    // an empty block (a 0-byte file). Fails with EJPEG, or EStreamError when
    // the output cannot grow.
    void Encode();
    // Creates (or empties) the file, encodes if nothing is encoded yet, and
    // writes the bytes in one go.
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
