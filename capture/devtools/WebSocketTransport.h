// The DevTools WebSocket of a browser that runs elsewhere: a Chromium
// started with --remote-debugging-port, or a fleet of them behind one
// address. ws:// and wss:// (TLS, with the server's certificate checked
// against the system's authorities and the host name).
//
// Messages are read on a thread of the transport's own as they arrive, so
// the browser never waits for us to read; ReadFd is an eventfd that is
// readable while messages wait.
#pragma once

#include "capture/devtools/BrowserAddress.h"
#include "capture/devtools/Transport.h"

#include <functional>
#include <memory>
#include <string>

namespace lanternix {

// The browser's WebSocket address for a --browser-url: a ws:// or wss://
// address as it is; for http://host:port or https://..., the
// webSocketDebuggerUrl that the browser's /json/version answers with.
// Fails with EBrowserError saying what went wrong by the deadline.
std::string ResolveDevToolsAddress(const std::string& address, TTransport::Clock::time_point deadline);
std::string ResolveDevToolsAddress(const TBrowserAddress& address, TTransport::Clock::time_point deadline);

// What an HTTP server answered.
struct THttpAnswer {
    std::string Asked; // scheme, host and path, for messages (never the query: it may hold a token)
    int Status = 0;
    std::string Reason, Body;
};

// What becomes of an answer that comes after the deadline, for a request
// that leaves something behind on the server (a grid's new session): the
// exchange goes on, on a thread of its own, until Until, and Then is told
// of the answer on that thread. A normal exit of the program waits for
// such an answer a second at most; a batch goes on in the meantime.
struct TLateAnswer {
    TTransport::Clock::time_point Until;
    std::function<void(const THttpAnswer& answer)> Then;
};

// One HTTP request to the endpoint's host, plain or TLS, with a JSON body
// when body is not empty, answered by the deadline; EBrowserError saying
// why when no answer came. Any status is an answer.
// method: "GET", "POST" or "DELETE".
THttpAnswer AskHttp(const TEndpoint& endpoint, const std::string& method, const std::string& target,
                    const std::string& body, TTransport::Clock::time_point deadline, TLateAnswer late = {});

class TWebSocketTransport final : public TTransport {
public:
    // Connects and shakes hands by the deadline; EBrowserError otherwise.
    TWebSocketTransport(const std::string& address, Clock::time_point deadline);
    // Closes the connection (never the browser on the other end).
    ~TWebSocketTransport() override;
    TWebSocketTransport(const TWebSocketTransport&) = delete;
    TWebSocketTransport& operator=(const TWebSocketTransport&) = delete;

    int ReadFd() const override;
    void Send(std::string_view message, Clock::time_point deadline) override;
    bool Receive(std::vector<std::string>& out) override;

    // Why the connection ended, once it has: "closed by the browser", say.
    std::string CloseReason() const override;

private:
    class Session;
    std::unique_ptr<Session> session_;
};

} // namespace lanternix
