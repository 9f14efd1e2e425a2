#include "app/AviReader.h"

#include "raster/Errors.h"
#include "raster/Stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

namespace lanternix {
namespace {

// An animation is a handful of small frames; anything near this size is
// not one we would play.
constexpr std::uint64_t kMaxFileSize = 64ull << 20;

// Frames read are held as bitmaps: a few bytes of RLE or a header that
// claims rows the file lacks must not be able to ask for gigabytes.
constexpr std::uint64_t kMaxClipPixels = 32ull << 20;

// "rec " lists group a frame's chunks; they are not nested in practice, and
// walking them must not take the stack with it.
constexpr int kMaxListDepth = 8;

[[noreturn]] void Invalid(const char* why) {
    throw EInvalidGraphic(std::string("AVI 文件无效: ") + why);
}

std::uint32_t U32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::string_view FourCC(const std::uint8_t* p) {
    return {reinterpret_cast<const char*>(p), 4};
}

// One chunk of a RIFF file: its four-character code and its data.
struct Chunk {
    std::string_view id;
    const std::uint8_t* data;
    std::uint32_t size;
    bool IsList(std::string_view type) const {
        return id == "LIST" && size >= 4 && FourCC(data) == type;
    }
};

// Walks the chunks of one level of a RIFF file, each padded to an even size.
class ChunkWalker {
public:
    ChunkWalker(const std::uint8_t* begin, std::size_t size) : at_(begin), end_(begin + size) {}

    std::optional<Chunk> Next() {
        if (end_ - at_ < 8) return std::nullopt;
        Chunk chunk{FourCC(at_), at_ + 8, U32(at_ + 4)};
        if (chunk.size > static_cast<std::size_t>(end_ - at_) - 8) Invalid("块超出文件末尾");
        std::size_t step = 8 + static_cast<std::size_t>(chunk.size) + (chunk.size & 1);
        at_ += std::min<std::size_t>(step, static_cast<std::size_t>(end_ - at_));
        return chunk;
    }

private:
    const std::uint8_t* at_;
    const std::uint8_t* end_;
};

struct VideoStream {
    int number = -1;
    std::uint32_t scale = 0, rate = 0;
    std::vector<std::uint8_t> format; // BITMAPINFOHEADER and colour table
};

// The first "vids" stream of the "hdrl" list.
VideoStream FindVideoStream(const Chunk& hdrl, std::uint32_t& microsPerFrame) {
    VideoStream video;
    int streamNumber = 0;
    ChunkWalker walker(hdrl.data + 4, hdrl.size - 4);
    while (auto chunk = walker.Next()) {
        if (chunk->id == "avih" && chunk->size >= 4) {
            microsPerFrame = U32(chunk->data);
        } else if (chunk->IsList("strl")) {
            ChunkWalker inner(chunk->data + 4, chunk->size - 4);
            bool isVideo = false;
            while (auto part = inner.Next()) {
                if (part->id == "strh" && part->size >= 28) {
                    isVideo = FourCC(part->data) == "vids";
                    if (isVideo) {
                        video.scale = U32(part->data + 20);
                        video.rate = U32(part->data + 24);
                    }
                } else if (part->id == "strf" && isVideo) {
                    video.format.assign(part->data, part->data + part->size);
                }
            }
            if (isVideo && video.number < 0) {
                video.number = streamNumber;
                return video;
            }
            ++streamNumber;
        }
    }
    return video;
}

bool IsFrameChunk(std::string_view id, int stream) {
    if (id.size() != 4 || id[0] != '0' + stream / 10 || id[1] != '0' + stream % 10) return false;
    return id.substr(2) == "db" || id.substr(2) == "dc";
}

void CollectFrames(const std::uint8_t* data, std::size_t size, int stream,
                   std::vector<Chunk>& frames, std::size_t maxFrames, int depth = 0) {
    ChunkWalker walker(data, size);
    while (frames.size() < maxFrames) {
        auto chunk = walker.Next();
        if (!chunk) break;
        if (chunk->IsList("rec ")) {
            if (depth == kMaxListDepth) Invalid("列表嵌套过深");
            CollectFrames(chunk->data + 4, chunk->size - 4, stream, frames, maxFrames, depth + 1);
        } else if (IsFrameChunk(chunk->id, stream)) {
            frames.push_back(*chunk);
        }
    }
}

// A frame is a bitmap without its file header: put one in front and let
// the bitmap reader decode it.
TBitmap DecodeFrame(const std::vector<std::uint8_t>& format, const Chunk& frame) {
    const std::uint32_t offset = 14 + static_cast<std::uint32_t>(format.size());
    const std::uint64_t total = std::uint64_t{offset} + frame.size;
    std::vector<std::uint8_t> file(static_cast<std::size_t>(total));
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<std::uint32_t>(total));
    put32(10, offset);
    std::memcpy(file.data() + 14, format.data(), format.size());
    // Compressed frames carry their own size; the stream's header may not.
    if (format.size() >= 24) put32(14 + 20, frame.size);
    if (frame.size) std::memcpy(file.data() + offset, frame.data, frame.size);
    TMemoryStream stream(std::move(file));
    TBitmap bitmap;
    bitmap.ReadStream(stream);
    return bitmap;
}

} // namespace

