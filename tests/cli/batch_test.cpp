// lanternix-cli batch run as a user runs it, on pages the tests write or
// serve from 127.0.0.1, its files read back by the real decoders; and
// capture and batch on a browser that runs already (--browser-url).
#include "CaptureCli.h"
#include "JsonLines.h"
#include "RemoteBrowser.h"
#include "capture/LocalServer.h"
#include "cli/Decode.h"
#include "cli/BatchList.h"

#include "raster/Bitmap.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <atomic>
#include <sstream>
#include <thread>

namespace {

using lanternix::testing::BrowsersUnder;
using lanternix::testing::CaptureCliTest;
using lanternix::testing::FreePort;
using lanternix::testing::JsonLines;
using lanternix::testing::LocalServer;
using lanternix::testing::Page;
using lanternix::testing::RemoteBrowser;
using lanternix::testing::Tree;
using lanternix::testing::TRun;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A page of one colour: css colours the body, r, g and b are the same colour for comparing decoded
// pixels, and height is the div's height in CSS pixels.
struct Block {
    const char* css;
    int r, g, b;
    int height;
};

// The page is a body of the block's colour holding one empty div of the block's height, so the
// page height follows the height field.
std::string BlockPage(const Block& block) {
    return Page(std::string("body{background:") + block.css + "}", "<div style='height:" +
                                                                       std::to_string(block.height) + "px'></div>");
}

// Adds to CaptureCliTest the batch runner and a check that no browser outlives a run.
class BatchCliTest : public CaptureCliTest {
protected:
    // Each run gets LANTERNIX_HOME pointed at the work folder, then runs the batch command,
    // optionally signalled after signalAfter.
    TRun Batch(std::vector<std::string> args, std::optional<std::chrono::milliseconds> signalAfter = {}) {
        env_["LANTERNIX_HOME"] = Work();
        return Run(std::move(args), signalAfter, "batch");
    }
    // Nothing of a browser left: no process, no folder.
    void ExpectNoBrowserLeft() {
        // Browser processes may take a moment to exit after the batch returns. The check therefore
        // polls every 50 ms for up to 5 s before it asserts.
        const auto gone = Clock::now() + std::chrono::seconds(5);
        while (!BrowsersUnder(root_ / "tmp").empty() && Clock::now() < gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The assertion runs even when the wait timed out, so a browser left under tmp fails the
        // test. The second assertion requires tmp's files to be gone too.
        EXPECT_EQ(BrowsersUnder(root_ / "tmp"), std::vector<pid_t>{});
        EXPECT_EQ(Tree(root_ / "tmp"), std::set<std::string>{});
    }
};

// Five blocks of distinct colours and heights. Tests with more pages reuse them as kBlocks[i % 5].
const Block kBlocks[] = {
    {"#c81e1e", 0xc8, 0x1e, 0x1e, 2000}, {"#1ec832", 0x1e, 0xc8, 0x32, 900},  {"#1e32c8", 0x1e, 0x32, 0xc8, 3100},
    {"#c8c81e", 0xc8, 0xc8, 0x1e, 1500}, {"#7d1ec8", 0x7d, 0x1e, 0xc8, 2600},
};

// Five local pages in three formats with thumbnails, each checked through the real PNG, BMP and
// JPEG decoders and the JSON line of its page.
TEST_F(BatchCliTest, EveryPageInEveryFormatWithThumbnailsAndJsonLines) {
    std::string list = "# five pages\n\n";
    for (int i = 0; i < 5; ++i) {
        const std::string name = "page" + std::to_string(i) + ".html";
        Write(name, BlockPage(kBlocks[i]));
        list += File(name) + "\n";
    }
    Write("list.txt", list);
    // The --name "{n}-{host}" gives files like out/3-file.png: the list line, then "file" as the
    // host of a local path.
    TRun run = Batch({"--list", "list.txt", "-j", "3", "--out-dir", "out", "-f", "png", "-f", "bmp", "-f", "jpg",
                      "--thumb", "60x40", "--border", "clRed", "--json", "--name", "{n}-{host}", "-v"});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    // Nothing may print "the browser unknown": with -v, the browser's processor time must be known
    // by the end.
    EXPECT_NE(run.Err.find("5 pages in"), std::string::npos) << run.Err;
    // -v: every phase's line, and the browser's processor time, which we
    // learn of once it has ended.
    for (const char* phase : {"connect", "load", "settle", "paint", "decode", "encode", "idle"})
        EXPECT_NE(run.Err.find("\n  " + std::string(phase) + " "), std::string::npos) << phase << "\n" << run.Err;
    EXPECT_EQ(run.Err.find("the browser unknown"), std::string::npos) << run.Err;
    const auto lines = JsonLines(run.Out);
    ASSERT_EQ(lines.size(), 5u) << run.Out;
    std::set<std::string> files;
    for (const auto& line : lines) {
        EXPECT_TRUE(line["error"].is_null()) << line;
        const int i = line["n"].get<int>() - 3; // the list's third line is the first address
        ASSERT_TRUE(i >= 0 && i < 5) << line;
        EXPECT_EQ(line["address"], File("page" + std::to_string(i) + ".html"));
        // Each picture is expected 1007 pixels wide and 45 pixels taller than its block.
        EXPECT_EQ(line["width"], 1007);
        EXPECT_EQ(line["height"], kBlocks[i].height + 45);
        EXPECT_EQ(line["files"].size(), 6u);
        // Where the page's time went: the phases of its one try, together
        // no longer than the try (each rounded to a millisecond).
        const auto& timings = line["timings"];
        // The backoff entry is left out of the sum. The slack is one millisecond per entry of
        // timings, each entry having been rounded.
        long phases = 0;
        for (const auto& [phase, ms] : timings.items())
            if (phase != "backoff") phases += ms.get<long>();
        EXPECT_LE(phases, line["ms"].get<long>() + static_cast<long>(timings.size())) << line;
        for (const char* drawn : {"paint", "decode", "encode"}) EXPECT_GT(timings[drawn], 0) << drawn << line;
        // No page was tried again, so no time went to waiting between tries.
        EXPECT_EQ(timings["backoff"], 0) << line;
        for (const auto& file : line["files"]) files.insert(fs::path(file.get<std::string>()).filename());

        // The file names use the list line, i + 3, as {n}, matching the "{n}-{host}" template.
        const std::string base = File("out/" + std::to_string(i + 3) + "-file");
        SCOPED_TRACE(base);
        const auto png = lanternix::test::DecodePng(base + ".png");
        EXPECT_EQ(png.Width, 1007);
        EXPECT_EQ(png.Height, kBlocks[i].height + 45);
        // The pixel at x 500, 5 pixels above the block's bottom, must still be the block's colour
        // in the full-length PNG.
        const auto pixel = png.At(500, kBlocks[i].height - 5);
        EXPECT_EQ(std::make_tuple(pixel.R, pixel.G, pixel.B), std::make_tuple(kBlocks[i].r, kBlocks[i].g, kBlocks[i].b));
        lanternix::TBitmap bmp;
        bmp.LoadFile(base + ".bmp");
        EXPECT_EQ(bmp.Height(), kBlocks[i].height + 45);
        EXPECT_EQ(bmp.GetPixel(500, 10), lanternix::RGBColor(kBlocks[i].r, kBlocks[i].g, kBlocks[i].b));
        EXPECT_EQ(lanternix::test::DecodeJpeg(base + ".jpg").Height, kBlocks[i].height + 45);
        const auto thumb = lanternix::test::DecodePng(base + "-thumb.png");
        EXPECT_EQ(std::make_pair(thumb.Width, thumb.Height), std::make_pair(60, 40));
        // The thumbnail's corner is red from --border clRed.
        EXPECT_EQ(thumb.At(0, 0).R, 255); // the border
        // The thumbnail's centre is the block's green within 4, allowing for the box filter's
        // rounding.
        EXPECT_NEAR(thumb.At(30, 20).G, kBlocks[i].g, 4); // the box filter rounds
    }
    // Five pages with six files each make 30. The set must equal the output folder exactly, so no
    // partly written file may remain.
    EXPECT_EQ(files, Tree(root_ / "out")); // every file reported, and nothing else (no part left over)
    EXPECT_EQ(files.size(), 30u);
    EXPECT_EQ(Tree(root_ / "work"), std::set<std::string>{}); // wb.bmp is left alone
    ExpectNoBrowserLeft();
}

// The list has five lines: a missing file, a refused port, a page that never answers, a crash
// address and one good page.
TEST_F(BatchCliTest, FailedPagesAreReportedAndTheOthersWritten) {
    LocalServer server;
    server.Serve("/good", {.Body = BlockPage(kBlocks[1])});
    server.Serve("/never", LocalServer::Hanging());
    // The address uses a port from FreePort, expected to have no listener, so the connection is
    // refused.
    const std::string refused = "http://127.0.0.1:" + std::to_string(FreePort()) + "/";
    Write("list.txt", File("missing.html") + "\n" + refused + "\n" + server.Url("/never") + "\nchrome://crash\n" +
                          server.Url("/good") + "\n");
    TRun run = Batch({"--list", "list.txt", "-j", "2", "--out-dir", "out", "--json", "--timeout", "8", "--name", "{n}",
                      "--retries", "0"});
    // Exit status 1 means some pages failed in a valid call; wrong calls give 2.
    EXPECT_EQ(run.Exit, 1) << run.Err;
    const auto lines = JsonLines(run.Out);
    ASSERT_EQ(lines.size(), 5u) << run.Out;
    std::map<int, nlohmann::json> byLine;
    for (const auto& line : lines) byLine[line["n"].get<int>()] = line;
    for (int failed : {1, 2, 3, 4}) {
        SCOPED_TRACE(failed);
        EXPECT_TRUE(byLine[failed]["error"].is_string()) << byLine[failed];
        EXPECT_EQ(byLine[failed]["files"].size(), 0u);
        EXPECT_NE(run.Err.find("page " + std::to_string(failed) + " ("), std::string::npos) << run.Err;
    }
    // Page 3 hangs, so it fails on the 8 s --timeout. With --retries 0 it is not tried again.
    EXPECT_NE(byLine[3]["error"].get<std::string>().find("within 8 s"), std::string::npos) << byLine[3];
    EXPECT_TRUE(byLine[5]["error"].is_null()) << byLine[5];
    // Failed pages leave no file at all; only the fifth line's picture is written.
    EXPECT_EQ(Tree(root_ / "out"), std::set<std::string>{"5.png"}) << run.Err;
    EXPECT_NE(run.Err.find("1 captured, 4 failed"), std::string::npos) << run.Err;
    ExpectNoBrowserLeft();
}

// A slot's page is written while the slot captures its next one in a tab
// opened beforehand: every picture still has its own page's size and
// colours, top and bottom, and a page whose file cannot be written (a
// folder stands where its PNG goes) fails alone, its BMP written all the
// same, while the pages after it are whole.
TEST_F(BatchCliTest, PagesWrittenWhileTheNextAreCapturedKeepTheirOwnFiles) {
    // Eight served pages at two at a time, in PNG and BMP, so each slot writes one page while it
    // captures the next.
    LocalServer server;
    std::vector<std::string> args = {"-j", "2", "--out-dir", "out", "--name", "{n}", "-f", "png", "-f", "bmp",
                                     "--json", "--retries", "0"};
    constexpr int kPages = 8;
    for (int i = 0; i < kPages; ++i) {
        server.Serve("/p" + std::to_string(i), {.Body = BlockPage(kBlocks[i % 5])});
        args.push_back(server.Url("/p" + std::to_string(i)));
    }
    // A folder at out/3.png makes writing the third page's PNG fail, since page numbers start at
    // 1.
    fs::create_directories(root_ / "out" / "3.png");
    TRun run = Batch(args);
    EXPECT_EQ(run.Exit, 1) << run.Err;
    const auto lines = JsonLines(run.Out);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kPages)) << run.Out;
    std::set<int> reported;
    for (const auto& line : lines) {
        const int n = line["n"].get<int>();
        reported.insert(n);
        SCOPED_TRACE(line.dump());
        EXPECT_EQ(line["tries"], 1);
        // The nth page was served from kBlocks[(n - 1) % 5], because the URLs start at /p0.
        const Block& block = kBlocks[(n - 1) % 5];
        EXPECT_EQ(line["height"], block.height + 45);
        const std::string base = File("out/" + std::to_string(n));
        if (n == 3) {
            ASSERT_TRUE(line["error"].is_string());
            EXPECT_NE(line["error"].get<std::string>().find("3.png"), std::string::npos);
            // The BMP of the failed page is still written and reported, under the relative out-dir
            // given.
            EXPECT_EQ(line["files"], nlohmann::json::array({"out/3.bmp"}));
        } else {
            EXPECT_TRUE(line["error"].is_null());
            const auto png = lanternix::test::DecodePng(base + ".png");
            ASSERT_EQ(png.Height, block.height + 45);
            // Both the top row and the bottom row of the block are checked, so a picture cut short
            // or mixed with another page's picture is caught.
            for (const int y : {0, block.height - 1}) {
                const auto pixel = png.At(500, y);
                EXPECT_EQ(std::make_tuple(pixel.R, pixel.G, pixel.B), std::make_tuple(block.r, block.g, block.b)) << y;
            }
        }
        lanternix::TBitmap bmp;
        bmp.LoadFile(base + ".bmp");
        EXPECT_EQ(bmp.Height(), block.height + 45);
        EXPECT_EQ(bmp.GetPixel(500, block.height - 1), lanternix::RGBColor(block.r, block.g, block.b));
    }
    // Each of the eight page numbers must be reported exactly once.
    EXPECT_EQ(reported.size(), static_cast<std::size_t>(kPages)); // each page once
    EXPECT_NE(run.Err.find("7 captured, 1 failed"), std::string::npos) << run.Err;
    ExpectNoBrowserLeft();
}

