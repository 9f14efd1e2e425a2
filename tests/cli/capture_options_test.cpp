// lanternix-cli capture with the options that shape the capture: any page
// width and a device scale factor. The real binary and the real Chromium,
// the pictures read back from the working files.
#include "CaptureCli.h"
#include "capture/LocalServer.h"

#include "raster/Bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using lanternix::TBitmap;
using lanternix::testing::CaptureCliTest;
using lanternix::testing::Page;
using lanternix::testing::TRun;
namespace fs = std::filesystem;
using lanternix::testing::LocalServer;

namespace {

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST_F(CaptureCliTest, AnyWidthLaysThePageOutAtItAndGivesAPictureExactlyThatWide) {
    // Red on a phone, green on a wide screen, blue in between; the last
    // column is drawn by a bar at the right edge, so a scroll bar or a
    // column short shows.
    Write("wide.html", Page("body{background:#0000ff} @media (max-width:400px){body{background:#ff0000}}"
                            "@media (min-width:1900px){body{background:#00ff00}}"
                            "#edge{position:absolute;right:0;top:0;width:1px;height:100px;background:#000}",
                            "<div id=edge></div><div style='height:300px'></div>"));
    struct Case {
        const char* width;
        const char* size;
        lanternix::TColor colour;
    } cases[] = {
        {"375", "375x345", lanternix::clRed},
        {"1920", "1920x345", lanternix::clLime},
        {"1000", "1000x345", lanternix::clBlue},
        {"1280", "1259x345", lanternix::clBlue}, // the window's three widths keep their pictures
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const auto [size, page] = CaptureWith("wide.html", {"-w", c.width});
        ASSERT_FALSE(page.Empty());
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(page.GetPixel(page.Width() / 2, 200), c.colour);
        if (std::string(c.width) != "1280") EXPECT_EQ(page.GetPixel(page.Width() - 1, 50), lanternix::clBlack);
    }
}

TEST_F(CaptureCliTest, ScaleDrawsTheSameLayoutDenser) {
    // A box 10 pixels in, with a border of one CSS pixel.
    Write("box.html", Page("#box{margin:10px;width:100px;height:50px;border:1px solid #000;background:#fff}",
                           "<div id=box></div><div style='height:300px;background:#ff0000'></div>"));
    struct Case {
        std::vector<std::string> extra;
        const char* size;
        int scale100; // the scale in hundredths
    } cases[] = {
        {{}, "1007x407", 100},
        {{"--scale", "2"}, "2014x814", 200},
        {{"-w", "375", "--scale", "1.5"}, "562x610", 150}, // 407 x 1.5 = 610.5: the half row is dropped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const auto [size, page] = CaptureWith("box.html", c.extra);
        ASSERT_FALSE(page.Empty());
        EXPECT_EQ(size, c.size);
        TBitmap preview;
        preview.LoadFile(Work("wb2.bmp"));
        EXPECT_EQ(preview.Width(), 200);
        // The border's one CSS pixel is scale device pixels wide, from
        // device column 10 x scale on; the row runs through the box.
        const int y = 30 * c.scale100 / 100;
        const int left = 10 * c.scale100 / 100;
        const int width = c.scale100 / 100;
        EXPECT_EQ(page.GetPixel(left - 1, y), lanternix::clWhite);
        for (int x = left; x < left + width; ++x) EXPECT_EQ(page.GetPixel(x, y), lanternix::clBlack) << x;
        if (c.scale100 % 100 == 0) EXPECT_EQ(page.GetPixel(left + width, y), lanternix::clWhite);
        EXPECT_EQ(page.GetPixel(page.Width() / 2, page.Height() - 60 * c.scale100 / 100), lanternix::clRed);
    }
}

// 100,000 CSS rows at scale 2 are 200,000 device rows, far more than one
// band of the browser's: every stripe must land on its own rows, at the
// bands' seams too.
TEST_F(CaptureCliTest, TallPageAtScaleTwoIsExactEverywhere) {
    auto colour = [](int i) { return lanternix::RGBColor(i * 2, 255 - i * 2, (i * 37) % 256); };
    std::string stripes;
    for (int i = 0; i < 100; ++i) {
        const auto c = colour(i);
        stripes += "<div style='height:1000px;background:rgb(" + std::to_string(c & 0xff) + "," +
                   std::to_string((c >> 8) & 0xff) + "," + std::to_string((c >> 16) & 0xff) + ")'></div>";
    }
    Write("tall.html", Page("", stripes));
    TRun run = Run({"tall.html", "-w", "320", "--scale", "2", "--timeout", "300", "--workdir", Work()});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    ASSERT_EQ(FirstLine(run.Out), "640x200090");
    TBitmap page;
    page.LoadFile(Work("wb.bmp"));
    for (int y = 0; y < 200'000; ++y) {
        const auto expected = colour(y / 2000);
        for (int x : {0, 333, 639})
            if (page.GetPixel(x, y) != expected) FAIL() << "row " << y << ", column " << x;
    }
}

TEST_F(CaptureCliTest, SelectorAndClipCaptureOnePartOfThePage) {
    // A red box 50 pixels down, a blue one far taller than the window below
    // it, and a bar wider than the window.
    Write("boxes.html", Page("#a{margin:50px 0 0 30px;width:200px;height:120px;background:#ff0000}"
                             "#tall{margin:20px;width:100px;height:3000px;background:#0000ff}",
                             "<div id=a></div><div id=tall></div>"
                             "<div id=wide style='width:1500px;height:10px;background:#0000ff'></div>"));
    struct Case {
        std::vector<std::string> extra;
        const char* size;
        int x, y;                 // a pixel of the picture
        lanternix::TColor colour; // and its colour
    } cases[] = {
        {{"--selector", "#a"}, "200x120", 0, 0, lanternix::clRed},
        {{"--selector", "#a", "--padding", "10"}, "220x140", 9, 9, lanternix::clWhite},
        {{"--selector", "#a", "--padding", "10"}, "220x140", 10, 10, lanternix::clRed},
        {{"--selector", "#tall"}, "100x3000", 50, 2999, lanternix::clBlue},
        {{"--selector", "div:nth-of-type(2)", "--scale", "2"}, "200x6000", 199, 5999, lanternix::clBlue},
        {{"--selector", "#wide"}, "1500x10", 1499, 5, lanternix::clBlue}, // wider than the window
        {{"--clip", "20,40,20,20"}, "20x20", 9, 9, lanternix::clWhite},
        {{"--clip", "20,40,20,20"}, "20x20", 10, 10, lanternix::clRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.extra));
        const auto [size, page] = CaptureWith("boxes.html", c.extra);
        ASSERT_FALSE(page.Empty());
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(page.GetPixel(c.x, c.y), c.colour);
    }
}

