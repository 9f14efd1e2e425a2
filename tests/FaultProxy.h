// A TCP proxy on 127.0.0.1 that breaks the network between a client and a
// server in the ways a real network breaks: it passes everything through
// until a chosen point in what the server sends, then delays the rest
// (delivered late even when the server has closed meanwhile, as an HTTP
// server does once it has answered), closes both sides, or stalls (both sockets stay open, and nothing more
// comes either way); or it resets each connection at its first bytes, as a
// load balancer that drops a handshake does.
//
// The point is a marker in the server's bytes (for a DevTools connection,
// the start of a band's PNG in a screenshot's answer, "iVBORw0KGgo"):
// the fault strikes a few bytes past it, in the middle of that message.
// Only the first FaultyConnections connections are broken; later ones pass
// through, as after a network that recovered. Every connection ends with
// the proxy, and each loop is bounded by it.
#pragma once

#include "capture/LocalServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lanternix::testing {

class FaultProxy {
public:
    enum class TFault {
        None,        // pass everything through
        Delay,       // past the marker, each byte comes Delay late
        Close,       // past the marker, both sides are closed
        Stall,       // past the marker, nothing more either way; the sockets stay open
        ResetAtStart // a connection is reset (RST) at the client's first bytes
    };
    struct TPlan {
        TFault Fault = TFault::None;
        std::string Marker = "iVBORw0KGgo"; // where in the server's bytes
        std::size_t Past = 1000;            // how far past the marker
        std::chrono::milliseconds Delay{0};
        int FaultyConnections = 1 << 30;    // the first this many; the rest pass
    };

    FaultProxy(int serverPort, TPlan plan) : server_port_(serverPort), plan_(std::move(plan)) {
        listener_ = ListenOnLoopback(port_, "the fault proxy");
        acceptor_ = std::thread([this] { Accept(); });
    }
    ~FaultProxy() {
        stop_ = true;
        acceptor_.join();
        for (auto& thread : connections_) thread.join();
        ::close(listener_);
    }
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    int Port() const { return port_; }
    // address (ws://127.0.0.1:PORT/path) with the proxy's port in place of its own.
    std::string Through(const std::string& address) const {
        const auto host = address.find("127.0.0.1:");
        const auto path = address.find('/', host + 10);
        return address.substr(0, host + 10) + std::to_string(port_) + address.substr(path);
    }
    // How many connections were taken, and how many broken.
    int Connections() const { return connections_taken_; }
    int Struck() const { return struck_; }

private:
    static sockaddr_in Loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        return address;
    }

    void Accept() {
        while (!stop_) {
            pollfd fd{listener_, POLLIN, 0};
            if (::poll(&fd, 1, 20) <= 0) continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const bool faulty = connections_taken_++ < plan_.FaultyConnections;
            connections_.emplace_back([this, client, faulty] { Serve(client, faulty ? plan_.Fault : TFault::None); });
        }
    }

    static void Reset(int fd) {
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd);
    }

    static bool SendAll(int fd, const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
            if (sent <= 0) return false;
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    }

    // One connection, both ways, until either side closes or the proxy ends.
    void Serve(int client, TFault fault) {
        if (fault == TFault::ResetAtStart) {
            pollfd fd{client, POLLIN, 0};
            while (!stop_ && ::poll(&fd, 1, 20) == 0) {
            }
            ++struck_;
            Reset(client);
            return;
        }
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = Loopback(server_port_);
        if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(server);
            Reset(client);
            return;
        }
        using Clock = std::chrono::steady_clock;
        std::string seen;             // the server's bytes so far, while the marker is looked for
        std::size_t strike_at = std::string::npos; // in the server's bytes, once the marker came
        std::size_t from_server = 0;  // bytes the server sent
        bool struck = false;
        std::deque<std::pair<Clock::time_point, std::string>> late; // delayed bytes, due when
        bool serverOpen = true; // a server that closed still has its delayed bytes delivered
        char buffer[65536];
        while (!stop_) {
            const bool stalled = struck && fault == TFault::Stall;
            pollfd fds[2] = {{client, static_cast<short>(stalled ? 0 : POLLIN), 0},
                             {serverOpen ? server : -1, static_cast<short>(stalled ? 0 : POLLIN), 0}};
            ::poll(fds, 2, 10);
            while (!late.empty() && late.front().first <= Clock::now()) {
                if (!SendAll(client, late.front().second.data(), late.front().second.size())) break;
                late.pop_front();
            }
            if (!serverOpen && late.empty()) break;
            if (stalled) continue;
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0 || !SendAll(server, buffer, static_cast<std::size_t>(got))) break;
            }
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t got = ::recv(server, buffer, sizeof buffer, 0);
                if (got <= 0 && late.empty()) break;
                if (got <= 0) {
                    serverOpen = false;
                    continue;
                }
                std::string bytes(buffer, static_cast<std::size_t>(got));
                const bool delaying = !late.empty() || (struck && fault == TFault::Delay);
                if (fault != TFault::None && !struck && strike_at == std::string::npos) {
                    // Only a tail as long as the marker is kept between reads.
                    seen += bytes;
                    const auto found = seen.find(plan_.Marker);
                    if (found != std::string::npos) {
                        strike_at = from_server - (seen.size() - bytes.size()) + found + plan_.Past;
                    } else if (seen.size() > plan_.Marker.size()) {
                        seen.erase(0, seen.size() - plan_.Marker.size());
                    }
                }
                std::string now = bytes, after;
                if (!struck && strike_at != std::string::npos && from_server + bytes.size() > strike_at) {
                    const std::size_t keep = strike_at > from_server ? strike_at - from_server : 0;
                    now = bytes.substr(0, keep);
                    after = bytes.substr(keep);
                    struck = true;
                    ++struck_;
                }
                from_server += bytes.size();
                if (delaying) {
                    late.emplace_back(Clock::now() + plan_.Delay, bytes);
                    continue;
                }
                if (!SendAll(client, now.data(), now.size())) break;
                if (!struck) continue;
                if (fault == TFault::Close) break;
                if (fault == TFault::Delay) late.emplace_back(Clock::now() + plan_.Delay, after);
                // Stall: what came after the point is never sent.
            }
        }
        ::close(server);
        ::close(client);
    }

    int server_port_;
    TPlan plan_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_ = false;
    std::atomic<int> connections_taken_ = 0;
    std::atomic<int> struck_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> connections_; // joined at the end; only the acceptor adds to it
};

} // namespace lanternix::testing
