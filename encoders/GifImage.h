// The GIF writer: a bitmap copied in as the single frame of an image, and
// saved as a GIF87a file with a 256-colour global table, no extensions, no
// local table and no interlacing.
//
// Use: create a TJvGIFImage, CopyFrom the bitmap, SaveFile. Saving reduces
// the frame to 256 colours (ColorReduce.h) and codes the indices (GifLzw.h)
// before anything is written, then writes the sections in file order; the
// file replaces the old one only once it is whole (FileReplacement.h), so a
// failure never leaves a half-written file behind or costs the old one.
#pragma once

#include "encoders/ChunkStream.h"
#include "encoders/ColorReduce.h"
#include "encoders/GifLzw.h"
#include "raster/Bitmap.h"
#include "raster/Stream.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lanternix {

namespace msg {
inline constexpr const char* NoGifData = "没有可写入的 GIF 数据";
} // namespace msg

// The error for a picture whose size the 16-bit fields of a GIF cannot hold.
std::string GifTooLargeMessage(std::int64_t width, std::int64_t height);

inline constexpr int GifMaxDimension = 65535;

enum TGIFVersion : std::uint8_t { gvUnknown = 0, gv87a = 1, gv89a = 2 };

// A count (0 to 256) and 256 colours; entries beyond the count are zero.
struct TGIFColorMap {
    std::int32_t Count = 0;
    std::array<TPaletteColor, 256> Colors{};
};

// What all frames of an image share.
class TGIFData {
public:
    std::uint8_t AspectRatio = 0;
    std::uint8_t BitsPerPixel = 8;
    TGIFColorMap ColorMap;
    // Written as one comment extension, which makes the file GIF89a.
    std::vector<std::string> Comment;
};

// One frame as coded: its image data and colours.
class TGIFItem {
public:
    // The image data (minimum code size, sub-blocks, terminator); empty
    // until the frame is compressed.
    TChunkStream RasterData;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::uint8_t BitsPerPixel = 0;
    TGIFColorMap ColorMap;
};

class TJvGIFImage;

class TJvGIFFrame {
public:
    // Takes its own copy of the bitmap (sharing its pixels until either
    // changes); a bitmap without pixels leaves the frame without a picture.
    TJvGIFFrame(TJvGIFImage& owner, const TBitmap& bitmap);
    TJvGIFFrame(const TJvGIFFrame&) = delete;
    TJvGIFFrame& operator=(const TJvGIFFrame&) = delete;

    TJvGIFImage& Owner() const { return *owner_; }
    const TBitmap* Picture() const { return picture_.get(); }
    const TGIFItem& Item() const { return *item_; }
    bool Interlaced() const { return interlaced_; }
    bool UseLocalColorMap() const { return useLocalColorMap_; }
    // Frame size as placed on the screen: the coded size once compressed,
    // else the picture's.
    std::int32_t Width() const;
    std::int32_t Height() const;

    // Reduces the picture to 256 colours and codes it into the item. The
    // first frame compressed gives the image its global colour table.
    // EInvalidGraphicOperation without a picture, or when it is too large
    // for a GIF.
    void CompressFrame();

    std::int32_t Left = 0;
    std::int32_t Top = 0;

private:
    TJvGIFImage* owner_;
    std::unique_ptr<TBitmap> picture_;
    std::shared_ptr<TGIFItem> item_;
    bool interlaced_ = false;
    bool useLocalColorMap_ = false;
};

class TJvGIFImage {
public:
    TJvGIFImage();
    ~TJvGIFImage();
    TJvGIFImage(const TJvGIFImage&) = delete;
    TJvGIFImage& operator=(const TJvGIFImage&) = delete;

    // Starts over as a new image, then adds the bitmap as its one frame.
    void CopyFrom(const TBitmap& bitmap);
    // Appends a frame made from the bitmap and gives its index.
    int AddFrame(const TBitmap& bitmap);
    void Clear();

    // Codes the frames, then writes the file to a new file that replaces
    // fileName. Nothing is created when the picture cannot be saved.
    void SaveFile(const std::string& fileName);
    // Codes the frames, then writes the whole file at the stream's
    // position.
    void WriteStream(TStream& stream);

    TGIFVersion Version() const { return version_; }
    int FrameCount() const { return static_cast<int>(frames_.size()); }
    TJvGIFFrame& Frame(int index) { return *frames_.at(static_cast<std::size_t>(index)); }
    std::int32_t ScreenWidth() const { return screenWidth_; }
    std::int32_t ScreenHeight() const { return screenHeight_; }
    TGIFData& GlobalData() { return *data_; }

    // Told the progress of coding each frame; no listener by default.
    TProgressEvent OnProgress;

private:
    friend class TJvGIFFrame;

    // Codes what is not coded yet; every refusal comes before any coding.
    void CompressFrames();
    // The sections in file order: signature, screen, colour table,
    // comment, images, trailer.
    void WriteFile(TStream& stream) const;
    void GrowScreen(const TJvGIFFrame& frame);

    std::shared_ptr<TGIFData> data_;
    TGIFVersion version_ = gvUnknown;
    std::vector<std::unique_ptr<TJvGIFFrame>> frames_;
    std::int32_t screenWidth_ = 0;
    std::int32_t screenHeight_ = 0;
};

} // namespace lanternix