// Two addresses at three widths: six pictures, each as wide as its width,
// named by it, from one load of each address at each width whatever the
// number of formats.
TEST_F(BatchCliTest, EveryAddressAtEveryWidth) {
    LocalServer server;
    server.Serve("/a", {.Body = BlockPage(kBlocks[0])});
    server.Serve("/b", {.Body = BlockPage(kBlocks[1])});
    // -w takes comma lists and may be repeated, so "375,1280" and "800" give three widths. Two
    // addresses at three widths make six captures, each in two formats, so 12 files.
    TRun run = Batch({server.Url("/a"), server.Url("/b"), "-w", "375,1280", "-w", "800", "-f", "png", "-f", "jpg",
                      "--out-dir", "out", "--json", "-j", "3"});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(JsonLines(run.Out).size(), 6u) << run.Out;
    // The picture width expected for each requested width; it is not always the width requested.
    const std::pair<const char*, int> widths[] = {{"375", 375}, {"1280", 1259}, {"800", 780}};
    EXPECT_EQ(Tree(root_ / "out").size(), 12u);
    for (const auto& [width, pixels] : widths) {
        for (const char* path : {"a", "b"}) {
            SCOPED_TRACE(std::string(path) + " " + width);
            // With no --name, the file is named by line, SlugOf of the address, and width, e.g.
            // "1-<slug>-375". SlugOf is the program's own slug function.
            const std::string stem =
                std::string(path[0] == 'a' ? "1-" : "2-") + lanternix::cli::SlugOf(server.Url("/") + path) + "-" + width;
            const auto png = lanternix::test::DecodePng(File("out/" + stem + ".png"));
            EXPECT_EQ(png.Width, pixels);
            EXPECT_EQ(lanternix::test::DecodeJpeg(File("out/" + stem + ".jpg")).Width, pixels);
        }
    }
    // Each address is requested three times, once per width. This shows the PNG and the JPEG of
    // one size come from a single load.
    const auto requests = server.Requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/a"), 3);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/b"), 3);
}

