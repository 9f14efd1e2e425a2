#include "compare/PictureFile.h"

#include "compare/RowAlign.h"
#include "raster/PngRows.h"

#include "l10n/Language.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace lanternix {
namespace {

using TFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

std::string TruncatedMessage(const std::string& path) {
    return Format("图片 \"%1\" 不完整 (文件被截断)", {path});
}
std::string DamagedMessage(const std::string& path, const std::string& reason) {
    return Format("图片 \"%1\" 已损坏: %2", {path, reason});
}

// Where the decoders put their rows: the bitmap is made once the header
// gives the size. Its failures (no room for the picture) are kept and
// raised once the decoder has been taken down, never thrown through it.
struct TRowSink {
    TBitmap picture;
    std::uint64_t maxPixels = 0;
    std::vector<std::uint64_t>* hashes = nullptr; // of each row, when wanted
    std::vector<std::uint8_t> packed;             // a row as the decoder gives it, before it is laid out
    std::exception_ptr failure;
    bool truncated = false;
    char reason[JMSG_LENGTH_MAX > 200 ? JMSG_LENGTH_MAX : 200] = {};

    // A decoder that writes every pixel of every row itself asks for no
    // fill: a picture it leaves half-written is never handed out.
    bool Make(std::uint32_t width, std::uint32_t height, bool fill, std::size_t packedBytes = 0) noexcept {
        try {
            if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
                (maxPixels && static_cast<std::uint64_t>(width) * height > maxPixels))
                throw EPictureUnreadable("0");
            if (fill) {
                picture.SetWidth(static_cast<std::int32_t>(width));
                picture.SetHeight(static_cast<std::int32_t>(height));
            } else {
                picture.SetSizeUnfilled(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
            }
            packed.resize(packedBytes);
            if (hashes) hashes->assign(height, 0);
            return true;
        } catch (const EPictureUnreadable&) {
            std::snprintf(reason, sizeof reason, "%s", Tr("图片大小无效"));
        } catch (...) {
            failure = std::current_exception();
        }
        return false;
    }
    std::uint8_t* Row(std::uint32_t y) { return picture.RowAddress(static_cast<std::int32_t>(y)); }
    // Row y has its final pixels: its hash is taken while it is still in
    // the cache, sparing a pass over the whole picture.
    void Done(std::uint32_t y) {
        if (hashes) (*hashes)[y] = RowHash(Row(y), picture.Width());
    }
};

// ---- PNG ------------------------------------------------------------------

void OverWhite(std::uint8_t* row, std::uint32_t width) {
    for (std::uint32_t x = 0; x < width; ++x) {
        std::uint8_t* p = row + 4 * x;
        const unsigned alpha = p[3];
        if (alpha != 255)
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * alpha + 255 * (255 - alpha) + 127) / 255);
        p[3] = 0;
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Four RGB pixels at a time by one byte shuffle, where the processor has it
// (SSSE3); 16 bytes are read for 12, so it stops two pixels short of the
// end of the row. Gives the pixels done.
__attribute__((target("ssse3"))) std::uint32_t ShuffleRgbRow(const std::uint8_t* in, std::uint8_t* out,
                                                               std::uint32_t width) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    std::uint32_t x = 0;
    for (; x + 6 <= width; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_shuffle_epi8(pixels, order));
    }
    return x;
}
#endif

// A pixel at a time as a word where words are little-endian: R, G, B read
// as one are reversed into B, G, R, and the fourth byte (the next pixel's
// red, or alpha) shifted out or kept. The last RGB pixel has no fourth byte
// after it to read.
void LayOutPngRow(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width, bool alpha) {
    const std::uint32_t step = alpha ? 4 : 3;
    std::uint32_t x = 0;
#if defined(__x86_64__) || defined(__i386__)
    static const bool shuffle = __builtin_cpu_supports("ssse3");
    if (!alpha && shuffle) x = ShuffleRgbRow(in, out, width);
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 1 < width || (alpha && x < width); ++x) {
            std::uint32_t word;
            std::memcpy(&word, in + step * x, 4);
            word = alpha ? (word & 0xFF00FF00u) | (word >> 16 & 0xFFu) | (word & 0xFFu) << 16
                         : __builtin_bswap32(word) >> 8;
            std::memcpy(out + 4 * x, &word, 4);
        }
    }
    for (; x < width; ++x) {
        const std::uint8_t* p = in + step * x;
        out[4 * x] = p[2], out[4 * x + 1] = p[1], out[4 * x + 2] = p[0], out[4 * x + 3] = alpha ? p[3] : 0;
    }
    if (alpha) OverWhite(out, width);
}

