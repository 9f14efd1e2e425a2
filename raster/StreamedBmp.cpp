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
    WriteAt(headers.data(), headers.size(), 0);
}

void TStreamedBmp::WriteAt(const std::uint8_t* bytes, std::uint64_t n, std::uint64_t offset) {
    const int fd = file_->Fd();
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) throw std::system_error(errno, std::generic_category());
    WriteAll(fd, bytes, static_cast<std::size_t>(n));
    // The disk starts on these bytes now rather than at the flush, which
    // then has little left to wait for.
    ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE);
}

void TStreamedBmp::RowsReady(const TBitmap& Picture, std::int32_t FirstRow, std::int32_t RowCount) noexcept {
    if (broken_) return;
    try {
        if (!runs_.Take(Picture, FirstRow, RowCount)) throw std::system_error(EINVAL, std::generic_category());
        if (!file_) Start(Picture);
        // The rows lie together in memory, the lowest of them first.
        const std::uint64_t stride = Picture.Stride();
        const bool topDown = Picture.TopDown();
        const std::int32_t lowest = topDown ? FirstRow : FirstRow + RowCount - 1;
        const std::uint64_t place =
            static_cast<std::uint64_t>(topDown ? FirstRow : Picture.Height() - FirstRow - RowCount);
        WriteAt(Picture.RowAddress(lowest), stride * static_cast<std::uint64_t>(RowCount), headerSize_ + place * stride);
    } catch (...) {
        broken_ = true;
        file_.reset();
    }
}

bool TStreamedBmp::Commit(const TBitmap& Picture) noexcept {
    if (broken_ || !file_ || !runs_.Whole(Picture)) {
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
