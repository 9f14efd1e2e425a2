#include "capture/PngBand.h"

#include "capture/devtools/BrowserError.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace lanternix {

namespace {

// Rows decoded between two reports: a slice small enough for the reader to
// start on early, large enough that reporting costs nothing.
constexpr std::int32_t kReportRows = 1024;

constexpr std::uint8_t kSkip = 0xFE;
constexpr std::uint8_t kBad = 0xFF;

constexpr std::array<std::uint8_t, 256> MakeBase64Table() {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table) entry = kBad;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    for (char c : {'\\', '\r', '\n', ' ', '\t'}) table[static_cast<unsigned char>(c)] = kSkip;
    return table;
}
constexpr auto kBase64 = MakeBase64Table();

// Everything libpng needs, in plain data: the decoding function below jumps
// out of libpng on error and must own nothing with a destructor.
struct PngJob {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
    std::int32_t width, height;
    const TDrawContext* target;
    std::int32_t firstRow;
    std::uint8_t* spareRow; // width * 4 bytes, for rows the target cannot take whole
    // Hands decoded target rows on; false when the reader failed.
    bool (*report)(void* context, std::int32_t firstRow, std::int32_t rowCount);
    void* reportContext;
    char message[200];
};

void OnPngError(png_structp png, png_const_charp message) {
    auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof job->message, "%s", message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (job->size - job->position < count) png_error(png, "the image data is cut short");
    std::memcpy(out, job->data + job->position, count);
    job->position += count;
}

bool DecodeWithLibpng(PngJob* job) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job, OnPngError, OnPngWarning);
    if (!png) {
        std::snprintf(job->message, sizeof job->message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(job->message, sizeof job->message, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, job, ReadFromMemory);
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    if (png_get_image_width(png, info) != static_cast<png_uint_32>(job->width) ||
        png_get_image_height(png, info) != static_cast<png_uint_32>(job->height)) {
        std::snprintf(job->message, sizeof job->message, "the image is %ux%u, not %dx%d",
                      static_cast<unsigned>(png_get_image_width(png, info)),
                      static_cast<unsigned>(png_get_image_height(png, info)), job->width, job->height);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_strip_alpha(png);
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    if (png_set_interlace_handling(png) != 1) png_error(png, "interlaced images are not expected");
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(job->width) * 4)
        png_error(png, "unexpected pixel layout");

    const TDrawContext& target = *job->target;
    const std::int32_t columns = std::min(job->width, target.Width);
    std::int32_t unreported = -1; // the first decoded target row not yet reported
    auto report = [&](std::int32_t end) {
        if (unreported < 0 || end <= unreported) return;
        if (!job->report(job->reportContext, unreported, end - unreported))
            png_error(png, "the reader of the rows failed");
        unreported = end;
    };
    for (std::int32_t y = 0; y < job->height; ++y) {
        const std::int32_t row = job->firstRow + y;
        const bool inside = row >= 0 && row < target.Height;
        const bool whole = inside && columns == job->width;
        std::uint8_t* out = whole ? target.Row(row) : job->spareRow;
        png_read_row(png, out, nullptr);
        if (!whole && inside)
            std::memcpy(target.Row(row), job->spareRow, static_cast<std::size_t>(columns) * 4);
        if (!inside || !job->report) continue;
        if (unreported < 0) unreported = row;
        if (row + 1 - unreported >= kReportRows) report(row + 1);
    }
    if (job->report) report(std::min(job->firstRow + job->height, target.Height));
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace

std::vector<std::uint8_t> DecodeBase64(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t bits = 0;
    int count = 0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    // Fast path over clean groups of four.
    while (i + 4 <= n) {
        std::uint8_t a = kBase64[static_cast<unsigned char>(text[i])];
        std::uint8_t b = kBase64[static_cast<unsigned char>(text[i + 1])];
        std::uint8_t c = kBase64[static_cast<unsigned char>(text[i + 2])];
        std::uint8_t d = kBase64[static_cast<unsigned char>(text[i + 3])];
        if ((a | b | c | d) >= 64) break;
        std::uint32_t v = static_cast<std::uint32_t>(a) << 18 | static_cast<std::uint32_t>(b) << 12 |
                          static_cast<std::uint32_t>(c) << 6 | d;
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
        i += 4;
    }
    for (; i < n; ++i) {
        char ch = text[i];
        if (ch == '=') break;
        std::uint8_t v = kBase64[static_cast<unsigned char>(ch)];
        if (v == kSkip) continue;
        if (v == kBad) throw EBrowserError("the browser sent a picture that is not base64 text");
        bits = bits << 6 | v;
        if (++count == 4) {
            out.push_back(static_cast<std::uint8_t>(bits >> 16));
            out.push_back(static_cast<std::uint8_t>(bits >> 8));
            out.push_back(static_cast<std::uint8_t>(bits));
            bits = 0;
            count = 0;
        }
    }
    for (; i < n; ++i) {
        char ch = text[i];
        if (ch != '=' && kBase64[static_cast<unsigned char>(ch)] != kSkip)
            throw EBrowserError("the browser sent a picture that is not base64 text");
    }
    if (count == 1) throw EBrowserError("the browser sent a picture that is not base64 text");
    if (count == 2) out.push_back(static_cast<std::uint8_t>(bits >> 4));
    if (count == 3) {
        out.push_back(static_cast<std::uint8_t>(bits >> 10));
        out.push_back(static_cast<std::uint8_t>(bits >> 2));
    }
    return out;
}

namespace {

// Between libpng's frames and the caller's handler: no exception may cross
// the decoding function, so the handler's is kept here and raised after.
struct TRowsReport {
    const TBandRowsHandler* handler;
    std::exception_ptr failure;

    static bool Report(void* context, std::int32_t firstRow, std::int32_t rowCount) {
        auto* self = static_cast<TRowsReport*>(context);
        try {
            (*self->handler)(firstRow, rowCount);
            return true;
        } catch (...) {
            self->failure = std::current_exception();
            return false;
        }
    }
};

} // namespace

void DecodePngBand(const std::uint8_t* data, std::size_t size, std::int32_t width, std::int32_t height,
                   const TDrawContext& target, std::int32_t firstRow, const TBandRowsHandler& onRows) {
    if (size == 0) throw EBrowserError("the browser sent an empty picture");
    if (width <= 0 || height <= 0) throw EBrowserError("the browser sent a picture of no size");
    std::vector<std::uint8_t> spare(static_cast<std::size_t>(width) * 4);
    TRowsReport report{&onRows, nullptr};
    PngJob job{data,         size, 0, width, height, &target, firstRow, spare.data(),
               onRows ? &TRowsReport::Report : nullptr, &report, {}};
    if (!DecodeWithLibpng(&job)) {
        if (report.failure) std::rethrow_exception(report.failure);
        throw EBrowserError(std::string("the browser sent a picture that cannot be read: ") + job.message);
    }
}

} // namespace lanternix
