// The WebSocket transport against a real Chromium listening on 127.0.0.1
// (--remote-debugging-port=0; the port it picked is read from the
// DevToolsActivePort file in its profile), and against addresses where no
// browser answers.
#include "capture/devtools/BrowserProcess.h"
#include "capture/devtools/BrowserError.h"
#include "capture/ChromiumView.h"
#include "capture/PageCapture.h"
#include "capture/devtools/WebSocketTransport.h"
#include "LocalServer.h"
#include "RemoteBrowser.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

namespace lanternix {
namespace {

using Clock = TTransport::Clock;
using testing::FreePort;
using testing::LocalServer;
using testing::RemoteBrowser;
using testing::TempDir;

// Waits for the message with this id, keeping the others that come in the
// meantime; null when none comes in time or the connection ends first.
nlohmann::json AwaitReply(TTransport& transport, int id, bool* open = nullptr) {
    // Static, so replies read while waiting for another id outlive the call and are handed out by
    // a later call; every transport in the test binary shares this one map.
    static std::map<int, nlohmann::json> early;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        if (auto found = early.find(id); found != early.end()) {
            nlohmann::json message = std::move(found->second);
            early.erase(found);
            return message;
        }
        // The 100 ms poll bounds each pass, so the deadline is rechecked even when nothing
        // arrives; Receive runs on every pass, readable or not.
        pollfd p{transport.ReadFd(), POLLIN, 0};
        ::poll(&p, 1, 100);
        std::vector<std::string> messages;
        const bool stillOpen = transport.Receive(messages);
        for (const auto& text : messages) {
            auto message = nlohmann::json::parse(text);
            // Messages with no integer id, such as events, are dropped here and never returned.
            if (!message.contains("id") || !message["id"].is_number_integer()) continue;
            const int key = message["id"].get<int>();
            early[key] = std::move(message);
        }
        // Only a closed connection sets *open to false; when the 20 s deadline passes instead,
        // open is left as the caller set it.
        if (!stillOpen && !early.count(id)) {
            if (open) *open = false;
            return nullptr;
        }
    }
    return nullptr;
}

TEST(WebSocketEndpoint, AddressesAreSplitOrRefused) {
    struct Case {
        std::string address;
        bool secure, webSocket;
        std::string host, port, target;
    } good[] = {
        {"ws://127.0.0.1:9222/devtools/browser/ab-cd", false, true, "127.0.0.1", "9222", "/devtools/browser/ab-cd"},
        {"WSS://fleet.example:443", true, true, "fleet.example", "443", "/"},
        {"wss://fleet.example?token=x", true, true, "fleet.example", "443", "/?token=x"},
        {"http://[::1]:9333", false, false, "::1", "9333", "/"},
        {"https://pods.internal/", true, false, "pods.internal", "443", "/"},
        {"http://localhost", false, false, "localhost", "80", "/"},
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.address);
        TEndpoint endpoint = ParseEndpoint(c.address);
        EXPECT_EQ(endpoint.Secure, c.secure);
        EXPECT_EQ(endpoint.WebSocket, c.webSocket);
        EXPECT_EQ(endpoint.Host, c.host);
        EXPECT_EQ(endpoint.Port, c.port);
        EXPECT_EQ(endpoint.Target, c.target);
    }
    // Refused in turn: no scheme, an unknown scheme, an empty host, port 0, a port above 65535, an
    // empty port, an unclosed bracket and a user name with password.
    for (const char* bad : {"127.0.0.1:9222", "ftp://host/", "ws://:9222/", "ws://host:0/", "ws://host:99999/",
                            "ws://host:/", "http://[::1/", "ws://user:secret@host/"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParseEndpoint(bad), EBrowserError);
    }
}

TEST(WebSocketTransport, TalksToABrowserFoundThroughItsHttpAddress) {
    RemoteBrowser browser;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // An HTTP address resolves to the browser's WebSocket address, and a WebSocket address comes
    // back unchanged.
    EXPECT_EQ(ResolveDevToolsAddress(browser.Http(), deadline), browser.WebSocket());
    EXPECT_EQ(ResolveDevToolsAddress(browser.WebSocket(), deadline), browser.WebSocket());

    TWebSocketTransport transport(ResolveDevToolsAddress(browser.Http() + "/", deadline), deadline);
    // Both requests go out before any reply is read, so reply 2 may already sit in AwaitReply's
    // map by the time it is asked for.
    transport.Send(R"({"id":1,"method":"Browser.getVersion"})", deadline);
    transport.Send(R"({"id":2,"method":"Target.getTargets"})", deadline);
    nlohmann::json version = AwaitReply(transport, 1);
    ASSERT_TRUE(version.is_object());
    EXPECT_NE(version["result"].value("product", "").find("Chrome"), std::string::npos) << version.dump();
    nlohmann::json targets = AwaitReply(transport, 2);
    ASSERT_TRUE(targets.is_object());
    EXPECT_TRUE(targets["result"]["targetInfos"].is_array());

    // A reply of many megabytes comes whole (a screenshot band is one).
    const std::string big(8 << 20, 'x');
    // The request carries 8 << 20 = 8,388,608 bytes of padding; any object with id 3, result or
    // error, shows it was sent and answered.
    transport.Send(R"({"id":3,"method":"Browser.getVersion","params":{"padding":")" + big + "\"}}", deadline);
    nlohmann::json refused = AwaitReply(transport, 3);
    EXPECT_TRUE(refused.is_object());

    // The browser going away ends the connection, with a reason.
    browser.Kill();
    // Id 4 is never sent, so AwaitReply can only end by the connection closing or by its deadline;
    // open turning false tells the two apart.
    bool open = true;
    EXPECT_TRUE(AwaitReply(transport, 4, &open).is_null());
    EXPECT_FALSE(open);
    EXPECT_NE(transport.CloseReason(), "");
    // Once closed, sending throws rather than failing silently.
    EXPECT_THROW(transport.Send(R"({"id":5,"method":"Browser.getVersion"})", deadline), EBrowserError);
}