// A page that fails for a passing reason is tried again and captured; one
// that fails for good is tried once. --failed lists what still failed on
// the lines it had, so that --list of it names the files as before.
TEST_F(BatchCliTest, PassingFailuresAreTriedAgainAndWhatFailedCanBeRunAgain) {
    LocalServer server;
    // Its first request times out (a dropped one Chromium would ask again
    // itself, as often as it sees fit). The time-out leaves a loaded
    // machine room to capture the other pages at the first try.
    server.Serve("/flaky", {.Body = BlockPage(kBlocks[2]), .HangFirst = 1});
    server.Serve("/good", {.Body = BlockPage(kBlocks[1])});
    // List lines: 1 good, 2 flaky, 3 a comment, 4 a file not yet written.
    Write("list.txt", server.Url("/good") + "\n" + server.Url("/flaky") + "\n# a comment\n" + File("later.html") + "\n");
    TRun run = Batch({"--list", "list.txt", "--out-dir", "out", "--json", "--name", "{n}", "--failed", "failed.txt",
                      "-j", "2", "--timeout", "8"});
    EXPECT_EQ(run.Exit, 1) << run.Err;
    std::map<int, nlohmann::json> byLine;
    for (const auto& line : JsonLines(run.Out)) byLine[line["n"].get<int>()] = line;
    ASSERT_EQ(byLine.size(), 3u) << run.Out;
    EXPECT_EQ(byLine[1]["tries"], 1);
    EXPECT_TRUE(byLine[2]["error"].is_null()) << byLine[2];
    // The flaky page's first request hangs past the 8 s time-out, and the second succeeds. With no
    // --retries given, this one extra try happens.
    EXPECT_EQ(byLine[2]["tries"], 2) << ::testing::PrintToString(server.Requests());
    EXPECT_NE(run.Err.find("page 2 (" + server.Url("/flaky") + "): "), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("tried again in"), std::string::npos) << run.Err;
    // A missing file is a final failure, reported as ERR_FILE_NOT_FOUND, and is not tried again.
    EXPECT_NE(byLine[4]["error"].get<std::string>().find("ERR_FILE_NOT_FOUND"), std::string::npos) << byLine[4];
    EXPECT_EQ(byLine[4]["tries"], 1); // final: not tried again
    EXPECT_EQ(lanternix::testing::ReadAll(File("failed.txt")), "\n\n\n" + File("later.html") + "\n");

    // Once later.html exists, the rerun captures only that page as 4.png beside the earlier files.
    // failed.txt is then written empty, since nothing failed.
    Write("later.html", BlockPage(kBlocks[3]));
    TRun again = Batch({"--list", "failed.txt", "--out-dir", "out", "--json", "--name", "{n}", "--failed", "failed.txt"});
    EXPECT_EQ(again.Exit, 0) << again.Err;
    EXPECT_EQ(JsonLines(again.Out).size(), 1u) << again.Out;
    EXPECT_EQ(Tree(root_ / "out"), (std::set<std::string>{"1.png", "2.png", "4.png"}));
    EXPECT_EQ(lanternix::testing::ReadAll(File("failed.txt")), "");
}

