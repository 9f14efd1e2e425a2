#include "raster/PixelMemory.h"

#include "raster/BitmapStore.h"
#include "raster/Errors.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace lanternix {
namespace {

// Pictures up to this size are made without asking what is free: reading
// the system's figures costs more than such a picture, and a few megabytes
// are always at hand.
constexpr std::uint64_t kUncheckedBytes = 16ull << 20;

// Memory a heap picture leaves to everything else: the browser, the
// encoders, the rest of the system.
constexpr std::uint64_t kMemoryReserve = 256ull << 20;

// Disk space a file-backed picture leaves free, so that the working files
// and the output written next to it still fit.
constexpr std::uint64_t kDiskReserve = 64ull << 20;

// Linux 5.14 and later; older kernels refuse the advice, which is harmless.
#ifdef MADV_POPULATE_READ
constexpr int kPopulateRead = MADV_POPULATE_READ;
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateRead = 22;
constexpr int kPopulateWrite = 23;
#endif

std::mutex gFolderLock;
std::string gFolder;

std::string DefaultFolder() {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && *tmp) return tmp;
    return "/var/tmp";
}

// A number from the start of a file, or fallback when there is none.
std::uint64_t ReadNumber(const std::string& path, std::uint64_t fallback) {
    std::ifstream in(path);
    std::uint64_t value = 0;
    if (in >> value) return value;
    return fallback;
}

// One "key value" line of a statistics file; 0 when absent.
std::uint64_t StatValue(const std::string& path, const std::string& wanted) {
    std::ifstream in(path);
    std::string key;
    std::uint64_t value = 0;
    while (in >> key >> value)
        if (key == wanted) return value;
    return 0;
}

std::uint64_t MemAvailable() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::uint64_t kilobytes = 0;
    std::string unit;
    while (in >> key >> kilobytes) {
        std::getline(in, unit);
        if (key == "MemAvailable:") return kilobytes * 1024;
    }
    return 0;
}

// What our control group still lets us have, when it sets a limit (cgroup
// v2 or v1); UINT64_MAX otherwise.
std::uint64_t ControlGroupRoom() {
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    std::uint64_t room = UINT64_MAX;
    while (std::getline(groups, line)) {
        std::string limitFile, usageFile, cacheKey, mount;
        if (line.rfind("0::", 0) == 0) {
            mount = "/sys/fs/cgroup";
            limitFile = "memory.max";
            usageFile = "memory.current";
            cacheKey = "inactive_file";
        } else if (line.find(":memory:") != std::string::npos) {
            mount = "/sys/fs/cgroup/memory";
            limitFile = "memory.limit_in_bytes";
            usageFile = "memory.usage_in_bytes";
            cacheKey = "total_inactive_file";
        } else {
            continue;
        }
        const std::string path = line.substr(line.find(':', line.find(':') + 1) + 1);
        // Inside a container the group is often mounted as the root.
        for (const std::string& folder : {mount + path, mount}) {
            const std::uint64_t limit = ReadNumber(folder + "/" + limitFile, UINT64_MAX);
            if (limit == UINT64_MAX) continue;
            // The usage counts the file cache, whose idle part the group
            // gives up before it runs short.
            std::uint64_t usage = ReadNumber(folder + "/" + usageFile, 0);
            usage -= std::min(usage, StatValue(folder + "/memory.stat", cacheKey));
            room = std::min(room, limit > usage ? limit - usage : 0);
            break;
        }
    }
    return room;
}

std::uint64_t DiskFree(const std::string& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0 || ::access(folder.c_str(), W_OK) != 0) return 0;
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

std::uint64_t PageSize() {
    static const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

[[noreturn]] void Refuse(std::int32_t width, std::int32_t height, std::uint64_t bytes, const TRoomAtHand& room) {
    throw EOutOfResources(PictureTooLargeMessage(width, height, bytes, room));
}

// An unnamed file of bytes in folder, its blocks taken on the disk now, so
// that writing the mapping can never meet a full disk (which would kill the
// process). -1 with errno set when the folder cannot have it.
int MakePixelFile(const std::string& folder, std::uint64_t bytes) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one, gone at once.
        std::string name = folder + "/.lanternix-pixels-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) ::unlink(name.c_str());
    }
    if (fd < 0) return -1;
    int err = 0;
    do {
        err = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes));
    } while (err == EINTR);
    if (err != 0) {
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

} // namespace

