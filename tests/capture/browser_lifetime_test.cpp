// The browser's life under a view on the real headless Chromium: one that
// dies while a page is drawn, one that closes once the last band is in, and
// one that cannot be started. Each test starts a browser of its own.
#include "capture/ChromiumView.h"
#include "capture/PageCapture.h"
#include "ChromiumPages.h"
#include "LaunchedView.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lanternix {
namespace {

namespace fs = std::filesystem;
using testing::Clock;
using testing::FilesIn;
using testing::Page;
using testing::PumpWhile;
using testing::Rgb;
using testing::TempDir;
using testing::WriteText;

// Sets an environment variable for the length of a scope.
class ScopedEnv {
public:
    // Saves the variable's current value, if it has one, and then sets it; a null value unsets it
    // instead.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // Puts the saved value back, or unsets the variable if it was unset when the scope began.
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    // Only the pointer is kept, so the name must outlive the object; every use here passes a
    // string literal.
    const char* name_;
    // Empty when the variable was unset at construction.
    std::optional<std::string> old_;
};

// A view that lets the browser die while it is drawing.
class DyingView : public THtmlView {
public:
    explicit DyingView(TChromiumView& view) : view_(view) {}
    void SetWidth(std::int32_t w) override { view_.SetWidth(w); }
    std::int32_t Width() const override { return view_.Width(); }
    void Navigate(const std::string& a) override { view_.Navigate(a); }
    void SetOnDocumentComplete(TDocumentCompleteHandler h) override { view_.SetOnDocumentComplete(std::move(h)); }
    void SetOnNavigateFailed(TNavigateFailedHandler h) override { view_.SetOnNavigateFailed(std::move(h)); }
    std::int32_t BodyScrollHeight() override { return view_.BodyScrollHeight(); }
    void SetHeight(std::int32_t h) override { view_.SetHeight(h); }
    std::int32_t Height() const override { return view_.Height(); }
    void SetWindowHeight(std::int32_t h) override { view_.SetWindowHeight(h); }
    std::int32_t WindowHeight() const override { return view_.WindowHeight(); }
    void WriteBodyStyle(const std::string& p, const std::string& v) override { view_.WriteBodyStyle(p, v); }
    bool DocumentPresent() override { return view_.DocumentPresent(); }
    // Starts a thread that sends SIGKILL to the browser 300 ms in, while view_.Draw is still
    // working. The thread is joined on both the throwing and the returning path, because
    // destroying a joinable std::thread calls std::terminate.
    void Draw(const TDrawContext& target) override {
        // The pid is captured by value when the thread starts, so the thread never touches view_.
        std::thread killer([pid = view_.BrowserPid()] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::kill(pid, SIGKILL);
        });
        try {
            view_.Draw(target);
        } catch (...) {
            killer.join();
            throw;
        }
        killer.join();
    }

private:
    TChromiumView& view_;
};

// TMPDIR points at a fresh folder, so the browser's profile left behind can be counted at the end.
// The page is 120000 rows tall, so the kill comes while bands are still being drawn.
TEST(ChromiumBrowser, BrowserThatDiesMidCaptureLeavesNoWorkingFile) {
    TempDir dir, temporary;
    ScopedEnv tmpdir("TMPDIR", temporary.path().c_str());
    WriteText(dir.file("tall.html"),
              Page("", "<div style='height:120000px;background:linear-gradient(#f00,#00f)'></div>"));
    std::unique_ptr<TChromiumView> browser = testing::LaunchedView();
    TChromiumView& view = *browser;
    // Loading and capture go through the wrapper, so its Draw kills the browser. Pumping and the
    // notice handler use the real view.
    DyingView dying(view);
    bool top = false;
    view.SetOnDocumentComplete([&](const TDocumentComplete& notice) { top = top || notice.TopLevel; });
    StartLoad(dying, TPageAddress(dir.file("tall.html")), TPageWidth::Radio1024);
    ASSERT_TRUE(PumpWhile(view, [&] { return top; }, std::chrono::seconds(30)));
    try {
        // The capture must throw an error that names signal 9. Afterwards dir must hold only
        // tall.html, so no wb.bmp and no partial file is left.
        CapturePage(dying, dir.file("wb.bmp"), TPageWidth::Radio1024);
        FAIL() << "the capture succeeded";
    } catch (const EBrowserError& error) {
        EXPECT_NE(std::string(error.what()).find("killed by signal 9"), std::string::npos) << error.what();
    }
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"tall.html"});
    // Once the browser is dead, Pump returns false, EventFd reports -1, and a new load throws.
    EXPECT_FALSE(view.Pump());
    EXPECT_EQ(view.EventFd(), -1);
    EXPECT_THROW(StartLoad(view, TPageAddress(dir.file("tall.html")), TPageWidth::Radio1024), EBrowserError);
    // The view is destroyed first, so the profile check runs after it has cleaned up.
    browser.reset();
    EXPECT_EQ(FilesIn(temporary.path()), std::vector<std::string>{}); // the profile is gone too
}

