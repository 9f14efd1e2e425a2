// The whole page, as far as a person can scroll it: documents taller than
// their body, sections the browser draws only near the window, and real
// documentation pages from Debian's packages (tests/fixtures/docs), each
// captured whole, without white bands, and the same every time.
#include "capture/ChromiumView.h"
#include "capture/CaptureRequest.h"
#include "capture/PageCapture.h"
#include "LaunchedView.h"
#include "Stripes.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace lanternix {
namespace {

using testing::TempDir;
using Clock = std::chrono::steady_clock;

using testing::Blocks;
using testing::BlockColour;
using testing::Column;
using testing::Css;
using testing::Stripe;
using testing::Stripes;

std::string Page(const std::string& style, const std::string& body, const std::string& script = "") {
    return "<!DOCTYPE html><html><head><meta charset=utf-8><style>html,body{margin:0}" + style +
           "</style></head><body>" + body + "<script>" + script + "</script></body></html>";
}

// n blocks of `height` pixels in the block colours, each inside a <section>.
std::string Sections(int n, int height) {
    std::string html;
    for (int i = 0; i < n; ++i)
        html += "<section><div style='height:" + std::to_string(height) + "px;background:" + Css(BlockColour(i)) +
                "'></div></section>";
    return html;
}

// The most rows in a row that are white from edge to edge, above the last
// `margin` rows.
int LongestWhiteBand(const TBitmap& picture, int margin) {
    int longest = 0, run = 0;
    for (int y = 0; y < picture.Height() - margin; ++y) {
        bool white = true;
        for (int x = 0; x < picture.Width() && white; x += 3) white = picture.GetPixel(x, y) == clWhite;
        run = white ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

bool SamePixels(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
    return true;
}

std::string Fixture(const std::string& path) { return "file://" LANTERNIX_FIXTURES "/docs/" + path; }

class WholePage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { view_ = testing::LaunchedView().release(); }
    static void TearDownTestSuite() {
        delete view_;
        view_ = nullptr;
    }

    // Loads the address at the width (a window of 1259 x 800 at 1280),
    // lets it settle and captures it.
    TBitmap Capture(const std::string& address, TPageWidth width = TPageWidth::Radio1280) {
        EXPECT_TRUE(view_->Alive()) << view_->ExitReason();
        bool top = false;
        view_->SetOnDocumentComplete([&](const TDocumentComplete& notice) { top = top || notice.TopLevel; });
        StartLoad(*view_, TPageAddress(address), width);
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!top && Clock::now() < deadline) view_->PumpUntil(deadline);
        view_->SetOnDocumentComplete(nullptr);
        EXPECT_TRUE(top) << "the page did not load";
        unsettled_ = WaitUntilReady(*view_, {}, deadline);
        EXPECT_TRUE(CapturePage(*view_, dir_.file("wb.bmp"), width));
        TBitmap picture;
        picture.LoadFile(dir_.file("wb.bmp"));
        return picture;
    }
    std::string Write(const std::string& name, const std::string& html) {
        std::ofstream(dir_.file(name), std::ios::binary) << html;
        return dir_.file(name);
    }
    // The bottom of the lowest box the selector matches, in page rows.
    int Bottom(const std::string& selector) {
        const auto value = nlohmann::json::parse(view_->RunScript(
            "Math.max(0, ...[...document.querySelectorAll('" + selector +
            "')].map((e) => e.getBoundingClientRect().bottom + scrollY))"));
        return static_cast<int>(std::ceil(value.get<double>()));
    }

    static TChromiumView* view_;
    TempDir dir_;
    std::vector<std::string> unsettled_;
};

TChromiumView* WholePage::view_ = nullptr;

const TColor kFooter = 0x008800;
const TColor kHeader = 0x880000;

using testing::operator+;

TEST_F(WholePage, DocumentThatScrollsPastItsBodyIsCapturedToItsEnd) {
    struct Case {
        const char* what;
        std::string style;
        std::string body;
        std::vector<Stripe> below; // what follows the sections
    } cases[] = {
        // As the Read the Docs theme lays its page out: the body is one
        // window high, its content placed absolutely and as tall as it is.
        {"html, body { height: 100% }", "html,body{height:100%} main{position:absolute;top:0;left:0;right:0}",
         "<main>" + Sections(30, 150) + "</main>", {}},
        {"a bottom margin", "body{margin-bottom:300px}", Sections(30, 150), {{clWhite, 300}}},
        // A footer placed below the body's content, out of its flow.
        {"an absolutely placed footer",
         "footer{position:absolute;left:0;right:0;top:" + std::to_string(30 * 150) + "px;height:120px;background:" +
             Css(kFooter) + "}",
         Sections(30, 150) + "<footer></footer>", {{kFooter, 120}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TBitmap picture = Capture(Write("tall.html", Page(c.style, c.body)));
        EXPECT_EQ(Column(picture, 600), Blocks(30, 150) + c.below);
    }
    // Where the body holds everything, the 45 rows below it stay.
    EXPECT_EQ(Column(Capture(Write("short.html", Page("", Sections(3, 150)))), 600),
              Blocks(3, 150) + Stripes({{clWhite, 45}}));
}

TEST_F(WholePage, SectionsDrawnOnlyNearTheWindowAreDrawnAtTheirRealSize) {
    // The rule of Node.js's API pages: every section is skipped while far
    // from the window, and counted 5000 pixels high until it has been seen.
    const std::string page = Write(
        "skipped.html", Page("section{content-visibility:auto;contain-intrinsic-size:1px auto 5000px}",
                             Sections(40, 250) + "<div style='content-visibility:auto'>"
                                                 "<div style='height:200px;background:" + Css(kFooter) + "'></div></div>"));
    const TBitmap picture = Capture(page, TPageWidth::Radio1024);
    // Every section is there, in order, at its own height, fully opaque,
    // and so is the block skipped by its inline style.
    EXPECT_EQ(Column(picture, 500), Blocks(40, 250) + Stripes({{kFooter, 200}, {clWhite, 45}}));
}

TEST_F(WholePage, BandsComeFromOneLayoutWhateverThePagesScriptsDo) {
    // As on Node.js's API pages: a header that an IntersectionObserver
    // pins, in a compact form, as soon as it is not wholly in the window;
    // the browser's painting beyond the window tells the page it is not.
    // A page this tall is drawn in several bands. Its <noscript> stays
    // hidden, though the window the bands are painted at folds .wrap.
    const std::string page = Write(
        "pinned.html",
        Page("header{height:100px;background:" + Css(kHeader) + "} header.pinned{height:40px;background:" + Css(kFooter) +
                 "} @media (max-height:100px){.wrap{display:flex}}",
             "<header></header><div class=wrap><noscript><div style='height:300px;background:red'></div></noscript></div>" +
                 Sections(40, 3000),
             "new IntersectionObserver((e) => document.querySelector('header').classList.toggle("
             "'pinned', e[0].intersectionRatio < 1), {threshold: [1]}).observe(document.querySelector('header'));"));
    const TBitmap picture = Capture(page);
    const std::vector<Stripe> header = {{kHeader, 100}};
    EXPECT_EQ(Column(picture, 600), header + Blocks(40, 3000) + Stripes({{clWhite, 45}}));
}

// Real documentation pages as Debian ships them, with their theme files.
struct DocPage {
    const char* what;
    const char* path;
    const char* last; // the page's last content, which the picture must reach
};
const DocPage kDocPages[] = {
    {"Sphinx, Read the Docs theme", "sphinx-rtd/intro.html", "footer"},
    {"MkDocs, readthedocs theme", "mkdocs-rtd/guide/index.html", "footer"},
    {"Doxygen with its navigation tree", "doxygen/d6/d97/_s_d_l__atomic_8h_source.html", "div.line"},
    // Eigen's documentation puts a banner above Doxygen's header, so that
    // the document scrolls a little beside the tree's #doc-content.
    {"Doxygen with a banner above the navigation tree", "doxygen/d6/d97/_s_d_l__atomic_8h_source-banner.html",
     "div.line"},
};

TEST_F(WholePage, DocumentationPagesAreWholeWithoutWhiteBands) {
    for (const auto& doc : kDocPages) {
        for (TPageWidth width : {TPageWidth::Radio1280, TPageWidth::Radio1024}) {
            SCOPED_TRACE(std::string(doc.what) + (width == TPageWidth::Radio1280 ? " at 1280" : " at 1024"));
            const TBitmap picture = Capture(Fixture(doc.path), width);
            const int end = Bottom(doc.last);
            EXPECT_GT(end, 2 * DefaultWindowHeight(width));
            EXPECT_GE(picture.Height(), end);
            EXPECT_LE(picture.Height(), end + 200);
            EXPECT_LT(LongestWhiteBand(picture, picture.Height() - end), 150);
            EXPECT_EQ(unsettled_, std::vector<std::string>{});
        }
    }
}

TEST_F(WholePage, EveryPageGivesTheSamePictureFiveTimes) {
    std::vector<std::pair<std::string, std::string>> pages;
    for (const auto& doc : kDocPages) pages.emplace_back(doc.what, Fixture(doc.path));
    pages.emplace_back("sections drawn near the window",
                       Write("skipped.html", Page("section{content-visibility:auto;contain-intrinsic-size:1px auto 5000px}",
                                                  Sections(40, 250))));
    for (const auto& [what, address] : pages) {
        SCOPED_TRACE(what);
        const TBitmap first = Capture(address, TPageWidth::Radio1024);
        for (int run = 2; run <= 5; ++run)
            EXPECT_TRUE(SamePixels(Capture(address, TPageWidth::Radio1024), first)) << "run " << run << " differs";
    }
}

} // namespace
} // namespace lanternix
