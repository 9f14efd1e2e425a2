// Pages built on real front-end libraries, unmodified, as their users put
// them together: lazy loaders that keep the real address in data-src
// behind a placeholder, content revealed by scroll listeners, a fixed
// navigation bar over a hero as high as the window, carousels with lazy
// slides, a header pinned by an IntersectionObserver, a worker that never
// ends, carousels, animations and images that move for ever. The libraries
// are the dist files in tests/fixtures/npm; the pages and their images are
// served from 127.0.0.1, the images a second late.
// Each page is captured five times: the pictures must be the same, and
// must show every block, in order, fully drawn, at its height.
#include "capture/CaptureRequest.h"
#include "capture/ChromiumView.h"
#include "capture/PageCapture.h"
#include "AnimatedImages.h"
#include "LaunchedView.h"
#include "LocalServer.h"
#include "Stripes.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace lanternix {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const TColor kHero = 0x0000cc;
const TColor kHeader = 0x880000;
const TColor kPinned = 0x008800;
const std::vector<Stripe> kMargin = {{clWhite, 45}};

// A transparent 1 x 1 GIF, the placeholder lazy loaders are shown with.
const std::string kPlaceholder =
    "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

std::string ReadFixture(const std::string& name) {
    const char* root = std::getenv("LANTERNIX_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/tests/fixtures/npm/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Page(const std::string& head, const std::string& body, const std::string& script = "") {
    return "<!DOCTYPE html><html><head><meta charset=utf-8><style>html,body{margin:0}</style>" + head +
           "</head><body>" + body + "<script>" + script + "</script></body></html>";
}

// n elements, element(i) each, in the block colours.
template <class F>
std::string Each(int n, F element) {
    std::string html;
    for (int i = 0; i < n; ++i) html += element(i, "/img/" + std::to_string(i) + ".svg");
    return html;
}

class LibraryPages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        view_ = testing::LaunchedView().release();
        view_->SetOnNote([](const std::string& note) { notes_.push_back(note); });
    }
    static void TearDownTestSuite() {
        delete view_;
        view_ = nullptr;
    }

    void SetUp() override {
        for (const char* file : {"lazysizes/lazysizes.min.js", "lazysizes/ls.unveilhooks.min.js",
                                 "vanilla-lazyload/lazyload.min.js", "lozad/lozad.min.js",
                                 "aos/aos.js", "aos/aos.css", "bootstrap/bootstrap.min.css",
                                 "bootstrap/bootstrap.bundle.min.js", "swiper/swiper-bundle.min.js",
                                 "swiper/swiper-bundle.min.css", "jquery/jquery.min.js",
                                 "waypoints/jquery.waypoints.min.js", "scrollmagic/ScrollMagic.min.js"}) {
            const std::string name = file;
            const std::string body = ReadFixture(name);
            ASSERT_FALSE(body.empty()) << "no fixture " << name;
            server_.Serve("/lib/" + name, {.ContentType = name.ends_with(".css") ? "text/css" : "text/javascript",
                                           .Body = body});
        }
        for (int i = 0; i < 24; ++i)
            server_.Serve("/img/" + std::to_string(i) + ".svg",
                          {.ContentType = "image/svg+xml", .Body = Svg(BlockColour(i), 1259, 200), .Delay = 1s});
    }

    // Loads the page at 1280 (a window of 1259 x 800), lets it settle and
    // captures it into wb.bmp; returns the picture.
    TBitmap Capture(const std::string& path, std::chrono::seconds bound = 30s, const TReadyOptions& ready = {}) {
        EXPECT_TRUE(view_->Alive()) << view_->ExitReason();
        notes_.clear();
        bool top = false;
        view_->SetOnDocumentComplete([&](const TDocumentComplete& notice) { top = top || notice.TopLevel; });
        const auto start = Clock::now();
        StartLoad(*view_, TPageAddress(server_.Url(path)), TPageWidth::Radio1280);
        const auto deadline = start + bound;
        while (!top && Clock::now() < deadline) view_->PumpUntil(deadline);
        view_->SetOnDocumentComplete(nullptr);
        EXPECT_TRUE(top) << "the page did not load";
        unsettled_ = WaitUntilReady(*view_, ready, deadline);
        took_ = Clock::now() - start;
        EXPECT_TRUE(CapturePage(*view_, dir_.file("wb.bmp"), TPageWidth::Radio1280));
        TBitmap picture;
        picture.LoadFile(dir_.file("wb.bmp"));
        return picture;
    }

    // Five captures of the page (or times); each settles before the bound
    // and gives the same file. Returns the first picture.
    TBitmap CaptureFiveTimes(const std::string& path, const TReadyOptions& ready = {}, int times = 5) {
        TBitmap first = Capture(path, 30s, ready);
        const std::string bytes = Bytes();
        EXPECT_EQ(unsettled_, std::vector<std::string>{});
        for (int run = 2; run <= times; ++run) {
            const TBitmap again = Capture(path, 30s, ready);
            EXPECT_EQ(unsettled_, std::vector<std::string>{}) << "run " << run;
            if (Bytes() == bytes) continue;
            ADD_FAILURE() << "run " << run << " gave another picture";
            EXPECT_EQ(Column(again, 600), Column(first, 600));
        }
        return first;
    }

    std::string Bytes() {
        std::ifstream in(dir_.file("wb.bmp"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static TChromiumView* view_;
    static std::vector<std::string> notes_;
    LocalServer server_;
    TempDir dir_;
    std::vector<std::string> unsettled_;
    Clock::duration took_{};
};

TChromiumView* LibraryPages::view_ = nullptr;
std::vector<std::string> LibraryPages::notes_;

TEST_F(LibraryPages, LazyLoadersBehindAPlaceholderGetEveryImage) {
    // Images and, where the library does them, backgrounds; each with a
    // tiny placeholder already loaded, the real address in data-*.
    const std::string style = "<style>img,.bg{display:block;width:100%;height:200px}"
                              ".bg{background-size:100% 100%} .first{height:900px;background:" + Css(kHero) + "}</style>";
    auto img = [](const std::string& attributes) {
        return [attributes](int, const std::string& src) {
            return "<img " + attributes + " src='" + kPlaceholder + "' data-src='" + src + "'>";
        };
    };
    struct Case {
        const char* what;
        std::string head, body, script;
    } cases[] = {
        {"lazysizes", "<script src='/lib/lazysizes/lazysizes.min.js' async></script>", Each(12, img("class=lazyload")), ""},
        {"vanilla-lazyload", "<script src='/lib/vanilla-lazyload/lazyload.min.js'></script>",
         Each(12, [](int i, const std::string& src) {
             return i % 2 ? "<div class='lazy bg' data-bg='" + src + "'></div>"
                          : "<img class=lazy src='" + kPlaceholder + "' data-src='" + src + "'>";
         }),
         "new LazyLoad({elements_selector: '.lazy'});"},
        {"lozad", "<script src='/lib/lozad/lozad.min.js'></script>",
         Each(12, [](int i, const std::string& src) {
             return i % 2 ? "<div class='lozad bg' data-background-image='" + src + "'></div>"
                          : "<img class=lozad src='" + kPlaceholder + "' data-src='" + src + "'>";
         }),
         "lozad('.lozad').observe();"},
        {"an IntersectionObserver of the page's own", "", Each(12, img("")),
         "const seen = new IntersectionObserver((entries) => entries.forEach((e) => {"
         "  if (e.isIntersecting) { e.target.src = e.target.dataset.src; seen.unobserve(e.target); } }));"
         "document.querySelectorAll('img').forEach((i) => seen.observe(i));"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server_.Serve("/page", {.Body = Page(style + c.head, "<div class=first></div>" + c.body, c.script)});
        const TBitmap picture = CaptureFiveTimes("/page");
        EXPECT_EQ(Column(picture, 600), Stripes({{kHero, 900}}) + Blocks(12, 200) + kMargin);
    }
}

TEST_F(LibraryPages, LazysizesWithItsBackgroundsGetsEveryImageEveryTime) {
    // lazysizes holds back while ten of its loads are under way: with
    // images and, through its unveilhooks plugin, backgrounds, each a
    // second late, it leaves some that the capture visits as they were. It
    // did so in about one capture of two (a run in the middle of the page);
    // with revisits but no wait for the loads under way, in about one of
    // sixty (one element, or the last few). Eight captures.
    server_.Serve("/page",
                  {.Body = Page("<style>img,.bg{display:block;width:100%;height:200px}.bg{background-size:100% 100%}"
                                ".first{height:900px;background:" + Css(kHero) + "}</style>"
                                "<script src='/lib/lazysizes/ls.unveilhooks.min.js' async></script>"
                                "<script src='/lib/lazysizes/lazysizes.min.js' async></script>",
                                "<div class=first></div>" + Each(24, [](int i, const std::string& src) {
                                    return i % 2 ? "<div class='lazyload bg' data-bg='" + src + "'></div>"
                                                 : "<img class=lazyload src='" + kPlaceholder + "' data-src='" + src + "'>";
                                }))});
    const TBitmap picture = CaptureFiveTimes("/page", {}, 8);
    EXPECT_EQ(Column(picture, 600), Stripes({{kHero, 900}}) + Blocks(24, 200) + kMargin);
}

TEST_F(LibraryPages, ScrollDrivenPagesAreDrawnWhole) {
    // The revealing libraries below hide a section again once it is below
    // the window (AOS by default, waypoints and ScrollMagic as their users
    // write them): back at the top, every section below the first window
    // is hidden in the browser, and revealed in the picture.
    const std::string fades = "<style>section{opacity:0;transition:opacity .4s} section.shown{opacity:1}</style>";
    auto sections = [](const std::string& attributes) {
        return Each(12, [attributes](int i, const std::string&) {
            return "<section " + attributes + " style='height:300px;background:" + Css(BlockColour(i)) + "'></section>";
        });
    };
    struct Case {
        const char* what;
        std::string page;
        std::vector<Stripe> expected;
    } cases[] = {
        {"AOS, as set up by default: sections fade up as the window reaches them, and out as it leaves",
         Page("<link rel=stylesheet href='/lib/aos/aos.css'><script src='/lib/aos/aos.js'></script>",
              sections("data-aos=fade-up"), "AOS.init();"),
         Blocks(12, 300) + kMargin},
        {"jQuery waypoints: a class put on going down, taken off going up",
         Page(fades + "<script src='/lib/jquery/jquery.min.js'></script>"
                      "<script src='/lib/waypoints/jquery.waypoints.min.js'></script>",
              sections(""),
              "$('section').waypoint(function (direction) {"
              "  $(this.element).toggleClass('shown', direction === 'down'); }, {offset: '90%'});"),
         Blocks(12, 300) + kMargin},
        {"ScrollMagic: a scene a section, its class toggled where it crosses the trigger line",
         Page(fades + "<script src='/lib/scrollmagic/ScrollMagic.min.js'></script>", sections(""),
              "const controller = new ScrollMagic.Controller();"
              "document.querySelectorAll('section').forEach((e) => new ScrollMagic.Scene("
              "  {triggerElement: e, triggerHook: 0.9}).setClassToggle(e, 'shown').addTo(controller));"),
         Blocks(12, 300) + kMargin},
        {"Bootstrap: a fixed navigation bar over a hero as high as the window",
         Page("<link rel=stylesheet href='/lib/bootstrap/bootstrap.min.css'>",
              "<nav class='navbar fixed-top' style='height:56px;background:" + Css(kHeader) + "'></nav>"
              "<div class=vh-100 style='background:" + Css(kHero) + "'></div>" +
                  Each(12, [](int i, const std::string&) {
                      return "<section style='height:300px;background:" + Css(BlockColour(i)) + "'></section>";
                  })),
         Stripes({{kHeader, 56}, {kHero, 744}}) + Blocks(12, 300) + kMargin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server_.Serve("/page", {.Body = c.page});
        EXPECT_EQ(Column(CaptureFiveTimes("/page"), 600), c.expected);
    }
}

TEST_F(LibraryPages, HeaderPinnedByAnObserverIsAtRestInThePicture) {
    // The header of Node.js's API pages: sticky one row above the window's
    // top, so that once scrolled it is not wholly in view and an observer
    // pins it in a compact form; the change it makes to itself is ignored
    // for 50 ms. Lazy images below make the capture scroll.
    const std::string page = Page(
        "<style>.header{position:sticky;top:-1px;height:120px;background:" + Css(kHeader) + "}"
        ".header.is-pinned{height:50px;background:" + Css(kPinned) + "}"
        "img{display:block;width:100%;height:200px}</style>",
        "<div class=header></div>" + Each(12, [](int, const std::string& src) {
            return "<img src='" + kPlaceholder + "' data-src='" + src + "'>";
        }),
        "const header = document.querySelector('.header'); let ignore = false;"
        "new IntersectionObserver((e) => {"
        "  const now = header.classList.contains('is-pinned'), pinned = e[0].intersectionRatio < 1;"
        "  if (now === pinned) return; if (ignore) { ignore = false; return; }"
        "  ignore = true; setTimeout(() => { ignore = false; }, 50);"
        "  header.classList.toggle('is-pinned', pinned); }, {threshold: [1]}).observe(header);"
        "const seen = new IntersectionObserver((entries) => entries.forEach((e) => {"
        "  if (e.isIntersecting) { e.target.src = e.target.dataset.src; seen.unobserve(e.target); } }));"
        "document.querySelectorAll('img').forEach((i) => seen.observe(i));");
    server_.Serve("/page", {.Body = page});
    EXPECT_EQ(Column(CaptureFiveTimes("/page"), 600), Stripes({{kHeader, 120}}) + Blocks(12, 200) + kMargin);
}

TEST_F(LibraryPages, CarouselsWithLazySlidesSettleAndStopAtTheirFirstSlide) {
    // Swiper with lazy slides and its spinning preloader, looping, one of
    // the two turning on its own; the slides to the right are clipped by
    // the carousel, and the browser never loads their images. Lazy images
    // nobody can see, hidden or in a closed <details>, never load either.
    auto slides = [](int, const std::string& src) {
        return "<div class=swiper-slide><img loading=lazy src='" + src +
               "'><div class=swiper-lazy-preloader></div></div>";
    };
    const std::string carousel = "<div class=swiper><div class=swiper-wrapper>" + Each(5, slides) + "</div></div>";
    const std::string page =
        Page("<link rel=stylesheet href='/lib/swiper/swiper-bundle.min.css'>"
             "<script src='/lib/swiper/swiper-bundle.min.js'></script>"
             "<style>.swiper{height:200px} .swiper img{display:block;width:100%;height:200px}"
             ".first{height:300px;background:" + Css(kHero) + "}</style>",
             "<div class=first></div>" + carousel + carousel +
                 "<img loading=lazy style='display:none' src='/img/7.svg'>"
                 "<details><summary></summary><img loading=lazy src='/img/8.svg'></details>",
             "const all = document.querySelectorAll('.swiper');"
             "new Swiper(all[0], {loop: true});"
             "new Swiper(all[1], {loop: true, autoplay: {delay: 300}});");
    server_.Serve("/page", {.Body = page});
    const auto start = Clock::now();
    const TBitmap picture = CaptureFiveTimes("/page");
    EXPECT_LT(Clock::now() - start, 60s); // five captures, none waiting out its 30 s
    const std::vector<Stripe> column = Column(picture, 600);
    ASSERT_GE(column.size(), 3u);
    EXPECT_EQ(column[0], (Stripe{kHero, 300}));
    EXPECT_EQ(column[1], (Stripe{BlockColour(0), 400})); // both carousels at their first slide
    bool told = false;
    for (const auto& note : notes_) told = told || note.find("carousel") != std::string::npos;
    EXPECT_TRUE(told) << "no note of the carousel stopped";
}

TEST_F(LibraryPages, WhatMovesForEverIsStoppedAtItsStart) {
    // A Bootstrap carousel turning every 300 ms (its slides take 600 ms),
    // an animated GIF, a CSS animation that repeats: each caught at another
    // moment on every capture unless stopped. The extra wait lets the
    // carousel leave its first slide before it is stopped.
    TReadyOptions waiting;
    waiting.Delay = 700ms;
    const std::string first = "<div style='height:300px;background:" + Css(kHero) + "'></div>";
    server_.Serve("/turning.gif", {.ContentType = "image/gif", .Body = TwoFrameGif(BlockColour(0), kHeader)});
    server_.Serve("/turning.png", {.ContentType = "image/png", .Body = TwoFramePng(BlockColour(0), kHeader)});
    struct Case {
        const char* what;
        std::string page;
        const char* noted;
    } cases[] = {
        {"a Bootstrap carousel that turns on its own",
         Page("<link rel=stylesheet href='/lib/bootstrap/bootstrap.min.css'>",
              first + "<div class='carousel slide' data-bs-ride=carousel data-bs-interval=300><div class=carousel-inner>" +
                  Each(3, [](int i, const std::string&) {
                      return std::string("<div class='carousel-item") + (i ? "" : " active") +
                             "' style='height:200px;background:" + Css(BlockColour(i)) + "'></div>";
                  }) +
                  "</div></div><script src='/lib/bootstrap/bootstrap.bundle.min.js'></script>"),
         "1 carousel"},
        {"an animated GIF from another site, which the page may not read",
         Page("", first + "<img src='" + std::regex_replace(server_.Url("/turning.gif"), std::regex("127\\.0\\.0\\.1"), "localhost") +
                      "' style='display:block;width:100%;height:200px'>"),
         "1 animated image"},
        {"an animated PNG chosen from a srcset",
         Page("", first + "<img srcset='/turning.png 2x' style='display:block;width:100%;height:200px'>"),
         "1 animated image"},
        {"a CSS animation that repeats",
         Page("<style>@keyframes turn { 0% { background: " + Css(BlockColour(0)) + " } 50% { background: " +
                  Css(kHeader) + " } } .turning { height: 200px; animation: turn .2s steps(1) infinite }</style>",
              first + "<div class=turning></div>"),
         "1 animation"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server_.Serve("/page", {.Body = c.page});
        EXPECT_EQ(Column(CaptureFiveTimes("/page", waiting), 600),
                  Stripes({{kHero, 300}, {BlockColour(0), 200}}) + kMargin);
        EXPECT_EQ(notes_, std::vector<std::string>{std::string("the page moves for ever; stopped at their start for the "
                                                               "picture: ") + c.noted});
    }
    // Left moving when asked, and said so.
    TReadyOptions moving = waiting;
    moving.Freeze = false;
    Capture("/page", 30s, moving);
    ASSERT_EQ(notes_.size(), 1u);
    EXPECT_NE(notes_[0].find("(1 animation); left moving"), std::string::npos) << notes_[0];
}

TEST_F(LibraryPages, StickyHeadersAreDrawnInPlaceAsAtRest) {
    // Sticky with nothing listening for scrolling: the page is not scrolled
    // through, and the header is drawn where it is at the top, once. One
    // shrunk by a scroll-driven animation is drawn at the animation's start,
    // where scrolling has not moved it yet, not in its style without the
    // animation (80 rows, no colour).
    const std::string blocks = Each(12, [](int i, const std::string&) {
        return "<section style='height:300px;background:" + Css(BlockColour(i)) + "'></section>";
    });
    struct Case {
        const char* what;
        std::string style;
    } cases[] = {
        {"CSS only", ".header{position:sticky;top:0;height:120px;background:" + Css(kHeader) + "}"},
        {"shrunk as the page scrolls",
         "@keyframes shrink { from { height: 120px; background: " + Css(kHeader) + " } to { height: 50px; background: " +
             Css(kPinned) + " } }"
             ".header{position:sticky;top:0;height:80px;animation:shrink linear both;animation-timeline:scroll();"
             "animation-range:0 300px}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server_.Serve("/page", {.Body = Page("<style>" + c.style + "</style>", "<div class=header></div>" + blocks)});
        EXPECT_EQ(Column(CaptureFiveTimes("/page"), 600), Stripes({{kHeader, 120}}) + Blocks(12, 300) + kMargin);
        EXPECT_EQ(notes_, std::vector<std::string>{});
    }
}

TEST_F(LibraryPages, WorkersAndOpenStreamsDoNotHoldTheCapture) {
    // A worker that does nothing, an event stream that never ends: the
    // page is ready at once. A worker that fetches something slow is
    // waited for, and what it brings is in the picture.
    server_.Serve("/idle.js", {.ContentType = "text/javascript", .Body = "onmessage = () => {};"});
    server_.Serve("/events", LocalServer::Hanging());
    server_.Serve("/slow.txt", {.ContentType = "text/plain", .Body = "late", .Delay = 1500ms});
    server_.Serve("/fetching.js", {.ContentType = "text/javascript",
                                   .Body = "fetch('/slow.txt').then((r) => r.text()).then((t) => postMessage(t));"});
    server_.Serve("/idle", {.Body = Page("", "<div style='height:300px;background:" + Css(kHero) + "'></div>",
                                         "new Worker('/idle.js'); new EventSource('/events');")});
    server_.Serve("/fetching",
                  {.Body = Page("", "<div style='height:300px;background:" + Css(kHero) + "'></div>",
                                "new Worker('/fetching.js').onmessage = () => {"
                                "  const d = document.createElement('div');"
                                "  d.style.cssText = 'height:100px;background:" + Css(kHeader) + "';"
                                "  document.body.appendChild(d); };")});
    const TBitmap idle = Capture("/idle", 20s);
    EXPECT_EQ(unsettled_, std::vector<std::string>{});
    EXPECT_LT(took_, 10s);
    EXPECT_EQ(Column(idle, 600), Stripes({{kHero, 300}}) + kMargin);

    const TBitmap fetched = Capture("/fetching", 20s);
    EXPECT_EQ(unsettled_, std::vector<std::string>{});
    EXPECT_EQ(Column(fetched, 600), Stripes({{kHero, 300}, {kHeader, 100}}) + kMargin);
}

} // namespace
} // namespace lanternix
