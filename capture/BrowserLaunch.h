// A headless Chromium started for us, on its DevTools pipe, with a profile
// and a temporary folder of its own that go with it: everything the browser
// writes stays in them, even after a crash.
#pragma once

#include "capture/BrowserProcess.h"

#include <chrono>
#include <memory>
#include <string>

namespace lanternix {

class TBrowserLaunch {
public:
    // Starts program (empty: TBrowserProcess::FindBrowser). Fails with
    // EBrowserError, the browser's last words included when it said any.
    explicit TBrowserLaunch(const std::string& program);
    // Ends the browser if it still runs and removes its folders.
    ~TBrowserLaunch();
    TBrowserLaunch(const TBrowserLaunch&) = delete;
    TBrowserLaunch& operator=(const TBrowserLaunch&) = delete;

    TBrowserProcess& Process() { return *process_; }
    const std::string& Program() const { return program_; }
    // The last few lines the browser wrote: usually why it died.
    std::string LogTail() const;
    // Gives the browser up to grace to exit by itself, then ends it with
    // all of its helpers.
    void Close(std::chrono::milliseconds grace);

private:
    std::string program_;
    std::string profile_;
    std::string tmp_;
    std::unique_ptr<TBrowserProcess> process_;
};

} // namespace lanternix
