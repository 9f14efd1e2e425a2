// The DevTools connection over a transport that the test plays the browser
// on: which reply reaches which command, the order events come in, what
// happens to replies nobody waits for any more, the screenshot data cut out
// of its reply, and a browser that goes away.
#include "capture/devtools/BrowserError.h"
#include "capture/devtools/DevToolsConnection.h"
#include "capture/devtools/Transport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lanternix {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = TDevToolsConnection::Clock;

class PlayedBrowser final : public TTransport {
public:
    PlayedBrowser() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~PlayedBrowser() override { ::close(fd_); }

    std::vector<json> sent;   // the commands, as the browser read them
    bool refuse_sends = false; // Send fails, as on a pipe whose reader died

    int ReadFd() const override { return fd_; }
    void Send(std::string_view message, Clock::time_point) override {
        if (refuse_sends) throw EBrowserError("the pipe is broken");
        sent.push_back(json::parse(message));
    }
    bool Receive(std::vector<std::string>& out) override {
        std::uint64_t count;
        [[maybe_unused]] auto ignored = ::read(fd_, &count, sizeof count);
        for (auto& message : inbox_) out.push_back(std::move(message));
        inbox_.clear();
        return !closed_;
    }

    void Write(std::string message) {
        inbox_.push_back(std::move(message));
        Ready();
    }
    void Reply(int id, const std::string& result) {
        Write(R"({"id":)" + std::to_string(id) + R"(,"result":)" + result + "}");
    }
    void Close() {
        closed_ = true;
        Ready();
    }

private:
    void Ready() {
        std::uint64_t one = 1;
        [[maybe_unused]] auto ignored = ::write(fd_, &one, sizeof one);
    }

    int fd_;
    std::vector<std::string> inbox_;
    bool closed_ = false;
};

struct Event {
    std::string method, session;
    bool operator==(const Event&) const = default;
};

class DevToolsConnection : public ::testing::Test {
protected:
    PlayedBrowser browser;
    std::vector<Event> events;
    int reasons_asked = 0;
    TDevToolsConnection connection{browser, 1000ms,
                                   [this](const std::string& method, const json&, const std::string& session) {
                                       events.push_back({method, session});
                                   },
                                   [this] {
                                       ++reasons_asked;
                                       return std::string("exited with status 1");
                                   }};

    TDevToolsConnection::TReply AwaitNow(int id) {
        auto reply = connection.Await(id, "Test.method", Clock::now() + 5s);
        EXPECT_TRUE(reply) << "no reply to " << id;
        return reply ? std::move(*reply) : TDevToolsConnection::TReply{};
    }
};

TEST_F(DevToolsConnection, RepliesFindTheirCommandsAndEventsArriveInOrder) {
    const int first = connection.Send("Page.first", {{"n", 1}}, "S1");
    const int second = connection.Send("Browser.second", json::object());
    ASSERT_EQ(browser.sent.size(), 2u);
    EXPECT_EQ(browser.sent[0]["sessionId"], "S1");
    EXPECT_EQ(browser.sent[0]["params"]["n"], 1);
    EXPECT_FALSE(browser.sent[1].contains("sessionId"));

    // Events before, between and after the replies, which come in the
    // other order; one message is no JSON at all.
    browser.Write(R"({"method":"Page.a","params":{},"sessionId":"S1"})");
    browser.Reply(second, R"({"which":2})");
    browser.Write("not json");
    browser.Write(R"({"method":"Target.b","params":{}})");
    browser.Write(R"({"id":)" + std::to_string(first) + R"(,"error":{"message":"no such method"}})");
    browser.Write(R"({"method":"Page.c","params":{},"sessionId":"S2"})");

    TDevToolsConnection::TReply reply = AwaitNow(first);
    EXPECT_FALSE(reply.Ok);
    EXPECT_EQ(reply.Error, "no such method");
    EXPECT_EQ(events, (std::vector<Event>{{"Page.a", "S1"}, {"Target.b", ""}, {"Page.c", "S2"}}));
    reply = AwaitNow(second);
    EXPECT_TRUE(reply.Ok);
    EXPECT_EQ(reply.Result["which"], 2);
}

