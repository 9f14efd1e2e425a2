/*
 * Turns bitmaps into a GIF file. Each frame keeps its own copy of a bitmap until CompressFrame
 * reduces it to 256 colours and LZW-codes it into the frame's item. The first frame coded fills
 * the image's shared colour table, and later frames carry theirs as a local table. TJvGIFImage
 * holds the frames, the shared data and a screen size that grows to cover every frame. WriteStream
 * and SaveFile code the uncoded frames first, checking every size before any coding starts.
 * TGifFileWriter then emits the sections in file order.
 */
#include "encoders/GifImage.h"

#include "raster/Errors.h"

#include <algorithm>

namespace lanternix {

std::string GifTooLargeMessage(std::int64_t width, std::int64_t height) {
    return "图像过大, 无法保存为 GIF: " + std::to_string(width) + " × " + std::to_string(height) +
           " 像素 (GIF 的宽度和高度最多 65535 像素)";
}

namespace {

// The smallest b >= 1 with 2^b >= count.
std::uint8_t BitsForColors(int count) {
    std::uint8_t bits = 1;
    // Example: a count of 256 climbs from 1 to 8, since 2^8 is not below 256; a count of 0 or 1
    // gives 1.
    while ((1 << bits) < count) {
        ++bits;
    }
    return bits;
}

// The screen and every frame on it must fit the 16-bit fields.
void CheckFits(std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height) {
    // The sums are 64-bit, so left plus width cannot wrap. A frame 600 wide at left 65000 reaches
    // 65600 and is refused.
    if (left < 0 || top < 0 || left + width > GifMaxDimension || top + height > GifMaxDimension) {
        throw EInvalidGraphicOperation(GifTooLargeMessage(left + width, top + height));
    }
}

// Writes the sections of the file in order to the stream.
class TGifFileWriter {
public:
    explicit TGifFileWriter(TStream& out) : out_(out) {}

    void Signature(TGIFVersion version) {
        Text("GIF");
        Text(version == gv89a ? "89a" : "87a");
    }

    void ScreenDescriptor(std::int32_t width, std::int32_t height, const TGIFData& data) {
        Word(width);
        Word(height);
        std::uint8_t packed = 0;
        if (data.ColorMap.Count > 0) {
            // `<<` binds tighter than `|`, so for 8 bits a pixel the byte is 0x80 (table present),
            // 0x70 (colour resolution) and 0x07 (table of 2^8 entries), which gives 0xF7.
            packed = static_cast<std::uint8_t>(0x80 | (data.BitsPerPixel - 1) << 4 | (data.BitsPerPixel - 1));
        }
        Byte(packed);
        Byte(0); // background colour index: the most frequent colour
        // An aspect byte of 0 tells decoders that no aspect ratio is given.
        Byte(data.AspectRatio);
    }

    void ColorTable(const TGIFColorMap& map, std::uint8_t bitsPerPixel) {
        // Always writes 2^bitsPerPixel triples, not Count, so the table length matches the size
        // field in the packed byte.
        for (int i = 0; i < (1 << bitsPerPixel); ++i) {
            Byte(map.Colors[i].Red);
            Byte(map.Colors[i].Green);
            Byte(map.Colors[i].Blue);
        }
    }

    void Comment(const std::vector<std::string>& lines) {
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Lines are joined with CR LF, and no separator goes before the first line.
            text += (i == 0 ? "" : "\r\n") + lines[i];
        }
        // 0x21 introduces an extension and 0xFE marks it as a comment.
        Byte(0x21);
        Byte(0xFE);
        // Splits the text into sub-blocks of at most 255 bytes, each led by its length; 600 bytes
        // go out as 255, 255 and 90. An empty text writes only the zero terminator.
        for (std::size_t at = 0; at < text.size(); at += 255) {
            const std::size_t part = std::min<std::size_t>(255, text.size() - at);
            Byte(static_cast<std::uint8_t>(part));
            out_.WriteBuffer(text.data() + at, part);
        }
        Byte(0);
    }