TEST_F(BatchCliTest, AFailingScriptIsNotTriedAgain) {
    Write("page.html", BlockPage(kBlocks[0]));
    // The script throws on every try, so despite --retries 3 the page is tried once.
    TRun run = Batch({"page.html", "--out-dir", "out", "--json", "--js", "throw new Error('no')", "--retries", "3"});
    EXPECT_EQ(run.Exit, 1) << run.Err;
    const auto lines = JsonLines(run.Out);
    ASSERT_EQ(lines.size(), 1u) << run.Out;
    EXPECT_EQ(lines[0]["tries"], 1);
    EXPECT_EQ(run.Err.find("tried again"), std::string::npos) << run.Err;
}

// --resume captures only the pages whose files are not all there.
TEST_F(BatchCliTest, ResumeSkipsPagesWhoseFilesAreThere) {
    LocalServer server;
    std::vector<std::string> args = {"--out-dir", "out", "--json", "-f", "png", "-f", "bmp", "--name", "{n}", "--resume"};
    for (int i = 0; i < 3; ++i) {
        server.Serve("/p" + std::to_string(i), {.Body = BlockPage(kBlocks[i])});
        args.push_back(server.Url("/p" + std::to_string(i)));
    }
    // The first run writes all six files, PNG and BMP for three pages.
    ASSERT_EQ(Batch(args).Exit, 0);
    // Removing only the BMP of page 2 makes that page incomplete, which is enough for --resume to
    // capture it again.
    fs::remove(File("out/2.bmp"));
    // The count of requests taken before the second run is later cut from the log, so only the
    // second run's requests remain.
    const std::size_t before = server.Requests().size();
    TRun run = Batch(args);
    ASSERT_EQ(run.Exit, 0) << run.Err;
    std::map<int, nlohmann::json> byLine;
    for (const auto& line : JsonLines(run.Out)) byLine[line["n"].get<int>()] = line;
    // Skipped pages still get JSON lines, with tries 0 and their existing files.
    EXPECT_EQ(byLine[1]["tries"], 0);
    EXPECT_EQ(byLine[1]["files"].size(), 2u);
    EXPECT_EQ(byLine[2]["tries"], 1);
    EXPECT_EQ(byLine[3]["tries"], 0);
    auto requests = server.Requests();
    requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(before));
    // Favicon requests the browser may make are dropped before the comparison.
    std::erase(requests, "/favicon.ico");
    // Page 2 was served as /p1, since the URLs start at /p0. It is the only page loaded again.
    EXPECT_EQ(requests, std::vector<std::string>{"/p1"});
    EXPECT_EQ(Tree(root_ / "out").size(), 6u);
    EXPECT_NE(run.Err.find("2 skipped"), std::string::npos) << run.Err;
}

