#include "capture/PngBand.h"

#include "capture/devtools/BrowserError.h"
#include "raster/PngRows.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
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

} // namespace

void DecodePngBand(const std::uint8_t* data, std::size_t size, std::int32_t width, std::int32_t height,
                   const TDrawContext& target, std::int32_t firstRow, const TBandRowsHandler& onRows) {
    if (size == 0) throw EBrowserError("the browser sent an empty picture");
    if (width <= 0 || height <= 0) throw EBrowserError("the browser sent a picture of no size");
    TBandRows rows(width, height, target, firstRow, onRows);
    try {
        ReadPngRows({data, size}, rows);
    } catch (const EPngUnreadable& error) {
        throw EBrowserError(std::string("the browser sent a picture that cannot be read: ") + error.what());
    }
    rows.Finish();
}

} // namespace lanternix
