#include "capture/devtools/LaunchedBrowser.h"

#include "capture/devtools/BrowserError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace lanternix {

namespace {

std::string MakeFolder(const std::filesystem::path& base) {
    std::string pattern = (base / "lanternix-browser-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw EBrowserError(std::string("cannot make a profile folder for the browser in ") + base.string() + ": " +
                            std::strerror(errno));
    return pattern;
}

std::filesystem::path TemporaryBase() {
    std::error_code error;
    auto base = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : base;
}

// The browser's helpers may still be going down a moment after the browser
// itself, writing into the profile as they go; try again until it is gone.
void RemoveFolder(const std::string& folder) {
    if (folder.empty()) return;
    for (int attempt = 0; attempt < 40; ++attempt) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        if (!std::filesystem::exists(folder, ignored)) return;
        ::usleep(50'000);
    }
}

std::vector<std::string> Arguments(const std::string& profile) {
    std::vector<std::string> args = {
        "--headless",
        "--remote-debugging-pipe",
        "--user-data-dir=" + profile + "/profile",
        "--hide-scrollbars",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--no-first-run",
        "--disable-quic",
        "--no-default-browser-check",
        // Several pages share one browser in a batch, and a tab opened for
        // the next page puts the others behind it: a tab in the background
        // would get its renderer's priority lowered and its timers slowed,
        // and on a busy machine its painting could wait a long time.
        "--disable-renderer-backgrounding",
        "--disable-backgrounding-occluded-windows",
        "--disable-background-timer-throttling",
    };
    // Chromium's sandbox refuses to run as root; anyone else keeps it.
    if (::geteuid() == 0) args.push_back("--no-sandbox");
    // No tab of its own: every page opens one (Target.createTarget), and a
    // first blank tab would start a renderer for nothing (6 % of the time
    // of a capture of a 13,000-row page).
    args.push_back("--no-startup-window");
    return args;
}

} // namespace

TLaunchedBrowser::TLaunchedBrowser(const std::string& program) : profile_(MakeFolder(TemporaryBase())) {
    try {
        // The browser's temporary files go into our folder too, and so do
        // the files of its crash handler, which starts before the options
        // are read and would otherwise use the user's own browser folder.
        // The browser puts a socket in its temporary folder, and socket
        // paths are short.
        tmp_ = profile_ + "/tmp";
        if (tmp_.size() > 60) {
            tmp_ = MakeFolder("/tmp");
        } else if (std::error_code error; !std::filesystem::create_directory(tmp_, error)) {
            throw EBrowserError("cannot make a folder for the browser in " + profile_ + ": " + error.message());
        }
        process_ = std::make_unique<TBrowserProcess>(
            program, Arguments(profile_), profile_ + "/browser.log",
            std::vector<std::string>{"CHROME_CONFIG_HOME=" + profile_, "TMPDIR=" + tmp_});
    } catch (const EBrowserError&) {
        RemoveFolder(tmp_);
        RemoveFolder(profile_);
        throw;
    }
}

TLaunchedBrowser::~TLaunchedBrowser() {
    process_.reset();
    RemoveFolder(tmp_);
    RemoveFolder(profile_);
}

std::string TLaunchedBrowser::LogTail() const {
    std::ifstream in(profile_ + "/browser.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    std::string tail;
    std::size_t from = lines.size() > 4 ? lines.size() - 4 : 0;
    for (std::size_t i = from; i < lines.size(); ++i) tail += (tail.empty() ? "" : "\n") + lines[i];
    return tail;
}

} // namespace lanternix
