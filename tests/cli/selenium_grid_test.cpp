// lanternix-cli capture and batch on a real Selenium Grid 4 standalone
// (SeleniumGrid.h): the pictures come back right, and every session the
// program opened is deleted, with its browser, also when a page fails and
// when the batch is stopped with Ctrl-C, and when the grid starts a session
// only after the page's time-out.
#include "CaptureCli.h"
#include "FaultProxy.h"
#include "JsonLines.h"
#include "SeleniumGrid.h"
#include "capture/LocalServer.h"
#include "cli/Decode.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using lanternix::testing::BrowsersUnder;
using lanternix::testing::CaptureCliTest;
using lanternix::testing::FaultProxy;
using lanternix::testing::JsonLines;
using lanternix::testing::LocalServer;
using lanternix::testing::Page;
using lanternix::testing::ReadAll;
using lanternix::testing::SeleniumGrid;
using lanternix::testing::TempDir;
using lanternix::testing::Tree;
using lanternix::testing::TRun;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string TallPage(const char* color) {
    return Page(std::string("body{background:") + color + "}", "<div style='height:2500px'></div>");
}

// Waits up to 15 s for what the grid says to come true: a session deleted
// is told at once, its browser ends a moment later.
template <class Condition>
bool Eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// One grid for every test: a JVM takes its time to start.
class SeleniumGridTest : public CaptureCliTest {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempDir();
        grid_ = new SeleniumGrid(folder_->path(), 2);
    }
    static void TearDownTestSuite() {
        delete grid_;
        delete folder_;
    }
    void SetUp() override {
        CaptureCliTest::SetUp();
        ASSERT_TRUE(Eventually([] { return grid_->Sessions() == 0; })) << "a session left by an earlier test";
    }
    void ExpectNoSessionLeft() {
        EXPECT_TRUE(Eventually([] { return grid_->Sessions() == 0; })) << grid_->Sessions() << " sessions open";
        EXPECT_TRUE(Eventually([] { return BrowsersUnder(grid_->BrowsersFolder()).empty(); })) << [] {
            std::string left = "the grid's browsers run on:";
            for (pid_t pid : BrowsersUnder(grid_->BrowsersFolder()))
                left += "\n" + ReadAll("/proc/" + std::to_string(pid) + "/cmdline").substr(0, 300);
            return left;
        }();
    }
    std::string Address() const { return "webdriver+" + grid_->Url(); }
    TRun Batch(std::vector<std::string> args, std::optional<std::chrono::milliseconds> signalAfter = {}) {
        env_["LANTERNIX_HOME"] = Work();
        return Run(std::move(args), signalAfter, "batch");
    }

    static TempDir* folder_;
    static SeleniumGrid* grid_;
    LocalServer server_;
};
TempDir* SeleniumGridTest::folder_ = nullptr;
SeleniumGrid* SeleniumGridTest::grid_ = nullptr;

TEST_F(SeleniumGridTest, CaptureAndBatchGoThroughTheGridAndDeleteTheirSessions) {
    server_.Serve("/red", {.Body = TallPage("#c81e1e")});
    TRun capture = Run({server_.Url("/red"), "--workdir", Work(), "--browser-url", Address(), "-o", File("red.png")});
    ASSERT_EQ(capture.Exit, 0) << capture.Err;
    const auto red = lanternix::test::DecodePng(File("red.png"));
    EXPECT_EQ(red.Width, 1007);
    EXPECT_GE(red.Height, 2500);
    EXPECT_EQ(red.At(600, 2400).R, 0xc8);
    ExpectNoSessionLeft();

    // Four pages on two slots of the grid's one node, and a page that fails
    // for good (no element for its selector): the others are written.
    server_.Serve("/p0", {.Body = TallPage("#1ec832")});
    std::string job = "pages:\n"
                      "  - url: " + server_.Url("/p0") + "\n"
                      "    selector: '#nothing'\n";
    for (int i = 1; i <= 4; ++i) {
        server_.Serve("/p" + std::to_string(i), {.Body = TallPage(i % 2 ? "#1e32c8" : "#1ec832")});
        job += "  - " + server_.Url("/p" + std::to_string(i)) + "\n";
    }
    Write("job.yaml", job);
    const std::vector<std::string> args = {"--job", "job.yaml", "--out-dir", "out", "--name", "{n}", "--json",
                                           "--browser-url", Address(), "--slots", "2"};
    TRun batch = Batch(args);
    EXPECT_EQ(batch.Exit, 1) << batch.Err;
    EXPECT_EQ(Tree(root_ / "out"), (std::set<std::string>{"2.png", "3.png", "4.png", "5.png"})) << batch.Err;
    if (fs::exists(File("out/2.png")) && fs::exists(File("out/3.png"))) {
        EXPECT_EQ(lanternix::test::DecodePng(File("out/2.png")).At(600, 2400).B, 0xc8);
        EXPECT_EQ(lanternix::test::DecodePng(File("out/3.png")).At(600, 2400).G, 0xc8);
    }
    const auto lines = JsonLines(batch.Out);
    ASSERT_EQ(lines.size(), 5u) << batch.Out;
    int failed = 0;
    for (const auto& line : lines) failed += !line["error"].is_null();
    EXPECT_EQ(failed, 1) << batch.Out;
    EXPECT_NE(batch.Err.find("#nothing"), std::string::npos) << batch.Err;
    ExpectNoSessionLeft();
}