// The view on a browser that runs elsewhere: the page's pixels as on the
// pipe, a browser context of its own that goes with the view, the browser
// itself left running, and a browser that goes away mid-way an error.
TEST(RemoteView, CapturesInAContextOfItsOwnAndLeavesTheBrowserRunning) {
    RemoteBrowser browser;
    TempDir dir;
    std::ofstream(dir.file("page.html"))
        << "<!DOCTYPE html><html><body style='margin:0;background:#12ab34'><div style='height:1500px'></div>";
    TBrowserOptions options;
    const auto source = TBrowserSource::Remote({browser.Http()});
    auto view = std::make_unique<TChromiumView>(source->Connect(Clock::now() + kOpenTimeout), options);
    // -1 since the view started no browser process of its own.
    EXPECT_EQ(view->BrowserPid(), -1);
    bool top = false;
    view->SetOnDocumentComplete([&](const TDocumentComplete& notice) { top = top || notice.TopLevel; });
    StartLoad(*view, TPageAddress(dir.file("page.html")), TPageWidth::Radio1024);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!top && view->Alive() && Clock::now() < deadline) view->PumpUntil(deadline);
    ASSERT_TRUE(top);
    auto labels = CapturePage(*view, dir.file("wb.bmp"), TPageWidth::Radio1024);
    ASSERT_TRUE(labels);
    TBitmap picture;
    picture.LoadFile(dir.file("wb.bmp"));
    // 1545 rows are the 1500-pixel div plus 45 further rows.
    EXPECT_EQ(picture.Width(), 1007);
    EXPECT_EQ(picture.Height(), 1545);
    // Row 1400 lies inside the div, so it shows the page's background colour.
    EXPECT_EQ(picture.GetPixel(500, 1400), RGBColor(0x12, 0xab, 0x34));
    // Destroying the view must leave the browser running and take the view's page with it, which
    // the check below relies on.
    view.reset();

    // The browser answers still, with no page of ours left in it.
    const auto later = Clock::now() + std::chrono::seconds(20);
    TWebSocketTransport check(browser.WebSocket(), later);
    check.Send(R"({"id":1,"method":"Target.getTargets"})", later);
    nlohmann::json targets = AwaitReply(check, 1);
    ASSERT_TRUE(targets.is_object());
    for (const auto& info : targets["result"]["targetInfos"])
        EXPECT_EQ(info.value("url", "").find("page.html"), std::string::npos) << info.dump();

    // A browser that goes away ends the view's next operation with an error.
    auto second = std::make_unique<TChromiumView>(source->Connect(Clock::now() + kOpenTimeout), options);
    // The browser dies after the second view has connected, so the error must come from an
    // operation, not from connecting.
    browser.Kill();
    // Up to 50 width changes 100 ms apart, about 5 s, for the loss of the browser to be noticed;
    // one of them must throw.
    EXPECT_THROW(
        {
            for (int i = 0; i < 50; ++i) {
                second->SetWidth(800 + i);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        },
        EBrowserError);
    EXPECT_FALSE(second->Alive());
}

TEST(WebSocketTransport, UnreachableOrWrongEndpointsFailClearly) {
    // A port from FreePort, where no browser answers.
    const std::string nobody = "127.0.0.1:" + std::to_string(FreePort());
    LocalServer notABrowser;
    // Answers /json/version with JSON that has no webSocketDebuggerUrl.
    notABrowser.Serve("/json/version", {.Body = "{\"Browser\": \"something else\"}"});
    LocalServer hanging;
    hanging.Serve("/json/version", LocalServer::Hanging());
    struct Case {
        std::string address, says;
    } cases[] = {
        {"http://" + nobody, "cannot reach the browser at http://" + nobody + "/json/version"},
        {"ws://" + nobody + "/devtools/browser/x", "cannot connect to the browser at ws://" + nobody},
        {notABrowser.Url("/"), "names no webSocketDebuggerUrl"},
        {notABrowser.Url("/").replace(0, 4, "ws"), "cannot connect to the browser"},
        {hanging.Url(""), "no answer in time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto start = Clock::now();
        // Each case gets 3 s; the check below allows up to 10 s, so a case that ignored its
        // deadline shows up as a failure.
        const auto deadline = start + std::chrono::seconds(3);
        try {
            TWebSocketTransport transport(ResolveDevToolsAddress(c.address, deadline), deadline);
            ADD_FAILURE() << "connected";
        } catch (const EBrowserError& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    }
}

} // namespace
} // namespace lanternix
