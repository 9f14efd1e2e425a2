/*
 * A byte stream kept in 64 KiB chunks, each allocated on demand. Write, Read and Seek share
 * position_. size_ is the high-water mark of writes. Reads stop at size_. CopyTo and WriteTo
 * ignore the position and copy from byte 0.
 */
#include "encoders/ChunkStream.h"

#include <algorithm>
#include <cstring>

namespace lanternix {

// New chunks start zeroed, which is what a gap left by Seek must read as.
void TChunkStream::Reserve(std::uint64_t end) {
    while (chunks_.size() * ChunkSize < end) {
        chunks_.push_back(std::make_unique<std::uint8_t[]>(ChunkSize));
    }
}

std::size_t TChunkStream::Write(const void* buffer, std::size_t n) {
    if (n == 0) {
        return 0;
    }
    const std::uint64_t end = position_ + n;
    // All chunks up to end must exist before the copy loop indexes chunks_[chunk].
    Reserve(end);
    auto* source = static_cast<const std::uint8_t*>(buffer);
    std::size_t left = n;
    while (left > 0) {
        const std::size_t chunk = static_cast<std::size_t>(position_ / ChunkSize);
        // For example, position 70000 falls in chunk 1 at offset 4464, so at most 61072 bytes go
        // there before the next chunk.
        const std::size_t offset = static_cast<std::size_t>(position_ % ChunkSize);
        const std::size_t part = std::min(left, ChunkSize - offset);
        std::memcpy(chunks_[chunk].get() + offset, source, part);
        source += part;
        left -= part;
        position_ += part;
    }
    // The size only grows. Writing after a Seek back never shortens the stream.
    size_ = std::max(size_, end);
    return n;
}

std::size_t TChunkStream::Read(void* buffer, std::size_t n) {
    auto* target = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    // At or past size_ nothing is read and 0 is returned, even after a Seek past the end.
    while (done < n && position_ < size_) {
        const std::size_t chunk = static_cast<std::size_t>(position_ / ChunkSize);
        const std::size_t offset = static_cast<std::size_t>(position_ % ChunkSize);
        const std::size_t part = static_cast<std::size_t>(
            std::min<std::uint64_t>({n - done, ChunkSize - offset, size_ - position_}));
        std::memcpy(target + done, chunks_[chunk].get() + offset, part);
        done += part;
        position_ += part;
    }
    return done;
}

void TChunkStream::CopyTo(std::uint8_t* destination) const {
    std::uint64_t left = size_;
    for (const auto& chunk : chunks_) {
        if (left == 0) {
            break;
        }
        // The last chunk may be only partly used, and size_ caps how much of it is copied.
        const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(left, ChunkSize));
        std::memcpy(destination, chunk.get(), part);
        destination += part;
        left -= part;
    }
}

void TChunkStream::WriteTo(TStream& out) const {
    std::uint64_t left = size_;
    for (const auto& chunk : chunks_) {
        if (left == 0) {
            break;
        }
        const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(left, ChunkSize));
        out.WriteBuffer(chunk.get(), part);
        left -= part;
    }
}

void TChunkStream::Clear() {
    chunks_.clear();
    size_ = 0;
    position_ = 0;
}

} // namespace lanternix
