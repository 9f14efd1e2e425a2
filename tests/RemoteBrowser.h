// A Chromium with a debugging port on 127.0.0.1, as a fleet's browsers run:
// started with --remote-debugging-port=0, the port it picked read from the
// DevToolsActivePort file in its profile. Everything it writes stays in a
// folder of the test's.
#pragma once

#include "TempDir.h"
#include "capture/devtools/BrowserProcess.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lanternix::testing {

class RemoteBrowser {
public:
    RemoteBrowser() {
        std::vector<std::string> args = {"--headless",
                                         "--remote-debugging-port=0",
                                         "--user-data-dir=" + dir_.file("profile"),
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--no-first-run",
                                         "--disable-quic"};
        if (::geteuid() == 0) args.push_back("--no-sandbox");
        args.push_back("about:blank");
        // Its crash handler and temporary files stay in the test's folder.
        std::filesystem::create_directory(dir_.file("tmp"));
        process_ = std::make_unique<TBrowserProcess>(
            TBrowserProcess::FindBrowser(), args, dir_.file("log"),
            std::vector<std::string>{"CHROME_CONFIG_HOME=" + dir_.path().string(), "TMPDIR=" + dir_.file("tmp")});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const std::string portFile = dir_.file("profile") + "/DevToolsActivePort";
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(portFile);
            std::string port, path;
            if (std::getline(in, port) && std::getline(in, path) && !path.empty()) {
                http_ = "http://127.0.0.1:" + port;
                ws_ = "ws://127.0.0.1:" + port + path;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throw std::runtime_error("the browser opened no debugging port");
    }
    const std::string& Http() const { return http_; }
    const std::string& WebSocket() const { return ws_; }
    void Kill() { process_->Terminate(std::chrono::milliseconds(0)); }

private:
    TempDir dir_;
    std::unique_ptr<TBrowserProcess> process_;
    std::string http_, ws_;
};

} // namespace lanternix::testing