// A job file: its defaults for every page, a page's own options over them,
// and the command line over the defaults.
TEST_F(BatchCliTest, AJobFileGivesDefaultsAndEachPageItsOwnOptions) {
    Write("a.html", BlockPage(kBlocks[0]));
    Write("b.html", Page("body{margin:0}", "<div id='box' style='margin:40px;width:200px;height:100px;background:#00f'></div>"));
    // The defaults ask for two widths, an out-dir, JSON and two formats. Page b overrides name,
    // width and adds a selector.
    Write("job.yaml", "# two pages\n"
                      "defaults:\n"
                      "  width: [375, 800]\n"
                      "  out-dir: from-file\n"
                      "  json: true\n"
                      "  format: [png, bmp]\n"
                      "pages:\n"
                      "  - " + File("a.html") + "\n"
                      "  - url: " + File("b.html") + "\n"
                      "    name: 'box-{width}'\n"
                      "    selector: '#box'\n"
                      "    width: 500\n");
    // The command line's --out-dir and -f png replace the job file's out-dir and format list.
    TRun run = Batch({"--job", "job.yaml", "--out-dir", "out", "-f", "png"});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(JsonLines(run.Out).size(), 3u) << run.Out;
    const std::string a = "1-" + lanternix::cli::SlugOf(File("a.html"));
    // Page a is taken at both default widths. Page b is taken only at its own width of 500, named
    // by its own template, so three pictures in all.
    EXPECT_EQ(Tree(root_ / "out"), (std::set<std::string>{a + "-375.png", a + "-800.png", "box-500.png"}));
    EXPECT_FALSE(fs::exists(File("from-file")));
    EXPECT_EQ(lanternix::test::DecodePng(File("out/" + a + "-375.png")).Width, 375);
    // The requested width of 800 gives a picture 780 wide, the same as in
    // EveryAddressAtEveryWidth.
    EXPECT_EQ(lanternix::test::DecodePng(File("out/" + a + "-800.png")).Width, 780);
    const auto box = lanternix::test::DecodePng(File("out/box-500.png"));
    // The selector gives only the 200 by 100 box, whose centre is blue.
    EXPECT_EQ(std::make_pair(box.Width, box.Height), std::make_pair(200, 100));
    EXPECT_EQ(box.At(100, 50).B, 255);
}

// A relative path in a job file is read from the job file's folder, one on
// the command line from the working folder.
TEST_F(BatchCliTest, AJobFilesPathsAreItsOwnFolders) {
    fs::create_directories(File("jobs/pages"));
    Write("jobs/pages/a.html", BlockPage(kBlocks[0]));
    Write("jobs/pages/b.html", BlockPage(kBlocks[1]));
    Write("jobs/urls.txt", File("jobs/pages/b.html") + "\n");
    Write("jobs/blue.css", "body{background:#1e32c8 !important}");
    // The list, failed file, out-dir and the css file of the job are all relative to jobs/.
    Write("jobs/job.yaml", "defaults:\n"
                           "  out-dir: out\n"
                           "  list: urls.txt\n"
                           "  failed: failed.txt\n"
                           "  name: '{n}'\n"
                           "pages:\n"
                           "  - url: pages/a.html\n"
                           "    css: '@blue.css'\n");
    TRun run = Batch({"--job", "jobs/job.yaml"});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    // The list's page comes first as 1.png and the job's own page second as 2.png.
    EXPECT_EQ(Tree(root_ / "jobs/out"), (std::set<std::string>{"1.png", "2.png"}));
    EXPECT_TRUE(fs::exists(File("jobs/failed.txt")));
    // The list's page is b.html in green; the job's page is a.html, turned blue by the css file.
    EXPECT_EQ(lanternix::test::DecodePng(File("jobs/out/1.png")).At(10, 10).G, 0xc8) << "the list's page, green";
    EXPECT_EQ(lanternix::test::DecodePng(File("jobs/out/2.png")).At(10, 10).B, 0xc8) << "styled by blue.css";

    // The command line's own paths stay the working folder's.
    Write("urls.txt", "jobs/pages/a.html\n");
    // The --list and --out-dir given on the command line are read from the working folder. This
    // urls.txt names a.html, so 1.png is red.
    run = Batch({"--job", "jobs/job.yaml", "--out-dir", "here", "--list", "urls.txt"});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(Tree(root_ / "here"), (std::set<std::string>{"1.png", "2.png"}));
    EXPECT_EQ(lanternix::test::DecodePng(File("here/1.png")).At(10, 10).R, 0xc8) << "the working folder's list";
}

