// The view's time limit on a browser the test plays, with no Chromium and
// no network, so that the times hold on a loaded machine: a page stuck in
// a script answers once its scripts are stopped, in the part of the time
// kept back; a page that never answers fails at the end, and closing after
// it does not wait for the browser again.
#include "capture/ChromiumView.h"
#include "capture/devtools/BrowserError.h"
#include "capture/devtools/Transport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lanternix {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = TDeadline::Clock;

// Answers every command at once, but Runtime.evaluate: that one is answered
// only when the page's scripts are stopped (a page stuck in a loop), or
// never (a page whose way to us stalled).
class PlayedBrowser final : public TTransport {
public:
    struct TLog {
        std::vector<std::string> methods; // as the browser read them
    };
    PlayedBrowser(bool answersOnceStopped, std::shared_ptr<TLog> log)
        : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), answers_once_stopped_(answersOnceStopped), log_(std::move(log)) {}
    ~PlayedBrowser() override { ::close(fd_); }

    int ReadFd() const override { return fd_; }
    void Send(std::string_view message, Clock::time_point) override {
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
    void Reply(int id, const json& result) {
        inbox_.push_back(json{{"id", id}, {"result", result}}.dump());
        std::uint64_t one = 1;
        [[maybe_unused]] auto ignored = ::write(fd_, &one, sizeof one);
    }

    int fd_;
    bool answers_once_stopped_;
    std::shared_ptr<TLog> log_;
    std::vector<int> stuck_;
    std::vector<std::string> inbox_;
};

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TEST(ViewTimeLimit, AStuckPageAnswersOnceItsScriptsAreStoppedAndAStalledOneFailsAtTheEnd) {
    // 3 s: the last second for closing, so the commands end at 2 s; of
    // those, 0.75 s kept back, and a command sent at the start has its
    // page's scripts stopped half-way through that part, at 1.625 s.
    struct Case {
        const char* name;
        bool answersOnceStopped;
        double from, to; // seconds, when the script's answer or failure comes
    } cases[] = {
        {"a page stuck in a script", true, 1.6, 1.9},
        {"a page that never answers", false, 2.0, 2.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto log = std::make_shared<PlayedBrowser::TLog>();
        auto view = std::make_unique<TChromiumView>(
            TBrowserConnection(std::make_unique<PlayedBrowser>(c.answersOnceStopped, log)));
        std::vector<std::string> notes;
        view->SetOnNote([&](const std::string& note) { notes.push_back(note); });
        const auto start = Clock::now();
        view->SetDeadline(TDeadline::After(3s, start));
        std::string answer, failure;
        try {
            answer = view->RunScript("for (;;) {}");
        } catch (const ETransientBrowserError& error) {
            failure = error.what();
        }
        const double took = SecondsSince(start);
        EXPECT_GE(took, c.from);
        EXPECT_LT(took, c.to + 0.5) << "a loaded machine may wake us late, never early";
        EXPECT_EQ(notes, std::vector<std::string>{"the page's scripts were still running at the time limit; they were stopped"});
        EXPECT_EQ(std::count(log->methods.begin(), log->methods.end(), "Runtime.terminateExecution"), 1);
        if (c.answersOnceStopped) {
            EXPECT_EQ(answer, "7");
            EXPECT_EQ(failure, "");
            continue;
        }
        EXPECT_EQ(failure, "the page did not answer Runtime.evaluate within the time limit, even with its scripts stopped");
        // The clean-up does not wait for the page again, and closing waits
        // for the browser until kClosing past the end at most: all of it
        // within the time-out.
        EXPECT_THROW(view->RunScript("1"), ETransientBrowserError);
        EXPECT_LT(SecondsSince(start), c.to + 0.5);
        view.reset();
        EXPECT_LT(SecondsSince(start), 2.0 + std::chrono::duration<double>(kClosing).count() + 0.4);
        EXPECT_EQ(log->methods.back(), "Target.disposeBrowserContext");
    }
}

} // namespace
} // namespace lanternix
