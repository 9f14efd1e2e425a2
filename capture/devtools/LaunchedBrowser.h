// TLaunchedBrowser: a Chromium started for one view and nobody else.
//
// It runs headless as our child process, driven over its pipe, without
// scroll bars, with everything that would reach out to the network on its
// own turned off, and in a fresh profile folder of its own that is removed
// with it. Whatever it writes (its profile, its temporary files, its crash
// handler's files, its log) stays in our folders.
#pragma once

#include "capture/devtools/BrowserProcess.h"

#include <memory>
#include <string>

namespace lanternix {

class TLaunchedBrowser {
public:
    // Starts the browser program. Fails with EBrowserError, leaving no
    // folder behind.
    explicit TLaunchedBrowser(const std::string& program);
    // Kills the browser if it still runs and removes its folders.
    ~TLaunchedBrowser();
    TLaunchedBrowser(const TLaunchedBrowser&) = delete;
    TLaunchedBrowser& operator=(const TLaunchedBrowser&) = delete;

    TBrowserProcess& Process() { return *process_; }
    const TBrowserProcess& Process() const { return *process_; }

    // The last few lines the browser wrote: after it died, usually why.
    std::string LogTail() const;

private:
    std::string profile_;
    std::string tmp_;
    std::unique_ptr<TBrowserProcess> process_;
};

} // namespace lanternix
