// lanternix-cli capture as a user runs it: the real binary and the real
// Chromium, on pages the tests write or serve from 127.0.0.1.
#include "CaptureCli.h"
#include "RunProgram.h"
#include "TempDir.h"
#include "capture/LocalServer.h"
#include "cli/Decode.h"

#include "raster/Bitmap.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using lanternix::testing::ReadAll;
using lanternix::testing::Tree;
using lanternix::testing::Running;
using lanternix::testing::BrowsersUnder;
using lanternix::TBitmap;
using lanternix::testing::LocalServer;
using lanternix::testing::TempDir;
using lanternix::testing::TRun;
using lanternix::testing::CaptureCliTest;
using lanternix::testing::Page;
using Clock = std::chrono::steady_clock;

namespace {

// Runs the capture command end to end through the CaptureCliTest fixture, whose Run, Write, File,
// Work, root_ and env_ hold the process, the files each test writes and the environment it passes.
// Each test writes a page under root_ or serves one from LocalServer, runs the command with
// arguments and checks the exit code, standard output and error, and the files left behind. A
// successful capture leaves the page picture wb.bmp and a 200 × 200 preview wb2.bmp in the work
// folder, which tests load with TBitmap as the reference picture. Failures must leave the work and
// tmp folders empty and no browser running. A test that changes env_ restores it, or sets it for
// the whole test.
TEST_F(CaptureCliTest, WrongCallsPrintUsageExitTwoAndStartNothing) {
    // Snapshot of every path under root_, compared after all cases to prove that no rejected call
    // created or removed a file.
    const auto before = Tree(root_);
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--workdir", Work()}, "no URL given"},
        {{"a.html", "b.html", "--workdir", Work()}, "one URL only, not also 'b.html'"},
        {{"   ", "--workdir", Work()}, "the URL is empty"},
        {{"a.html", "-w", "319", "--workdir", Work()}, "-w must be a whole number from 320 to 7680, not '319'"},
        {{"a.html", "-w", "7681", "--workdir", Work()}, "not '7681'"},
        {{"a.html", "--scale", "0.5", "--workdir", Work()}, "--scale must be a number from 1 to 4"},
        {{"a.html", "--scale", "4.01", "--workdir", Work()}, "not '4.01'"},
        {{"a.html", "--scale", "1.125", "--workdir", Work()}, "not '1.125'"},
        {{"a.html", "--scale", "2x", "--workdir", Work()}, "not '2x'"},
        {{"a.html", "--selector", " ", "--workdir", Work()}, "--selector needs a selector"},
        {{"a.html", "--padding", "5", "--workdir", Work()}, "--padding goes with --selector"},
        {{"a.html", "--selector", "p", "--padding", "-1", "--workdir", Work()}, "--padding must be a whole number"},
        {{"a.html", "--selector", "p", "--clip", "0,0,5,5", "--workdir", Work()}, "cannot go together"},
        {{"a.html", "--clip", "0,0,0,5", "--workdir", Work()}, "--clip must be X,Y,WIDTH,HEIGHT"},
        {{"a.html", "--clip", "1,2,3", "--workdir", Work()}, "not '1,2,3'"},
        {{"a.html", "--cookie", "novalue", "--workdir", Work()}, "a cookie must be NAME=VALUE, not 'novalue'"},
        {{"a.html", "--cookie", "a=b;c", "--workdir", Work()}, "the value of the cookie a cannot hold"},
        {{"a.html", "--header", "X-Test yes", "--workdir", Work()}, "a header must be \"Name: value\""},
        {{"a.html", "--auth", "secretword", "--workdir", Work()}, "the credentials must be USER:PASSWORD"},
        {{"a.html", "--user-agent", "", "--workdir", Work()}, "--user-agent needs one line of text"},
        {{"a.html", "-o", "out.tif", "--workdir", Work()}, "'out.tif'"},
        {{"a.html", "-o", "a.png", "-o", "out.webp", "--workdir", Work()}, "'out.webp'"},
        {{"a.html", "-q", "0", "--workdir", Work()}, "-q must be a whole number from 1 to 100, not '0'"},
        {{"a.html", "--timeout", "0", "--workdir", Work()}, "--timeout must be a whole number from 1"},
        {{"a.html", "--timeout", "1.5", "--workdir", Work()}, "not '1.5'"},
        {{"a.html", "--wait", "-1", "--workdir", Work()}, "--wait must be a whole number from 0"},
        {{"a.html", "--view-height", "0", "--workdir", Work()}, "--view-height must be a whole number from 1"},
        {{"a.html", "--wait-for", " ", "--workdir", Work()}, "--wait-for needs a selector"},
        {{"a.html", "--workdir="}, "--workdir needs a folder"},
        {{"a.html", "--size", "5x5"}, "unknown option '--size'"},
        {{"a.html", "-o"}, "-o needs a value"},
    };
    // Every case is wrong on the command line alone, so each must stop in argument checking: exit
    // 2, its own message and the usage line.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        TRun run = Run(c.args);
        EXPECT_EQ(run.Exit, 2);
        EXPECT_NE(run.Err.find(c.says), std::string::npos) << run.Err;
        EXPECT_NE(run.Err.find("usage: lanternix-cli capture URL"), std::string::npos) << run.Err;
        // The time bound and the tree comparison at the end together show that nothing past
        // argument checking ran.
        EXPECT_LT(run.Took, std::chrono::seconds(5)); // no browser was started
        // Checked on every case, though only the --auth case passes this word, so no message
        // echoes rejected credentials.
        EXPECT_EQ(run.Err.find("secretword"), std::string::npos); // a password is never shown
    }
    EXPECT_EQ(Tree(root_), before);

    // Asking for help is not a wrong call: it exits 0, writes nothing to standard error and prints
    // the usage, with the option list, on standard output.
    TRun help = Run({"--help"});
    EXPECT_EQ(help.Exit, 0);
    EXPECT_EQ(help.Err, "");
    EXPECT_NE(help.Out.find("--timeout SEC"), std::string::npos);
}