// A view that is dropped after drawing starts to close its browser once the
// last band is in: every band is in the picture, and the browser is on its
// way out by the time Draw returns.
TEST(ChromiumBrowser, AViewThatClosesAfterDrawingClosesOnlyOnceTheLastBandIsIn) {
    TempDir dir;
    WriteText(dir.file("three.html"), Page("", "<div style='height:1000px;background:rgb(10,20,30)'></div>"
                                               "<div style='height:1000px;background:rgb(40,50,60)'></div>"
                                               "<div style='height:1000px;background:rgb(70,80,90)'></div>"));
    TBrowserOptions options;
    // With bands of 1000 rows and three 1000-row blocks, each block is exactly one band.
    options.BandHeight = 1000;
    options.CloseAfterDrawing = true;
    std::unique_ptr<TChromiumView> view = testing::LaunchedView(options);
    bool top = false;
    view->SetOnDocumentComplete([&](const TDocumentComplete& notice) { top = top || notice.TopLevel; });
    StartLoad(*view, TPageAddress(dir.file("three.html")), TPageWidth::Radio800);
    ASSERT_TRUE(PumpWhile(*view, [&] { return top; }, std::chrono::seconds(30)));
    view->SetHeight(3000);
    TBitmap picture;
    picture.SetSizeUnfilled(780, 3000);
    // Closing turns true only across Draw: false before it, true once it returns.
    EXPECT_FALSE(view->Closing());
    view->Draw(picture.DrawContext());
    EXPECT_TRUE(view->Closing());
    // y / 1000 picks the block, and the rows checked are the first and last of each band. For
    // example, y = 1999 gives block 1, so rgb(10+30, 20+30, 30+30) = (40,50,60).
    for (int y : {0, 999, 1000, 1999, 2000, 2999})
        EXPECT_EQ(picture.GetPixel(390, y), Rgb(10 + 30 * (y / 1000), 20 + 30 * (y / 1000), 30 + 30 * (y / 1000)))
            << y;
    // The browser, already closing, must be gone within 10 s of pumping.
    EXPECT_TRUE(PumpWhile(*view, [&] { return !view->Alive(); }, std::chrono::seconds(10)));
}

TEST(ChromiumBrowser, MissingOrBrokenBrowserSaysWhatWasTried) {
    TempDir dir;
    // 'dies' prints to stderr and exits with 3. 'silent' sleeps 30 s, well past the 1 s deadline.
    // 'notexec' never gets execute permission, since only the first two are given owner_all.
    WriteText(dir.file("dies"), "#!/bin/sh\necho 'cannot open display :0' >&2\nexit 3\n");
    WriteText(dir.file("silent"), "#!/bin/sh\nexec sleep 30\n");
    WriteText(dir.file("notexec"), "#!/bin/sh\n");
    fs::permissions(dir.file("dies"), fs::perms::owner_all);
    fs::permissions(dir.file("silent"), fs::perms::owner_all);
    struct Case {
        const char* what;
        // env feeds LANTERNIX_BROWSER and path replaces PATH; browser is passed straight to
        // LaunchedView. said lists the pieces the error text must contain.
        std::optional<std::string> env, path, browser;
        std::vector<std::string> said;
    } cases[] = {
        {"LANTERNIX_BROWSER names nothing", "/no/such/chromium", std::nullopt, std::nullopt,
         {"LANTERNIX_BROWSER", "/no/such/chromium", "not an executable"}},
        {"LANTERNIX_BROWSER names a file that cannot run", dir.file("notexec"), std::nullopt, std::nullopt,
         {dir.file("notexec"), "not an executable"}},
        {"no browser on PATH", std::nullopt, dir.path().string(), std::nullopt,
         {"chromium, chromium-browser, google-chrome", dir.path().string()}},
        {"a browser that exits at once", std::nullopt, std::nullopt, dir.file("dies"),
         {"exited with status 3", "cannot open display :0"}},
        {"a browser that never answers", std::nullopt, std::nullopt, dir.file("silent"),
         {"could not open a page within 1 s"}},
    };
    TempDir temporary;
    // Set once for all cases, so the final check covers the profiles of every failed start.
    ScopedEnv tmpdir("TMPDIR", temporary.path().c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A case without env unsets LANTERNIX_BROWSER. PATH is only replaced when the case gives
        // one; the optional's destructor restores it at the end of each pass.
        ScopedEnv env("LANTERNIX_BROWSER", c.env ? c.env->c_str() : nullptr);
        std::optional<ScopedEnv> path;
        if (c.path) path.emplace("PATH", c.path->c_str());
        const auto start = Clock::now();
        try {
            // A case without its own browser passes an empty string. Every start gets a 1 s
            // deadline.
            auto view = testing::LaunchedView({}, c.browser ? *c.browser : std::string(),
                                              TDeadline::After(std::chrono::seconds(1)));
            ADD_FAILURE() << "a browser started";
        } catch (const EBrowserError& error) {
            for (const auto& part : c.said)
                EXPECT_NE(std::string(error.what()).find(part), std::string::npos) << error.what();
        }
        // The 10 s bound means the silent script is cut off by the deadline, not by its 30 s
        // sleep.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    }
    // No profile folder is left behind by the failures.
    EXPECT_EQ(FilesIn(temporary.path()), std::vector<std::string>{});
}

} // namespace
} // namespace lanternix