TEST_F(DevToolsConnection, RepliesNobodyWaitsForAreHandedOnOrDropped) {
    // A reply that misses its deadline is still awaited: it is taken when
    // it comes.
    const int slow = connection.Send("Page.slow", json::object());
    EXPECT_FALSE(connection.Await(slow, "Page.slow", Clock::now() + 20ms));
    browser.Reply(slow, R"({"late":true})");
    EXPECT_EQ(AwaitNow(slow).Result["late"], true);

    // Given up on, it is dropped, and a later command gets its own.
    const int forgotten = connection.Send("Page.forgotten", json::object());
    connection.Forget(forgotten);
    browser.Reply(forgotten, R"({"which":"forgotten"})");
    const int next = connection.Send("Page.next", json::object());
    browser.Reply(next, R"({"which":"next"})");
    EXPECT_EQ(AwaitNow(next).Result["which"], "next");
    EXPECT_FALSE(connection.Await(forgotten, "Page.forgotten", Clock::now()));

    // A posted command's reply goes to its handler, once.
    int handled = 0;
    const int posted = connection.Post("Page.navigate", json::object(), "S", [&](TDevToolsConnection::TReply& reply) {
        ++handled;
        EXPECT_EQ(reply.Result["frameId"], "F");
    });
    browser.Reply(posted, R"({"frameId":"F"})");
    browser.Reply(posted, R"({"frameId":"F"})");
    connection.Read(Clock::now() + 1s);
    EXPECT_EQ(handled, 1);

    // Waiting stops when the caller says so, after something was read.
    const int interrupted = connection.Send("Page.interrupted", json::object());
    browser.Write(R"({"method":"Inspector.targetCrashed","params":{}})");
    EXPECT_FALSE(connection.Await(interrupted, "Page.interrupted", Clock::now() + 5s, [&] { return !events.empty(); }));
}

TEST_F(DevToolsConnection, OnlyAScreenshotsDataIsCutOutOfItsReply) {
    const std::string base64(100'000, 'A');
    // A script's value may have a data member of its own, with quotes in it.
    const std::string said = "say \"hi\" " + std::string(100'000, 'x');
    const std::string text = json(said).dump();
    const int shot = connection.Send("Page.captureScreenshot", json::object());
    const int script = connection.Send("Runtime.evaluate", json::object());
    const int small = connection.Send("Page.captureScreenshot", json::object());
    browser.Write(R"({"id":)" + std::to_string(shot) + R"(,"result":{"data":")" + base64 + R"("},"sessionId":"S"})");
    browser.Reply(script, R"({"result":{"type":"object","value":{"data":)" + text + "}}}");
    browser.Reply(small, R"({"data":"QUJD"})");

    TDevToolsConnection::TReply reply = AwaitNow(shot);
    EXPECT_TRUE(reply.Data == base64) << "the screenshot's data is not whole";
    EXPECT_EQ(reply.Result["data"], "");
    reply = AwaitNow(script);
    EXPECT_TRUE(reply.Data.empty());
    EXPECT_TRUE(reply.Result["result"]["value"]["data"] == said) << "the script's value is not whole";
    // Small replies are parsed whole.
    reply = AwaitNow(small);
    EXPECT_TRUE(reply.Data.empty());
    EXPECT_EQ(reply.Result["data"], "QUJD");
}

TEST_F(DevToolsConnection, ABrowserThatGoesAwayFailsEveryCommandWithItsReason) {
    const int waiting = connection.Send("Page.navigate", json::object());
    browser.Close();
    try {
        connection.Await(waiting, "Page.navigate", Clock::now() + 5s);
        ADD_FAILURE() << "the await outlived the browser";
    } catch (const EBrowserError& error) {
        EXPECT_STREQ(error.what(), "the browser exited with status 1 during Page.navigate");
    }
    EXPECT_FALSE(connection.Open());
    EXPECT_EQ(connection.CloseReason(), "exited with status 1");
    EXPECT_THROW(connection.Send("Page.reload", json::object()), EBrowserError);
    EXPECT_THROW(connection.Post("Page.reload", json::object()), EBrowserError);
    EXPECT_EQ(reasons_asked, 1);
}

TEST_F(DevToolsConnection, ACommandTheTransportCannotTakeClosesTheConnection) {
    browser.refuse_sends = true;
    try {
        connection.Post("Page.reload", json::object());
        ADD_FAILURE() << "the command went nowhere without an error";
    } catch (const EBrowserError& error) {
        EXPECT_STREQ(error.what(), "the browser exited with status 1 during Page.reload");
    }
    EXPECT_FALSE(connection.Open());
}

// A wait for a reply may end at its deadline, never before: less than a
// millisecond left is still a millisecond to wait, not a deadline passed.
TEST(MillisecondsUntil, RoundsUpAndStaysWithinAMinute) {
    EXPECT_GE(MillisecondsUntil(Clock::now() + 900us), 1);
    EXPECT_EQ(MillisecondsUntil(Clock::now() - 1ms), 0);
    EXPECT_EQ(MillisecondsUntil(Clock::now() + 10min), 60'000);
}

} // namespace
} // namespace lanternix
