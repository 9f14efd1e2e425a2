/*
 * Implements DevTools command and reply bookkeeping over one TTransport. Send and Post give each
 * command the next id and note it in awaited_ or reply_handlers_; Transmit then serialises the
 * command and passes it on with the send timeout. Await returns a stored reply, or else calls
 * ReadFor until the deadline. ReadFor drains the transport, and HandleMessage and Dispatch route
 * each message: with no integer id to the event handler, otherwise to a reply handler or into
 * replies_, or else it is dropped. Close records the reason once, and from then on Transmit and
 * Await throw.
 */
#include "capture/devtools/DevToolsConnection.h"

#include "capture/devtools/BrowserError.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace lanternix {

using nlohmann::json;

namespace {

// A screenshot's reply carries megabytes of base64 text, which a JSON parser
// would copy character by character: cut it out before parsing. Only a reply
// shaped as a screenshot's, {"id":N,"result":{"data":"...", is cut, so that
// a script's value with a data member of its own stays whole. Base64 has no
// quote in it, so the first quote after the opening one ends it.
bool TakeData(std::string& text, std::string& data) {
    static const std::string id = "{\"id\":";
    static const std::string key = ",\"result\":{\"data\":\"";
    // Replies of 65536 bytes or less are parsed whole. For a large
    // {"id":12,"result":{"data":"AAAA...", the digit scan stops just after 12, the key matches,
    // data gets everything up to the next quote, and text keeps an empty "" in its place.
    if (text.size() <= (1u << 16) || text.compare(0, id.size(), id) != 0) return false;
    std::size_t open = id.size();
    while (open < text.size() && open < 32 && text[open] >= '0' && text[open] <= '9') ++open;
    if (text.compare(open, key.size(), key) != 0) return false;
    std::size_t begin = open + key.size();
    std::size_t end = text.find('"', begin);
    if (end == std::string::npos) return false;
    data.assign(text, begin, end - begin);
    // Leaving the two quotes in place keeps the text valid JSON with an empty data member.
    text.erase(begin, end - begin);
    return true;
}

} // namespace

TDevToolsConnection::TDevToolsConnection(TTransport& transport, std::chrono::milliseconds sendTimeout,
                                         TEventHandler onEvent, TCloseReason closeReason)
    : transport_(transport), send_timeout_(sendTimeout), on_event_(std::move(onEvent)),
      close_reason_of_(std::move(closeReason)) {
    // One descriptor for the event loop: readable when the browser has
    // written or when someone woke it.
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    // Non-blocking, so ClearWake returns at once when there was no wake.
    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    bool watching = epoll_fd_ >= 0 && wake_fd_ >= 0;
    for (int watched : {transport_.ReadFd(), wake_fd_}) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = watched;
        // Short-circuiting skips the later registrations after the first failure, so errno is
        // still that failure's.
        watching = watching && ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, watched, &event) == 0;
    }
    if (!watching) {
        const int error = errno;
        // The destructor does not run when the constructor throws, so any descriptor already
        // opened is closed here.
        if (epoll_fd_ >= 0) ::close(epoll_fd_);
        if (wake_fd_ >= 0) ::close(wake_fd_);
        throw EBrowserError(std::string("cannot watch the browser: ") + std::strerror(error));
    }
}

TDevToolsConnection::~TDevToolsConnection() {
    ::close(epoll_fd_);
    ::close(wake_fd_);
}

int TDevToolsConnection::Send(const std::string& method, const json& params, const std::string& sessionId) {
    const int id = next_id_++;
    // Dispatch stores a reply only when its id is in awaited_, so the id is registered before the
    // command can go out.
    awaited_.insert(id);
    Transmit(id, method, params, sessionId);
    return id;
}

int TDevToolsConnection::Post(const std::string& method, const json& params, const std::string& sessionId,
                              TReplyHandler onReply) {
    const int id = next_id_++;
    // With no handler nothing is registered, and Dispatch drops the reply when it comes.
    if (onReply) reply_handlers_.emplace(id, std::move(onReply));
    Transmit(id, method, params, sessionId);
    return id;
}

void TDevToolsConnection::Transmit(int id, const std::string& method, const json& params,
                                   const std::string& sessionId) {
    if (!open_) {
        Forget(id);
        throw EBrowserError("the browser " + close_reason_);
    }
    json message = {{"id", id}, {"method", method}, {"params", params}};
    if (!sessionId.empty()) message["sessionId"] = sessionId;
    try {
        // error_handler_t::replace makes invalid UTF-8 in a string come out as a replacement
        // character, where the default would throw.
        transport_.Send(message.dump(-1, ' ', false, json::error_handler_t::replace), Clock::now() + send_timeout_);
    } catch (const EBrowserError&) {
        Forget(id);
        // Close sets close_reason_ before the message below uses it, and makes every later command
        // fail at once in Transmit.
        Close();
        throw EBrowserError("the browser " + close_reason_ + " during " + method);
    }
}