TEST_F(CaptureCliTest, SelectorThatMatchesNothingFailsAndWritesNothing) {
    Write("page.html", Page("", "<p>text</p>"));
    for (const char* selector : {"#missing", "p:not("}) {
        SCOPED_TRACE(selector);
        TRun run = Run({"page.html", "--selector", selector, "-o", "out.png", "--workdir", Work()});
        EXPECT_EQ(run.Exit, 1);
        EXPECT_NE(run.Err.find(selector), std::string::npos) << run.Err;
        EXPECT_FALSE(fs::exists(Work("wb.bmp")));
        EXPECT_FALSE(fs::exists(File("out.png")));
    }
}

TEST_F(CaptureCliTest, HideRemoveCssAndJsShapeThePageBeforeItIsDrawn) {
    // A red banner over a green section; a script of the page's own brings
    // the banner back after the load, as cookie banners do.
    Write("banner.html", Page("#banner{height:100px;background:#ff0000} .rest{height:200px;background:#00ff00}",
                              "<div id=banner></div><div class=rest></div>",
                              "setTimeout(() => { const b = document.getElementById('banner');"
                              " b.style.setProperty('display', 'block'); b.style.setProperty('visibility', 'visible'); }, 300);"));
    Write("blue.css", "#banner { background: #0000ff }");
    struct Case {
        std::vector<std::string> extra;
        const char* size;
        lanternix::TColor at50; // the colour 50 rows down
    } cases[] = {
        {{}, "1007x345", lanternix::clRed},
        {{"--hide", "#banner"}, "1007x345", lanternix::clWhite},
        {{"--remove", "p", "--remove", "#banner"}, "1007x245", lanternix::clLime},
        {{"--css", "@blue.css"}, "1007x345", lanternix::clBlue},
        {{"--js", "document.getElementById('banner').style.background = '#ffff00'"}, "1007x345", lanternix::clYellow},
        // The script's promise is waited for: the height it sets counts.
        {{"--js", "new Promise(r => setTimeout(r, 200)).then(() => document.querySelector('.rest').style.height = '400px')"},
         "1007x545", lanternix::clRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.extra));
        const auto [size, page] = CaptureWith("banner.html", c.extra);
        ASSERT_FALSE(page.Empty());
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(page.GetPixel(500, 50), c.at50);
    }
}

