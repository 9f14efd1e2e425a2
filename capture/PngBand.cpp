#include "capture/PngBand.h"

#include "capture/devtools/BrowserError.h"
#include "raster/PngRows.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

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

// Lays the band's rows onto the target, cut to it, and tells the handler
// of them a slice at a time.
class TBandRows final : public TPngRowReader {
public:
    TBandRows(std::int32_t width, std::int32_t height, const TDrawContext& target, std::int32_t firstRow,
              const TBandRowsHandler& onRows)
        : width_(width), height_(height), columns_(std::min(width, target.Width)), target_(target),
          first_row_(firstRow), on_rows_(onRows), spare_(static_cast<std::size_t>(width) * 4) {}

    TPngRowForm Begin(const TPngHeader& header) override {
        if (header.Width != static_cast<std::uint32_t>(width_) || header.Height != static_cast<std::uint32_t>(height_)) {
            char message[100];
            std::snprintf(message, sizeof message, "the image is %ux%u, not %dx%d", static_cast<unsigned>(header.Width),
                          static_cast<unsigned>(header.Height), width_, height_);
            throw EPngUnreadable(message, false);
        }
        if (header.Interlaced) throw EPngUnreadable("interlaced images are not expected", false);
        return TPngRowForm::Bgr0;
    }

    // A row the target takes whole is decoded in place; any other goes
    // through the spare row.
    std::uint8_t* RowFor(std::uint32_t y) override {
        const std::int32_t row = Row(y);
        return Inside(row) && columns_ == width_ ? target_.Row(row) : spare_.data();
    }

    void RowRead(std::uint32_t y, bool) override {
        const std::int32_t row = Row(y);
        if (!Inside(row)) return;
        if (columns_ != width_) std::memcpy(target_.Row(row), spare_.data(), static_cast<std::size_t>(columns_) * 4);
        if (!on_rows_) return;
        if (unreported_ < 0) unreported_ = row;
        if (row + 1 - unreported_ >= kReportRows) Report(row + 1);
    }

    // Reports the decoded rows not yet reported, up to the last one that lands.
    void Finish() { Report(std::min(first_row_ + height_, target_.Height)); }

private:
    std::int32_t Row(std::uint32_t y) const { return first_row_ + static_cast<std::int32_t>(y); }
    bool Inside(std::int32_t row) const { return row >= 0 && row < target_.Height; }
    void Report(std::int32_t end) {
        if (!on_rows_ || unreported_ < 0 || end <= unreported_) return;
        on_rows_(unreported_, end - unreported_);
        unreported_ = end;
    }

    std::int32_t width_, height_, columns_;
    const TDrawContext& target_;
    std::int32_t first_row_;
    const TBandRowsHandler& on_rows_;
    std::vector<std::uint8_t> spare_;
    std::int32_t unreported_ = -1; // the first decoded target row not yet reported
};

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

struct TChunk {
    std::uint32_t Type;
    const std::uint8_t* Data;
    std::uint32_t Length;
};

constexpr std::uint32_t ChunkType(const char (&name)[5]) {
    return static_cast<std::uint32_t>(name[0]) << 24 | static_cast<std::uint32_t>(name[1]) << 16 |
           static_cast<std::uint32_t>(name[2]) << 8 | static_cast<std::uint32_t>(name[3]);
}

// The chunks of a PNG that is whole and sound: the signature, every
// chunk's CRC, IHDR first and IEND last. Empty for anything else.
std::vector<TChunk> SoundChunks(const std::uint8_t* data, std::size_t size) {
    static constexpr std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    std::vector<TChunk> chunks;
    if (size < sizeof kSignature || std::memcmp(data, kSignature, sizeof kSignature) != 0) return {};
    for (std::size_t at = sizeof kSignature; at < size;) {
        if (size - at < 12) return {};
        const std::uint32_t length = BigEndian32(data + at);
        if (length > size - at - 12) return {};
        const std::uint8_t* typed = data + at + 4;
        if (crc32_gzip_refl(0, typed, std::uint64_t{length} + 4) != BigEndian32(typed + 4 + length)) return {};
        chunks.push_back({BigEndian32(typed), typed + 4, length});
        at += std::size_t{length} + 12;
    }
    if (chunks.empty() || chunks.front().Type != ChunkType("IHDR") || chunks.front().Length != 13 ||
        chunks.back().Type != ChunkType("IEND"))
        return {};
    return chunks;
}

// Undoes a row's filter, prior holding the row above (zeros for the first):
// bytesPerPixel is 3 or 4.
void Unfilter(std::uint8_t filter, const std::uint8_t* in, const std::uint8_t* prior, std::uint8_t* out,
              std::size_t length, std::size_t bytesPerPixel) {
    switch (filter) {
    case 0: std::memcpy(out, in, length); return;
    case 1:
        for (std::size_t i = 0; i < length; ++i)
            out[i] = static_cast<std::uint8_t>(in[i] + (i >= bytesPerPixel ? out[i - bytesPerPixel] : 0));
        return;
    case 2:
        for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(in[i] + prior[i]);
        return;
    case 3:
        for (std::size_t i = 0; i < length; ++i) {
            const int left = i >= bytesPerPixel ? out[i - bytesPerPixel] : 0;
            out[i] = static_cast<std::uint8_t>(in[i] + (left + prior[i]) / 2);
        }
        return;
    case 4:
        for (std::size_t i = 0; i < length; ++i) {
            const int a = i >= bytesPerPixel ? out[i - bytesPerPixel] : 0;
            const int b = prior[i];
            const int c = i >= bytesPerPixel ? prior[i - bytesPerPixel] : 0;
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            out[i] = static_cast<std::uint8_t>(in[i] + predicted);
        }
        return;
    }
    throw EBrowserError("the browser sent a picture that cannot be read: a row has an unknown filter");
}

