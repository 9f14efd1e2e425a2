#include "encoders/PngUnit.h"

#include "encoders/FastIdat.h"
#include "encoders/RgbRows.h"
#include "raster/HugePages.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#include <png.h>

namespace lanternix {

namespace {

constexpr const char* kOutOfStreamMemory = "扩充内存流时内存不足";
constexpr const char* kOutOfMemory = "内存不足";
constexpr const char* kWriteFailed = "Error Writing PNG File!";

char kTextKeyword[] = "Software";
char kTextValue[] = "PngUnit https://www.libpng.org/pub/png/libpng.html";

// Replaces libpng's default, which would print the message: the caller
// reports its own text. Jumps back to the recovery point of the step that
// was running.
[[noreturn]] void JumpToRecovery(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void IgnoreWarning(png_structp, png_const_charp) {}

// libpng's output goes to the session's sink. Only plain data is alive when
// the error jumps out of here.
void WriteToSink(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<TStream*>(png_get_io_ptr(png));
    bool written = false;
    try {
        written = sink->Write(data, length) == length;
    } catch (const std::exception&) {
        written = false;
    }
    if (!written) png_error(png, "write failed");
}

// Every byte is handed to the sink as it comes; the sink's owner flushes.
void FlushSink(png_structp) {}

} // namespace

// What libpng needs, in plain memory: the functions that hold a recovery
// point own nothing with a destructor.
struct TPngRowWriter::Session {
    TStream* sink = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    bool failed = false;   // libpng gave up, or the sink took fewer bytes
    bool finished = false; // IEND is written (and an owned file put in place)
    TPngCompression compression = TPngCompression::Standard;
    // Fast compression's image data, deflated apart from libpng and handed
    // to it as whole IDAT chunks.
    std::unique_ptr<TFastIdat> fast;
};

namespace {

using Session = TPngRowWriter::Session;

enum class PngResult { Written, NoWriteStruct, Failed };

// From the write structure to the info: signature, IHDR and the one tEXt.
// Filters, deflate level and chunk sizes stay libpng's defaults; the rows
// of fast compression do not go through libpng's deflater (WriteFastRows).
PngResult StartPng(Session& s, png_uint_32 width, png_uint_32 height, int colorType) {
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpToRecovery, IgnoreWarning);
    if (s.png == nullptr) return PngResult::NoWriteStruct;
    s.info = nullptr;
    if (setjmp(png_jmpbuf(s.png)) != 0) {
        png_destroy_write_struct(&s.png, &s.info);
        return PngResult::Failed;
    }
    s.info = png_create_info_struct(s.png);
    if (s.info == nullptr) png_error(s.png, "no info structure");
    png_set_write_fn(s.png, s.sink, WriteToSink, FlushSink);
    png_set_write_status_fn(s.png, nullptr);
    png_set_IHDR(s.png, s.info, width, height, 8, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = kTextKeyword;
    text.text = kTextValue;
    png_set_text(s.png, s.info, &text, 1); // copies the strings
    png_write_info(s.png, s.info);
    return PngResult::Written;
}

// Rows one after another through png_write_row, as png_write_image does for
// a picture without interlacing: the deflate stream does not see where one
// call ended and the next began.
bool WritePngRows(Session& s, png_bytepp rows, png_uint_32 count) {
    if (setjmp(png_jmpbuf(s.png)) != 0) {
        png_destroy_write_struct(&s.png, &s.info);
        return false;
    }
    png_write_rows(s.png, rows, count);
    return true;
}

// Fast rows: filtered and deflated by the session's own deflater, the
// output so far written as one IDAT chunk.
bool WriteIdat(Session& s) {
    if (setjmp(png_jmpbuf(s.png)) != 0) {
        png_destroy_write_struct(&s.png, &s.info);
        return false;
    }
    const std::vector<std::uint8_t>& data = s.fast->Output();
    if (!data.empty()) png_write_chunk(s.png, reinterpret_cast<png_const_bytep>("IDAT"), data.data(), data.size());
    s.fast->Clear();
    return true;
}

bool WriteFastRows(Session& s, const png_bytep* rows, png_uint_32 count) {
    for (png_uint_32 i = 0; i < count; ++i) {
        if (!s.fast->AddRow(rows[i])) return false;
        // A chunk of about a megabyte at most, whatever the count.
        if (s.fast->Output().size() >= (1u << 20) && !WriteIdat(s)) return false;
    }
    return WriteIdat(s);
}

// libpng's own end asks for the rows to have gone through it; after fast
// rows the stream is ended here and IEND written as libpng would.
bool EndFastPng(Session& s) {
    if (!s.fast->Finish() || !WriteIdat(s)) return false;
    if (setjmp(png_jmpbuf(s.png)) != 0) {
        png_destroy_write_struct(&s.png, &s.info);
        return false;
    }
    png_write_chunk(s.png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    png_write_flush(s.png);
    png_destroy_write_struct(&s.png, &s.info);
    return true;
}

bool EndPng(Session& s) {
    if (setjmp(png_jmpbuf(s.png)) != 0) {
        png_destroy_write_struct(&s.png, &s.info);
        return false;
    }
    png_write_end(s.png, s.info);
    png_write_flush(s.png);
    png_destroy_write_struct(&s.png, &s.info);
    return true;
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

// Pictures up to this size are converted whole before their file is made.
constexpr std::uint64_t kWholeConversionBytes = 64ull << 20;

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

// PNG rows from source row first down, red, green, blue, and with
// bytesPerPixel 4 an alpha byte: 0 where the colour is transparentRgb.
void BuildRows(const TRgbRows& source, std::int32_t first, std::int32_t count, png_bytepp rows, int bytesPerPixel,
               TColor transparentRgb) {
    const std::int32_t width = source.Width();
    for (std::int32_t i = 0; i < count; ++i) {
        png_bytep row = rows[i];
        source.Row(first + i, row);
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

std::unique_ptr<TFileStream> CreatePngFile(const std::string& FileName) {
    try {
        return std::make_unique<TFileStream>(FileName, TFileStream::fmCreate);
    } catch (const EFCreateError&) {
        throw EPngError("Error Opening File " + FileName + "!");
    }
}

void ClosePngFile(TFileStream& File) {
    try {
        File.Close();
    } catch (const EStreamError&) {
        throw EPngError(kWriteFailed);
    }
}

TPngRowWriter::TPngRowWriter(TStream& Sink, std::int32_t Width, std::int32_t Height, TColor TransColor,
                             TPngCompression Compression)
    : session_(std::make_unique<Session>()), width_(Width), height_(Height),
      bytesPerPixel_(TransColor != clNone ? 4 : 3), transparentRgb_(TransColor & 0xFFFFFF) {
    session_->compression = Compression;
    session_->sink = &Sink;
    Start();
}

TPngRowWriter::TPngRowWriter(const std::string& FileName, std::int32_t Width, std::int32_t Height,
                             TColor TransColor, TPngCompression Compression)
    : session_(std::make_unique<Session>()), width_(Width), height_(Height),
      bytesPerPixel_(TransColor != clNone ? 4 : 3), transparentRgb_(TransColor & 0xFFFFFF) {
    session_->compression = Compression;
    file_ = CreatePngFile(FileName);
    session_->sink = file_.get();
    Start();
}

void TPngRowWriter::Start() {
    const PngResult result =
        StartPng(*session_, static_cast<png_uint_32>(width_), static_cast<png_uint_32>(height_),
                 bytesPerPixel_ == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
    if (result == PngResult::Failed) Fail();
    // Without a write structure the file stays empty, and nothing is
    // reported; without pixels no image and no end are written.
    if (result == PngResult::NoWriteStruct || width_ <= 0 || height_ <= 0) {
        if (session_->png != nullptr) png_destroy_write_struct(&session_->png, &session_->info);
        written_ = height_ > 0 ? height_ : 0;
        Finish();
        return;
    }
    if (session_->compression != TPngCompression::Fast) return;
    try {
        session_->fast = std::make_unique<TFastIdat>(static_cast<std::size_t>(width_) * bytesPerPixel_, bytesPerPixel_);
    } catch (const std::bad_alloc&) {
        png_destroy_write_struct(&session_->png, &session_->info);
        Fail();
    }
}

TPngRowWriter::~TPngRowWriter() {
    // Abandoned half way: an owned file is dropped, and the old one stays.
    if (session_->png != nullptr) png_destroy_write_struct(&session_->png, &session_->info);
}

bool TPngRowWriter::Complete() const { return session_->finished && !session_->failed; }

void TPngRowWriter::Finish() {
    session_->finished = true;
    if (!file_) return;
    try {
        ClosePngFile(*file_);
    } catch (const EPngError&) {
        session_->failed = true;
        file_.reset();
        throw;
    }
}

void TPngRowWriter::Fail() {
    session_->failed = true;
    session_->finished = true;
    file_.reset(); // nothing of it takes the target's place
    throw EPngError(kWriteFailed);
}

void TPngRowWriter::WriteRows(std::uint8_t* const* Rows, std::int32_t RowCount) {
    if (session_->failed) throw EPngError(kWriteFailed);
    if (RowCount <= 0 || written_ >= height_) return;
    if (RowCount > height_ - written_) RowCount = height_ - written_;
    if (session_->png == nullptr) { // no write structure: nothing is written
        written_ += RowCount;
        return;
    }
    const bool wrote = session_->fast ? WriteFastRows(*session_, Rows, static_cast<png_uint_32>(RowCount))
                                      : WritePngRows(*session_, const_cast<png_bytepp>(Rows),
                                                     static_cast<png_uint_32>(RowCount));
    if (!wrote) Fail();
    written_ += RowCount;
    if (written_ < height_) return;
    if (!(session_->fast ? EndFastPng(*session_) : EndPng(*session_))) Fail();
    Finish();
}

void TPngRowWriter::WriteRows(const TRgbRows& Source, std::int32_t FirstRow, std::int32_t RowCount) {
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(width_) * static_cast<std::uint64_t>(bytesPerPixel_);
    if (RowCount <= 0 || rowBytes == 0) return;
    // About a megabyte at a time: small beside the picture, large enough
    // that the slices cost nothing.
    const std::int32_t slice =
        static_cast<std::int32_t>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(RowCount, (1u << 20) / rowBytes)));
    auto pixels = Allocate<png_byte>(rowBytes * static_cast<std::uint64_t>(slice));
    auto rows = Allocate<png_bytep>(static_cast<std::uint64_t>(slice));
    for (std::int32_t i = 0; i < slice; ++i) rows[i] = pixels.get() + rowBytes * static_cast<std::uint64_t>(i);
    for (std::int32_t done = 0; done < RowCount;) {
        const std::int32_t count = std::min(slice, RowCount - done);
        BuildRows(Source, FirstRow + done, count, rows.get(), bytesPerPixel_, transparentRgb_);
        WriteRows(rows.get(), count);
        done += count;
    }
}

void WritePngFile(const std::string& FileName, TBitmap& Bitmap, TColor TransColor) {
    const TRgbRows source = ReadableRows(Bitmap);
    const std::int32_t width = source.Width(), height = source.Height();
    const int bytesPerPixel = TransColor != clNone ? 4 : 3;

    // The whole picture is converted before the file is touched, so that
    // running out of memory leaves any old file as it was.
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bytesPerPixel);
    const std::uint64_t pixelBytes = rowBytes * static_cast<std::uint64_t>(height);
    if (pixelBytes > kWholeConversionBytes) {
        // A tall page: a converted copy would cost as much memory as the
        // picture, so it goes out a slice at a time. The file grows as a
        // replacement of the old one, which a failure leaves as it was.
        TPngRowWriter writer(FileName, width, height, TransColor);
        writer.WriteRows(source, 0, height);
        return;
    }
    std::unique_ptr<png_byte[]> pixels;
    std::unique_ptr<png_bytep[]> rows;
    if (pixelBytes != 0) {
        pixels = Allocate<png_byte>(pixelBytes);
        rows = Allocate<png_bytep>(static_cast<std::uint64_t>(height));
        for (std::int32_t y = 0; y < height; ++y) rows[y] = pixels.get() + rowBytes * static_cast<std::uint64_t>(y);
        BuildRows(source, 0, height, rows.get(), bytesPerPixel, TransColor & 0xFFFFFF);
    }

    TPngRowWriter writer(FileName, width, height, TransColor);
    if (rows) writer.WriteRows(rows.get(), height);
}

} // namespace lanternix
