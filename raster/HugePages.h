// Huge pages for buffers the size of a page picture.
#pragma once

#include <cstddef>

namespace lanternix {

// Asks the kernel to back the buffer with 2 MiB pages: fewer faults and
// TLB misses for a buffer that is used over and over. Memory taken fresh
// from the system can come slower this way (in a virtual machine whose host
// backs memory as it is first touched, 400 MB/s against 2.5 GB/s for 4 KiB
// pages), so a picture's own store does without. Only advice: harmless
// where huge pages are off, and small buffers are left alone.
void AdviseHugePages(void* data, std::size_t bytes) noexcept;

} // namespace lanternix
