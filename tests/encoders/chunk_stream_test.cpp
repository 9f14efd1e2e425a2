// The chunked memory stream that holds coded GIF frames.
#include "encoders/ChunkStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace lanternix {
namespace {

// Tests place their writes relative to the stream's chunk boundaries.
constexpr std::size_t Chunk = TChunkStream::ChunkSize;

// n bytes counting up from start and wrapping past 255: with start 7 they are 7, 8, 9 and so on.
std::vector<std::uint8_t> Counting(std::size_t n, std::uint8_t start = 0) {
    std::vector<std::uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), start);
    return bytes;
}

TEST(ChunkStream, KeepsBytesAcrossChunkBoundaries) {
    TChunkStream stream;
    const auto first = Counting(Chunk - 3);
    // The first write stops 3 bytes short of a boundary, so this one starts inside the first
    // chunk; the whole is 3 * Chunk + 7 bytes.
    const auto second = Counting(2 * Chunk + 10, 7); // spans three chunks
    stream.WriteBuffer(first.data(), first.size());
    stream.WriteBuffer(second.data(), second.size());
    ASSERT_EQ(stream.Size(), first.size() + second.size());

    std::vector<std::uint8_t> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    std::vector<std::uint8_t> copied(expected.size());
    stream.CopyTo(copied.data());
    EXPECT_EQ(copied, expected);

    // This 20-byte read starts 5 bytes before the first boundary and crosses it.
    stream.Seek(Chunk - 5);
    std::vector<std::uint8_t> read(20);
    ASSERT_EQ(stream.Read(read.data(), read.size()), 20u);
    EXPECT_TRUE(std::equal(read.begin(), read.end(), expected.begin() + Chunk - 5));

    stream.Seek(expected.size() - 4);
    EXPECT_EQ(stream.Read(read.data(), read.size()), 4u) << "a read stops at the end";
}

TEST(ChunkStream, OverwritesInPlaceAndZeroFillsGaps) {
    TChunkStream stream;
    const auto bytes = Counting(100, 1);
    stream.WriteBuffer(bytes.data(), bytes.size());
    stream.Seek(10);
    const std::uint8_t patch[3] = {0xAA, 0xBB, 0xCC};
    stream.WriteBuffer(patch, 3);
    EXPECT_EQ(stream.Size(), 100u);

    stream.Seek(Chunk + 50);
    stream.WriteBuffer(patch, 1);
    ASSERT_EQ(stream.Size(), Chunk + 51);
    std::vector<std::uint8_t> all(stream.Size());
    stream.CopyTo(all.data());
    // Counting from 1 puts i + 1 at index i, so bytes 9 and 13 show the patch over 10 to 12 left
    // its neighbours alone.
    EXPECT_EQ(all[9], 10);
    EXPECT_EQ(all[10], 0xAA);
    EXPECT_EQ(all[12], 0xCC);
    EXPECT_EQ(all[13], 14);
    // The seek past the end left bytes 100 up to Chunk + 49 as zeros, Chunk - 50 of them.
    EXPECT_EQ(std::count(all.begin() + 100, all.begin() + Chunk + 50, 0), static_cast<std::ptrdiff_t>(Chunk - 50));
    EXPECT_EQ(all.back(), 0xAA);

    // Clear empties the stream and moves the position back to 0.
    stream.Clear();
    EXPECT_EQ(stream.Size(), 0u);
    EXPECT_EQ(stream.Position(), 0u);
}

} // namespace
} // namespace lanternix