// Ctrl-C once both slots hold a session on a page that never loads: the
// batch ends at once, and deletes both.
TEST_F(SeleniumGridTest, ABatchStoppedWithCtrlCDeletesItsSessions) {
    server_.Serve("/never", LocalServer::Hanging());
    std::atomic<bool> done = false;
    std::atomic<int> seen = 0, browsers = 0;
    std::thread interrupter([&] {
        // The program is the one whose output folder is this test's.
        while (!done && grid_->Sessions() < 2) std::this_thread::sleep_for(100ms);
        seen = grid_->Sessions();
        // Both pages under way in their browsers; on a loaded machine a
        // browser can still be starting a while after its slot is taken.
        const auto started = std::chrono::steady_clock::now() + 15s;
        while (!done && (browsers = static_cast<int>(BrowsersUnder(grid_->BrowsersFolder()).size())) < 2 &&
               std::chrono::steady_clock::now() < started)
            std::this_thread::sleep_for(100ms);
        std::this_thread::sleep_for(1s);
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            if (ReadAll(entry.path() / "cmdline").find(File("out")) != std::string::npos)
                ::kill(std::stoi(name), SIGINT);
        }
    });
    TRun run = Batch({server_.Url("/never"), server_.Url("/never#2"), "--out-dir", File("out"), "--browser-url",
                      Address(), "--slots", "2", "--timeout", "240"});
    done = true;
    interrupter.join();
    EXPECT_EQ(seen, 2);
    EXPECT_GE(browsers, 2) << "each session's browser, found by its profile's folder";
    EXPECT_EQ(run.Exit, 128 + SIGINT) << run.Err;
    EXPECT_LT(run.Took, 200s) << "ended by the signal, not by the page's time-out";
    // The grid's status shows a deleted session gone a moment after the
    // DELETE is answered; one we left would stay for the grid's 300 s.
    ExpectNoSessionLeft();
}

// A grid slower to start a session than the page's time-out: a proxy
// before the grid holds back its answer to the first POST /session past
// --timeout. The page fails at its time-out and is tried again once the
// grid has rested; the session the grid started meanwhile is deleted as
// soon as its answer comes, while the batch goes on, instead of staying
// for the grid's 300 s.
TEST_F(SeleniumGridTest, ASessionTheGridStartsAfterTheTimeOutIsDeleted) {
    server_.Serve("/red", {.Body = TallPage("#c81e1e")});
    // Keeps the batch going until the late answer has surely come.
    server_.Serve("/slow", {.Body = TallPage("#1e32c8"), .Delay = 4s});
    FaultProxy::TPlan plan;
    plan.Fault = FaultProxy::TFault::Delay;
    plan.Marker = "HTTP/1.1 200";
    plan.Past = 0;
    plan.Delay = 20s;
    plan.FaultyConnections = 1;
    const std::string grid = grid_->Url();
    FaultProxy proxy(std::stoi(grid.substr(grid.rfind(':') + 1)), plan);
    TRun run = Batch({server_.Url("/red"), server_.Url("/slow"), "--out-dir", "out", "--name", "{n}", "--json",
                      "--retries", "0", "--timeout", "20", "--browser-url",
                      "webdriver+http://127.0.0.1:" + std::to_string(proxy.Port())});
    std::printf("[late session] %.1f s, exit %d: %s", std::chrono::duration<double>(run.Took).count(), run.Exit,
                run.Err.c_str());
    EXPECT_EQ(proxy.Struck(), 1);
    EXPECT_EQ(run.Exit, 0) << run.Err;
    EXPECT_NE(run.Err.find("/session: no answer in time"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("is rested for"), std::string::npos) << run.Err;
    EXPECT_EQ(Tree(root_ / "out"), (std::set<std::string>{"1.png", "2.png"})) << run.Err;
    for (const auto& line : JsonLines(run.Out)) EXPECT_EQ(line["tries"], 1) << line;
    // The time-out, the rest, the slow page and the first one again, each
    // on a session of its own (long enough for a grid on a loaded machine
    // to start its browsers).
    EXPECT_LT(run.Took, 120s) << run.Err;
    ExpectNoSessionLeft();
}

} // namespace
