// What the view does at either end of its page, and says when its browser
// dies, as its connection tells it: on connections the test makes, over a
// browser it plays, with no Chromium.
#include "capture/ChromiumView.h"
#include "capture/PlayedBrowser.h"
#include "capture/devtools/BrowserError.h"

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lanternix {
namespace {

using namespace std::chrono_literals;
using testing::TPlayedBrowser;

// A connection that says what the test chose, and keeps what the view asked
// of it.
class TTestConnection final : public TBrowserConnection {
public:
    struct TAsked {
        bool gone = false;
        std::optional<std::chrono::milliseconds> ended; // the grace End was given
    };
    TTestConnection(std::unique_ptr<TTransport> wire, bool ownBrowser, bool contextOfItsOwn, std::shared_ptr<TAsked> asked)
        : wire_(std::move(wire)), own_browser_(ownBrowser), context_of_its_own_(contextOfItsOwn), asked_(std::move(asked)) {}

    TTransport& Wire() override { return *wire_; }
    const std::string& BrowserName() const override { return name_; }
    bool OwnBrowser() const override { return own_browser_; }
    bool ContextOfItsOwn() const override { return context_of_its_own_; }
    std::string Gone() override {
        asked_->gone = true;
        return "exited with status 1";
    }
    std::string LogTail() const override { return "[1:1:FATAL] cannot open the display"; }
    void End(std::chrono::milliseconds grace) override { asked_->ended = grace; }

private:
    std::unique_ptr<TTransport> wire_;
    bool own_browser_, context_of_its_own_;
    std::shared_ptr<TAsked> asked_;
    std::string name_ = "played";
};

// A browser that is gone before it reads anything.
class TDeadBrowser final : public TTransport {
public:
    TDeadBrowser() : fd_(::eventfd(1, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~TDeadBrowser() override { ::close(fd_); }
    int ReadFd() const override { return fd_; }
    void Send(std::string_view, Clock::time_point) override {}
    bool Receive(std::vector<std::string>&) override { return false; }

private:
    int fd_;
};

TEST(ViewConnection, ThePageIsOpenedAndClosedAsTheConnectionSays) {
    struct Case {
        const char* name;
        bool ownBrowser, contextOfItsOwn;
        std::vector<std::string> closing; // what the view sends when it ends
    } cases[] = {
        {"a browser of the view's own", true, false, {"Browser.close"}},
        {"a browser shared, in a context of the page's own", false, true,
         {"Target.closeTarget", "Target.disposeBrowserContext"}},
        {"a browser shared, in the browser's own context", false, false, {"Target.closeTarget"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto log = std::make_shared<TPlayedBrowser::TLog>();
        auto asked = std::make_shared<TTestConnection::TAsked>();
        auto view = std::make_unique<TChromiumView>(std::make_unique<TTestConnection>(
            std::make_unique<TPlayedBrowser>(true, log), c.ownBrowser, c.contextOfItsOwn, asked));
        const bool madeContext = std::count(log->methods.begin(), log->methods.end(), "Target.createBrowserContext");
        EXPECT_EQ(madeContext, c.contextOfItsOwn);
        ASSERT_TRUE(view->Alive());
        EXPECT_EQ(view->BrowserPath(), "played");
        EXPECT_EQ(view->BrowserPid(), -1);

        const std::size_t opened = log->methods.size();
        view.reset();
        EXPECT_EQ(std::vector<std::string>(log->methods.begin() + opened, log->methods.end()), c.closing);
        // Whatever the kind, the connection ends the browser if it is its to
        // end, with the whole grace when no command went unanswered.
        EXPECT_EQ(asked->ended, std::optional(5000ms));
        EXPECT_FALSE(asked->gone);
    }
}

TEST(ViewConnection, ABrowserThatDiesBeforeThePageOpensIsToldWithWhyAndWhatItSaid) {
    auto asked = std::make_shared<TTestConnection::TAsked>();
    try {
        TChromiumView view(std::make_unique<TTestConnection>(std::make_unique<TDeadBrowser>(), true, false, asked));
        FAIL() << "the view opened on a dead browser";
    } catch (const EBrowserError& error) {
        EXPECT_STREQ(error.what(), "the browser \"played\" exited with status 1 before it was ready; it said:\n"
                                   "[1:1:FATAL] cannot open the display");
    }
    EXPECT_TRUE(asked->gone);
    EXPECT_EQ(asked->ended, std::nullopt) << "a view that never opened has nothing to end";
}

} // namespace
} // namespace lanternix