TEST_F(BatchCliTest, AWrongJobFileIsAWrongCallNamingTheLineAndTheKey) {
    struct Case {
        const char* yaml;
        const char* says;
    } cases[] = {
        {"defaults:\n  widht: 375\n", "job.yaml:2: 'widht' is no option of batch"},
        {"defaults:\n  out-dir: x\n  jobs: 99\n", "job.yaml:3: jobs: -j"},
        {"defaults:\n  json: maybe\n", "job.yaml:2: json: true or false"},
        {"defaults:\n  timeout: [5, 6]\n", "job.yaml:2: timeout: takes one value"},
        {"defaults:\n  recycle: -3\n", "job.yaml:2: recycle: --recycle"},
        {"defaults:\n  width: [375, 90]\n", "job.yaml:2: width: -w"},
        {"defaults:\n  slots: [2, 0]\n", "job.yaml:2: slots: --slots"},
        {"pages:\n  - url: a.html\n    jobs: 2\n", "job.yaml:3: 'jobs' is no option of a page"},
        {"pages:\n  - a.html\n  - selector: main\n", "job.yaml:3: a page needs a url"},
        {"pages:\n  - url: a.html\n    padding: 4\n", "job.yaml:2: --padding goes with --selector"},
        {"pages:\n  - url: a.html\n    name: {n}\n", "job.yaml:3: name: needs a text, not a mapping"},
        {"pages:\n  - url: a.html\n    name: {n}-a\n", "job.yaml:3: not YAML"},
        {"pages:\n  - url: a.html\n    scale: 7\n", "job.yaml:3: scale: --scale"},
        {"page:\n  - a.html\n", "job.yaml:1: 'page' is neither defaults nor pages"},
        {"defaults: [\n", "job.yaml:"},
        {"- a.html\n", "job.yaml:1: a job file is a mapping"},
        {"", "job.yaml:1: a job file is a mapping"},
    };
    // Each bad job file must be refused with exit status 2 and a message naming the file, the line
    // and the key, before any output folder exists.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yaml);
        Write("job.yaml", c.yaml);
        TRun run = Batch({"--job", "job.yaml", "--out-dir", "out"});
        EXPECT_EQ(run.Exit, 2) << run.Err;
        EXPECT_NE(run.Err.find(c.says), std::string::npos) << run.Err;
        EXPECT_FALSE(fs::exists(File("out")));
    }
    // An unreadable job file gives exit status 1, not the 2 of a wrong call.
    TRun missing = Batch({"--job", "nothing.yaml"});
    EXPECT_EQ(missing.Exit, 1);
    EXPECT_NE(missing.Err.find("cannot read the job file nothing.yaml"), std::string::npos) << missing.Err;
}

TEST_F(BatchCliTest, ABrowserThatDiesIsStartedAgainAndItsPagesTriedOnceMore) {
    LocalServer server;
    for (int i = 0; i < 6; ++i)
        server.Serve("/p" + std::to_string(i), {.Body = BlockPage(kBlocks[i % 5]), .Delay = std::chrono::milliseconds(400)});
    std::vector<std::string> args = {"-j", "2", "--out-dir", "out", "--name", "{n}"};
    for (int i = 0; i < 6; ++i) args.push_back(server.Url("/p" + std::to_string(i)));
    // Once the first picture is out, the browser is killed under the pages
    // in progress.
    std::atomic<bool> killed = false, done = false;
    // The thread waits until a picture appears or the batch ends. It then kills only the processes
    // under tmp whose command line holds --remote-debugging-pipe.
    std::thread killer([&] {
        while (!done && !fs::exists(File("out/1.png")) && !fs::exists(File("out/2.png")))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (pid_t pid : BrowsersUnder(root_ / "tmp")) {
            if (lanternix::testing::ReadAll("/proc/" + std::to_string(pid) + "/cmdline").find("--remote-debugging-pipe") ==
                std::string::npos)
                continue;
            killed = ::kill(pid, SIGKILL) == 0;
        }
    });
    TRun run = Batch(args);
    done = true;
    killer.join();
    // Without a kill the test would prove nothing, so it must have happened.
    ASSERT_TRUE(killed);
    EXPECT_EQ(run.Exit, 0) << run.Err;
    EXPECT_NE(run.Err.find("it is started again"), std::string::npos) << run.Err;
    EXPECT_EQ(Tree(root_ / "out"), (std::set<std::string>{"1.png", "2.png", "3.png", "4.png", "5.png", "6.png"}));
    ExpectNoBrowserLeft();
}

