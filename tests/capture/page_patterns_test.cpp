// The page a person sees, on the patterns of landing pages and web apps:
// a hero as high as the window, an app shell that scrolls inside, lazy
// images, content revealed on scrolling, fixed bars. Each page is made of
// solid blocks of distinct colours; a column of wb.bmp read from the top
// gives the blocks in order with their heights.
#include "capture/ChromiumView.h"
#include "capture/CaptureRequest.h"
#include "capture/PageCapture.h"
#include "LaunchedView.h"
#include "LocalServer.h"
#include "Stripes.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace lanternix {
namespace {

using namespace testing;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

std::string Page(const std::string& style, const std::string& body, const std::string& script = "") {
    return "<!DOCTYPE html><html><head><meta charset=utf-8><style>html,body{margin:0}" + style +
           "</style></head><body>" + body + "<script>" + script + "</script></body></html>";
}

// n sections of `height` pixels in the block colours, each with `attributes`.
std::string Sections(int n, int height, const std::string& attributes = "") {
    std::string html;
    for (int i = 0; i < n; ++i)
        html += "<section " + attributes + " style='height:" + std::to_string(height) + "px;background:" +
                Css(BlockColour(i)) + "'></section>";
    return html;
}

class PagePatterns : public ::testing::Test {
protected:
    static void SetUpTestSuite() { view_ = testing::LaunchedView().release(); }
    static void TearDownTestSuite() {
        delete view_;
        view_ = nullptr;
    }

    // Loads the address at 1280 (a window of 1259 x 800), lets it settle
    // and captures it; returns the picture.
    TBitmap Capture(const std::string& address, TReadyOptions options = {},
                    std::chrono::seconds bound = std::chrono::seconds(30)) {
        EXPECT_TRUE(view_->Alive()) << view_->ExitReason();
        bool top = false;
        view_->SetOnDocumentComplete([&](const TDocumentComplete& notice) { top = top || notice.TopLevel; });
        StartLoad(*view_, TPageAddress(address), TPageWidth::Radio1280);
        const auto deadline = Clock::now() + bound;
        while (!top && Clock::now() < deadline) view_->PumpUntil(deadline);
        view_->SetOnDocumentComplete(nullptr);
        EXPECT_TRUE(top) << "the page did not load";
        unsettled_ = WaitUntilReady(*view_, options, deadline);
        EXPECT_TRUE(CapturePage(*view_, dir_.file("wb.bmp"), TPageWidth::Radio1280));
        TBitmap picture;
        picture.LoadFile(dir_.file("wb.bmp"));
        return picture;
    }
    std::string Write(const std::string& name, const std::string& html) {
        std::ofstream(dir_.file(name), std::ios::binary) << html;
        return dir_.file(name);
    }

    static TChromiumView* view_;
    TempDir dir_;
    std::vector<std::string> unsettled_;
};

TChromiumView* PagePatterns::view_ = nullptr;

const TColor kHero = 0x0000cc;     // dark red
const TColor kHeader = 0x880000;   // navy
const TColor kFooter = 0x008800;   // green
const std::vector<Stripe> kMargin = {{clWhite, 45}};

TEST_F(PagePatterns, WindowHighHeroKeepsTheWindowsHeightAndEverySectionFollows) {
    struct Case {
        const char* what;
        std::string heroStyle;
    } cases[] = {
        {"height: 100vh", "height:100vh"},
        {"min-height: 100vh", "min-height:100vh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string page = Write("hero.html", Page("header{" + c.heroStyle + ";background:" + Css(kHero) + "}",
                                                         "<header></header>" + Sections(24, 150)));
        const TBitmap picture = Capture(page);
        EXPECT_EQ(picture.Height(), 800 + 24 * 150 + 45);
        EXPECT_EQ(Column(picture, 600), Stripes({{kHero, 800}}) + Blocks(24, 150) + kMargin);
        EXPECT_EQ(unsettled_, std::vector<std::string>{});
    }
}

