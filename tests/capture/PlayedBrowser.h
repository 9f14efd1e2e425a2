// A browser the test plays in-process, behind a transport, with no Chromium
// and no network: it answers every command at once, but Runtime.evaluate,
// which it answers only when the page's scripts are stopped (a page stuck
// in a loop), or never (a page whose way to us stalled).
#pragma once

#include "capture/devtools/Transport.h"

#include <nlohmann/json.hpp>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lanternix::testing {

class TPlayedBrowser final : public TTransport {
public:
    struct TLog {
        std::vector<std::string> methods; // as the browser read them
    };
    TPlayedBrowser(bool answersOnceStopped, std::shared_ptr<TLog> log)
        : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), answers_once_stopped_(answersOnceStopped), log_(std::move(log)) {}
    ~TPlayedBrowser() override { ::close(fd_); }

    int ReadFd() const override { return fd_; }
    void Send(std::string_view message, Clock::time_point) override {
        using nlohmann::json;
        const json command = json::parse(message);
        const std::string method = command["method"];
        log_->methods.push_back(method);
        const int id = command["id"];
        if (method == "Runtime.evaluate") {
            stuck_.push_back(id);
            return;
        }
        if (method == "Runtime.terminateExecution" && answers_once_stopped_) {
            for (int waiting : stuck_) Reply(waiting, {{"result", {{"type", "number"}, {"value", 7}}}});
            stuck_.clear();
        }
        if (method == "Target.disposeBrowserContext" && !answers_once_stopped_) return; // stalled
        json result = json::object();
        if (method == "Target.createBrowserContext") result["browserContextId"] = "context";
        if (method == "Target.createTarget") result["targetId"] = "page";
        if (method == "Target.attachToTarget") result["sessionId"] = "session";
        Reply(id, result);
    }
    bool Receive(std::vector<std::string>& out) override {
        std::uint64_t count;
        [[maybe_unused]] auto ignored = ::read(fd_, &count, sizeof count);
        for (auto& message : inbox_) out.push_back(std::move(message));
        inbox_.clear();
        return true;
    }
    std::string CloseReason() const override { return {}; }

private:
    void Reply(int id, const nlohmann::json& result) {
        inbox_.push_back(nlohmann::json{{"id", id}, {"result", result}}.dump());
        std::uint64_t one = 1;
        [[maybe_unused]] auto ignored = ::write(fd_, &one, sizeof one);
    }

    int fd_;
    bool answers_once_stopped_;
    std::shared_ptr<TLog> log_;
    std::vector<int> stuck_;
    std::vector<std::string> inbox_;
};

} // namespace lanternix::testing
