// lanternix-cli batch on a pool of browsers that run already: real
// Chromiums started by the test with --remote-debugging-port=0, one killed
// under the batch; a stand-in pool that answers 429 for a while; a
// stand-in Selenium Grid whose sessions lead to a real Chromium; and an
// address whose token is never printed.
#include "CaptureCli.h"
#include "JsonLines.h"
#include "RemoteBrowser.h"
#include "capture/LocalServer.h"
#include "cli/Decode.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>
#include <sstream>
#include <thread>

namespace {

using lanternix::testing::CaptureCliTest;
using lanternix::testing::FreePort;
using lanternix::testing::JsonLines;
using lanternix::testing::LocalServer;
using lanternix::testing::Page;
using lanternix::testing::RemoteBrowser;
using lanternix::testing::Tree;
using lanternix::testing::TRun;
namespace fs = std::filesystem;

std::string TallPage(const char* color) {
    return Page(std::string("body{background:") + color + "}", "<div style='height:1500px'></div>");
}

class BatchPoolTest : public CaptureCliTest {
protected:
    TRun Batch(std::vector<std::string> args, std::optional<std::chrono::milliseconds> signalAfter = {}) {
        env_["LANTERNIX_HOME"] = Work();
        return Run(std::move(args), signalAfter, "batch");
    }
    // n pages served slowly enough that a batch takes a while.
    std::vector<std::string> Pages(LocalServer& server, int n, std::chrono::milliseconds delay) {
        std::vector<std::string> urls;
        for (int i = 0; i < n; ++i) {
            server.Serve("/p" + std::to_string(i), {.Body = TallPage(i % 2 ? "#1e32c8" : "#c81e1e"), .Delay = delay});
            urls.push_back(server.Url("/p" + std::to_string(i)));
        }
        return urls;
    }
    std::set<std::string> Expected(int n) {
        std::set<std::string> names;
        for (int i = 1; i <= n; ++i) names.insert((i < 10 && n >= 10 ? "0" : "") + std::to_string(i) + ".png");
        return names;
    }
};

// Two browsers of two slots each; one is killed once pages are out. Its
// pages in progress are tried again, it is rested while the other takes
// the pages, and every page is written.
TEST_F(BatchPoolTest, ABrowserOfThePoolKilledUnderTheBatchLosesNoPage) {
    RemoteBrowser first, second;
    LocalServer server;
    std::vector<std::string> args = {"--out-dir", "out", "--name", "{n}", "--json", "--slots", "2",
                                     "--browser-url", first.Http(), "--browser-url", second.WebSocket()};
    for (const std::string& url : Pages(server, 12, std::chrono::milliseconds(300))) args.push_back(url);
    std::atomic<bool> done = false;
    std::thread killer([&] {
        while (!done && (!fs::exists(root_ / "out") || Tree(root_ / "out").size() < 3))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        first.Kill();
    });
    TRun run = Batch(args);
    done = true;
    killer.join();
    ASSERT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(Tree(root_ / "out"), Expected(12)) << run.Err;
    EXPECT_NE(run.Err.find("the browser at " + first.Http() + " is rested"), std::string::npos) << run.Err;
    for (const auto& line : JsonLines(run.Out)) EXPECT_TRUE(line["error"].is_null()) << line;
    EXPECT_EQ(lanternix::test::DecodePng(File("out/12.png")).Height, 1545);
}

// A pool that answers 429 for a while: the pages wait, resting it, then go;
// no page is counted as tried meanwhile.
TEST_F(BatchPoolTest, ABusyPoolIsWaitedFor) {
    RemoteBrowser browser;
    LocalServer pool;
    const std::string port = browser.Http().substr(browser.Http().rfind(':') + 1);
    LocalServer::Page version;
    version.ContentType = "application/json";
    version.Body = nlohmann::json{{"webSocketDebuggerUrl", browser.WebSocket()}}.dump();
    version.BusyFirst = 3;
    pool.Serve("/json/version", version);
    LocalServer server;
    std::vector<std::string> args = {"--out-dir", "out", "--name", "{n}", "--json", "--browser-url",
                                     "http://127.0.0.1:" + pool.Url("").substr(17), "--retries", "0"};
    for (const std::string& url : Pages(server, 3, std::chrono::milliseconds(0))) args.push_back(url);
    TRun run = Batch(args);
    ASSERT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(Tree(root_ / "out"), Expected(3));
    EXPECT_NE(run.Err.find("answered 429"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("is rested for"), std::string::npos) << run.Err;
    for (const auto& line : JsonLines(run.Out)) EXPECT_EQ(line["tries"], 1) << line;
}

// A stand-in grid: POST /session answers with the se:cdp address of a real
// Chromium under a host name of the grid's own network; each session is
// deleted afterwards.
TEST_F(BatchPoolTest, ASeleniumGridSessionIsOpenedUsedAndDeleted) {
    RemoteBrowser browser;
    const std::string ws = browser.WebSocket(); // ws://127.0.0.1:PORT/devtools/browser/ID
    const std::string internal = "ws://selenium-node" + ws.substr(ws.find(':', 5));
    LocalServer grid;
    LocalServer::Page session;
    session.ContentType = "application/json";
    session.Body = nlohmann::json{{"value",
                                   {{"sessionId", "abc123"},
                                    {"capabilities", {{"browserName", "chrome"}, {"se:cdp", internal}}}}}}
                       .dump();
    grid.Serve("/wd/hub/session", session);
    LocalServer server;
    std::vector<std::string> args = {"--out-dir", "out", "--name", "{n}", "--browser-url",
                                     "webdriver+" + grid.Url("/wd/hub")};
    for (const std::string& url : Pages(server, 2, std::chrono::milliseconds(0))) args.push_back(url);
    TRun run = Batch(args);
    ASSERT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(Tree(root_ / "out"), Expected(2));
    int created = 0, deleted = 0;
    for (const std::string& head : grid.Heads()) {
        created += head.rfind("POST /wd/hub/session HTTP", 0) == 0;
        deleted += head.rfind("DELETE /wd/hub/session/abc123 HTTP", 0) == 0;
    }
    EXPECT_EQ(created, 2);
    EXPECT_EQ(deleted, 2);

    // Ctrl-C under a page that never loads: its session is deleted all the same.
    server.Serve("/never", LocalServer::Hanging());
    TRun stopped = Batch({server.Url("/never"), "--out-dir", "out2", "--browser-url", "webdriver+" + grid.Url("/wd/hub")},
                         std::chrono::milliseconds(2500));
    EXPECT_EQ(stopped.Exit, 128 + SIGINT) << stopped.Err;
    EXPECT_LT(stopped.Took, std::chrono::seconds(30)); // not the page's whole time-out of 60 s
    deleted = 0;
    for (const std::string& head : grid.Heads()) deleted += head.rfind("DELETE /wd/hub/session/abc123 HTTP", 0) == 0;
    EXPECT_EQ(deleted, 3);
}

// A pool whose only address never answers: rested, then left out, and the
// batch fails clearly; its token appears nowhere in what is printed.
TEST_F(BatchPoolTest, APoolWithNoBrowserLeftFailsClearlyAndNeverPrintsItsToken) {
    const std::string nowhere = "ws://127.0.0.1:" + std::to_string(FreePort()) + "/?token=s3cr3t-key&x=1";
    TRun run = Batch({"about:blank", "about:blank#2", "--out-dir", "out", "--json", "--browser-url", nowhere});
    EXPECT_EQ(run.Exit, 1) << run.Err;
    EXPECT_NE(run.Err.find("is left out of the pool"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("no browser of the pool is left"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("token=***"), std::string::npos) << run.Err;
    EXPECT_EQ(run.Err.find("s3cr3t"), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out.find("s3cr3t"), std::string::npos) << run.Out;
    EXPECT_EQ(JsonLines(run.Out).size(), 2u);
    TRun capture = Run({"about:blank", "--workdir", Work(), "--browser-url", nowhere, "--timeout", "5"});
    EXPECT_EQ(capture.Exit, 1);
    EXPECT_EQ(capture.Err.find("s3cr3t"), std::string::npos) << capture.Err;
}

} // namespace