TAviClip ReadAviBytes(const std::vector<std::uint8_t>& bytes, std::size_t maxFrames) {
    if (bytes.size() < 12 || FourCC(bytes.data()) != "RIFF" || FourCC(bytes.data() + 8) != "AVI ")
        Invalid("不是 RIFF AVI 文件");
    std::uint32_t riffSize = U32(bytes.data() + 4);
    std::size_t body = std::min<std::size_t>(bytes.size() - 8, riffSize);
    if (body < 4) Invalid("文件过短");

    std::uint32_t microsPerFrame = 0;
    VideoStream video;
    std::vector<Chunk> frames;
    bool sawHeader = false;
    ChunkWalker walker(bytes.data() + 12, body - 4);
    while (auto chunk = walker.Next()) {
        if (chunk->IsList("hdrl") && !sawHeader) {
            sawHeader = true;
            video = FindVideoStream(*chunk, microsPerFrame);
        } else if (chunk->IsList("movi") && video.number >= 0) {
            CollectFrames(chunk->data + 4, chunk->size - 4, video.number, frames, maxFrames);
        }
    }
    if (video.number < 0) Invalid("没有视频流");
    if (video.format.size() < 40 || U32(video.format.data()) < 40 ||
        U32(video.format.data()) > video.format.size())
        Invalid("视频格式无效");
    // Width and height are signed (a negative height means top row first).
    auto extent = [](std::uint32_t field) {
        return static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(field))));
    };
    const std::uint64_t framePixels = extent(U32(video.format.data() + 4)) * extent(U32(video.format.data() + 8));
    if (framePixels * frames.size() > kMaxClipPixels) Invalid("帧过大");

    TAviClip clip;
    if (microsPerFrame == 0 && video.rate != 0)
        microsPerFrame = static_cast<std::uint32_t>(1000000ull * video.scale / video.rate);
    clip.FrameMicroseconds = static_cast<std::int32_t>(
        std::clamp<std::uint32_t>(microsPerFrame ? microsPerFrame : 100000, 10000, 10000000));
    for (const Chunk& frame : frames) {
        // An empty chunk repeats the frame before it.
        if (frame.size == 0) {
            if (clip.Frames.empty()) continue;
            TBitmap repeat;
            repeat.CopyFrom(clip.Frames.back());
            clip.Frames.push_back(std::move(repeat));
            continue;
        }
        clip.Frames.push_back(DecodeFrame(video.format, frame));
    }
    if (clip.Frames.empty()) Invalid("没有帧");
    clip.Width = clip.Frames.front().Width();
    clip.Height = clip.Frames.front().Height();
    return clip;
}

TAviClip ReadAviFile(const std::string& path, std::size_t maxFrames) {
    TFileStream file(path, TFileStream::fmOpenRead);
    if (file.Size() > kMaxFileSize) Invalid("文件过大");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.Size()));
    file.ReadBuffer(bytes.data(), bytes.size());
    return ReadAviBytes(bytes, maxFrames);
}

} // namespace lanternix