// Red, green, blue (and alpha, dropped) to blue, green, red and a zero byte.
void ToBgr0(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, std::size_t bytesPerPixel) {
    for (std::size_t x = 0; x < pixels; ++x, in += bytesPerPixel, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = 0;
    }
}

// The browser's bands are 8-bit RGB (or RGBA) without interlacing, deflated
// at its fastest; those are read here, inflated by ISA-L at about twice
// zlib's speed and unfiltered in one pass with the change to BGR0. False,
// with nothing read, for anything else (or anything broken), which libpng
// then reads and reports as it does.
bool DecodePlainPng(const std::uint8_t* data, std::size_t size, TBandRows& rows) {
    const std::vector<TChunk> chunks = SoundChunks(data, size);
    if (chunks.empty()) return false;
    const std::uint8_t* ihdr = chunks.front().Data;
    const std::uint8_t colorType = ihdr[9];
    if (ihdr[8] != 8 || (colorType != 2 && colorType != 6) || ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] != 0)
        return false;
    TPngHeader header;
    header.Width = BigEndian32(ihdr);
    header.Height = BigEndian32(ihdr + 4);
    header.BitDepth = 8;
    header.Rgb = true;
    header.AlphaChannel = colorType == 6;
    if (header.Width == 0 || header.Height == 0 || header.Width > (1u << 24)) return false;
    rows.Begin(header); // a band of another size than asked for fails here

    const std::size_t bytesPerPixel = colorType == 6 ? 4 : 3;
    const std::size_t rowBytes = header.Width * bytesPerPixel, stride = rowBytes + 1;
    std::vector<std::uint8_t> above(rowBytes, 0), row(rowBytes);
    // The inflated rows, a few hundred kilobytes at a time.
    std::vector<std::uint8_t> inflated(std::max<std::size_t>(stride, (256 << 10) / stride * stride));
    std::size_t filled = 0;
    std::uint32_t y = 0;
    auto takeRows = [&] {
        std::size_t at = 0;
        for (; filled - at >= stride && y < header.Height; at += stride, ++y) {
            Unfilter(inflated[at], inflated.data() + at + 1, above.data(), row.data(), rowBytes, bytesPerPixel);
            ToBgr0(row.data(), rows.RowFor(y), header.Width, bytesPerPixel);
            rows.RowRead(y, true);
            std::swap(above, row);
        }
        std::memmove(inflated.data(), inflated.data() + at, filled - at);
        filled -= at;
    };

    auto state = std::make_unique<inflate_state>();
    isal_inflate_init(state.get());
    state->crc_flag = ISAL_ZLIB; // the zlib header read, the Adler-32 checked
    // The stream may end (or stop moving: input there, but nothing taken
    // and nothing made) before the last row; the rows so far are whole, the
    // rest is missing. A call with no input left that makes nothing only
    // waits for the next chunk.
    bool stuck = false;
    for (const TChunk& chunk : chunks) {
        if (chunk.Type != ChunkType("IDAT") || chunk.Length == 0) continue;
        state->next_in = const_cast<std::uint8_t*>(chunk.Data);
        state->avail_in = chunk.Length;
        do {
            state->next_out = inflated.data() + filled;
            state->avail_out = static_cast<std::uint32_t>(inflated.size() - filled);
            const std::uint32_t inBefore = state->avail_in, outBefore = state->avail_out;
            const int result = isal_inflate(state.get());
            if (result < 0)
                throw EBrowserError("the browser sent a picture that cannot be read: its image data is damaged (" +
                                    std::to_string(result) + ")");
            filled = inflated.size() - state->avail_out;
            takeRows();
            if (y == header.Height) return true;
            stuck = state->block_state == ISAL_BLOCK_FINISH ||
                    (inBefore > 0 && state->avail_in == inBefore && state->avail_out == outBefore);
        } while (!stuck && (state->avail_in > 0 || state->avail_out == 0));
        if (stuck) break;
    }
    throw EBrowserError("the browser sent a picture that cannot be read: its image data ends at row " +
                        std::to_string(y) + " of " + std::to_string(header.Height));
}

} // namespace

void DecodePngBand(const std::uint8_t* data, std::size_t size, std::int32_t width, std::int32_t height,
                   const TDrawContext& target, std::int32_t firstRow, const TBandRowsHandler& onRows) {
    if (size == 0) throw EBrowserError("the browser sent an empty picture");
    if (width <= 0 || height <= 0) throw EBrowserError("the browser sent a picture of no size");
    TBandRows rows(width, height, target, firstRow, onRows);
    try {
        if (!DecodePlainPng(data, size, rows)) ReadPngRows({data, size}, rows);
    } catch (const EPngUnreadable& error) {
        throw EBrowserError(std::string("the browser sent a picture that cannot be read: ") + error.what());
    }
    rows.Finish();
}

} // namespace lanternix