void SetLargePictureFolder(const std::string& folder) {
    std::lock_guard<std::mutex> hold(gFolderLock);
    gFolder = folder;
}

std::string LargePictureFolder() {
    std::lock_guard<std::mutex> hold(gFolderLock);
    return gFolder.empty() ? DefaultFolder() : gFolder;
}

TRoomAtHand RoomAtHand(const std::string& folder) {
    return {std::min(MemAvailable(), ControlGroupRoom()), DiskFree(folder)};
}

std::string ByteCount(std::uint64_t bytes) {
    static const char* const kUnits[] = {"bytes", "KB", "MB", "GB", "TB", "PB"};
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 5) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    if (value < 9.95)
        std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    else
        std::snprintf(text, sizeof text, "%.0f %s", value, kUnits[unit]);
    return text;
}

std::string PictureTooLargeMessage(std::int64_t width, std::int64_t height, std::uint64_t bytes,
                                   const TRoomAtHand& room) {
    return "图像 " + std::to_string(width) + " × " + std::to_string(height) + " 像素需要 " + ByteCount(bytes) +
           "，但只有 " + ByteCount(room.MemoryFree) + " 内存和 " + ByteCount(room.DiskFree) + " 磁盘空间可用";
}

std::string PictureBeyondBmpMessage(std::int64_t width, std::int64_t height, std::uint64_t bytes) {
    return "图像 " + std::to_string(width) + " × " + std::to_string(height) + " 像素需要 " + ByteCount(bytes) +
           "，超过了一个 BMP 文件能容纳的 4 GB";
}

TPixelHome ChoosePixelHome(std::int32_t width, std::int32_t height, std::uint64_t bytes, const TRoomAtHand& room,
                           std::uint64_t threshold) {
    if (bytes > kMaxStoreBytes) throw EOutOfResources(PictureBeyondBmpMessage(width, height, bytes));
    const bool heapFits = room.MemoryFree >= kMemoryReserve && bytes <= room.MemoryFree - kMemoryReserve;
    const bool fileFits = room.DiskFree >= kDiskReserve && bytes <= room.DiskFree - kDiskReserve;
    if (bytes <= threshold) {
        if (heapFits) return TPixelHome::Heap;
        if (fileFits) return TPixelHome::File;
    } else {
        if (fileFits) return TPixelHome::File;
        if (heapFits) return TPixelHome::Heap;
    }
    Refuse(width, height, bytes, room);
}

TPixels::~TPixels() { Free(); }

TPixels::TPixels(TPixels&& other) noexcept
    : data_(other.data_), size_(other.size_), mapped_(other.mapped_), touched_(std::move(other.touched_)) {
    other.data_ = nullptr;
    other.size_ = 0;
    other.mapped_ = false;
}

TPixels& TPixels::operator=(TPixels&& other) noexcept {
    if (this != &other) {
        Free();
        data_ = other.data_;
        size_ = other.size_;
        mapped_ = other.mapped_;
        touched_ = std::move(other.touched_);
        other.data_ = nullptr;
        other.size_ = 0;
        other.mapped_ = false;
    }
    return *this;
}

void TPixels::Free() noexcept {
    if (!data_) return;
    if (mapped_)
        ::munmap(data_, static_cast<std::size_t>(size_));
    else
        delete[] data_;
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
    touched_.reset();
}

TPixels TPixels::Allocate(std::uint64_t bytes, std::int32_t width, std::int32_t height, std::uint64_t threshold) {
    if (bytes > kMaxStoreBytes) throw EOutOfResources(PictureBeyondBmpMessage(width, height, bytes));
    std::string folder;
    TPixelHome home = TPixelHome::Heap;
    if (bytes > std::min(kUncheckedBytes, threshold)) {
        folder = LargePictureFolder();
        home = ChoosePixelHome(width, height, bytes, RoomAtHand(folder), threshold);
    }
    if (home == TPixelHome::File) {
        try {
            return AllocateInFile(bytes, width, height, folder);
        } catch (const EOutOfResources&) {
            // The folder refused the file after all (its file system cannot
            // reserve the blocks, say): the heap, if it has the room.
            const TRoomAtHand room = RoomAtHand(folder);
            if (room.MemoryFree < kMemoryReserve || bytes > room.MemoryFree - kMemoryReserve)
                Refuse(width, height, bytes, room);
        }
    }
    TPixels pixels;
    pixels.data_ = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(bytes == 0 ? 1 : bytes)];
    if (!pixels.data_) Refuse(width, height, bytes, RoomAtHand(LargePictureFolder()));
    pixels.size_ = bytes;
    // Plain 4 KiB pages, not huge ones: a picture's memory is nearly always
    // fresh, and in a virtual machine whose host backs memory as it is first
    // touched, fresh huge pages came at about 400 MB/s against 2.5 GB/s for
    // small ones; captures of 13,000 and 23,000-row pages took 5 and 10 %
    // longer with them.
    return pixels;
}