// --recycle: the batch's own browser is started afresh every N pages, the
// pages under way finishing on the old one, none lost or tried again. Each
// start of the browser leaves its process id in a file.
TEST_F(BatchCliTest, TheBrowserIsStartedAfreshEveryNPagesLosingNone) {
    // The wrapper script appends its process id to launches and then executes chromium. Each start
    // therefore leaves one line in that file.
    Write("browser", "#!/bin/sh\necho $$ >> " + File("launches") + "\nexec chromium \"$@\"\n");
    fs::permissions(File("browser"), fs::perms::owner_all);
    env_["LANTERNIX_BROWSER"] = File("browser");
    LocalServer server;
    // Nine slow pages at three at a time, with a fresh browser every two pages.
    std::vector<std::string> args = {"-j", "3", "--recycle", "2", "--out-dir", "out", "--name", "{n}", "--json"};
    for (int i = 0; i < 9; ++i) {
        server.Serve("/p" + std::to_string(i), {.Body = BlockPage(kBlocks[i % 5]), .Delay = std::chrono::milliseconds(300)});
        args.push_back(server.Url("/p" + std::to_string(i)));
    }
    TRun run = Batch(args);
    ASSERT_EQ(run.Exit, 0) << run.Err;
    const auto lines = JsonLines(run.Out);
    ASSERT_EQ(lines.size(), 9u) << run.Out;
    for (const auto& line : lines) {
        EXPECT_EQ(line["tries"], 1) << line << run.Err;
        EXPECT_TRUE(line["error"].is_null()) << line;
        EXPECT_EQ(lanternix::test::DecodePng(File("out/" + line["n"].dump() + ".png")).Height,
                  kBlocks[(line["n"].get<int>() - 1) % 5].height + 45);
    }
    std::istringstream launches(lanternix::testing::ReadAll(File("launches")));
    std::set<std::string> pids{std::istream_iterator<std::string>(launches), std::istream_iterator<std::string>()};
    // Nine pages at two per browser need five starts, counted as distinct process ids.
    EXPECT_EQ(pids.size(), 5u) << "a browser for every two pages";
    ExpectNoBrowserLeft();
}

TEST_F(BatchCliTest, InterruptStopsTheBatchKeepingWhatIsWritten) {
    LocalServer server;
    std::vector<std::string> args = {"-j", "2", "--out-dir", "out", "-f", "png", "-f", "bmp"};
    for (int i = 0; i < 12; ++i) {
        server.Serve("/p" + std::to_string(i), {.Body = BlockPage(kBlocks[i % 5]), .Delay = std::chrono::milliseconds(700)});
        args.push_back(server.Url("/p" + std::to_string(i)));
    }
    // SIGINT is sent after 4.5 s into twelve pages of 700 ms each, two at a time.
    TRun run = Batch(args, std::chrono::milliseconds(4500));
    // A batch stopped by a signal exits with status 128 plus that signal's number.
    EXPECT_EQ(run.Exit, 128 + SIGINT) << run.Err;
    EXPECT_NE(run.Err.find("stopped by"), std::string::npos) << run.Err;
    // Whole files only: every picture there decodes, in pairs.
    const auto written = Tree(root_ / "out");
    // Twelve pages in two formats would make 24 files, so fewer shows the batch was stopped.
    EXPECT_LT(written.size(), 24u);
    for (const std::string& name : written) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(name.ends_with(".png") || name.ends_with(".bmp"));
        const std::string stem = name.substr(0, name.size() - 4);
        // For every page, both its PNG and its BMP are present, or neither is.
        EXPECT_TRUE(written.count(stem + ".png") && written.count(stem + ".bmp"));
        if (name.ends_with(".png")) {
            // The shortest block is 900 pixels, so a whole PNG is taller than that.
            EXPECT_GT(lanternix::test::DecodePng(File("out/" + name)).Height, 900);
        }
    }
    ExpectNoBrowserLeft();
}

// The pages of a batch share its browser as tabs do, unless --isolate
// gives each a context of its own: a cookie the first page sets shows on the
// second (red) only without it.
TEST_F(BatchCliTest, IsolateKeepsEachPageToItself) {
    LocalServer server;
    // /set stores a cookie. /show paints itself red if it sees that cookie and green if not. With
    // -j 1, /set is captured first.
    server.Serve("/set", {.Body = Page("", "", "document.cookie = 'seen=1; max-age=600'")});
    server.Serve("/show", {.Body = Page("", "<div style='height:900px'></div>",
                                       "document.body.style.background = "
                                       "document.cookie.includes('seen=1') ? '#ff0000' : '#00ff00'")});
    for (const bool isolate : {false, true}) {
        SCOPED_TRACE(isolate);
        fs::remove_all(File("out"));
        std::vector<std::string> args = {server.Url("/set"), server.Url("/show"), "-j", "1", "--out-dir", "out",
                                         "--name", "{n}"};
        if (isolate) args.push_back("--isolate");
        TRun run = Batch(args);
        ASSERT_EQ(run.Exit, 0) << run.Err;
        const auto shown = lanternix::test::DecodePng(File("out/2.png"));
        // Without --isolate, the second page sees the first page's cookie and is red; with it, the
        // page is green.
        EXPECT_EQ(shown.At(100, 100).R, isolate ? 0 : 255);
        EXPECT_EQ(shown.At(100, 100).G, isolate ? 255 : 0);
    }
}

