// Huge pages for buffers the size of a page picture.
#pragma once

#include <cstddef>

namespace lanternix {

// Asks the kernel to back the buffer with 2 MiB pages. Where every first
// touch of a 4 KiB page is expensive (in a virtual machine it can cost
// microseconds, and a 1259 x 20000 picture spans some 25000 pages), that
// cost can exceed the work done on the pixels. Only advice: harmless where
// huge pages are off, and small buffers are left alone.
void AdviseHugePages(void* data, std::size_t bytes) noexcept;

} // namespace lanternix
