// Screenshots come back from the browser as PNG files in base64 text. These
// turn one of them into rows of a 32-bit bitmap store.
#pragma once

#include "raster/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace lanternix {

// Standard base64 (RFC 4648) to bytes. Line breaks and the backslash of a
// JSON-escaped "\/" are skipped; any other character outside the alphabet
// fails with EBrowserError.
std::vector<std::uint8_t> DecodeBase64(std::string_view text);

// Told of target rows once they are decoded: every row of the band that
// lands in the target once, top rows first, a slice at a time, so that a
// reader can start on the top of a tall band while the rest is decoded. An
// exception from it ends the decoding and is raised as it is.
using TBandRowsHandler = std::function<void(std::int32_t firstRow, std::int32_t rowCount)>;

// Decodes a PNG of exactly width x height pixels into target, its top row
// landing on target row firstRow: blue, green, red and a zero byte per
// pixel. Columns and rows outside the target (above it too, when firstRow
// is negative) are dropped. Fails with
// EBrowserError when the data is not such a PNG or is cut short; the rows
// handed to onRows by then are whole.
void DecodePngBand(const std::uint8_t* data, std::size_t size, std::int32_t width, std::int32_t height,
                   const TDrawContext& target, std::int32_t firstRow, const TBandRowsHandler& onRows = {});

} // namespace lanternix
