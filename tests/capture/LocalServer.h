// A small HTTP server on 127.0.0.1 for the tests: serves fixed pages, can
// hold a request open without ever answering, and records what it was asked
// for. It stops, and drops every connection, when it is destroyed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lanternix::testing {

// A port on 127.0.0.1 where nothing listens.
inline int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A socket listening on 127.0.0.1 at a port the system picks, and that
// port; what fails is told as who cannot listen.
inline int ListenOnLoopback(int& port, const std::string& who, const std::string& host = "127.0.0.1") {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 || (ntohl(address.sin_addr.s_addr) >> 24) != 127)
        throw std::runtime_error(who + " listens on the loopback range only, not " + host);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error(who + " cannot listen on " + host);
    port = ntohs(address.sin_port);
    return listener;
}

class LocalServer {
public:
    struct Page {
        std::string ContentType = "text/html; charset=utf-8";
        std::string Body = {};
        bool Hang = false; // keep the request open and never answer
        std::chrono::milliseconds Delay{0}; // answer this much later
        std::string RedirectTo = {}; // answer 302 with this Location instead
        // When set, a request without "Authorization: " and this value gets
        // 401 and a challenge for HTTP basic authentication instead.
        std::string Authorization = {};
        // The first this many requests are held open and never answered, as
        // a server that is stuck for a moment holds them.
        int HangFirst = 0;
        // The first this many requests are answered 429 Too Many Requests,
        // as a busy pool of browsers answers, or with BusyStatus and, when
        // given, BusyBody (a grid's 500 with its error, a service's 503).
        int BusyFirst = 0;
        std::string BusyStatus = "429 Too Many Requests";
        std::string BusyBody = {};
    };
    static Page Hanging() {
        Page page;
        page.Hang = true;
        return page;
    }

    // On another address of the loopback range when asked ("127.0.0.2"):
    // rule sets treat 127.0.0.1 and localhost as a developer's own machine.
    explicit LocalServer(std::string host = "127.0.0.1") : host_(std::move(host)) {
        listener_ = ListenOnLoopback(port_, "the test server", host_);
        thread_ = std::thread([this] { Run(); });
    }
    ~LocalServer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

    void Serve(const std::string& path, Page page) {
        std::lock_guard lock(mutex_);
        pages_[path] = std::move(page);
    }
    std::string Url(const std::string& path) const {
        return "http://" + host_ + ":" + std::to_string(port_) + path;
    }
    // The request targets received so far, as they came on the wire.
    std::vector<std::string> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // The whole heads of those requests (request line and headers).
    std::vector<std::string> Heads() {
        std::lock_guard lock(mutex_);
        return heads_;
    }

private:
    struct Client {
        int fd = -1;
        std::string request;
        bool answered = false; // held open (a hanging page) or waiting to close
        std::optional<std::chrono::steady_clock::time_point> due; // a delayed answer
    };

    void Run() {
        // Bounded: the loop ends with the server. Browsers open spare
        // connections ahead of need, so every connection is served side by
        // side and none can hold up another.
        std::vector<Client> clients;
        while (!stop_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (const auto& client : clients) fds.push_back({client.fd, static_cast<short>(client.answered ? 0 : POLLIN), 0});
            ::poll(fds.data(), fds.size(), 20);
            if (fds[0].revents & POLLIN) {
                int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    Client client;
                    client.fd = fd;
                    clients.push_back(std::move(client));
                }
            }
            for (auto& client : clients) {
                if (client.due && std::chrono::steady_clock::now() >= *client.due) {
                    client.due.reset();
                    if (Answer(client)) {
                        ::close(client.fd);
                        client.fd = -1;
                    }
                }
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                Client& client = clients[i - 1];
                if (client.fd < 0) continue;
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buffer[4096];
                ssize_t n = ::read(client.fd, buffer, sizeof buffer);
                if (n <= 0) {
                    ::close(client.fd);
                    client.fd = -1;
                    continue;
                }
                client.request.append(buffer, static_cast<std::size_t>(n));
                if (client.request.find("\r\n\r\n") == std::string::npos) continue;
                if (auto delay = DelayOf(client.request); delay.count() > 0) {
                    client.answered = true;
                    client.due = std::chrono::steady_clock::now() + delay;
                } else if (Answer(client)) {
                    ::close(client.fd);
                    client.fd = -1;
                }
            }
            std::erase_if(clients, [](const Client& client) { return client.fd < 0; });
        }
        for (const auto& client : clients) ::close(client.fd);
    }

    static std::string TargetOf(const std::string& request) {
        auto space = request.find(' ');
        if (space == std::string::npos) return {};
        return request.substr(space + 1, request.find(' ', space + 1) - space - 1);
    }

    std::chrono::milliseconds DelayOf(const std::string& request) {
        std::string target = TargetOf(request);
        std::lock_guard lock(mutex_);
        auto it = pages_.find(target.substr(0, target.find('?')));
        return it == pages_.end() ? std::chrono::milliseconds(0) : it->second.Delay;
    }

    // Answers the request; false for a request that is to be held open.
    bool Answer(Client& client) {
        const std::string target = TargetOf(client.request);
        Page page;
        bool found = false;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(target);
            heads_.push_back(client.request.substr(0, client.request.find("\r\n\r\n")));
            std::string path = target.substr(0, target.find('?'));
            if (auto it = pages_.find(path); it != pages_.end()) {
                page = it->second;
                found = true;
                if (it->second.HangFirst > 0) --it->second.HangFirst;
                else if (it->second.BusyFirst > 0) --it->second.BusyFirst;
            }
        }
        client.answered = true;
        if (found && page.HangFirst > 0) return false;
        if (found && page.Hang) return false;
        const bool refused = found && !page.Authorization.empty() &&
                             client.request.find("\r\nAuthorization: " + page.Authorization + "\r\n") == std::string::npos;
        const bool busy = found && !refused && page.BusyFirst > 0;
        std::string status = !found ? "404 Not Found" : refused ? "401 Unauthorized" : busy ? page.BusyStatus
                             : page.RedirectTo.empty() ? "200 OK" : "302 Found";
        std::string body = !found || refused ? "<html><body>no</body></html>"
                           : busy && !page.BusyBody.empty() ? page.BusyBody : page.Body;
        std::string reply = "HTTP/1.0 " + status + "\r\nContent-Type: " + page.ContentType +
                            (refused ? "\r\nWWW-Authenticate: Basic realm=\"test\"" : "") +
                            (found && !page.RedirectTo.empty() ? "\r\nLocation: " + page.RedirectTo : "") +
                            "\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\nConnection: close\r\n\r\n" + body;
        std::size_t done = 0;
        while (done < reply.size()) {
            ssize_t n = ::send(client.fd, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    std::string host_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::map<std::string, Page> pages_;
    std::vector<std::string> requests_;
    std::vector<std::string> heads_;
};

} // namespace lanternix::testing