std::optional<TDevToolsConnection::TReply> TDevToolsConnection::Await(int id, const std::string& method,
                                                                      Clock::time_point deadline,
                                                                      const std::function<bool()>& interrupted) {
    for (;;) {
        // A stored reply is taken before open_ is checked, so a reply that came before the
        // connection closed is still returned.
        if (auto found = replies_.find(id); found != replies_.end()) {
            TReply reply = std::move(found->second);
            replies_.erase(found);
            return reply;
        }
        if (!open_) {
            Forget(id);
            throw EBrowserError("the browser " + close_reason_ + " during " + method);
        }
        if (interrupted && interrupted()) return std::nullopt;
        const int wait = MillisecondsUntil(deadline);
        if (wait == 0) return std::nullopt;
        ReadFor(wait);
    }
}

void TDevToolsConnection::Forget(int id) {
    awaited_.erase(id);
    replies_.erase(id);
    reply_handlers_.erase(id);
}

void TDevToolsConnection::Read(Clock::time_point deadline) { ReadFor(MillisecondsUntil(deadline)); }

void TDevToolsConnection::ReadFor(int waitMs) {
    if (!open_) return;
    // With no wait left, poll is skipped and Receive takes only what is there already.
    if (waitMs > 0) {
        pollfd p{transport_.ReadFd(), POLLIN, 0};
        // A timeout or a failed poll reads nothing; the caller sees no message and may loop.
        if (::poll(&p, 1, waitMs) <= 0) return;
    }
    std::vector<std::string> messages;
    const bool open = transport_.Receive(messages);
    for (auto& text : messages) HandleMessage(text);
    // The messages that came with the end are handed on before Close, so their replies are still
    // stored.
    if (!open) Close();
}

void TDevToolsConnection::HandleMessage(std::string& text) {
    std::string data;
    TakeData(text, data);
    json message = json::parse(text, nullptr, false);
    // Parsing without exceptions lets a text that is not JSON, or not an object, be dropped
    // quietly.
    if (message.is_discarded() || !message.is_object()) return;
    try {
        Dispatch(message, data);
    } catch (const json::exception&) {
        // A message of a shape we do not know says nothing we wait for.
    }
}

void TDevToolsConnection::Dispatch(json& message, std::string& data) {
    auto id = message.find("id");
    // No integer id means an event; a missing method, params or sessionId becomes an empty value.
    if (id == message.end() || !id->is_number_integer()) {
        if (on_event_)
            on_event_(message.value("method", ""), message.value("params", json::object()),
                      message.value("sessionId", ""));
        return;
    }
    const int number = id->get<int>();
    TReply reply;
    if (auto error = message.find("error"); error != message.end()) {
        // An error that is not an object, or has no message, is reported as "an error".
        reply.Error = error->is_object() ? error->value("message", "an error") : "an error";
    } else {
        reply.Ok = true;
        if (auto result = message.find("result"); result != message.end() && result->is_object())
            reply.Result = std::move(*result);
        else
            reply.Result = json::object();
        reply.Data = std::move(data);
    }
    // The handler is taken out before it runs, so a command it posts can add its own handler
    // without disturbing this one. A reply with neither a handler nor an awaited id, whether
    // forgotten or posted without a handler, is dropped.
    if (auto handler = reply_handlers_.extract(number); !handler.empty()) {
        handler.mapped()(reply);
    } else if (awaited_.erase(number)) {
        replies_.emplace(number, std::move(reply));
    }
}

void TDevToolsConnection::Close() {
    if (!open_) return;
    open_ = false;
    close_reason_ = close_reason_of_ ? close_reason_of_() : "closed the connection";
}

void TDevToolsConnection::Wake() {
    std::uint64_t one = 1;
    // Each write adds to the eventfd counter, so several wakes leave one readable state until
    // ClearWake.
    [[maybe_unused]] auto ignored = ::write(wake_fd_, &one, sizeof one);
}

void TDevToolsConnection::ClearWake() {
    std::uint64_t count;
    // One read resets the counter to zero; with nothing pending it fails with EAGAIN, which is
    // ignored.
    [[maybe_unused]] auto ignored = ::read(wake_fd_, &count, sizeof count);
}

} // namespace lanternix