// Lays libpng's rows out as the picture's. A plain picture (8-bit RGB or
// RGBA, the form of nearly every page picture) comes as the file holds it,
// and LayOutPngRow does in one loop over a row still in the cache what
// libpng's transforms and its copy into our row do in three; any other
// comes as blue, green, red and alpha, laid over white afterwards.
class TPngToRows final : public TPngRowReader {
public:
    explicit TPngToRows(TRowSink& sink) : sink_(sink) {}

    TPngRowForm Begin(const TPngHeader& header) override {
        plain_ = header.PlainRgb();
        alpha_ = plain_ ? header.AlphaChannel : header.MayBeTransparent();
        // Every pass together writes every pixel of every row.
        if (!sink_.Make(header.Width, header.Height, false, plain_ ? header.Width * (alpha_ ? 4 : 3) : 0)) {
            if (sink_.failure) std::rethrow_exception(sink_.failure);
            throw EPngUnreadable(sink_.reason, false);
        }
        return plain_ ? TPngRowForm::Packed : alpha_ ? TPngRowForm::Bgra : TPngRowForm::Bgr0;
    }
    std::uint8_t* RowFor(std::uint32_t y) override { return plain_ ? sink_.packed.data() : sink_.Row(y); }
    void RowRead(std::uint32_t y, bool lastPass) override {
        if (plain_)
            LayOutPngRow(sink_.packed.data(), sink_.Row(y), sink_.picture.Width(), alpha_);
        else if (!lastPass)
            return;
        else if (alpha_)
            OverWhite(sink_.Row(y), sink_.picture.Width());
        sink_.Done(y);
    }

private:
    TRowSink& sink_;
    bool plain_ = false;
    bool alpha_ = false;
};

bool DecodePng(std::FILE* file, TRowSink* sink) {
    TPngToRows rows(*sink);
    try {
        ReadPngRows(file, rows);
        return true;
    } catch (const EPngUnreadable& error) {
        sink->truncated = error.Truncated();
        std::snprintf(sink->reason, sizeof sink->reason, "%s", error.what());
        return false;
    } catch (...) {
        sink->failure = std::current_exception();
        return false;
    }
}

// ---- JPEG -----------------------------------------------------------------

struct TJpegError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    TRowSink* sink;
};

void JpegErrorExit(j_common_ptr info) {
    auto* error = reinterpret_cast<TJpegError*>(info->err);
    info->err->format_message(info, error->sink->reason);
    std::longjmp(error->jump, 1);
}

// libjpeg pads a file that ends early with grey and only warns; a picture
// compared that way would report the grey as a change, so the end of the
// data is an error here. Other warnings (stray bytes between markers) leave
// a picture that every viewer shows, and are let pass.
void JpegMessage(j_common_ptr info, int level) {
    auto* error = reinterpret_cast<TJpegError*>(info->err);
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) {
        error->sink->truncated = true;
        std::longjmp(error->jump, 1);
    }
}

