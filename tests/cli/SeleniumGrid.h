// A real Selenium Grid 4 standalone on 127.0.0.1 for the tests: the server
// jar that scripts/install-deps puts in scripts/deps/selenium, Java, and
// Debian's chromedriver, whose Chromium runs through a wrapper that adds
// --no-sandbox (as root, Chromium starts with no sandbox or not at all).
// Everything it writes (its log, chromedriver's profiles, Chromium's crash
// reports) stays in the folder given; it ends, with every browser it
// started, when it is destroyed.
#pragma once

#include "capture/LocalServer.h"
#include "capture/devtools/BrowserProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace lanternix::testing {

class SeleniumGrid {
public:
    // The node's configuration: one kind of browser, Chromium through the
    // wrapper, at most slots sessions at once.
    static std::string NodeConfig(const std::string& wrapper, int slots) {
        const std::string stereotype =
            nlohmann::json{{"browserName", "chrome"}, {"goog:chromeOptions", {{"binary", wrapper}}}}.dump();
        return "[node]\n"
               "detect-drivers = false\n"
               "selenium-manager = false\n"
               "max-sessions = " + std::to_string(slots) + "\n"
               "\n"
               "[[node.driver-configuration]]\n"
               "display-name = \"chrome\"\n"
               "webdriver-executable = \"/usr/bin/chromedriver\"\n"
               "max-sessions = " + std::to_string(slots) + "\n"
               "stereotype = '" + stereotype + "'\n";
    }

    SeleniumGrid(const std::filesystem::path& folder, int slots) : folder_(folder) {
        namespace fs = std::filesystem;
        if (!fs::exists(LANTERNIX_SELENIUM_JAR))
            throw std::runtime_error(std::string("no Selenium server at ") + LANTERNIX_SELENIUM_JAR +
                                     ": run scripts/install-deps");
        fs::create_directories(folder / "tmp");
        fs::create_directories(folder / "java");
        const fs::path wrapper = folder / "chromium-no-sandbox";
        std::ofstream(wrapper) << "#!/bin/sh\nexec " << TBrowserProcess::FindBrowser() << " --no-sandbox \"$@\"\n";
        fs::permissions(wrapper, fs::perms::owner_all);
        std::ofstream(folder / "node.toml") << NodeConfig(wrapper.string(), slots);
        port_ = FreePort();
        process_ = std::make_unique<TBrowserProcess>(
            Java(),
            std::vector<std::string>{"-Djava.io.tmpdir=" + (folder / "java").string(), "-jar", LANTERNIX_SELENIUM_JAR,
                                     "standalone", "--host", "127.0.0.1", "--port", std::to_string(port_),
                                     "--config", (folder / "node.toml").string()},
            (folder / "grid.log").string(),
            std::vector<std::string>{"HOME=" + folder.string(), "TMPDIR=" + (folder / "tmp").string()});
        // A JVM on a loaded machine takes a while.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            const nlohmann::json status = Status();
            if (status.is_object() && status.value("value", nlohmann::json::object()).value("ready", false)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        throw std::runtime_error("the Selenium Grid was not ready within 120 s; its log: " + (folder / "grid.log").string());
    }
    ~SeleniumGrid() { process_->Terminate(std::chrono::milliseconds(0)); }

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Where chromedriver keeps its browsers' profiles: every browser the
    // grid started has it on its command line.
    std::filesystem::path BrowsersFolder() const { return folder_ / "tmp"; }

    // The sessions open now, on every node; -1 when the grid did not answer.
    int Sessions() const {
        const nlohmann::json status = Status();
        if (!status.is_object()) return -1;
        int open = 0;
        for (const auto& node : status.value("value", nlohmann::json::object()).value("nodes", nlohmann::json::array()))
            for (const auto& slot : node.value("slots", nlohmann::json::array()))
                open += slot.contains("session") && !slot["session"].is_null();
        return open;
    }

private:
    static std::string Java() {
        std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin");
        for (std::string dir; std::getline(path, dir, ':');)
            if (::access((dir + "/java").c_str(), X_OK) == 0) return dir + "/java";
        throw std::runtime_error("no java on PATH: run scripts/install-deps");
    }
    // GET /status (HTTP/1.0: one body, no chunks), or null.
    nlohmann::json Status() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        std::string answer;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const std::string ask = "GET /status HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
            if (::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ask.size())) {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                char buffer[8192];
                while (std::chrono::steady_clock::now() < deadline) {
                    pollfd p{fd, POLLIN, 0};
                    if (::poll(&p, 1, 100) <= 0) continue;
                    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                    if (got <= 0) break;
                    answer.append(buffer, static_cast<std::size_t>(got));
                }
            }
        }
        ::close(fd);
        const auto body = answer.find("\r\n\r\n");
        if (body == std::string::npos) return nullptr;
        return nlohmann::json::parse(answer.substr(body + 4), nullptr, false);
    }

    std::filesystem::path folder_;
    int port_ = 0;
    std::unique_ptr<TBrowserProcess> process_;
};

} // namespace lanternix::testing