TEST_F(CaptureCliTest, CapturesALocalFileAndWritesEveryOutput) {
    // A red page whose only content is a 500-pixel block, so most of the picture is the body
    // colour.
    Write("page.html", Page("body{background:#ff0000}", "<div style='height:500px'></div>"));
    // A path without a scheme, relative to where the command runs.
    TRun run = Run({"page.html", "-w", "1280", "-o", "out.png", "-o", "out.jpg", "-o", "out.gif", "-o",
                    "out.bmp", "-q", "95", "--workdir", Work()});
    // ASSERT stops here because every check below reads files that only a successful run writes.
    ASSERT_EQ(run.Exit, 0) << run.Err;
    // The BMP size line is the file size in KB rounded half up: a file of 2,744,700 bytes gives
    // 2680.37 + 0.5, truncated to 2680.
    const auto kb = std::to_string(static_cast<long long>(fs::file_size(Work("wb.bmp")) / 1024.0 + 0.5));
    // The first line is WIDTHxHEIGHT of the page; the 500-pixel block gives 545 rows, as the
    // 200-pixel one elsewhere gives 245.
    EXPECT_EQ(run.Out, "1259x545\nBMP :" + kb + " KB\n");

    // wb.bmp is the full page at 32 bits per pixel; wb2.bmp is the fixed-size preview.
    TBitmap page, preview;
    page.LoadFile(Work("wb.bmp"));
    preview.LoadFile(Work("wb2.bmp"));
    EXPECT_EQ(page.Width(), 1259);
    EXPECT_EQ(page.Height(), 545);
    EXPECT_EQ(page.BitsPerPixel(), 32);
    EXPECT_EQ(preview.Width(), 200);
    EXPECT_EQ(preview.Height(), 200);

    // The compressed outputs are decoded and checked near the page centre with a tolerance, since
    // JPEG at -q 95 is lossy.
    for (const auto& decoded : {lanternix::test::DecodePng(File("out.png")), lanternix::test::DecodeJpeg(File("out.jpg")),
                                lanternix::test::DecodeGif(File("out.gif"))}) {
        EXPECT_EQ(decoded.Width, 1259);
        EXPECT_EQ(decoded.Height, 545);
        auto pixel = decoded.At(600, 300);
        EXPECT_GT(pixel.R, 240);
        EXPECT_LT(pixel.G, 15);
        EXPECT_LT(pixel.B, 15);
    }
    TBitmap bmp;
    bmp.LoadFile(File("out.bmp"));
    EXPECT_EQ(bmp.Width(), 1259);
    // The BMP output must hold the exact red, with no tolerance.
    EXPECT_EQ(bmp.GetPixel(600, 300), lanternix::clRed);
}