TPixels TPixels::AllocateInFile(std::uint64_t bytes, std::int32_t width, std::int32_t height,
                                const std::string& folder) {
    if (bytes > kMaxStoreBytes) throw EOutOfResources(PictureBeyondBmpMessage(width, height, bytes));
    const std::uint64_t length = bytes == 0 ? 1 : bytes;
    const int fd = MakePixelFile(folder, length);
    if (fd < 0) Refuse(width, height, bytes, RoomAtHand(folder));
    void* data = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping keeps the file; the descriptor is no longer needed.
    ::close(fd);
    if (data == MAP_FAILED) Refuse(width, height, bytes, RoomAtHand(folder));
    TPixels pixels;
    pixels.data_ = static_cast<std::uint8_t*>(data);
    pixels.size_ = length;
    pixels.mapped_ = true;
    pixels.touched_ = std::make_unique<std::atomic<std::uint64_t>>(0);
    return pixels;
}

void TPixels::Release(std::uint64_t offset, std::uint64_t length) const noexcept {
    if (!mapped_ || offset >= size_) return;
    length = std::min(length, size_ - offset);
    // Only the pages wholly inside the range: a page shared with rows still
    // in use stays.
    const std::uint64_t page = PageSize();
    const std::uint64_t begin = (offset + page - 1) / page * page;
    const std::uint64_t end = offset + length == size_ ? size_ : (offset + length) / page * page;
    if (end <= begin) return;
    // On a shared file mapping the pages' contents stay in the file (and in
    // the page cache); only our claim on them goes.
    ::madvise(data_ + begin, static_cast<std::size_t>(end - begin), MADV_DONTNEED);
}

void TPixels::Prepare(std::uint64_t offset, std::uint64_t length, bool forWriting) const noexcept {
    if (!mapped_ || offset >= size_) return;
    length = std::min(length, size_ - offset);
    const std::uint64_t page = PageSize();
    const std::uint64_t begin = offset / page * page;
    // Only advice: a kernel without it takes the pages as they are touched.
    ::madvise(data_ + begin, static_cast<std::size_t>(offset + length - begin),
              forWriting ? kPopulateWrite : kPopulateRead);
}

void TPixels::CountTouched(std::uint64_t bytes) const noexcept {
    const std::uint64_t before = touched_->fetch_add(bytes, std::memory_order_relaxed);
    if (before < kResidentBudget && before + bytes >= kResidentBudget) {
        touched_->store(0, std::memory_order_relaxed);
        Release(0, size_);
    }
}

void ForEachSlice(std::uint64_t count, std::initializer_list<TPassLane> lanes, const TSliceVisitor& visit) {
    bool file = false;
    std::uint64_t widest = 1;
    for (const TPassLane& lane : lanes) {
        file = file || lane.Pixels.FileBacked();
        widest = std::max(widest, lane.Stride);
    }
    const std::uint64_t perSlice = file ? std::max<std::uint64_t>(1, kPixelPassSlice / widest) : count;
    for (std::uint64_t first = 0; first < count; first += perSlice) {
        const std::uint64_t n = std::min(perSlice, count - first);
        auto start = [&](const TPassLane& lane) {
            return lane.Offset + (lane.Backwards ? count - first - n : first) * lane.Stride;
        };
        for (const TPassLane& lane : lanes)
            lane.Pixels.Prepare(start(lane), n * lane.Stride, lane.Access == TPassAccess::Write);
        const bool more = visit(first, n);
        for (const TPassLane& lane : lanes) lane.Pixels.Release(start(lane), n * lane.Stride);
        if (!more) return;
    }
}

} // namespace lanternix
