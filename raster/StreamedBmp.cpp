#include "raster/StreamedBmp.h"

#include "raster/FileReplacement.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace lanternix {

TStreamedBmp::TStreamedBmp(std::string FileName) : fileName_(std::move(FileName)) {}

TStreamedBmp::~TStreamedBmp() = default;

void TStreamedBmp::Start(const TBitmap& Picture) {
    std::uint64_t imageSize = 0;
    const std::vector<std::uint8_t> headers = Picture.BmpFileHeaders(imageSize);
    // Rows are placed by their number alone; a file whose rows are not all
    // there, whole, is written the usual way.
    if (headers.empty() || imageSize != Picture.Stride() * static_cast<std::uint64_t>(Picture.Height()))
        throw std::system_error(EINVAL, std::generic_category());
    file_ = std::make_unique<TFileReplacement>(fileName_);
    // A pipe takes its bytes in order only.
    if (file_->Direct()) throw std::system_error(ESPIPE, std::generic_category());
    headerSize_ = headers.size();
    width_ = Picture.Width();
    height_ = Picture.Height();
    WriteAt(headers.data(), headers.size(), 0);
}

void TStreamedBmp::WriteAt(const std::uint8_t* bytes, std::uint64_t n, std::uint64_t offset) {
    const int fd = file_->Fd();
    const std::uint64_t start = offset, length = n;
    while (n > 0) {
        const ssize_t written = ::pwrite(fd, bytes, n, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw std::system_error(written < 0 ? errno : EIO, std::generic_category());
        bytes += written;
        n -= static_cast<std::uint64_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    // The disk starts on these bytes now rather than at the flush, which
    // then has little left to wait for.
    ::sync_file_range(fd, static_cast<off_t>(start), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

void TStreamedBmp::RowsReady(const TBitmap& Picture, std::int32_t FirstRow, std::int32_t RowCount) noexcept {
    if (broken_) return;
    try {
        if (!file_) {
            if (FirstRow != 0) throw std::system_error(EINVAL, std::generic_category());
            Start(Picture);
        }
        if (FirstRow != next_ || RowCount <= 0 || Picture.Width() != width_ || Picture.Height() != height_ ||
            RowCount > height_ - FirstRow)
            throw std::system_error(EINVAL, std::generic_category());
        // The rows lie together in memory, the lowest of them first.
        const std::uint64_t stride = Picture.Stride();
        const bool topDown = Picture.TopDown();
        const std::int32_t lowest = topDown ? FirstRow : FirstRow + RowCount - 1;
        const std::uint64_t place = static_cast<std::uint64_t>(topDown ? FirstRow : height_ - FirstRow - RowCount);
        WriteAt(Picture.RowAddress(lowest), stride * static_cast<std::uint64_t>(RowCount), headerSize_ + place * stride);
        next_ = FirstRow + RowCount;
    } catch (...) {
        broken_ = true;
        file_.reset();
    }
}

bool TStreamedBmp::Commit(const TBitmap& Picture) noexcept {
    if (broken_ || !file_ || next_ != height_ || Picture.Width() != width_ || Picture.Height() != height_) {
        file_.reset();
        return false;
    }
    try {
        file_->Commit();
        file_.reset();
        return true;
    } catch (...) {
        file_.reset();
        broken_ = true;
        return false;
    }
}

} // namespace lanternix