// The PNG file is compressed band by band while the page is drawn; it must
// still hold the picture the export command writes from wb.bmp afterwards,
// and be the file a PNG output written after the capture is. The
// page is taller than the tallest band the browser is ever asked for (16384
// rows), and every stripe has its own colour, so a band out of place or a
// row lost shows.
TEST_F(CaptureCliTest, PngWrittenDuringTheCaptureIsTheExportedOne) {
    // 170 stripes of 100 rows make 17,000 rows, more than one 16384-row band; stripe i has colour
    // (i, 255 - i, i × 37 mod 256) and its number as text.
    std::string stripes;
    for (int i = 0; i < 170; ++i)
        stripes += "<div style='height:100px;background:rgb(" + std::to_string(i) + "," + std::to_string(255 - i) + "," +
                   std::to_string((i * 37) % 256) + ")'>" + std::to_string(i) + "</div>";
    Write("tall.html", Page("", stripes));
    // The outputs go to their own folder so that Tree below sees only them.
    fs::create_directories(root_ / "out");
    TRun run = Run({"tall.html", "-o", "out/a.png", "-o", "out/a.bmp", "-o", "out/b.png", "--workdir", Work()});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    // 170 × 100 rows plus the same 45 extra rows as every capture: 17045.
    ASSERT_EQ(run.Out.substr(0, run.Out.find('\n')), "1007x17045");
    EXPECT_EQ(Tree(root_ / "out"), (std::set<std::string>{"a.bmp", "a.png", "b.png"})); // no part left over

    // The export command, run afterwards on the same work folder, writes its PNG from wb.bmp; it
    // is the reference the streamed file is compared with.
    TRun exported = Run({"out/exported.png", "--workdir", Work()}, {}, "export");
    ASSERT_EQ(exported.Exit, 0) << exported.Err;
    const auto expected = lanternix::test::DecodePng(File("out/exported.png"));
    const auto streamed = lanternix::test::DecodePng(File("out/a.png"));
    EXPECT_EQ(std::make_pair(streamed.Width, streamed.Height), std::make_pair(expected.Width, expected.Height));
    // The decoded RGB of the PNG written during the capture must equal that of the exported one
    // pixel for pixel.
    EXPECT_TRUE(streamed.Rgb == expected.Rgb);
    // A second PNG output in the same run must match the first byte for byte.
    EXPECT_EQ(ReadAll(File("out/b.png")), ReadAll(File("out/a.png")));

    TBitmap page;
    page.LoadFile(Work("wb.bmp"));
    const auto decoded = lanternix::test::DecodePng(File("out/a.png"));
    ASSERT_EQ(decoded.Width, page.Width());
    ASSERT_EQ(decoded.Height, page.Height());
    // Every row and every 53rd column, so each band boundary is crossed while the loop stays
    // short.
    for (int y = 0; y < page.Height(); ++y)
        for (int x = 0; x < page.Width(); x += 53) {
            const auto colour = page.GetPixel(x, y);
            const auto pixel = decoded.At(x, y);
            // TColor packs a colour as B << 16 | G << 8 | R, so the decoded pixel is packed the
            // same way before comparing.
            ASSERT_EQ((lanternix::TColor(pixel.B) << 16) | (pixel.G << 8) | pixel.R, colour) << x << "," << y;
        }
    // Row 16390 is in stripe 163 (16390 / 100), below the first 16384-row band: red 163, green 255
    // - 163 = 92, blue 163 × 37 mod 256.
    EXPECT_EQ(page.GetPixel(900, 16390), lanternix::RGBColor(163, 92, (163 * 37) % 256)); // below the first band
}

