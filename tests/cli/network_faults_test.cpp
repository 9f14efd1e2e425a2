// lanternix-cli on a browser that runs already, with a broken network in
// between: a fault-injecting proxy on 127.0.0.1 before a real Chromium's
// DevTools port, and stand-in services that answer 429, 500 or 503. Each
// fault ends in a clear error within the time-out (the bound here is the
// time-out and a margin for a loaded machine), leaves no file half
// written and an old one as it was; in a batch, a retry gets the page
// where it can, and the other pages are unharmed.
#include "CaptureCli.h"
#include "FaultProxy.h"
#include "JsonLines.h"
#include "RemoteBrowser.h"
#include "capture/LocalServer.h"
#include "cli/Decode.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace {

using lanternix::testing::CaptureCliTest;
using lanternix::testing::FaultProxy;
using lanternix::testing::JsonLines;
using lanternix::testing::LocalServer;
using lanternix::testing::Page;
using lanternix::testing::RemoteBrowser;
using lanternix::testing::Tree;
using lanternix::testing::TRun;
using std::chrono::seconds;
namespace fs = std::filesystem;
using TFault = FaultProxy::TFault;

// A plan for the proxy: fault, on the first faulty connections.
FaultProxy::TPlan Plan(TFault fault, int faulty = 1 << 30) {
    FaultProxy::TPlan plan;
    plan.Fault = fault;
    plan.FaultyConnections = faulty;
    plan.Delay = std::chrono::milliseconds(30'000); // past any time-out here
    return plan;
}
// The WebSocket handshake's answer held back: the connection stays open.
FaultProxy::TPlan HandshakeStalled() {
    FaultProxy::TPlan plan = Plan(TFault::Stall);
    plan.Marker = "HTTP/1.1 101";
    plan.Past = 0;
    return plan;
}

// Over the time-out, what may still come before a capture ends: the
// closing fits in the time-out's last second, but the program's own start
// and exit take a second or more on a loaded machine.
constexpr seconds kMargin{2};
// What a page in a batch may take past its time-out, in milliseconds: a
// loaded machine may wake the closing late.
constexpr int kPageClosing = 500;

// Tall enough to be drawn in several bands' worth of bytes.
std::string TallPage(const char* color) {
    return Page(std::string("body{background:") + color + "}", "<div style='height:3000px'></div>");
}

// One browser for every case: each case's connections are its own.
class NetworkFaultsTest : public CaptureCliTest {
protected:
    static void SetUpTestSuite() { browser_ = new RemoteBrowser(); }
    static void TearDownTestSuite() {
        delete browser_;
        browser_ = nullptr;
    }
    static int BrowserPort() {
        const std::string& http = browser_->Http();
        return std::stoi(http.substr(http.rfind(':') + 1));
    }

    // capture of url through proxy with the time-out given, over an old
    // wb.bmp (and an old -o picture) that must stay as they were.
    TRun CaptureThrough(const FaultProxy& proxy, const std::string& url, int timeout) {
        Write("work/wb.bmp", "the old picture");
        Write("old.png", "the old png");
        return Run({url, "--workdir", Work(), "-o", File("old.png"), "--timeout", std::to_string(timeout),
                    "--browser-url", proxy.Through(browser_->WebSocket())});
    }
    void ExpectOldFilesKept() {
        EXPECT_EQ(lanternix::testing::ReadAll(Work("wb.bmp")), "the old picture");
        EXPECT_EQ(lanternix::testing::ReadAll(File("old.png")), "the old png");
        EXPECT_EQ(Tree(root_ / "work"), (std::set<std::string>{"wb.bmp"}));
        EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
    }
    TRun Batch(std::vector<std::string> args) {
        env_["LANTERNIX_HOME"] = Work();
        return Run(std::move(args), {}, "batch");
    }

    static RemoteBrowser* browser_;
    LocalServer server_;
};
RemoteBrowser* NetworkFaultsTest::browser_ = nullptr;

// A fault that strikes in the middle of a band's screenshot, or a handshake
// that never completes, each on a capture with a time-out of 10 s.
TEST_F(NetworkFaultsTest, AFaultOnTheWayEndsTheCaptureWithinItsTimeOutAndWritesNothing) {
    server_.Serve("/tall", {.Body = TallPage("#1e32c8")});
    const std::string unanswered = "the page did not answer Page.captureScreenshot within the time limit";
    struct Case {
        const char* name;
        FaultProxy::TPlan plan;
        std::string says;
    } cases[] = {
        {"frames delayed past the time-out", Plan(TFault::Delay), unanswered},
        {"the connection closed mid-band", Plan(TFault::Close),
         "the browser closed the connection (ended: End of file) during Page.captureScreenshot"},
        {"a half-open socket mid-band", Plan(TFault::Stall), unanswered},
        {"a handshake that is never answered", HandshakeStalled(), "cannot connect to the browser at ws://127.0.0.1:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultProxy proxy(BrowserPort(), c.plan);
        const TRun run = CaptureThrough(proxy, server_.Url("/tall"), 10);
        std::printf("[%s] %.1f s: %s", c.name, std::chrono::duration<double>(run.Took).count(), run.Err.c_str());
        EXPECT_EQ(proxy.Struck(), 1);
        EXPECT_EQ(run.Exit, 1) << run.Err;
        EXPECT_NE(run.Err.find(c.says), std::string::npos) << run.Err;
        EXPECT_LT(run.Took, seconds(10) + kMargin) << run.Err;
        ExpectOldFilesKept();
    }
}

// A connection reset at the WebSocket handshake fails at once, as a
// browser that cannot be reached.
TEST_F(NetworkFaultsTest, AResetAtTheHandshakeFailsAtOnce) {
    server_.Serve("/tall", {.Body = TallPage("#1e32c8")});
    FaultProxy proxy(BrowserPort(), Plan(TFault::ResetAtStart));
    const TRun run = CaptureThrough(proxy, server_.Url("/tall"), 10);
    std::printf("[reset at the handshake] %.1f s: %s", std::chrono::duration<double>(run.Took).count(), run.Err.c_str());
    EXPECT_EQ(run.Exit, 1) << run.Err;
    EXPECT_NE(run.Err.find("cannot connect to the browser at ws://127.0.0.1:"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("Connection reset by peer"), std::string::npos) << run.Err;
    EXPECT_LT(run.Took, seconds(5)) << run.Err;
    ExpectOldFilesKept();
}

// In a batch, the first connection breaks and the next ones pass: with
// retries the page comes back; without, it fails alone, its old picture
// kept, and the other pages are written either way.
TEST_F(NetworkFaultsTest, InABatchARetryGetsThePageBackAndTheOtherPagesAreUnharmed) {
    const char* colors[] = {"#c81e1e", "#1ec832", "#1e32c8"};
    std::vector<std::string> urls;
    for (int i = 0; i < 3; ++i) {
        server_.Serve("/p" + std::to_string(i), {.Body = TallPage(colors[i])});
        urls.push_back(server_.Url("/p" + std::to_string(i)));
    }
    struct Case {
        const char* name;
        FaultProxy::TPlan plan;
        int retries;
        int firstTries;   // the first page's tries, as --json reports them
        bool firstFails;  // the first page in the end
        const char* says; // on standard error
    } cases[] = {
        {"closed mid-band, retried", Plan(TFault::Close, 1), 2, 2, false, "during Page.captureScreenshot"},
        {"half-open mid-band, retried", Plan(TFault::Stall, 1), 2, 2, false, "within the time limit"},
        {"frames delayed, retried", Plan(TFault::Delay, 1), 1, 2, false, "within the time limit"},
        {"reset at the handshake: the browser is rested, no try counted", Plan(TFault::ResetAtStart, 1), 0, 1, false,
         "is rested for"},
        {"half-open mid-band, no retry", Plan(TFault::Stall, 1), 0, 1, true, "within the time limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_ / "out");
        fs::create_directories(root_ / "out");
        Write("out/1.png", "the old png");
        FaultProxy proxy(BrowserPort(), c.plan);
        std::vector<std::string> args = {"--out-dir", "out", "--name", "{n}", "--json", "--timeout", "10",
                                         "--retries", std::to_string(c.retries), "--browser-url",
                                         proxy.Through(browser_->WebSocket())};
        args.insert(args.end(), urls.begin(), urls.end());
        const TRun run = Batch(args);
        std::printf("[batch: %s] %.1f s, exit %d: %s", c.name, std::chrono::duration<double>(run.Took).count(),
                    run.Exit, run.Err.c_str());
        EXPECT_EQ(proxy.Struck(), 1);
        EXPECT_NE(run.Err.find(c.says), std::string::npos) << run.Err;
        const auto lines = JsonLines(run.Out);
        ASSERT_EQ(lines.size(), 3u) << run.Out;
        for (const auto& line : lines) {
            const bool first = line["address"] == urls[0];
            if (first) {
                EXPECT_EQ(line["tries"], c.firstTries) << line;
            }
            // A page that failed on its one try took its time-out and
            // the closing after it, no more.
            if (first && c.firstFails) {
                EXPECT_LT(line["ms"].get<int>(), 10'000 + kPageClosing) << line;
            }
            EXPECT_EQ(line["error"].is_null(), !(first && c.firstFails)) << line;
        }
        EXPECT_EQ(run.Exit, c.firstFails ? 1 : 0) << run.Err;
        EXPECT_EQ(Tree(root_ / "out"), (std::set<std::string>{"1.png", "2.png", "3.png"})) << run.Err;
        if (c.firstFails) {
            EXPECT_EQ(lanternix::testing::ReadAll(File("out/1.png")), "the old png");
        } else {
            EXPECT_EQ(lanternix::test::DecodePng(File("out/1.png")).At(600, 2000).R, 0xc8);
        }
        EXPECT_EQ(lanternix::test::DecodePng(File("out/2.png")).At(600, 2000).G, 0xc8);
        EXPECT_EQ(lanternix::test::DecodePng(File("out/3.png")).At(600, 2000).B, 0xc8);
        // The time-out once, a rest, and three pages that load at once.
        EXPECT_LT(run.Took, seconds(10) + kMargin + seconds(20)) << run.Err;
        EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
    }
}

// Services before the browser that answer 429, 500 or 503: a DevTools
// endpoint (/json/version) and a Selenium Grid (POST /session). capture
// fails at once with what the service said; a batch rests the service
// and gets its pages once it answers, no try counted.
TEST_F(NetworkFaultsTest, AServiceAnswering429Or500Or503FailsClearlyAndABatchWaitsForIt) {
    server_.Serve("/page", {.Body = TallPage("#1e32c8")});
    const std::string ws = browser_->WebSocket();
    const std::string gridError =
        nlohmann::json{{"value", {{"error", "session not created"}, {"message", "Could not start a new session."}}}}.dump();
    struct Case {
        const char* name;
        bool grid;
        const char* status;
        std::string body;
        const char* says; // by capture
    } cases[] = {
        {"a DevTools service answering 503", false, "503 Service Unavailable", "busy", "answered 503 Service Unavailable"},
        {"a DevTools service answering 429", false, "429 Too Many Requests", "slow down", "answered 429 Too Many Requests"},
        {"a grid answering 500", true, "500 Internal Server Error", gridError,
         "answered 500 Internal Server Error: Could not start a new session."},
        {"a grid answering 503", true, "503 Service Unavailable", gridError, "answered 503 Service Unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalServer service;
        LocalServer::Page answer;
        answer.ContentType = "application/json";
        if (c.grid)
            answer.Body = nlohmann::json{{"value",
                                          {{"sessionId", "s1"},
                                           {"capabilities", {{"browserName", "chrome"}, {"se:cdp", ws}}}}}}.dump();
        else
            answer.Body = nlohmann::json{{"webSocketDebuggerUrl", ws}}.dump();
        answer.BusyFirst = 1 << 20;
        answer.BusyStatus = c.status;
        answer.BusyBody = c.body;
        const std::string path = c.grid ? "/session" : "/json/version";
        service.Serve(path, answer);
        const std::string address = (c.grid ? "webdriver+" : "") + service.Url("");

        Write("work/wb.bmp", "the old picture");
        const TRun capture = Run({server_.Url("/page"), "--workdir", Work(), "--timeout", "10", "--browser-url", address});
        std::printf("[%s] capture %.1f s: %s", c.name, std::chrono::duration<double>(capture.Took).count(),
                    capture.Err.c_str());
        EXPECT_EQ(capture.Exit, 1) << capture.Err;
        EXPECT_NE(capture.Err.find(c.says), std::string::npos) << capture.Err;
        EXPECT_LT(capture.Took, seconds(10) + kMargin) << capture.Err;
        EXPECT_EQ(lanternix::testing::ReadAll(Work("wb.bmp")), "the old picture");

        // Busy for the first two asks, then a browser.
        answer.BusyFirst = 2;
        service.Serve(path, answer);
        fs::remove_all(root_ / "out");
        const TRun batch = Batch({"--out-dir", "out", "--name", "{n}", "--json", "--retries", "0", "--timeout", "10",
                                  "--browser-url", address, server_.Url("/page"), server_.Url("/page#2")});
        std::printf("[%s] batch %.1f s, exit %d: %s", c.name, std::chrono::duration<double>(batch.Took).count(),
                    batch.Exit, batch.Err.c_str());
        EXPECT_EQ(batch.Exit, 0) << batch.Err;
        EXPECT_NE(batch.Err.find("is rested for"), std::string::npos) << batch.Err;
        EXPECT_EQ(Tree(root_ / "out"), (std::set<std::string>{"1.png", "2.png"})) << batch.Err;
        for (const auto& line : JsonLines(batch.Out)) EXPECT_EQ(line["tries"], 1) << line;
    }
}

} // namespace
