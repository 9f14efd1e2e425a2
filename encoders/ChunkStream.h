// An in-memory stream kept in fixed-size chunks. Appending never moves what
// is already written, so a large output never needs room for two copies of
// itself while it grows, as a doubling buffer does.
#pragma once

#include "raster/Stream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace lanternix {

class TChunkStream final : public TStream {
public:
    static constexpr std::size_t ChunkSize = 64 * 1024;

    std::size_t Read(void* buffer, std::size_t n) override;
    std::size_t Write(const void* buffer, std::size_t n) override;
    std::uint64_t Position() const override { return position_; }
    std::uint64_t Size() const override { return size_; }
    // Seeking past the end and writing there leaves zero bytes between.
    void Seek(std::uint64_t position) override { position_ = position; }

    // Copies every byte, from the start, to `destination` (Size() bytes).
    void CopyTo(std::uint8_t* destination) const;
    // Writes every byte, from the start, to `out`, a chunk at a time.
    void WriteTo(TStream& out) const;
    void Clear();

private:
    void Reserve(std::uint64_t end);

    std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
};

} // namespace lanternix