// A PNG file that cannot be made fails at its turn, as the export command
// would, after the page picture and the files before it are written.
TEST_F(CaptureCliTest, PngThatCannotBeWrittenFailsAfterTheCapture) {
    Write("page.html", Page("body{background:#00ff00}", "<div style='height:200px'></div>"));
    // The BMP comes first and succeeds; the PNG's folder does not exist, so it fails at its turn.
    TRun run = Run({"page.html", "-o", "first.bmp", "-o", "missing/x.png", "--workdir", Work()});
    EXPECT_EQ(run.Exit, 1);
    EXPECT_NE(run.Err.find("Error Opening File missing/x.png!"), std::string::npos) << run.Err;
    // The size line is still printed, as the capture itself succeeded before the failing output.
    EXPECT_EQ(run.Out.substr(0, run.Out.find('\n')), "1007x245");
    EXPECT_TRUE(fs::exists(File("first.bmp")));
    // Unlike the failures below, the page picture and preview stay in the work folder here.
    EXPECT_EQ(Tree(root_ / "work"), (std::set<std::string>{"wb.bmp", "wb2.bmp"}));
}

TEST_F(CaptureCliTest, WebAddressWithoutSchemeAtTheDefaultWidth) {
    LocalServer server;
    server.Serve("/page", {.Body = Page("", "<div style='height:300px'></div>")});
    // Dropping the scheme passes host:port/page?x=1, so the command must supply the scheme itself
    // and keep the query string.
    const std::string url = server.Url("/page?x=1").substr(std::string("http://").size());
    TRun run = Run({url, "--workdir", Work()});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(run.Out.substr(0, run.Out.find('\n')), "1007x345");
    const auto requests = server.Requests();
    // The server must have seen the exact path with its query.
    EXPECT_NE(std::find(requests.begin(), requests.end(), "/page?x=1"), requests.end());
}

TEST_F(CaptureCliTest, WaitLetsThePageChangeBeforeTheCapture) {
    Write("late.html", Page("body{background:#ff0000}", "<div style='height:100px'></div>",
                            "addEventListener('load', () => setTimeout(() => "
                            "document.body.style.background = '#0000ff', 2000));"));
    // Runs one capture with the extra arguments and returns the colour of a pixel near the top
    // left of wb.bmp.
    auto colourAfter = [&](std::vector<std::string> extra) {
        std::vector<std::string> args{File("late.html"), "--workdir", Work()};
        args.insert(args.end(), extra.begin(), extra.end());
        TRun run = Run(args);
        EXPECT_EQ(run.Exit, 0) << run.Err;
        TBitmap page;
        page.LoadFile(Work("wb.bmp"));
        return page.GetPixel(10, 10);
    };
    // Without a wait the capture ends before the 2000 ms timer turns the body blue.
    EXPECT_EQ(colourAfter({}), lanternix::clRed);
    // A 3000 ms wait outlasts the 2000 ms timer, so the blue body is captured.
    EXPECT_EQ(colourAfter({"--wait", "3000"}), lanternix::clBlue);
}