bool DecodeJpeg(std::FILE* file, TRowSink* sink) {
    jpeg_decompress_struct info;
    TJpegError error;
    error.sink = sink;
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = JpegErrorExit;
    error.base.emit_message = JpegMessage;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    if (!sink->Make(info.output_width, info.output_height, false)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        const JDIMENSION y = info.output_scanline;
        JSAMPROW row = sink->Row(y);
        jpeg_read_scanlines(&info, &row, 1);
        for (JDIMENSION x = 0; x < info.output_width; ++x) row[4 * x + 3] = 0;
        sink->Done(y);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// ---- GIF ------------------------------------------------------------------

struct TGifInput {
    std::FILE* file;
    TRowSink* sink;
};

// A read that comes up short is the end of the file: whatever giflib then
// makes of it, the file is truncated.
int GifRead(GifFileType* gif, GifByteType* data, int length) {
    auto* input = static_cast<TGifInput*>(gif->UserData);
    const std::size_t read = std::fread(data, 1, static_cast<std::size_t>(length), input->file);
    if (read < static_cast<std::size_t>(length)) input->sink->truncated = true;
    return static_cast<int>(read);
}

void FailGif(TRowSink* sink, int code) {
    if (code == D_GIF_ERR_READ_FAILED || code == D_GIF_ERR_EOF_TOO_SOON) {
        sink->truncated = true;
    } else {
        const char* text = GifErrorString(code);
        std::snprintf(sink->reason, sizeof sink->reason, "%s", text ? text : "giflib");
    }
}

// Skips extensions up to the first frame, keeping the last graphics control
// block's transparent colour. False at the end of the file or on an error.
bool SeekFirstFrame(GifFileType* gif, TRowSink* sink, int* transparent) {
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) != GIF_OK) return FailGif(sink, gif->Error), false;
        if (record == IMAGE_DESC_RECORD_TYPE) return DGifGetImageDesc(gif) == GIF_OK || (FailGif(sink, gif->Error), false);
        if (record == TERMINATE_RECORD_TYPE) {
            std::snprintf(sink->reason, sizeof sink->reason, "%s", Tr("没有图像"));
            return false;
        }
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) != GIF_OK) return FailGif(sink, gif->Error), false;
        while (block) {
            if (code == GRAPHICS_EXT_FUNC_CODE) {
                GraphicsControlBlock control;
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) *transparent = control.TransparentColor;
            }
            if (DGifGetExtensionNext(gif, &block) != GIF_OK) return FailGif(sink, gif->Error), false;
        }
    }
}

// Lines of an interlaced frame come in four passes: every 8th from 0, every
// 8th from 4, every 4th from 2, every 2nd from 1.
std::vector<int> GifLineOrder(int height, bool interlaced) {
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y) order.push_back(y);
        return order;
    }
    const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < height; y += step[pass]) order.push_back(y);
    return order;
}

bool DecodeGifFrame(GifFileType* gif, TRowSink* sink, int transparent) {
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!map || frame.Width <= 0 || frame.Height <= 0) {
        std::snprintf(sink->reason, sizeof sink->reason, "%s", Tr("没有颜色表"));
        return false;
    }
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    const std::int32_t width = sink->picture.Width(), height = sink->picture.Height();
    for (int y : GifLineOrder(frame.Height, frame.Interlace)) {
        if (DGifGetLine(gif, line.data(), frame.Width) != GIF_OK) return FailGif(sink, gif->Error), false;
        const int top = frame.Top + y;
        if (top >= height) continue;
        std::uint8_t* row = sink->Row(static_cast<std::uint32_t>(top));
        for (int x = 0; x < frame.Width && frame.Left + x < width; ++x) {
            if (line[x] == transparent) continue;
            const GifColorType& c = map->Colors[line[x] % map->ColorCount];
            std::uint8_t* p = row + 4 * (frame.Left + x);
            p[0] = c.Blue, p[1] = c.Green, p[2] = c.Red, p[3] = 0;
        }
    }
    return true;
}

bool DecodeGif(std::FILE* file, TRowSink* sink) {
    TGifInput input{file, sink};
    int error = 0;
    GifFileType* gif = DGifOpen(&input, GifRead, &error);
    if (!gif) return FailGif(sink, error), false;
    int transparent = NO_TRANSPARENT_COLOR;
    // A frame may cover part of the screen, and its transparent pixels
    // show the white beneath.
    bool done = sink->Make(static_cast<std::uint32_t>(gif->SWidth), static_cast<std::uint32_t>(gif->SHeight), true) &&
                SeekFirstFrame(gif, sink, &transparent) && DecodeGifFrame(gif, sink, transparent);
    DGifCloseFile(gif, &error);
    return done;
}

void ClearReservedBytes(TBitmap& picture) {
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        std::uint8_t* row = picture.RowAddress(y);
        for (std::int32_t x = 0; x < picture.Width(); ++x) row[4 * x + 3] = 0;
    }
}

std::uint64_t BmpFileSize(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}

// Where the pixels start: bfOffBits of the file header.
std::uint64_t BmpPixelOffset(const std::string& path) {
    TFile file(std::fopen(path.c_str(), "rb"), std::fclose);
    unsigned char header[14] = {};
    if (!file || std::fread(header, 1, sizeof header, file.get()) != sizeof header) return ~0ull >> 1;
    return header[10] | header[11] << 8 | header[12] << 16 | static_cast<std::uint64_t>(header[13]) << 24;
}