TEST_F(BatchCliTest, WrongCallsWriteNothing) {
    Write("page.html", BlockPage(kBlocks[0]));
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "no addresses"},
        {{"page.html", "-f", "tiff"}, "--format must be png, jpg, gif or bmp"},
        {{"page.html", "--lock"}, "--lock and --border go with --thumb"},
        {{"page.html", "--thumb", "0x10"}, "--thumb"},
        {{"page.html", "-j", "0"}, "-j"},
        {{"page.html", "--name", "{title}"}, "{title}"},
        {{"page.html", "page.html", "--name", "{slug}"}, "same name"},
        {{"page.html", "--name", "../{n}"}, "output folder"},
        {{"page.html", "--browser-url", "ftp://x"}, "--browser-url"},
        {{"page.html", "--list", "nothing.txt"}, "cannot read the list nothing.txt"},
        {{"page.html", "-w", "375,,800"}, "-w needs a list"},
        {{"page.html", "-w", "375,90"}, "-w"},
        {{"page.html", "--scale", "1,9"}, "--scale"},
        {{"page.html", "-w", "375,800", "--name", "{n}"}, "add {width}"},
        {{"page.html", "--retries", "-1"}, "--retries"},
        {{"page.html", "--failed", ""}, "--failed needs a file"},
        {{"page.html", "--slots", "2"}, "--slots goes with --browser-url"},
        {{"page.html", "--browser-url", "ws://127.0.0.1:9/a", "--slots", "1", "--browser-url", "ws://127.0.0.1:9/b",
          "--slots", "2", "--slots", "3"},
         "--slots is given 3 times for 2 addresses"},
        {{"page.html", "--recycle", "-1"}, "--recycle"},
        {{"page.html", "--recycle", "5", "--browser-url", "ws://127.0.0.1:9/x"}, "--recycle is for the batch's own"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        auto args = c.args;
        args.insert(args.end(), {"--out-dir", "out"});
        TRun run = Batch(args);
        // An unreadable list gives exit status 1; every other case here is a wrong call and gives
        // 2.
        EXPECT_EQ(run.Exit, std::string(c.says).starts_with("cannot read") ? 1 : 2) << run.Err;
        EXPECT_NE(run.Err.find(c.says), std::string::npos) << run.Err;
        EXPECT_FALSE(fs::exists(File("out")));
        // The folder is removed after each case, so every case starts with no out folder.
        fs::remove_all(File("out"));
    }
}

TEST_F(BatchCliTest, ABrowserThatRunsAlreadyGivesTheSamePixelsAsOursAndStaysUp) {
    RemoteBrowser browser;
    LocalServer server;
    server.Serve("/page", {.Body = BlockPage(kBlocks[2])});
    // First the program's own browser, then the already running one, capture the same page, and
    // both results are compared.
    TRun ours = Run({server.Url("/page"), "-o", "ours.png", "--workdir", Work()});
    ASSERT_EQ(ours.Exit, 0) << ours.Err;
    TRun remote = Run({server.Url("/page"), "-o", "remote.png", "--workdir", Work(), "--browser-url", browser.Http()});
    ASSERT_EQ(remote.Exit, 0) << remote.Err;
    // Both captures print the same output.
    EXPECT_EQ(remote.Out, ours.Out);
    const auto a = lanternix::test::DecodePng(File("ours.png")), b = lanternix::test::DecodePng(File("remote.png"));
    EXPECT_EQ(a.Height, kBlocks[2].height + 45);
    // The decoded pixels must match byte for byte.
    EXPECT_EQ(a.Rgb, b.Rgb);

    // A batch spread over the browser twice over (its HTTP and its WebSocket
    // address), the browser still there afterwards.
    TRun batch = Batch({server.Url("/page"), server.Url("/page?2"), server.Url("/page?3"), "--out-dir", "out",
                        "--browser-url", browser.Http(), "--browser-url", browser.WebSocket(), "--name", "{n}"});
    ASSERT_EQ(batch.Exit, 0) << batch.Err;
    EXPECT_EQ(Tree(root_ / "out"), (std::set<std::string>{"1.png", "2.png", "3.png"}));
    // The third page, taken through the pool, gives the same pixels as the program's own capture.
    EXPECT_EQ(lanternix::test::DecodePng(File("out/3.png")).Rgb, a.Rgb);
    // A capture after the batch still reaches the browser, so the batch left it running.
    TRun again = Run({server.Url("/page"), "--workdir", Work(), "--browser-url", browser.WebSocket()});
    EXPECT_EQ(again.Exit, 0) << again.Err;
}

TEST_F(BatchCliTest, AnEndpointWithNoBrowserFailsClearly) {
    // The endpoint uses a port from FreePort, expected to have no listener.
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(FreePort());
    TRun run = Run({"about:blank", "--workdir", Work(), "--browser-url", nowhere, "--timeout", "5"});
    EXPECT_EQ(run.Exit, 1);
    EXPECT_NE(run.Err.find("127.0.0.1"), std::string::npos) << run.Err;
    // The failure must be reported well under 20 s, not after long waiting.
    EXPECT_LT(run.Took, std::chrono::seconds(20));
    // The failed capture leaves the work folder empty.
    EXPECT_EQ(Tree(root_ / "work"), std::set<std::string>{});
    TRun batch = Batch({"about:blank", "--out-dir", "out", "--browser-url", nowhere, "--timeout", "5"});
    EXPECT_EQ(batch.Exit, 1);
    // In a batch, the same failure is reported against page 1 and its address.
    EXPECT_NE(batch.Err.find("page 1 (about:blank) failed"), std::string::npos) << batch.Err;
}

} // namespace
