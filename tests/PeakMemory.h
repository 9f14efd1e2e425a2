// How far this process's resident size has risen: the kernel's high-water
// mark (VmHWM), reset to the current size (VmRSS) when the count starts.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace lanternix::testing {

inline std::uint64_t StatusKilobytes(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::strlen(key)));
    return 0;
}

// The highest resident size since Reset, above the resident size then.
class PeakMemory {
public:
    PeakMemory() { Reset(); }
    void Reset() {
        std::ofstream("/proc/self/clear_refs") << "5"; // resets VmHWM to VmRSS
        base_ = StatusKilobytes("VmRSS:") * 1024;
    }
    std::uint64_t Growth() const {
        const std::uint64_t peak = StatusKilobytes("VmHWM:") * 1024;
        return peak > base_ ? peak - base_ : 0;
    }

private:
    std::uint64_t base_ = 0;
};

} // namespace lanternix::testing
