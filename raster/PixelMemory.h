// Where the pixels of a picture live, and whether there is room for them.
//
// A picture of up to a threshold (kFileBackedBytes unless its maker says
// otherwise) lives on the heap. A larger one (a page tens of thousands of
// pixels tall) lives in a shared mapping of an unnamed file in the
// large-picture folder: the file holds the pixels, and memory holds only the
// pages in use. Passes over the whole picture go through ForEachSlice, which
// gives each slice back to the system once done; readers of single rows or
// pixels count what they touch (TPixels::Touched), and everything is given
// back each time that reaches kResidentBudget. So such a picture costs a few
// tens of megabytes of memory however tall it is. Giving pages back never
// loses a byte: they are read back from the file when used again.
//
// Every picture is checked against the room at hand before its pixels are
// made: a picture that fits neither the memory nor the disk left is refused
// with EOutOfResources, saying how much it needed and how much was free,
// rather than ending in an out-of-memory kill while it is drawn.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

namespace lanternix {

// Beyond this a picture's pixels go to a file. 256 MiB is a page 1259
// pixels wide and some 53,000 tall at 32 bits: everything short of a very
// tall page stays on the heap, where it is fastest, and eight captures at
// once still keep within two gigabytes.
inline constexpr std::uint64_t kFileBackedBytes = 256ull << 20;

// How much of a file-backed picture may be in memory before the pages a
// pass has gone over are given back.
inline constexpr std::uint64_t kResidentBudget = 64ull << 20;

// The slice, in bytes of each block gone over, that passes over a
// file-backed picture prepare, go over and give back at a time.
inline constexpr std::uint64_t kPixelPassSlice = 1ull << 20;

// The folder of the pixel files: $TMPDIR when set, else /var/tmp (on the
// disk, where /tmp may be memory). The files have no name and vanish with
// their picture, also when the program is killed. Safe to call from any
// thread; pictures made before the change keep their file.
void SetLargePictureFolder(const std::string& folder);
std::string LargePictureFolder();

// What is at hand for a new picture: memory the system can give without
// swapping (MemAvailable, and the limit of our control group when it is
// lower) and the disk space left in the large-picture folder.
struct TRoomAtHand {
    std::uint64_t MemoryFree = 0;
    std::uint64_t DiskFree = 0;
};
TRoomAtHand RoomAtHand(const std::string& folder);

enum class TPixelHome { Heap, File };

// Where a picture of width x height pixels taking bytes goes, given the
// room at hand: the heap up to threshold bytes, a file beyond; either one
// when the other lacks the room. Throws EOutOfResources with
// PictureTooLargeMessage when neither has it, or when the picture exceeds
// what a BMP file can hold (kMaxStoreBytes).
TPixelHome ChoosePixelHome(std::int32_t width, std::int32_t height, std::uint64_t bytes, const TRoomAtHand& room,
                           std::uint64_t threshold = kFileBackedBytes);

// "图像 1007 × 9000000 像素需要 36 GB，但只有 21 GB 内存和 3.2 GB 磁盘空间可用"
std::string PictureTooLargeMessage(std::int64_t width, std::int64_t height, std::uint64_t bytes,
                                   const TRoomAtHand& room);
// "图像 1007 × 1200000 像素需要 4.8 GB，超过了一个 BMP 文件能容纳的 4 GB"
std::string PictureBeyondBmpMessage(std::int64_t width, std::int64_t height, std::uint64_t bytes);

// Bytes for a person: "812 KB", "512 MB", "1.6 GB", "36 GB" (powers of 1024,
// two significant digits below ten).
std::string ByteCount(std::uint64_t bytes);

// The pixels of one store: a heap block or a shared file mapping. Moving
// hands the block over; the block is freed (the mapping and its file gone)
// with its last owner.
class TPixels {
public:
    TPixels() = default;
    ~TPixels();
    TPixels(TPixels&& other) noexcept;
    TPixels& operator=(TPixels&& other) noexcept;
    TPixels(const TPixels&) = delete;
    TPixels& operator=(const TPixels&) = delete;

    // Room for bytes (contents undefined) where ChoosePixelHome puts a
    // width x height picture with the given threshold, in the large-picture
    // folder; EOutOfResources when there is none.
    static TPixels Allocate(std::uint64_t bytes, std::int32_t width, std::int32_t height,
                            std::uint64_t threshold = kFileBackedBytes);
    // The same in a file of the given folder, whatever the size (for tests
    // and for a caller that knows better).
    static TPixels AllocateInFile(std::uint64_t bytes, std::int32_t width, std::int32_t height,
                                  const std::string& folder);

    std::uint8_t* get() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }
    std::uint64_t size() const { return size_; }
    bool FileBacked() const { return mapped_; }

    // Gives the memory of the whole pages inside [offset, offset + length)
    // back to the system; the bytes stay in the file. Nothing happens for
    // heap pixels, whose bytes would be lost.
    void Release(std::uint64_t offset, std::uint64_t length) const noexcept;
    // Brings the pages of [offset, offset + length) into memory in one go,
    // ready for reading or for writing, ahead of a pass over them: far
    // cheaper than taking them a page at a time as the pass touches them.
    // Nothing happens for heap pixels.
    void Prepare(std::uint64_t offset, std::uint64_t length, bool forWriting) const noexcept;
    // Counts bytes that a pass over the pixels has read or written; once
    // they pass kResidentBudget, every page is given back. Any thread may
    // call it, also while another reads or writes the pixels.
    void Touched(std::uint64_t bytes) const noexcept {
        if (mapped_) CountTouched(bytes);
    }

private:
    void CountTouched(std::uint64_t bytes) const noexcept;
    void Free() noexcept;

    std::uint8_t* data_ = nullptr;
    std::uint64_t size_ = 0;
    bool mapped_ = false;
    // Bytes touched since the pages were last given back (file only).
    std::unique_ptr<std::atomic<std::uint64_t>> touched_;
};

// How a pass uses a block of pixels.
enum class TPassAccess { Read, Write };

// A block of pixels that a pass goes over in units (rows, or single bytes):
// unit i lies at Offset + i * Stride, Stride bytes long; in a lane that runs
// backwards, at Offset + (count - 1 - i) * Stride, as the rows of a
// bottom-up picture do when the pass goes from the top.
struct TPassLane {
    const TPixels& Pixels;
    std::uint64_t Stride;
    TPassAccess Access;
    std::uint64_t Offset = 0;
    bool Backwards = false;
};

// Goes over units 0 .. count - 1 of every lane together, calling
// visit(first, n) for one slice of units at a time; visit returns false to
// end the pass early. When any lane is file-backed, a slice spans
// kPixelPassSlice bytes of the widest lane, and each lane's part of it is
// brought into memory before visit sees it and given back after, so the
// pass holds about one slice per lane however large the picture is. Heap
// pixels are gone over in one slice.
using TSliceVisitor = std::function<bool(std::uint64_t first, std::uint64_t count)>;
void ForEachSlice(std::uint64_t count, std::initializer_list<TPassLane> lanes, const TSliceVisitor& visit);

} // namespace lanternix
