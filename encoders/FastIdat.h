// The image data of a PNG written for speed: every row filtered by None or
// Sub, whichever suits it, and deflated by ISA-L's igzip at its level 1, as
// the one zlib stream that a PNG's IDAT chunks carry. On page pictures it
// runs five to six times as fast as zlib at level 3 does with Sub, for files
// from a tenth smaller (photographs) through about the same (text) to a
// sixth larger (gradients).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace lanternix {

class TFastIdat {
public:
    // rowBytes: the bytes of one row before filtering; bytesPerPixel: 3 for
    // red, green, blue, 4 with alpha. Fails with std::bad_alloc.
    TFastIdat(std::size_t rowBytes, int bytesPerPixel);
    ~TFastIdat();
    TFastIdat(const TFastIdat&) = delete;
    TFastIdat& operator=(const TFastIdat&) = delete;

    // Filters one row and deflates it, a batch at a time. False when the
    // deflater failed; the stream is then of no use.
    bool AddRow(const std::uint8_t* row);
    // Deflates what is left and ends the stream (its Adler-32 included).
    bool Finish();

    // The compressed bytes made since the last Clear, for an IDAT chunk.
    const std::vector<std::uint8_t>& Output() const { return out_; }
    void Clear() { out_.clear(); }

private:
    bool Deflate(bool last);

    struct TState;
    std::unique_ptr<TState> state_;
    std::size_t row_bytes_;
    int bytes_per_pixel_;
    std::vector<std::uint8_t> filtered_; // rows waiting for the deflater
    std::vector<std::uint8_t> out_;
};

} // namespace lanternix