TEST_F(PagePatterns, AppShellGivesItsWholeContentBetweenItsBars) {
    // The document never scrolls; <main> does, between a header and a
    // footer laid out around it, by the body or by a fixed box inside it
    // (as Javadoc's pages do), which gives the body no height at all.
    const std::string bars = "header{height:60px;flex:none;background:" + Css(kHeader) + "}"
                             "footer{height:40px;flex:none;background:" + Css(kFooter) + "}"
                             "main{flex:1;overflow:auto}";
    const std::string content = "<header></header><main>" + Sections(24, 150) + "</main><footer></footer>";
    struct Case {
        const char* what;
        std::string page;
    } cases[] = {
        {"the body", Page("html,body{height:100%;overflow:hidden} body{display:flex;flex-direction:column}" + bars,
                          content)},
        {"a fixed box", Page(".box{position:fixed;width:100%;height:100%;display:flex;flex-direction:column}" + bars,
                             "<div class=box>" + content + "</div>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TBitmap picture = Capture(Write("shell.html", c.page));
        EXPECT_EQ(Column(picture, 600), Stripes({{kHeader, 60}}) + Blocks(24, 150) +
                                            Stripes({{kFooter, 40}}) + kMargin);
    }
}

TEST_F(PagePatterns, LazyImagesAreAllLoaded) {
    // Both kinds of lazy image below a first screen: native loading="lazy",
    // and images whose address an IntersectionObserver sets when they come
    // into view. The server answers each image late.
    LocalServer server;
    for (int i = 0; i < 24; ++i)
        server.Serve("/" + std::to_string(i) + ".svg",
                     {.ContentType = "image/svg+xml", .Body = Svg(BlockColour(i), 1259, 150),
                      .Delay = std::chrono::milliseconds(300)});
    std::string native, observed;
    for (int i = 0; i < 24; ++i) {
        native += "<img loading=lazy width=1259 height=150 src='/" + std::to_string(i) + ".svg'>";
        observed += "<img width=1259 height=150 data-src='/" + std::to_string(i) + ".svg'>";
    }
    const std::string style = "img{display:block} .first{height:900px;background:" + Css(kHero) + "}";
    server.Serve("/native", {.Body = Page(style, "<div class=first></div>" + native)});
    server.Serve("/observed",
                 {.Body = Page(style, "<div class=first></div>" + observed,
                               "const seen = new IntersectionObserver((entries) => entries.forEach((e) => {"
                               "  if (e.isIntersecting) { e.target.src = e.target.dataset.src;"
                               "                          seen.unobserve(e.target); } }));"
                               "document.querySelectorAll('img').forEach((i) => seen.observe(i));")});
    for (const char* path : {"/native", "/observed"}) {
        SCOPED_TRACE(path);
        const TBitmap picture = Capture(server.Url(path));
        EXPECT_EQ(Column(picture, 600), Stripes({{kHero, 900}}) + Blocks(24, 150) + kMargin);
    }
}

TEST_F(PagePatterns, SectionsFadedInOnScrollingAreFullyDrawn) {
    const std::string page =
        Write("fade.html", Page("section{opacity:0;transform:translateY(40px);transition:opacity .8s,transform .8s}"
                                "section.shown{opacity:1;transform:none}",
                                Sections(24, 300),
                                "const shown = new IntersectionObserver((entries) => entries.forEach((e) => {"
                                "  if (e.isIntersecting) e.target.classList.add('shown'); }), {threshold: 0.3});"
                                "document.querySelectorAll('section').forEach((s) => shown.observe(s));"));
    const TBitmap picture = Capture(page);
    EXPECT_EQ(Column(picture, 600), Blocks(24, 300) + kMargin);
}

TEST_F(PagePatterns, FixedBarsAppearOnceWhereTheFirstScreenHasThem) {
    const std::string page = Write(
        "fixed.html", Page("header{position:fixed;top:0;left:0;right:0;height:50px;background:" + Css(kHeader) + "}"
                           "#cookies{position:fixed;bottom:0;left:0;right:0;height:40px;background:" + Css(kFooter) +
                               "}",
                           "<header></header>" + Sections(24, 150) + "<div id=cookies></div>"));
    const TBitmap picture = Capture(page);
    // The header covers the top of the first section, the bar the section
    // at the window's bottom; neither comes again further down.
    std::vector<Stripe> expected = {{kHeader, 50}, {BlockColour(0), 100}};
    for (int i = 1; i < 5; ++i) expected.push_back({BlockColour(i), 150});
    expected.push_back({BlockColour(5), 10});
    expected.push_back({kFooter, 40});
    expected.push_back({BlockColour(5), 100});
    const std::vector<Stripe> blocks = Blocks(24, 150);
    expected = expected + std::vector<Stripe>(blocks.begin() + 6, blocks.end()) + kMargin;
    EXPECT_EQ(Column(picture, 600), expected);
}

TEST_F(PagePatterns, StickyBarStaysWhereItSitsOnTheFirstScreen) {
    // A banner, then a bar that sticks to the window's top once scrolled
    // past: the scroll-through scrolls past it, and the picture still has it
    // once, under the banner.
    const std::string page = Write(
        "sticky.html", Page("#banner{height:100px;background:" + Css(kHero) + "}"
                            "nav{position:sticky;top:0;height:50px;background:" + Css(kHeader) + "}",
                            "<div id=banner></div><nav></nav>" + Sections(24, 150),
                            "const watched = new IntersectionObserver(() => {});"
                            "document.querySelectorAll('section').forEach((s) => watched.observe(s));"));
    EXPECT_EQ(Column(Capture(page), 600), Stripes({{kHero, 100}, {kHeader, 50}}) + Blocks(24, 150) + kMargin);
}

TEST_F(PagePatterns, WaitForWaitsUntilTheElementIsThere) {
    const std::string page = Write("late.html", Page("#late{height:100px;background:" + Css(kHero) + "}",
                                                     "<div style='height:100px;background:" + Css(kHeader) + "'></div>",
                                                     "setTimeout(() => { const d = document.createElement('div');"
                                                     "d.id = 'late'; document.body.appendChild(d); }, 1500);"));
    TReadyOptions options;
    options.WaitFor = "body > #late";
    EXPECT_EQ(Column(Capture(page, options), 600), Stripes({{kHeader, 100}, {kHero, 100}}) + kMargin);
    EXPECT_EQ(unsettled_, std::vector<std::string>{});

    // A selector that never matches gives up at the bound and says so.
    options.WaitFor = "#never";
    const auto start = Clock::now();
    Capture(page, options, std::chrono::seconds(3));
    EXPECT_EQ(unsettled_, std::vector<std::string>{"no element matches \"#never\""});
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));

    options.WaitFor = "a[";
    EXPECT_THROW(WaitUntilReady(*view_, options, Clock::now() + std::chrono::seconds(5)), EBrowserError);
}

TEST_F(PagePatterns, PageThatNeverGoesQuietIsDrawnAtTheBound) {
    LocalServer server;
    server.Serve("/never", LocalServer::Hanging());
    server.Serve("/page", {.Body = Page("body{background:" + Css(kHero) + "}", "<div style='height:300px'></div>",
                                       "addEventListener('load', () => fetch('/never'));")});
    const auto start = Clock::now();
    const TBitmap picture = Capture(server.Url("/page"), {}, std::chrono::seconds(3));
    EXPECT_EQ(unsettled_, std::vector<std::string>{"a request is still in flight"});
    EXPECT_EQ(picture.GetPixel(10, 10), kHero);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
}

} // namespace
} // namespace lanternix
