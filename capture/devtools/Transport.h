// TTransport: how DevTools messages travel between us and a browser. Each
// message is one JSON text. The pipe of a browser we started is one
// transport, the WebSocket of a browser that runs elsewhere another; the
// DevTools connection above them does not know which it has.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace lanternix {

// How long a poll may wait for the deadline: 0 once it has passed, and at
// most a minute at a time, so that a far deadline fits an int. Rounded up:
// a wait that ends before its deadline would give up early.
inline int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    return left.count() > 60'000 ? 60'000 : static_cast<int>(left.count());
}

class TTransport {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~TTransport() = default;

    // Readable (for poll or epoll) when messages may be waiting; Receive
    // then takes them.
    virtual int ReadFd() const = 0;

    // Sends one message. Fails with EBrowserError when the other end is
    // gone or takes nothing until the deadline.
    virtual void Send(std::string_view message, Clock::time_point deadline) = 0;

    // Appends every complete message received so far to out, without
    // blocking. Returns false once the other end has closed (the messages
    // before the close are still handed over).
    virtual bool Receive(std::vector<std::string>& out) = 0;

    // Why the other end went away, once it has, in a few words ("closed by
    // the browser", "was killed by signal 9 (Killed)"); empty when the
    // transport cannot tell.
    virtual std::string CloseReason() const { return {}; }
};

} // namespace lanternix
