#include "raster/HugePages.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace lanternix {

void AdviseHugePages(void* data, std::size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    if (data == nullptr || bytes < 2 * kHugePage) return;
    // Whole pages inside the buffer only; the kernel uses huge pages for
    // the 2 MiB-aligned stretches among them.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

} // namespace lanternix
