#include "encoders/PngUnit.h"

#include "encoders/RgbRows.h"
#include "raster/HugePages.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>

#include <png.h>

namespace lanternix {

namespace {

constexpr const char* kOutOfStreamMemory = "扩充内存流时内存不足";
constexpr const char* kOutOfMemory = "内存不足";

char kTextKeyword[] = "Software";
char kTextValue[] = "PngUnit https://www.libpng.org/pub/png/libpng.html";

// What libpng needs, in plain memory: the function that holds the recovery
// point owns nothing with a destructor.
struct PngJob {
    std::FILE* file;
    png_uint_32 width;
    png_uint_32 height;
    int colorType;
    png_bytepp rows; // top row first; null when there are no pixels
    png_structp png;
    png_infop info;
};

enum class PngResult { Written, NoWriteStruct, Failed };

// Replaces libpng's default, which would print the message: the caller
// reports its own text. Jumps back to the recovery point in WritePng.
[[noreturn]] void JumpToRecovery(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void IgnoreWarning(png_structp, png_const_charp) {}

void SetHeader(const PngJob& job) {
    png_set_IHDR(job.png, job.info, job.width, job.height, 8, job.colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
}

void SetSoftwareText(const PngJob& job) {
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = kTextKeyword;
    text.text = kTextValue;
    png_set_text(job.png, job.info, &text, 1); // copies the strings
}

// From the write structure to its destruction. Filters, deflate level and
// chunk sizes stay libpng's defaults.
PngResult WritePng(PngJob& job) {
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpToRecovery, IgnoreWarning);
    if (job.png == nullptr) return PngResult::NoWriteStruct;
    job.info = nullptr;
    if (setjmp(png_jmpbuf(job.png)) != 0) {
        png_destroy_write_struct(&job.png, &job.info);
        return PngResult::Failed;
    }
    job.info = png_create_info_struct(job.png);
    if (job.info == nullptr) png_error(job.png, "no info structure");
    png_init_io(job.png, job.file);
    png_set_write_status_fn(job.png, nullptr);
    SetHeader(job);
    SetSoftwareText(job);
    png_write_info(job.png, job.info);
    if (job.rows != nullptr) {
        png_write_image(job.png, job.rows);
        png_write_end(job.png, job.info);
        png_write_flush(job.png);
    }
    png_destroy_write_struct(&job.png, &job.info);
    return PngResult::Written;
}

// The bitmap's pixels ready to be read as red, green, blue rows; a bitmap
// that is neither 24- nor 32-bit is first copied to 24 bits.
TRgbRows ReadableRows(const TBitmap& bitmap) {
    try {
        return TRgbRows(bitmap);
    } catch (const std::bad_alloc&) {
        throw EStreamError(kOutOfStreamMemory);
    } catch (const EOutOfResources&) {
        throw EStreamError(kOutOfStreamMemory);
    }
}

// Byte counts are 64-bit (a page picture's pass 32 bits long before this);
// anything over half the address space cannot be had anyway.
constexpr std::uint64_t kMaxBufferBytes = std::numeric_limits<std::ptrdiff_t>::max() / 2;

// The pixel buffer and the row table. Failure is the run time's "out of
// memory", raised before the file is touched.
template <typename T>
std::unique_ptr<T[]> Allocate(std::uint64_t count) {
    if (count > kMaxBufferBytes / sizeof(T)) throw Exception(kOutOfMemory);
    auto* p = new (std::nothrow) T[static_cast<std::size_t>(count)];
    if (p == nullptr) throw Exception(kOutOfMemory);
    AdviseHugePages(p, static_cast<std::size_t>(count * sizeof(T)));
    return std::unique_ptr<T[]>(p);
}

// PNG rows from the top of the picture down, red, green, blue, and with
// bytesPerPixel 4 an alpha byte: 0 where the colour is transparentRgb.
void BuildRows(const TRgbRows& source, png_bytepp rows, int bytesPerPixel, TColor transparentRgb) {
    const std::int32_t width = source.Width();
    for (std::int32_t y = 0; y < source.Height(); ++y) {
        png_bytep row = rows[y];
        source.Row(y, row);
        if (bytesPerPixel == 3) continue;
        // Spread the pixels out from the right end, so that none is
        // overwritten before it has moved.
        for (std::int32_t x = width - 1; x >= 0; --x) {
            const std::uint8_t r = row[3 * x], g = row[3 * x + 1], b = row[3 * x + 2];
            row[4 * x] = r;
            row[4 * x + 1] = g;
            row[4 * x + 2] = b;
            row[4 * x + 3] = RGBColor(r, g, b) == transparentRgb ? 0 : 255;
        }
    }
}

} // namespace

void WritePngFile(const std::string& FileName, TBitmap& Bitmap, TColor TransColor) {
    const TRgbRows source = ReadableRows(Bitmap);
    const std::int32_t width = source.Width(), height = source.Height();
    const bool withAlpha = TransColor != clNone;
    const int bytesPerPixel = withAlpha ? 4 : 3;

    const std::uint64_t rowBytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bytesPerPixel);
    const std::uint64_t pixelBytes = rowBytes * static_cast<std::uint64_t>(height);
    std::unique_ptr<png_byte[]> pixels;
    std::unique_ptr<png_bytep[]> rows;
    if (pixelBytes != 0) {
        pixels = Allocate<png_byte>(pixelBytes);
        rows = Allocate<png_bytep>(static_cast<std::uint64_t>(height));
        for (std::int32_t y = 0; y < height; ++y) rows[y] = pixels.get() + rowBytes * static_cast<std::uint64_t>(y);
        BuildRows(source, rows.get(), bytesPerPixel, TransColor & 0xFFFFFF);
    }

    std::FILE* file = std::fopen(FileName.c_str(), "wb");
    if (file == nullptr) throw EPngError("Error Opening File " + FileName + "!");

    PngJob job{};
    job.file = file;
    job.width = static_cast<png_uint_32>(width);
    job.height = static_cast<png_uint_32>(height);
    job.colorType = withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    job.rows = rows.get();
    const PngResult result = WritePng(job);

    // libpng checks each write but not the flush, and the last buffered
    // bytes only reach the disk on close.
    bool writeFailed = std::ferror(file) != 0;
    if (std::fclose(file) != 0) writeFailed = true;
    if (result == PngResult::Failed || (result == PngResult::Written && writeFailed))
        throw EPngError("Error Writing PNG File!");
}

} // namespace lanternix
