/*
 * Stream implementations. ReadBuffer and WriteBuffer turn short transfers into exceptions.
 * TFileStream reads a file directly, or writes through a TFileReplacement, gathering small writes
 * into buffer_. The buffer is written out when it would overflow, before a Seek and at Close. Any
 * failed write latches failed_, after which writes take nothing and Close discards the new file
 * instead of committing it.
 */
#include "raster/Stream.h"

#include "raster/Errors.h"
#include "raster/FileReplacement.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace lanternix {

void TStream::ReadBuffer(void* buffer, std::size_t n) {
    // A zero-length request never calls Read, so it cannot fail.
    if (n != 0 && Read(buffer, n) != n) throw EReadError(msg::ReadError);
}

void TStream::WriteBuffer(const void* buffer, std::size_t n) {
    if (n != 0 && Write(buffer, n) != n) throw EWriteError(msg::WriteError);
}

namespace {

// Writes are gathered up to this size; larger ones go straight through.
constexpr std::size_t kWriteBuffer = 256 * 1024;

// Turns WriteAll's exception into a result that WriteOut can latch in failed_.
bool WriteFully(int fd, const std::uint8_t* bytes, std::size_t n) {
    try {
        WriteAll(fd, bytes, n);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace

TFileStream::TFileStream(const std::string& path, Mode mode) : path_(path) {
    if (mode == fmOpenRead) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw EFOpenError(FileOpenMessage(path, errno));
        struct stat info {};
        // info starts zeroed, so when fstat fails S_ISDIR is false and fstat's errno is reported.
        if (::fstat(fd_, &info) != 0 || S_ISDIR(info.st_mode)) {
            int err = S_ISDIR(info.st_mode) ? EISDIR : errno;
            ::close(fd_);
            fd_ = -1;
            throw EFOpenError(FileOpenMessage(path, err));
        }
        size_ = static_cast<std::uint64_t>(info.st_size);
    } else {
        try {
            replacement_ = std::make_unique<TFileReplacement>(path);
        } catch (const std::system_error& error) {
            throw EFCreateError(FileCreateMessage(path, error.code().value()));
        }
        fd_ = replacement_->Fd();
    }
}

TFileStream::~TFileStream() {
    // A create descriptor belongs to replacement_ and is left to it.
    if (!replacement_ && fd_ >= 0) ::close(fd_);
}

void TFileStream::Close() {
    if (!replacement_) {
        if (fd_ < 0) return;
        int fd = fd_;
        fd_ = -1;
        // fd_ is already cleared, so EINTR is taken as closed, not retried.
        if (::close(fd) != 0 && errno != EINTR) throw EWriteError(msg::WriteError);
        return;
    }
    if (fd_ < 0) return;
    // Cleared first, so a second Close returns at once even after this one threw.
    fd_ = -1;
    if (!Flush() || failed_) {
        replacement_->Discard();
        throw EWriteError(msg::WriteError);
    }
    try {
        replacement_->Commit();
    } catch (const std::system_error&) {
        throw EWriteError(msg::WriteError);
    }
}

bool TFileStream::WriteOut(const std::uint8_t* bytes, std::size_t n) {
    if (failed_ || !WriteFully(replacement_->Fd(), bytes, n)) failed_ = true;
    return !failed_;
}

bool TFileStream::Flush() {
    // An empty buffer still reports a write that failed earlier.
    if (buffer_.empty()) return !failed_;
    const bool written = WriteOut(buffer_.data(), buffer_.size());
    buffer_.clear();
    return written;
}

std::size_t TFileStream::Read(void* buffer, std::size_t n) {
    if (replacement_) return 0; // write only
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        // One read is capped so that huge requests behave the same everywhere.
        std::size_t chunk = std::min<std::size_t>(n - done, std::size_t{1} << 30);
        ssize_t got = ::read(fd_, out + done, chunk);
        // An interrupted read is retried; end of file or an error stops with what was read so far.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    position_ += done;
    return done;
}

// A failed write takes nothing: whatever part of it reached the file, the
// file will not take the target's place.
std::size_t TFileStream::Write(const void* buffer, std::size_t n) {
    if (!replacement_ || fd_ < 0 || failed_) return 0;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    // With 200 KiB buffered, a 100 KiB write would pass 256 KiB, so the buffer is written first
    // and the bytes stay in order.
    if (buffer_.size() + n > kWriteBuffer && !Flush()) return 0;
    if (n >= kWriteBuffer) {
        if (!WriteOut(in, n)) return 0;
    } else {
        buffer_.reserve(kWriteBuffer);
        buffer_.insert(buffer_.end(), in, in + n);
    }
    position_ += n;
    // Size is the furthest byte written, so writing again after a Seek back never shrinks it.
    size_ = std::max(size_, position_);
    return n;
}

void TFileStream::Seek(std::uint64_t position) {
    // Buffered bytes must reach the file at their old position before it moves.
    if (replacement_ && !Flush()) throw EWriteError(msg::WriteError);
    if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) throw EReadError(msg::ReadError);
    position_ = position;
}

std::size_t TMemoryStream::Read(void* buffer, std::size_t n) {
    // A Seek may leave the position past the end; nothing is then available.
    std::size_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    n = std::min(n, available);
    if (n != 0) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return n;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t n) {
    if (n == 0) return 0;
    // Writing past the end after a Seek fills the gap with zero bytes.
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

// Always zero, so WriteBuffer of any bytes throws EWriteError.
std::size_t TBytesStream::Write(const void*, std::size_t) { return 0; }

void TBytesStream::Seek(std::uint64_t position) {
    // Clamped to the size, unlike TMemoryStream::Seek.
    position_ = static_cast<std::size_t>(std::min<std::uint64_t>(position, size_));
}

} // namespace lanternix