TEST_F(CaptureCliTest, ScriptThatThrowsFailsWithItsMessageAndWritesNothing) {
    Write("page.html", Page("", "<p>text</p>"));
    struct Case {
        std::vector<std::string> extra;
        const char* says;
    } cases[] = {
        {{"--js", "throw new Error('no way in')"}, "the script given to run in the page failed: Error: no way in"},
        {{"--js", "Promise.reject(new TypeError('later'))"}, "TypeError: later"},
        {{"--js", "@missing.js"}, "cannot read missing.js for --js"},
        {{"--hide", "p:not("}, "the selector is not valid CSS: p:not("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args{"page.html", "-o", "out.png", "--workdir", Work()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        TRun run = Run(args);
        EXPECT_EQ(run.Exit, 1);
        EXPECT_NE(run.Err.find(c.says), std::string::npos) << run.Err;
        EXPECT_FALSE(fs::exists(Work("wb.bmp")));
        EXPECT_FALSE(fs::exists(File("out.png")));
    }
}

// The page's own site gets the cookie, the header, the user agent and the
// credentials; another site (another host for the cookie, another port for
// the credentials) gets the header alone. The password shows nowhere.
TEST_F(CaptureCliTest, CookieHeaderUserAgentAndAuthReachTheRightSites) {
    const std::string credentials = "Basic dXNlcjpzM2NyZXQtd29yZA=="; // user:s3cret-word
    LocalServer own, other;
    const std::string otherPort = other.Url("").substr(other.Url("").rfind(':'));
    own.Serve("/page", {.Body = Page("body{background:#00ff00}", "<img src='http://localhost" + otherPort +
                                                                      "/plain.png'><img src='" + other.Url("/locked.png") + "'><div style='height:300px'></div>"),
                        .Authorization = credentials});
    other.Serve("/plain.png", {.ContentType = "image/png"});
    other.Serve("/locked.png", {.ContentType = "image/png", .Authorization = credentials});
    for (const bool fromEnvironment : {false, true}) {
        SCOPED_TRACE(fromEnvironment ? "LANTERNIX_AUTH" : "--auth");
        std::vector<std::string> args{own.Url("/page"),      "--cookie", "session=abc", "--cookie",     "lang=en",
                                      "--header",            "X-Test: yes", "--user-agent", "LanternixTest/1",
                                      "-o",                  "out.png",  "--workdir",   Work()};
        if (fromEnvironment) {
            env_["LANTERNIX_AUTH"] = "user:s3cret-word";
        } else {
            args.insert(args.end(), {"--auth", "user:s3cret-word"});
        }
        TRun run = Run(args);
        env_.erase("LANTERNIX_AUTH");
        ASSERT_EQ(run.Exit, 0) << run.Err;
        TBitmap page;
        page.LoadFile(Work("wb.bmp"));
        EXPECT_EQ(page.GetPixel(500, 200), lanternix::clLime); // the page itself, not a refusal
        EXPECT_EQ(run.Out.find("s3cret"), std::string::npos);
        EXPECT_EQ(run.Err.find("s3cret"), std::string::npos);
        for (const auto& file : fs::recursive_directory_iterator(root_))
            if (file.is_regular_file())
                EXPECT_EQ(lanternix::testing::ReadAll(file.path().string()).find("s3cret"), std::string::npos) << file.path();

        bool served = false;
        for (const std::string& head : own.Heads()) {
            if (head.find("\r\nAuthorization: " + credentials) == std::string::npos) continue;
            served = true;
            EXPECT_NE(head.find("\r\nCookie: session=abc; lang=en"), std::string::npos) << head;
            EXPECT_NE(head.find("\r\nX-Test: yes"), std::string::npos) << head;
            EXPECT_NE(head.find("\r\nUser-Agent: LanternixTest/1\r\n"), std::string::npos) << head;
        }
        EXPECT_TRUE(served);
        const auto heads = other.Heads();
        EXPECT_TRUE(std::any_of(heads.begin(), heads.end(),
                                [](const std::string& head) { return head.find("\r\nHost: localhost") != std::string::npos; }));
        for (const std::string& head : heads) {
            EXPECT_NE(head.find("\r\nX-Test: yes"), std::string::npos) << head;
            // Cookies are the host's whatever the port: only localhost is another site for them.
            if (head.find("\r\nHost: localhost") != std::string::npos)
                EXPECT_EQ(head.find("\r\nCookie:"), std::string::npos) << head;
            EXPECT_EQ(head.find("\r\nAuthorization:"), std::string::npos) << head;
        }
    }
}

TEST_F(CaptureCliTest, MediaOptionsChangeWhatThePageShows) {
    Write("media.html", Page("body{background:#ffffff} div{height:300px}"
                             "@media (prefers-color-scheme: dark){body{background:#000000}}"
                             "@media (prefers-reduced-motion: reduce){div{background:#ff0000}}"
                             "@media print{body{background:#0000ff}}",
                             "<div></div><p style='height:100px'></p>"));
    struct Case {
        const char* option;
        lanternix::TColor below; // the body's colour, below the div
        lanternix::TColor div;
    } cases[] = {
        {nullptr, lanternix::clWhite, lanternix::clWhite},
        {"--dark", lanternix::clBlack, lanternix::clBlack},
        {"--reduced-motion", lanternix::clWhite, lanternix::clRed},
        {"--print", lanternix::clBlue, lanternix::clBlue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option ? c.option : "none");
        const auto [size, page] = CaptureWith("media.html", c.option ? std::vector<std::string>{c.option}
                                                                     : std::vector<std::string>{});
        ASSERT_FALSE(page.Empty());
        EXPECT_EQ(page.GetPixel(500, 100), c.div);
        EXPECT_EQ(page.GetPixel(500, 350), c.below);
    }
}

} // namespace