TEST_F(CaptureCliTest, ThePageIsLaidOutInAWindowOfTheChosenHeight) {
    // The header is one window high, in red; the two blue 100-pixel sections follow, so the first
    // blue row gives the window height.
    Write("hero.html", Page("header{height:100vh;background:#ff0000} section{height:100px;background:#0000ff}",
                            "<header></header><section></section><section></section>"));
    struct Case {
        std::vector<std::string> extra;
        const char* size;
        int heroRows;
    } cases[] = {
        {{"-w", "1280"}, "1259x1045", 800},
        {{}, "1007x1013", 768},
        {{"-w", "800", "--view-height", "500"}, "780x745", 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<std::string> args{File("hero.html"), "--workdir", Work()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        TRun run = Run(args);
        ASSERT_EQ(run.Exit, 0) << run.Err;
        EXPECT_EQ(run.Out.substr(0, run.Out.find('\n')), c.size);
        TBitmap page;
        page.LoadFile(Work("wb.bmp"));
        // The last header row is heroRows - 1, so red there and blue one row lower pin the height
        // exactly.
        EXPECT_EQ(page.GetPixel(10, c.heroRows - 1), lanternix::clRed);
        EXPECT_EQ(page.GetPixel(10, c.heroRows), lanternix::clBlue);
    }
}

TEST_F(CaptureCliTest, WaitForAndNoSettleChooseWhenThePageIsDrawn) {
    // An element that comes 1.5 s after the load, and a section below the
    // first screen that shows only once it has been scrolled into view.
    Write("page.html", Page("body{background:#ff0000} .later{height:300px;opacity:0} .later.shown{opacity:1;"
                            "background:#00ff00}",
                            "<div style='height:1000px'></div><div class=later></div>",
                            "setTimeout(() => { const d = document.createElement('p'); d.id = 'late';"
                            "document.body.appendChild(d); document.body.style.background = '#0000ff'; }, 1500);"
                            "new IntersectionObserver((entries) => entries.forEach((e) => {"
                            "  if (e.isIntersecting) e.target.classList.add('shown'); }))"
                            ".observe(document.querySelector('.later'));"));
    // top is the colour near the page top, later the colour inside the section that appears on
    // scroll.
    struct Case {
        std::vector<std::string> extra;
        lanternix::TColor top, later;
    } cases[] = {
        {{}, lanternix::clRed, lanternix::clLime},
        {{"--no-settle"}, lanternix::clRed, lanternix::clRed},
        {{"--wait-for", "body > #late"}, lanternix::clBlue, lanternix::clLime},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.extra));
        std::vector<std::string> args{File("page.html"), "--workdir", Work()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        TRun run = Run(args);
        ASSERT_EQ(run.Exit, 0) << run.Err;
        // None of these runs may warn, so standard error stays empty.
        EXPECT_EQ(run.Err, "");
        TBitmap page;
        page.LoadFile(Work("wb.bmp"));
        EXPECT_EQ(page.GetPixel(10, 10), c.top);
        // Row 1150 lies inside the section, which spans rows 1000 to 1300.
        EXPECT_EQ(page.GetPixel(10, 1150), c.later);
    }
}

TEST_F(CaptureCliTest, PageThatNeverGoesQuietIsCapturedAtTheTimeoutWithAWarning) {
    LocalServer server;
    // /never accepts the request and never answers, so the page's fetch stays in flight after
    // load.
    server.Serve("/never", LocalServer::Hanging());
    server.Serve("/page", {.Body = Page("body{background:#00ff00}", "<div style='height:200px'></div>",
                                       "addEventListener('load', () => fetch('/never'));")});
    // Long enough for the browser to start and load the page on a busy
    // machine; the request never ends however long it is.
    TRun run = Run({server.Url("/page"), "--timeout", "10", "-o", "page.png", "--workdir", Work()});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    // A page that never settles is not an error: the run warns with the timeout and the reason,
    // then captures.
    EXPECT_EQ(run.Err, "lanternix-cli: warning: the page had not settled after 10 s (a request is still in flight); "
                       "it is captured as it is\n");
    EXPECT_EQ(run.Out.substr(0, run.Out.find('\n')), "1007x245");
    EXPECT_TRUE(fs::exists(File("page.png")));
    // The run ends near the timeout, well before this bound.
    EXPECT_LT(run.Took, std::chrono::seconds(30));
}

// The browser asks for the page's icon (the one a link names, else
// /favicon.ico) once the page has loaded; an icon that never answers is not
// the page's and leaves it settled. A picture the page asks for as late,
// and that comes late, is still waited for.
TEST_F(CaptureCliTest, AnIconThatNeverAnswersIsNotWaitedForAndALateImageIs) {
    LocalServer server;
    // Both the linked icon and the default icon path hang, whichever the browser asks for.
    server.Serve("/icon.png", LocalServer::Hanging());
    server.Serve("/favicon.ico", LocalServer::Hanging());
    // The late picture answers after 1500 ms and is added only after the load event.
    server.Serve("/late.svg", {.ContentType = "image/svg+xml",
                               .Body = "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>"
                                       "<rect width='100' height='100' fill='#ff0000'/></svg>",
                               .Delay = std::chrono::milliseconds(1500)});
    server.Serve("/page", {.Body = Page("body{background:#00ff00} img{display:block;width:100px;height:100px}",
                                       "<link rel='icon' href='/icon.png'><div style='height:200px'></div>",
                                       "addEventListener('load', () => {"
                                       "  const late = new Image(); late.src = '/late.svg';"
                                       "  document.body.prepend(late); });")});
    TRun run = Run({server.Url("/page"), "--timeout", "20", "--workdir", Work()});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    // Empty standard error shows that the hanging icon requests did not keep the page from
    // settling.
    EXPECT_EQ(run.Err, ""); // settled: no warning that a request was still in flight
    TBitmap page;
    page.LoadFile(Work("wb.bmp"));
    // The prepended 100 × 100 image sits at the top left, so red at (50, 50) proves it was waited
    // for; the green at (600, 50) is the body beside it.
    EXPECT_EQ(page.GetPixel(50, 50), lanternix::clRed);
    EXPECT_EQ(page.GetPixel(600, 50), lanternix::RGBColor(0, 255, 0));
}

TEST_F(CaptureCliTest, FailuresExitOneAndWriteNothing) {
    LocalServer server;
    // The page's image never answers, so its load never ends within the timeout.
    server.Serve("/slow", {.Body = Page("", "<img src='/never'>")});
    server.Serve("/never", LocalServer::Hanging());
    Write("picture.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='9' height='9'/>");
    Write("page.html", Page("", "<p>a short page</p>"));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string says;
    } cases[] = {
        {"a load that never ends", {server.Url("/slow"), "--timeout", "8"}, {},
         "the page did not finish loading within 8 s: " + server.Url("/slow")},
        {"a missing file", {File("missing.html")}, {}, "ERR_FILE_NOT_FOUND"},
        {"a document without a body", {File("picture.svg"), "-o", "x.png"}, {}, "body"},
        {"no browser", {File("picture.svg")}, {{"LANTERNIX_BROWSER", "/no/such/browser"}},
         "LANTERNIX_BROWSER is \"/no/such/browser\""},
        {"a picture larger than any file can hold, refused before it is drawn",
         {File("page.html"), "--clip", "0,0,7680,200000", "-o", "x.png"}, {},
         "the picture of 7680 × 200000 pixels needs 5.7 GB, more than the 4 GB a BMP file can hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // env_ is copied and restored after the run, so the browser override of one case does not
        // reach the next.
        auto env = env_;
        for (const auto& [key, value] : c.env) env_[key] = value;
        auto args = c.args;
        // Each case gets the work folder appended after its own arguments.
        args.insert(args.end(), {"--workdir", Work()});
        TRun run = Run(args);
        env_ = env;
        EXPECT_EQ(run.Exit, 1);
        EXPECT_NE(run.Err.find(c.says), std::string::npos) << run.Err;
        EXPECT_EQ(run.Out, "");
        EXPECT_LT(run.Took, std::chrono::seconds(30));
        // Nothing stays in the work folder, the browser's tmp folder or at the output path on any
        // failure.
        EXPECT_EQ(Tree(root_ / "work"), std::set<std::string>{});
        EXPECT_EQ(Tree(root_ / "tmp"), std::set<std::string>{}); // the browser's folders are gone
        EXPECT_FALSE(fs::exists(File("x.png")));
    }
}

TEST_F(CaptureCliTest, TimeoutBoundsABrowserThatNeverAnswers) {
    // Starts, says nothing on the pipe, and would stay for ten minutes.
    Write("mute-browser", "#!/bin/sh\necho $$ > \"" + File("browser.pid") + "\"\nexec sleep 600\n");
    // Makes the script executable for its owner, so it can be started as the browser.
    fs::permissions(File("mute-browser"), fs::perms::owner_all);
    // Set for the rest of this test; the fixture's environment is not restored here.
    env_["LANTERNIX_BROWSER"] = File("mute-browser");
    Write("page.html", Page("", "<p>never seen</p>"));

    TRun run = Run({"page.html", "--timeout", "3", "-o", "x.png", "--workdir", Work()});
    EXPECT_EQ(run.Exit, 1);
    // The message names the timeout given on the command line.
    EXPECT_NE(run.Err.find("could not open a page within 3 s"), std::string::npos) << run.Err;
    // The browser is given up a second early, the last second kept for
    // closing it.
    EXPECT_GE(run.Took, std::chrono::seconds(2));
    EXPECT_LT(run.Took, std::chrono::seconds(15)); // not the 30 s the browser used to get
    EXPECT_EQ(run.Out, "");
    EXPECT_FALSE(fs::exists(File("x.png")));
    EXPECT_EQ(Tree(root_ / "work"), std::set<std::string>{});
    EXPECT_EQ(Tree(root_ / "tmp"), std::set<std::string>{});
    // The PID the script wrote is checked after the run: the process must have been ended, not
    // left to sleep.
    const pid_t browser = std::stoi(ReadAll(File("browser.pid")));
    EXPECT_FALSE(Running(browser)) << "the browser was left running";
}

// Pages that get in the way of a capture: dialogs, scripts that never
// yield, pages that move on by themselves. Each gives one picture or one
// clear error within the time-out (plus a few seconds), and leaves no
// browser behind.
TEST_F(CaptureCliTest, HostilePagesGiveOnePictureOrOneErrorWithinTheTimeout) {
    LocalServer server;
    // Two addresses that redirect to each other without end; only the case with no HTML uses them.
    server.Serve("/loop-a", {.RedirectTo = "/loop-b"});
    server.Serve("/loop-b", {.RedirectTo = "/loop-a"});
    // The timeout given to every case, also the base of the time bound below.
    constexpr std::chrono::seconds kBound{10};
    const std::string green = "body{background:#00ff00}";
    const std::string block = "<div style='height:900px'></div>";
    // Runs the script 30 ms after the load event, so the load itself completes first.
    auto afterLoad = [](const std::string& script) {
        return "addEventListener('load', function () { setTimeout(function () { " + script + " }, 30); });";
    };
    Write("elsewhere.html", Page(green, "<div style='height:700px'></div>"));
    struct Case {
        const char* name;
        // html is the page written for the case; exit, says and height are what it must give.
        std::string html;       // written as NAME.html; empty: the address is the server's loop
        int exit;
        std::string says;       // on standard error
        // Zero means the height is not checked, as where the page moves to another.
        std::int32_t height;    // of the picture, when there is one
    } cases[] = {
        {"alert-in-load", Page(green, block, "alert('hello')"), 0, "dismissed the page's alert dialog: \"hello\"", 945},
        {"alert-after-load", Page(green, block, afterLoad("alert('late')")), 0, "", 945},
        {"confirm-and-prompt", Page(green, block, "if (!confirm('sure?') && prompt('name?') === null) {}"), 0,
         "dismissed the page's prompt dialog: \"name?\"", 945},
        {"busy-after-load", Page(green, block, afterLoad("while (true) {}")), 0, "", 945},
        {"spinner",
         Page(green + "@keyframes spin{to{transform:rotate(1turn)}} i{display:block;height:20px;animation:spin 1s infinite}",
              "<i></i><div style='height:880px'></div>"),
         0, "the page moves for ever; stopped at their start for the picture: 1 animation", 945},
        {"popup", Page(green, block, "window.open('elsewhere.html')"), 0, "", 945},
        {"meta-refresh", "<meta http-equiv=refresh content=1>" + Page(green, block), 0, "", 945},
        {"moves-away", Page(green, block, afterLoad("location.href = 'elsewhere.html'")), 0, "", 0},
        {"redirect-loop", "", 1, "ERR_TOO_MANY_REDIRECTS", 0},
        {"script-loop", Page(green, block, "location.replace('script-loop.html?' + Math.random())"), 1,
         "did not finish loading within 10 s", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The redirect loop is the default address, replaced by the written file when the case has
        // HTML.
        std::string address = server.Url("/loop-a");
        if (!c.html.empty()) {
            Write(std::string(c.name) + ".html", c.html);
            address = File(std::string(c.name) + ".html");
        }
        // The bound leaves a loaded machine time to start the browser.
        TRun run = Run({address, "--timeout", std::to_string(kBound.count()), "-o", "x.png", "--workdir", Work()});
        EXPECT_EQ(run.Exit, c.exit) << run.Err;
        // A case with an empty says passes whatever standard error holds, as find("") is 0.
        EXPECT_NE(run.Err.find(c.says), std::string::npos) << run.Err;
        // The run may exceed the timeout only by the time needed to close the browser.
        EXPECT_LT(run.Took, kBound + std::chrono::seconds(8));
        if (c.exit == 0) {
            TBitmap page;
            page.LoadFile(Work("wb.bmp"));
            // A height of 0 skips the check, as in moves-away where the page loaded later decides
            // the size.
            if (c.height) {
                EXPECT_EQ(page.Height(), c.height);
            }
            // Every successful case, the page that moves away included, is green at the top.
            EXPECT_EQ(page.GetPixel(10, 10), lanternix::clLime);
            EXPECT_TRUE(fs::exists(File("x.png")));
        } else {
            EXPECT_FALSE(fs::exists(File("x.png")));
            EXPECT_EQ(run.Out, "");
        }
        // Killed processes take a moment to go on a loaded machine.
        const auto gone = Clock::now() + std::chrono::seconds(5);
        while (!BrowsersUnder(root_ / "tmp").empty() && Clock::now() < gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(BrowsersUnder(root_ / "tmp"), std::vector<pid_t>{});
        EXPECT_EQ(Tree(root_ / "tmp"), std::set<std::string>{});
        // Clears the output and work folder so the next case sees only what it writes itself.
        fs::remove(File("x.png"));
        fs::remove_all(Work());
        fs::create_directories(Work());
    }
}

TEST_F(CaptureCliTest, InterruptEndsTheBrowserAndLeavesNothing) {
    LocalServer server;
    server.Serve("/slow", {.Body = Page("", "<img src='/never'>")});
    server.Serve("/never", LocalServer::Hanging());
    // The page waits on /never, so the run is still busy when it is interrupted after 2500 ms.
    TRun run = Run({server.Url("/slow"), "-o", "x.png", "--workdir", Work()}, std::chrono::milliseconds(2500));
    // 128 + SIGINT is the usual exit code of a process ended by that signal.
    EXPECT_EQ(run.Exit, 128 + SIGINT) << run.Err;
    EXPECT_LT(run.Took, std::chrono::seconds(20));
    EXPECT_FALSE(fs::exists(File("x.png")));
    EXPECT_EQ(Tree(root_ / "work"), std::set<std::string>{});
    EXPECT_EQ(Tree(root_ / "tmp"), std::set<std::string>{});
}

} // namespace