    void Image(const TJvGIFFrame& frame) {
        const TGIFItem& item = frame.Item();
        // 0x2C is the image separator.
        Byte(0x2C);
        Word(frame.Left);
        Word(frame.Top);
        Word(item.Width);
        Word(item.Height);
        std::uint8_t packed = 0;
        if (frame.UseLocalColorMap()) {
            // Sets the local-table flag and the table size, with the same encoding as the screen
            // descriptor; 0x40 below is the interlace flag.
            packed |= static_cast<std::uint8_t>(0x80 | (item.BitsPerPixel - 1));
        }
        if (frame.Interlaced()) {
            packed |= 0x40;
        }
        Byte(packed);
        if (frame.UseLocalColorMap()) {
            ColorTable(item.ColorMap, item.BitsPerPixel);
        }
        // The raster data already holds the minimum code size, the sub-blocks and the terminator,
        // so it is copied as it is.
        item.RasterData.WriteTo(out_);
    }

    void Trailer() { Byte(0x3B); }

private:
    void Byte(std::uint8_t value) { out_.WriteBuffer(&value, 1); }
    // Writes little-endian, low byte first: 300 is written as 0x2C, 0x01.
    void Word(std::int32_t value) {
        Byte(static_cast<std::uint8_t>(value));
        Byte(static_cast<std::uint8_t>(value >> 8));
    }
    void Text(const char* text) {
        while (*text != 0) {
            Byte(static_cast<std::uint8_t>(*text++));
        }
    }

    TStream& out_;
};

} // namespace

// ---- TJvGIFFrame -----------------------------------------------------------

TJvGIFFrame::TJvGIFFrame(TJvGIFImage& owner, const TBitmap& bitmap)
    : owner_(&owner), item_(std::make_shared<TGIFItem>()) {
    if (!bitmap.Empty() && bitmap.Width() > 0 && bitmap.Height() > 0) {
        picture_ = std::make_unique<TBitmap>();
        picture_->CopyFrom(bitmap);
    }
}

std::int32_t TJvGIFFrame::Width() const {
    // Data that has been coded decides the size, so a picture changed after coding does not move
    // the frame on the screen.
    if (item_->RasterData.Size() != 0) {
        return item_->Width;
    }
    return picture_ ? picture_->Width() : 0;
}

std::int32_t TJvGIFFrame::Height() const {
    if (item_->RasterData.Size() != 0) {
        return item_->Height;
    }
    return picture_ ? picture_->Height() : 0;
}

void TJvGIFFrame::CompressFrame() {
    if (!picture_ || picture_->Empty()) {
        throw EInvalidGraphicOperation(msg::NoGifData);
    }
    // Checked before reducing, so a frame that is too large costs no colour reduction.
    CheckFits(Left, Top, picture_->Width(), picture_->Height());

    TGIFColorMap colors;
    TChunkStream raster;
    {
        // The indices live only while they are coded.
        const TIndexedImage indexed = ReduceTo256Colors(*picture_);
        // The reduction always fills all 256 palette entries, so BitsForColors gives 8.
        colors.Count = 256;
        colors.Colors = indexed.Palette;
        EncodeRaster(indexed, raster, owner_->OnProgress);
    }

    // Only a complete coding reaches the item: a frame that failed is coded
    // again on the next save.
    TGIFItem& item = *item_;
    interlaced_ = false;
    item.ColorMap = colors;
    item.BitsPerPixel = BitsForColors(colors.Count);
    item.RasterData = std::move(raster);
    TGIFData& data = *owner_->data_;
    // Only the first frame coded while the table is empty sets the global table. Every later frame
    // writes its own table, even one equal to the global table.
    if (data.ColorMap.Count == 0) {
        data.ColorMap = item.ColorMap;
        data.BitsPerPixel = item.BitsPerPixel;
        useLocalColorMap_ = false;
    } else {
        useLocalColorMap_ = true;
    }
    item.Width = picture_->Width();
    item.Height = picture_->Height();
    // Runs after Width and Height have switched to the coded size.
    owner_->GrowScreen(*this);
}

