/*
 * Reads a PNG, held in memory or in an open C file, row by row into buffers that a TPngRowReader
 * hands out. ReadPngRows fills a plain TPngJob and Read runs libpng on it: the header goes to the
 * reader's Begin to choose a row form, transforms are set for that form, then for each pass and
 * row the reader gives a buffer with RowFor, libpng fills it and RowRead is told. A libpng error
 * jumps back to the setjmp in ReadWithLibpng. Read then rethrows what the reader threw, if
 * anything, or else throws EPngUnreadable with libpng's message.
 */
#include "raster/PngRows.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <exception>

namespace lanternix {
namespace {

// Everything libpng needs, in plain data: ReadWithLibpng jumps out of
// libpng on error and must own nothing with a destructor.
struct TPngJob {
    const std::uint8_t* data; // the bytes, when not read from file
    std::size_t size;
    std::size_t position;
    std::FILE* file;
    TPngRowReader* reader;
    std::exception_ptr* failure; // what the reader threw
    // Set only by ReadBytes, when fewer bytes remain than libpng asked for; it goes to
    // EPngUnreadable so the caller can tell cut-short data from bad data.
    bool truncated;
    char message[200];
};

void OnError(png_structp png, png_const_charp message) {
    auto* job = static_cast<TPngJob*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof job->message, "%s", message);
    // OnError must not return to libpng: the long jump lands in the setjmp of ReadWithLibpng,
    // which frees the structs and reports failure.
    png_longjmp(png, 1);
}

// Warnings are dropped and reading goes on.
void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep out, png_size_t count) {
    auto* job = static_cast<TPngJob*>(png_get_io_ptr(png));
    bool whole;
    if (job->file) {
        whole = std::fread(out, 1, count, job->file) == count;
    } else {
        // Subtracting first cannot wrap, since position only grows by whole reads and so never
        // passes size: with size 100, position 90 and count 16, 10 < 16 and the read fails.
        whole = job->size - job->position >= count;
        if (whole) std::memcpy(out, job->data + job->position, count);
        job->position += whole ? count : 0;
    }
    if (!whole) {
        job->truncated = true;
        png_error(png, "the image data is cut short");
    }
}

// The reader's calls, each kept from throwing through libpng: what one
// throws is put aside, and the caller jumps out.
bool AskForm(TPngJob* job, const TPngHeader* header, TPngRowForm* form) noexcept {
    try {
        *form = job->reader->Begin(*header);
        return true;
    } catch (...) {
        *job->failure = std::current_exception();
        return false;
    }
}

std::uint8_t* AskRow(TPngJob* job, std::uint32_t y) noexcept {
    try {
        return job->reader->RowFor(y);
    } catch (...) {
        *job->failure = std::current_exception();
        return nullptr;
    }
}

bool TellRow(TPngJob* job, std::uint32_t y, bool lastPass) noexcept {
    try {
        job->reader->RowRead(y, lastPass);
        return true;
    } catch (...) {
        *job->failure = std::current_exception();
        return false;
    }
}

TPngHeader HeaderOf(png_structp png, png_infop info) {
    const int type = png_get_color_type(png, info);
    TPngHeader header;
    header.Width = png_get_image_width(png, info);
    header.Height = png_get_image_height(png, info);
    header.BitDepth = png_get_bit_depth(png, info);
    header.Rgb = type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_RGB_ALPHA;
    header.AlphaChannel = (type & PNG_COLOR_MASK_ALPHA) != 0;
    header.Transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    header.Interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    return header;
}

// Sets libpng's transforms for the form; gives the passes over the rows.
int SetTransforms(png_structp png, const TPngHeader& header, TPngRowForm form) {
    if (form == TPngRowForm::Packed) {
        // Packed rows come as stored, so only a layout that header.PlainRgb() accepts will do, in
        // one pass with no interlace handling.
        if (!header.PlainRgb()) png_error(png, "unexpected pixel layout");
        return 1;
    }
    // Palette, grey and low-depth samples become 8-bit RGB in BGR order, with a fourth byte: 0
    // after stripping alpha for Bgr0, otherwise the alpha, or 0xFF where there is none.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    if (form == TPngRowForm::Bgr0) png_set_strip_alpha(png);
    png_set_bgr(png);
    if (form == TPngRowForm::Bgr0)
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    else
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    // Seven for an interlaced picture, one otherwise.
    return png_set_interlace_handling(png);
}

bool ReadWithLibpng(TPngJob* job) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job, OnError, OnWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(job->message, sizeof job->message, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, job, ReadBytes);
    // Lifts libpng's default limits on width and height so that very tall pages are read.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_read_info(png, info);
    const TPngHeader header = HeaderOf(png, info);
    TPngRowForm form;
    if (!AskForm(job, &header, &form)) png_error(png, "the reader of the rows failed");
    const int passes = SetTransforms(png, header, form);
    png_read_update_info(png, info);
    // The row size is checked before any row is read: 1000 pixels give 4000 bytes in the four-byte
    // forms, 3000 for packed RGB without alpha.
    const std::size_t pixelBytes = form == TPngRowForm::Packed && !header.AlphaChannel ? 3 : 4;
    if (png_get_rowbytes(png, info) != header.Width * pixelBytes) png_error(png, "unexpected pixel layout");
    // An interlaced picture goes over every row in each pass, so the reader must give the same row
    // again; lastPass tells it the row is complete.
    for (int pass = 0; pass < passes; ++pass)
        for (std::uint32_t y = 0; y < header.Height; ++y) {
            std::uint8_t* row = AskRow(job, y);
            if (!row) png_error(png, "the reader of the rows failed");
            png_read_row(png, row, nullptr);
            if (!TellRow(job, y, pass == passes - 1)) png_error(png, "the reader of the rows failed");
        }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

void Read(TPngJob& job) {
    std::exception_ptr failure;
    job.failure = &failure;
    if (ReadWithLibpng(&job)) return;
    // The reader's own exception wins over libpng's generic message.
    if (failure) std::rethrow_exception(failure);
    throw EPngUnreadable(job.message, job.truncated);
}

} // namespace

void ReadPngRows(std::span<const std::uint8_t> bytes, TPngRowReader& reader) {
    TPngJob job{bytes.data(), bytes.size(), 0, nullptr, &reader, nullptr, false, {}};
    Read(job);
}

void ReadPngRows(std::FILE* file, TPngRowReader& reader) {
    TPngJob job{nullptr, 0, 0, file, &reader, nullptr, false, {}};
    Read(job);
}

} // namespace lanternix
