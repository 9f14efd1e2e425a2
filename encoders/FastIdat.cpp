#include "encoders/FastIdat.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>

namespace lanternix {

namespace {

// Rows go to the deflater in batches of about this many bytes: one call a
// row would cost more than the row's deflating on narrow pictures.
constexpr std::size_t kBatchBytes = 256 << 10;
// The output grows by this much whenever the deflater has filled it.
constexpr std::size_t kOutputStep = 256 << 10;

} // namespace

struct TFastIdat::TState {
    isal_zstream stream;
    std::vector<std::uint8_t> levelBuffer = std::vector<std::uint8_t>(ISAL_DEF_LVL1_DEFAULT);
};

TFastIdat::TFastIdat(std::size_t rowBytes, int bytesPerPixel)
    : state_(std::make_unique<TState>()), row_bytes_(rowBytes), bytes_per_pixel_(bytesPerPixel) {
    isal_zstream& s = state_->stream;
    isal_deflate_init(&s);
    s.level = 1;
    s.level_buf = state_->levelBuffer.data();
    s.level_buf_size = static_cast<std::uint32_t>(state_->levelBuffer.size());
    s.gzip_flag = IGZIP_ZLIB; // the zlib header and Adler-32 that PNG asks for
    s.flush = NO_FLUSH;
    filtered_.reserve(std::max(kBatchBytes, row_bytes_ + 1) + row_bytes_ + 1);
}

TFastIdat::~TFastIdat() = default;

namespace {

// The pixels of a row that repeat the one to their left. Every row of a
// fast file passes here: for the usual 3 and 4 bytes a pixel the bytes are
// compared in place, not through a call of memcmp for each pixel.
template <std::size_t BytesPerPixel>
std::size_t Repeats(const std::uint8_t* row, std::size_t rowBytes) {
    std::size_t repeats = 0;
    for (std::size_t i = BytesPerPixel; i < rowBytes; i += BytesPerPixel) {
        bool same = true;
        for (std::size_t k = 0; k < BytesPerPixel; ++k) same &= row[i + k] == row[i + k - BytesPerPixel];
        repeats += same;
    }
    return repeats;
}

// Whether at least half of a row's pixels repeat the one to their left.
bool MostlyRepeats(const std::uint8_t* row, std::size_t rowBytes, std::size_t bytesPerPixel) {
    std::size_t repeats = 0;
    if (bytesPerPixel == 3) {
        repeats = Repeats<3>(row, rowBytes);
    } else if (bytesPerPixel == 4) {
        repeats = Repeats<4>(row, rowBytes);
    } else {
        for (std::size_t i = bytesPerPixel; i < rowBytes; i += bytesPerPixel)
            repeats += std::equal(row + i, row + i + bytesPerPixel, row + i - bytesPerPixel);
    }
    return 2 * repeats >= rowBytes / bytesPerPixel;
}

} // namespace

bool TFastIdat::AddRow(const std::uint8_t* row) {
    const std::size_t at = filtered_.size();
    filtered_.resize(at + 1 + row_bytes_);
    std::uint8_t* out = filtered_.data() + at;
    const std::size_t step = bytes_per_pixel_;
    // A row of text on a plain ground is left as it is (None): the same
    // glyphs then give the same bytes wherever they stand, which the
    // deflater finds again; on documentation pages that made files a sixth
    // smaller than Sub did. Anything else, a photograph or a gradient, is
    // filtered with Sub (each byte less the one a pixel to its left), which
    // made those over a third smaller than None.
    if (MostlyRepeats(row, row_bytes_, step)) {
        out[0] = 0;
        std::copy(row, row + row_bytes_, out + 1);
    } else {
        out[0] = 1;
        const std::size_t lead = std::min(step, row_bytes_);
        std::copy(row, row + lead, out + 1);
        for (std::size_t i = lead; i < row_bytes_; ++i) out[1 + i] = static_cast<std::uint8_t>(row[i] - row[i - step]);
    }
    return filtered_.size() < kBatchBytes || Deflate(false);
}

bool TFastIdat::Finish() { return Deflate(true); }

bool TFastIdat::Deflate(bool last) {
    isal_zstream& s = state_->stream;
    s.next_in = filtered_.data();
    s.avail_in = static_cast<std::uint32_t>(filtered_.size());
    s.end_of_stream = last ? 1 : 0;
    // The deflater keeps its window itself, so the batch's memory is free
    // again once every byte of it is taken.
    for (;;) {
        const std::size_t used = out_.size();
        out_.resize(used + kOutputStep);
        s.next_out = out_.data() + used;
        s.avail_out = static_cast<std::uint32_t>(kOutputStep);
        const int result = isal_deflate(&s);
        out_.resize(used + kOutputStep - s.avail_out);
        if (result != COMP_OK) return false;
        const bool done = last ? s.internal_state.state == ZSTATE_END : s.avail_in == 0;
        if (done) break;
    }
    filtered_.clear();
    return true;
}

} // namespace lanternix