// ---- TJvGIFImage -----------------------------------------------------------

TJvGIFImage::TJvGIFImage() : data_(std::make_shared<TGIFData>()) {}

TJvGIFImage::~TJvGIFImage() = default;

void TJvGIFImage::Clear() {
    frames_.clear();
    // A fresh shared data object, so the global table and the comment go as well.
    data_ = std::make_shared<TGIFData>();
    version_ = gvUnknown;
    screenWidth_ = 0;
    screenHeight_ = 0;
}

void TJvGIFImage::CopyFrom(const TBitmap& bitmap) {
    Clear();
    AddFrame(bitmap);
}

int TJvGIFImage::AddFrame(const TBitmap& bitmap) {
    frames_.push_back(std::make_unique<TJvGIFFrame>(*this, bitmap));
    // Provisional: CompressFrames sets the version again from the frame count and the comment.
    version_ = frames_.size() > 1 ? gv89a : gv87a;
    GrowScreen(*frames_.back());
    return static_cast<int>(frames_.size()) - 1;
}

void TJvGIFImage::GrowScreen(const TJvGIFFrame& frame) {
    // The sums are 64-bit so that Left plus Width cannot overflow 32 bits.
    const std::int64_t right = std::int64_t{frame.Left} + frame.Width();
    const std::int64_t bottom = std::int64_t{frame.Top} + frame.Height();
    // The screen only grows. With a width of 100, a frame ending at 80 leaves it at 100, and one
    // ending at 150 makes it 150. Oversized sums stop at INT32_MAX, and CheckFits on the screen
    // then refuses them.
    screenWidth_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(right, screenWidth_, INT32_MAX));
    screenHeight_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(bottom, screenHeight_, INT32_MAX));
}

void TJvGIFImage::CompressFrames() {
    if (frames_.empty()) {
        throw EInvalidGraphicOperation(msg::NoGifData);
    }
    // Every refusal comes before any coding starts.
    for (const auto& frame : frames_) {
        // Frames already coded are skipped here and in the coding loop, so they keep their earlier
        // data.
        if (frame->Item().RasterData.Size() == 0) {
            const TBitmap* picture = frame->Picture();
            if (picture == nullptr || picture->Empty()) {
                throw EInvalidGraphicOperation(msg::NoGifData);
            }
            CheckFits(frame->Left, frame->Top, picture->Width(), picture->Height());
        }
    }
    for (const auto& frame : frames_) {
        if (frame->Item().RasterData.Size() == 0) {
            frame->CompressFrame();
        }
    }
    CheckFits(0, 0, screenWidth_, screenHeight_);
    // More than one frame or any comment needs GIF89a; otherwise the file is GIF87a.
    const bool extended = frames_.size() > 1 || !data_->Comment.empty();
    version_ = extended ? gv89a : gv87a;
}

void TJvGIFImage::WriteFile(TStream& stream) const {
    TGifFileWriter file(stream);
    file.Signature(version_);
    file.ScreenDescriptor(screenWidth_, screenHeight_, *data_);
    // The table is written only when a frame has filled it, which matches the flag set in
    // ScreenDescriptor.
    if (data_->ColorMap.Count > 0) {
        file.ColorTable(data_->ColorMap, data_->BitsPerPixel);
    }
    if (!data_->Comment.empty()) {
        file.Comment(data_->Comment);
    }
    for (const auto& frame : frames_) {
        file.Image(*frame);
    }
    file.Trailer();
}

void TJvGIFImage::WriteStream(TStream& stream) {
    // Coding comes first, so a refused picture writes nothing to the stream.
    CompressFrames();
    WriteFile(stream);
}

void TJvGIFImage::SaveFile(const std::string& fileName) {
    // Coded before the file is made: a picture that cannot be saved
    // creates nothing.
    CompressFrames();
    TFileStream file(fileName, TFileStream::fmCreate);
    WriteFile(file);
    file.Close();
}

} // namespace lanternix