TBitmap ReadBmp(const std::string& path, std::uint64_t maxPixels) {
    if (maxPixels) {
        std::int32_t width = 0, height = 0;
        try {
            TBitmap::ReadBmpSize(path, width, height);
        } catch (const std::exception& error) {
            throw EPictureUnreadable(DamagedMessage(path, TranslateMessage(error.what())));
        }
        if (static_cast<std::uint64_t>(std::max(width, 0)) * static_cast<std::uint64_t>(std::max(height, 0)) > maxPixels)
            throw EPictureUnreadable(DamagedMessage(path, Tr("图片大小无效")));
    }
    TBitmap picture;
    try {
        picture.LoadFile(path);
    } catch (const EOutOfResources&) {
        throw;
    } catch (const std::exception& error) {
        throw EPictureUnreadable(DamagedMessage(path, TranslateMessage(error.what())));
    }
    if (picture.Empty()) throw EPictureUnreadable(DamagedMessage(path, Tr("图片大小无效")));
    // TBitmap reads the rows a short file lacks as black, as the window has
    // always shown such a file; a comparison would count them as changes.
    if (BmpFileSize(path) < BmpPixelOffset(path) + picture.Stride() * static_cast<std::uint64_t>(picture.Height()))
        throw EPictureUnreadable(TruncatedMessage(path));
    if (picture.PixelDepth() != DepthDisplay && picture.PixelDepth() != Depth32) picture.SetPixelDepth(Depth32);
    ClearReservedBytes(picture);
    return picture;
}

} // namespace

std::optional<TPictureFormat> PictureFormatOf(const unsigned char* head, std::size_t length) {
    auto starts = [&](const char* magic, std::size_t n) { return length >= n && std::memcmp(head, magic, n) == 0; };
    if (starts("BM", 2)) return TPictureFormat::Bmp;
    if (starts("\x89PNG\r\n\x1a\n", 8)) return TPictureFormat::Png;
    if (starts("\xFF\xD8\xFF", 3)) return TPictureFormat::Jpeg;
    if (starts("GIF87a", 6) || starts("GIF89a", 6)) return TPictureFormat::Gif;
    return std::nullopt;
}

TBitmap ReadPicture(const std::string& path, std::uint64_t maxPixels, std::vector<std::uint64_t>* rowHashes) {
    TFile file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) throw EPictureUnreadable(Format("无法打开图片 \"%1\": %2", {path, std::strerror(errno)}));
    unsigned char head[8] = {};
    const std::size_t length = std::fread(head, 1, sizeof head, file.get());
    const std::optional<TPictureFormat> format = PictureFormatOf(head, length);
    if (!format) {
        if (std::ferror(file.get())) throw EPictureUnreadable(Format("无法打开图片 \"%1\": %2", {path, std::strerror(EIO)}));
        throw EPictureUnreadable(Format("\"%1\" 不是 BMP、PNG、JPEG 或 GIF 图片", {path}));
    }
    const TPictureFormat kind = *format;
    if (kind == TPictureFormat::Bmp) {
        file.reset();
        TBitmap picture = ReadBmp(path, maxPixels);
        if (rowHashes) *rowHashes = RowHashes(picture, picture.Width());
        return picture;
    }
    std::rewind(file.get());
    TRowSink sink;
    sink.maxPixels = maxPixels;
    // GIF rows come in the frame's order, which may skip some.
    sink.hashes = kind == TPictureFormat::Gif ? nullptr : rowHashes;
    const bool done = kind == TPictureFormat::Png    ? DecodePng(file.get(), &sink)
                      : kind == TPictureFormat::Jpeg ? DecodeJpeg(file.get(), &sink)
                                                   : DecodeGif(file.get(), &sink);
    if (sink.failure) std::rethrow_exception(sink.failure);
    if (sink.truncated) throw EPictureUnreadable(TruncatedMessage(path));
    if (!done) throw EPictureUnreadable(DamagedMessage(path, sink.reason));
    if (rowHashes && kind == TPictureFormat::Gif) *rowHashes = RowHashes(sink.picture, sink.picture.Width());
    return std::move(sink.picture);
}

} // namespace lanternix
