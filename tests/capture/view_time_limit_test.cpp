// The view's time limit on a browser the test plays, with no Chromium and
// no network, so that the times hold on a loaded machine: a page stuck in
// a script answers once its scripts are stopped, in the part of the time
// kept back; a page that never answers fails at the end, and closing after
// it does not wait for the browser again.
#include "capture/ChromiumView.h"
#include "capture/PlayedBrowser.h"
#include "capture/devtools/BrowserError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace lanternix {
namespace {

using namespace std::chrono_literals;
using testing::TPlayedBrowser;
using Clock = TDeadline::Clock;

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
        auto log = std::make_shared<TPlayedBrowser::TLog>();
        auto view = std::make_unique<TChromiumView>(
            std::make_unique<TTransportConnection>(std::make_unique<TPlayedBrowser>(c.answersOnceStopped, log)));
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
