// Feeds arbitrary screenshot data to the decoding of a band: base64 text to
// bytes, and PNG bytes into the rows of a bitmap of a given size.
//
// Input: six bytes, then the data.
//   [0] bit 0: the data is base64 text (else PNG bytes, whose chunk
//       checksums are put right first, so that changes to a chunk are not
//       all turned away by its checksum); bit 1: the band's size is the one
//       its PNG header states (else bytes 1 and 2)
//   [1] [2] band width and height, 1 to 256
//   [3] [4] target width and height, 1 to 64
//   [5] the target row of the band's top row, -32 to 223
//
// Promises: whatever fails, fails with EBrowserError; the target bitmap is
// written only inside itself and only in the band's rows; base64 text made
// of any bytes, broken into lines, decodes back to those bytes.
#include "capture/HtmlView.h"
#include "capture/PngBand.h"
#include "fuzz/FuzzCheck.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace lanternix;

std::uint32_t Big32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void FixChecksums(std::vector<std::uint8_t>& png) {
    std::size_t at = 8;
    while (png.size() >= at + 12) {
        const std::uint32_t length = Big32(&png[at]);
        if (length > png.size() - at - 12) break;
        const std::uint32_t crc = static_cast<std::uint32_t>(::crc32(0, &png[at + 4], length + 4));
        for (int i = 0; i < 4; ++i) png[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        at += 12 + length;
    }
}

std::string Base64Lines(const std::vector<std::uint8_t>& bytes, std::size_t lineLength) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::size_t inLine = 0;
    auto put = [&](char c) {
        text.push_back(c);
        if (++inLine == lineLength) {
            text += "\r\n";
            inLine = 0;
        }
    };
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        for (int s = 18; s >= 0; s -= 6) put(alphabet[(v >> s) & 63]);
    }
    if (bytes.size() - i == 1) {
        const std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        put(alphabet[v >> 18]);
        put(alphabet[(v >> 12) & 63]);
        text += "==";
    } else if (bytes.size() - i == 2) {
        const std::uint32_t v = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8;
        put(alphabet[v >> 18]);
        put(alphabet[(v >> 12) & 63]);
        put(alphabet[(v >> 6) & 63]);
        text += "=";
    }
    return text;
}

constexpr std::uint8_t kUntouched = 0xA5;

void DecodeIntoTarget(const std::vector<std::uint8_t>& png, std::int32_t width, std::int32_t height,
                      std::int32_t targetWidth, std::int32_t targetHeight, std::int32_t firstRow) {
    // Rows with a margin on the right that must stay untouched.
    const std::ptrdiff_t stride = targetWidth * 4 + 8;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride * targetHeight), kUntouched);
    TDrawContext target{pixels.data(), stride, targetWidth, targetHeight};
    try {
        DecodePngBand(png.data(), png.size(), width, height, target, firstRow);
    } catch (const EBrowserError&) {
    }
    for (std::int32_t y = 0; y < targetHeight; ++y) {
        const bool inBand = y >= firstRow && y < firstRow + height;
        const std::size_t written = inBand ? static_cast<std::size_t>(std::min(width, targetWidth)) * 4 : 0;
        const std::uint8_t* row = target.Row(y);
        for (std::size_t x = written; x < static_cast<std::size_t>(stride); ++x) FUZZ_CHECK(row[x] == kUntouched);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    const bool base64 = data[0] & 1;
    const bool sizeFromHeader = data[0] & 2;
    std::int32_t width = data[1] + 1, height = data[2] + 1;
    const std::int32_t targetWidth = data[3] % 64 + 1, targetHeight = data[4] % 64 + 1;
    const std::int32_t firstRow = static_cast<std::int32_t>(data[5]) - 32;
    std::vector<std::uint8_t> png;
    if (base64) {
        try {
            png = DecodeBase64(std::string_view(reinterpret_cast<const char*>(data + 6), size - 6));
        } catch (const EBrowserError&) {
            return 0;
        }
    } else {
        png.assign(data + 6, data + size);
        FixChecksums(png);
        const std::size_t lineLength = data[1] % 80;
        FUZZ_CHECK(DecodeBase64(Base64Lines(png, lineLength ? lineLength : png.size() + 1)) == png);
    }
    if (sizeFromHeader && png.size() >= 24) {
        // Larger bands only slow the search down; the size check has its own
        // cases in the other mode.
        width = static_cast<std::int32_t>(std::min<std::uint32_t>(Big32(&png[16]), 4096));
        height = static_cast<std::int32_t>(std::min<std::uint32_t>(Big32(&png[20]), 4096));
    }
    DecodeIntoTarget(png, width, height, targetWidth, targetHeight, firstRow);
    return 0;
}
