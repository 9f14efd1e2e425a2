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

// Each address takes as many pages at once as its --slots says: one
// --slots for all, or one after each --browser-url, on the command line or
// in a job file. Stand-in pools answer /json/version only after a while,
// so that each slot has asked once when the batch is stopped.
TEST_F(BatchPoolTest, EachAddressTakesItsOwnSlots) {
    struct Case {
        const char* name;
        std::vector<std::string> args; // $1 and $2: the two addresses
        std::string job;
        int first, second; // pages asked for at once
    } cases[] = {
        {"one for each", {"--browser-url", "$1", "--slots", "3", "--browser-url", "$2", "--slots", "1"}, "", 3, 1},
        {"one for all", {"--browser-url", "$1", "--browser-url", "$2", "--slots", "2"}, "", 2, 2},
        {"a job file", {"--job", "job.yaml"}, "defaults:\n  browser-url: [$1, $2]\n  slots: [1, 3]\n", 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalServer first, second;
        LocalServer::Page version;
        version.ContentType = "application/json";
        version.Body = nlohmann::json{{"webSocketDebuggerUrl", "ws://127.0.0.1:" + std::to_string(FreePort())}}.dump();
        version.Delay = std::chrono::milliseconds(3000);
        first.Serve("/json/version", version);
        second.Serve("/json/version", version);
        auto place = [&](std::string text) {
            for (const auto& [mark, server] : {std::pair{"$1", &first}, std::pair{"$2", &second}})
                if (const auto at = text.find(mark); at != std::string::npos)
                    text.replace(at, 2, "http://127.0.0.1:" + server->Url("").substr(17));
            return text;
        };
        if (!c.job.empty()) Write("job.yaml", place(place(c.job)));
        std::vector<std::string> args = {"--out-dir", "out"};
        for (const std::string& arg : c.args) args.push_back(place(arg));
        for (int i = 0; i < 6; ++i) args.push_back("about:blank#" + std::to_string(i));
        TRun run = Batch(args, std::chrono::milliseconds(1500));
        EXPECT_EQ(run.Exit, 128 + SIGINT) << run.Err;
        auto asked = [](LocalServer& server) {
            int count = 0;
            for (const std::string& head : server.Heads()) count += head.rfind("GET /json/version HTTP", 0) == 0;
            return count;
        };
        EXPECT_EQ(asked(first), c.first) << run.Err;
        EXPECT_EQ(asked(second), c.second) << run.Err;
    }
}

// A pool whose only address never answers: nothing listens there, so it
// is left out at once, not after rests, and the batch fails clearly; its
// token appears nowhere in what is printed.
TEST_F(BatchPoolTest, APoolWithNoBrowserLeftFailsClearlyAndNeverPrintsItsToken) {
    const std::string nowhere = "ws://127.0.0.1:" + std::to_string(FreePort()) + "/?token=s3cr3t-key&x=1";
    TRun run = Batch({"about:blank", "about:blank#2", "--out-dir", "out", "--json", "--browser-url", nowhere});
    EXPECT_EQ(run.Exit, 1) << run.Err;
    EXPECT_NE(run.Err.find("nothing listens at ws://127.0.0.1:"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("is left out of the pool"), std::string::npos) << run.Err;
    EXPECT_EQ(run.Err.find("rested"), std::string::npos) << run.Err; // resting took 7.5 s for nothing
    EXPECT_LT(run.Took, std::chrono::seconds(5)) << run.Err;
    EXPECT_NE(run.Err.find("no browser of the pool is left"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("token=***"), std::string::npos) << run.Err;
    EXPECT_EQ(run.Err.find("s3cr3t"), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out.find("s3cr3t"), std::string::npos) << run.Out;
    EXPECT_EQ(JsonLines(run.Out).size(), 2u);
    for (const auto& line : JsonLines(run.Out)) EXPECT_FALSE(line["error"].is_null()) << line;

    // Two such addresses: the first may be rested while the second is not
    // known yet to be as dead, but both are left out once it is.
    const std::string elsewhere = "http://127.0.0.1:" + std::to_string(FreePort());
    TRun both = Batch({"about:blank", "--out-dir", "out", "--browser-url", nowhere, "--browser-url", elsewhere,
                       "--slots", "2"});
    EXPECT_EQ(both.Exit, 1) << both.Err;
    EXPECT_NE(both.Err.find("nothing listens at " + elsewhere), std::string::npos) << both.Err;
    EXPECT_LT(both.Took, std::chrono::seconds(5)) << both.Err;
    EXPECT_EQ(both.Err.find("s3cr3t"), std::string::npos) << both.Err;

    TRun capture = Run({"about:blank", "--workdir", Work(), "--browser-url", nowhere, "--timeout", "5"});
    EXPECT_EQ(capture.Exit, 1);
    EXPECT_EQ(capture.Err.find("s3cr3t"), std::string::npos) << capture.Err;
}

} // namespace
