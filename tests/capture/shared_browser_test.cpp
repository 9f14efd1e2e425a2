// Several views at once on one browser started for them, each on a thread
// of its own, over the browser's one pipe.
#include "capture/devtools/BrowserError.h"
#include "capture/CaptureRequest.h"
#include "capture/devtools/SharedBrowser.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>

namespace lanternix {
namespace {

using testing::TempDir;

// Three threads each write and capture a page of their own colour and height through one browser
// from TBrowserSource::Shared; results are checked only after every thread has joined.
TEST(SharedBrowser, ViewsOnThreadsOfTheirOwnEachGetTheirOwnPage) {
    const auto browser = TBrowserSource::Shared(true);
    TempDir dir;
    const char* const styles[] = {"#c01020", "#10a030", "#2030d0"};
    const TColor colours[] = {RGBColor(0xc0, 0x10, 0x20), RGBColor(0x10, 0xa0, 0x30), RGBColor(0x20, 0x30, 0xd0)};
    const std::int32_t heights[] = {2400, 1200, 3600};
    // Each thread writes only its own slot here, so no lock is needed.
    std::vector<TCaptured> captured(3);
    std::vector<std::string> failures(3);
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        const std::string page = dir.file("page" + std::to_string(i) + ".html");
        std::ofstream(page) << "<!DOCTYPE html><body style='margin:0;background:" << styles[i] << "'><div style='height:"
                            << heights[i] << "px'></div>";
        // i and page are copied because the loop moves on; the rest is taken by reference, which
        // holds because every thread is joined within this scope.
        threads.emplace_back([&, i, page] {
            try {
                TCaptureOptions options;
                options.Timeout = std::chrono::seconds(60);
                TCaptureTarget target;
                target.Address = TPageAddress(page);
                target.Browser = browser;
                captured[i] = CaptureOnce(options, target);
                // The view is dropped on the thread that captured with it, leaving only the
                // picture and its labels.
                captured[i].View.reset();
            } catch (const std::exception& error) {
                failures[i] = error.what();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // An empty message means the capture threw nothing.
        ASSERT_EQ(failures[i], "");
        const TBitmap& picture = captured[i].Picture;
        EXPECT_EQ(picture.Width(), 1007);
        // The picture is the page's height plus 45 tall, so the 2400 pixel page gives 2445 rows,
        // and ten rows above the div's end still show the page's colour.
        EXPECT_EQ(picture.Height(), heights[i] + 45);
        EXPECT_EQ(picture.GetPixel(500, heights[i] - 10), colours[i]);
        EXPECT_EQ(captured[i].Labels.PicSize, "1007x" + std::to_string(heights[i] + 45));
    }
    EXPECT_EQ(browser->Lost(browser->Generation()), std::nullopt);
}

TEST(SharedBrowser, ABrowserThatDiesEndsEveryViewWithAnError) {
    TSharedBrowser browser;
    TBrowserOptions options;
    TChromiumView first(std::make_unique<TTransportConnection>(browser.Connect()), options);
    TChromiumView second(std::make_unique<TTransportConnection>(browser.Connect()), options);
    // The width is set once while the browser lives; the negative pid below then kills its whole
    // process group.
    first.SetWidth(800);
    ::kill(-browser.Pid(), SIGKILL);
    for (TChromiumView* view : {&first, &second}) {
        EXPECT_THROW(
            {
                for (int i = 0; i < 100; ++i) {
                    // Up to 100 commands, 50 ms apart, give each view about five seconds to learn
                    // of the death and throw.
                    view->SetWidth(900 + i);
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            },
            EBrowserError);
        EXPECT_FALSE(view->Alive());
    }
    EXPECT_FALSE(browser.Alive());
    // The exit reason names the signal that killed the browser.
    EXPECT_NE(browser.ExitReason().find("signal 9"), std::string::npos) << browser.ExitReason();
    // A connection asked for afterwards is closed from the start.
    EXPECT_THROW(TChromiumView(std::make_unique<TTransportConnection>(browser.Connect()), options), EBrowserError);
}

// A source that starts its browser afresh every two views: the views
// connected before a new browser starts keep working on the old one, which
// ends once they have.
TEST(SharedBrowser, ABrowserReplacedAfterItsShareOfViewsOutlivesThem) {
    const auto source = TBrowserSource::Shared(false, 2);
    std::vector<pid_t> started;
    // A zero pid is left out, so started holds only real processes.
    source->SetOnStarted([&started](pid_t pid) {
        if (pid) started.push_back(pid);
    });
    const auto deadline = TBrowserSource::Clock::now() + std::chrono::seconds(30);
    TBrowserOptions options;
    auto view = [&] { return std::make_unique<TChromiumView>(source->Connect(deadline), options); };
    auto first = view();
    auto second = view();
    // Two views share the first browser; the third starts a second, as the two distinct pids in
    // started confirm.
    EXPECT_EQ(source->Generation(), 1u);
    auto third = view();
    EXPECT_EQ(source->Generation(), 2u);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_NE(started[0], started[1]);
    first->SetWidth(800);
    second->SetWidth(900);
    third->SetWidth(1000);
    EXPECT_TRUE(first->Alive() && second->Alive());
    first.reset();
    // Signal 0 only asks whether the process exists, so 0 means the first browser still runs.
    EXPECT_EQ(::kill(started[0], 0), 0) << "the second view still holds it";
    second.reset();
    EXPECT_NE(::kill(started[0], 0), 0) << "ended with its last view";
    EXPECT_EQ(::kill(started[1], 0), 0);
    third->SetWidth(1100);
    EXPECT_TRUE(third->Alive());
    third.reset();
    // Close ends the second browser, whose last view is already gone.
    source->Close();
    EXPECT_NE(::kill(started[1], 0), 0);
}

} // namespace
} // namespace lanternix
