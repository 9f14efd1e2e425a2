#include "raster/Stream.h"

#include "raster/Errors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lanternix {

void TStream::ReadBuffer(void* buffer, std::size_t n) {
    if (n != 0 && Read(buffer, n) != n) throw EReadError(msg::ReadError);
}

void TStream::WriteBuffer(const void* buffer, std::size_t n) {
    if (n != 0 && Write(buffer, n) != n) throw EWriteError(msg::WriteError);
}

TFileStream::TFileStream(const std::string& path, Mode mode) : path_(path) {
    if (mode == fmOpenRead) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw EFOpenError(FileOpenMessage(path, errno));
        struct stat info {};
        if (::fstat(fd_, &info) != 0 || S_ISDIR(info.st_mode)) {
            int err = S_ISDIR(info.st_mode) ? EISDIR : errno;
            ::close(fd_);
            fd_ = -1;
            throw EFOpenError(FileOpenMessage(path, err));
        }
        size_ = static_cast<std::uint64_t>(info.st_size);
    } else {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) throw EFCreateError(FileCreateMessage(path, errno));
    }
}

TFileStream::~TFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

void TFileStream::Close() {
    if (fd_ < 0) return;
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) throw EWriteError(msg::WriteError);
}

std::size_t TFileStream::Read(void* buffer, std::size_t n) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        // One read is capped so that huge requests behave the same everywhere.
        std::size_t chunk = std::min<std::size_t>(n - done, std::size_t{1} << 30);
        ssize_t got = ::read(fd_, out + done, chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    position_ += done;
    return done;
}

std::size_t TFileStream::Write(const void* buffer, std::size_t n) {
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        std::size_t chunk = std::min<std::size_t>(n - done, std::size_t{1} << 30);
        ssize_t put = ::write(fd_, in + done, chunk);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
    }
    position_ += done;
    size_ = std::max(size_, position_);
    return done;
}

void TFileStream::Seek(std::uint64_t position) {
    if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) throw EReadError(msg::ReadError);
    position_ = position;
}

std::size_t TMemoryStream::Read(void* buffer, std::size_t n) {
    std::size_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    n = std::min(n, available);
    if (n != 0) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return n;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t n) {
    if (n == 0) return 0;
    if (position_ + n > bytes_.size()) bytes_.resize(position_ + n);
    std::memcpy(bytes_.data() + position_, buffer, n);
    position_ += n;
    return n;
}

void TMemoryStream::Seek(std::uint64_t position) { position_ = position; }

std::size_t TBytesStream::Read(void* buffer, std::size_t n) {
    std::size_t available = position_ < size_ ? size_ - position_ : 0;
    n = std::min(n, available);
    if (n != 0) std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return n;
}

std::size_t TBytesStream::Write(const void*, std::size_t) { return 0; }

void TBytesStream::Seek(std::uint64_t position) {
    position_ = static_cast<std::size_t>(std::min<std::uint64_t>(position, size_));
}

} // namespace lanternix
