// Pages and waits shared by the tests that drive the real Chromium through
// a view.
#pragma once

#include "capture/ChromiumView.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace lanternix::testing {

using Clock = std::chrono::steady_clock;

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string Page(const std::string& style, const std::string& body) {
    return "<!DOCTYPE html><html><head><meta charset=utf-8><style>html,body{margin:0}" + style +
           "</style></head><body>" + body + "</body></html>";
}

inline TColor Rgb(int r, int g, int b) {
    return static_cast<TColor>(r + g * 256 + b * 65536);
}

inline std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Waits the way the window does: for EventFd to become readable, then
// Pump. Returns when done() holds, the browser is gone or the time is up.
inline bool PumpWhile(TChromiumView& view, const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        const int fd = view.EventFd();
        if (fd < 0) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left));
        if (!view.Pump()) return done();
    }
    return true;
}

} // namespace lanternix::testing
