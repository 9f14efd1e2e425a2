// TDevToolsConnection: the DevTools protocol over one transport (the pipe of
// a browser we started, or the WebSocket of one that runs elsewhere).
//
// Commands go to the browser itself or, with a session id, to the target
// attached under that session; each gets an id of its own, and its reply
// comes back under that id. A command is either awaited (Send, then Await)
// or posted: its reply is dropped, or handed to a handler as it comes.
// Everything else the browser sends is an event, handed to the event
// handler with the session it belongs to (empty for the browser's own).
//
// Nothing runs on a thread of its own: messages are read, and replies and
// events handed on, only inside Read and Await, in the order they came.
//
// The connection closes when the other end goes (a browser that exits, a
// socket the server closes); from then on every command fails with an
// EBrowserError saying why.
#pragma once

#include "capture/devtools/Transport.h"

#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

namespace lanternix {

class TDevToolsConnection {
public:
    using Clock = TTransport::Clock;

    struct TReply {
        bool Ok = false;
        nlohmann::json Result; // an object, when Ok
        std::string Error;     // the browser's message, when not
        std::string Data;      // a screenshot's base64 text, taken out of Result
    };
    using TReplyHandler = std::function<void(TReply& reply)>;
    using TEventHandler =
        std::function<void(const std::string& method, const nlohmann::json& params, const std::string& sessionId)>;
    // Says why the other end is gone, worded to follow "the browser ":
    // "exited with status 1", say. Asked once, when the connection closes.
    using TCloseReason = std::function<std::string()>;

    // A command may take sendTimeout to be taken in by the transport. The
    // event handler is called from inside Read and Await; it may post
    // commands, but must not await one. Fails with EBrowserError when the
    // transport cannot be watched.
    TDevToolsConnection(TTransport& transport, std::chrono::milliseconds sendTimeout, TEventHandler onEvent,
                        TCloseReason closeReason);
    ~TDevToolsConnection();
    TDevToolsConnection(const TDevToolsConnection&) = delete;
    TDevToolsConnection& operator=(const TDevToolsConnection&) = delete;

    // Sends a command to the browser, or to the target of sessionId, and
    // returns its id for Await. Fails with EBrowserError once the
    // connection has closed.
    int Send(const std::string& method, const nlohmann::json& params, const std::string& sessionId = {});
    // Sends a command that nobody awaits. Its reply goes to onReply when it
    // comes, from inside Read or Await; without a handler it is dropped.
    int Post(const std::string& method, const nlohmann::json& params, const std::string& sessionId = {},
             TReplyHandler onReply = {});

    // Waits for the reply to the command id, reading and handing on
    // everything that comes before it, until the reply is there, the
    // deadline passes, or interrupted (asked before each wait, so after
    // every read) says to stop; then nothing is returned and the command is
    // still awaited. Fails with EBrowserError naming method when the
    // connection closes first.
    std::optional<TReply> Await(int id, const std::string& method, Clock::time_point deadline,
                                const std::function<bool()>& interrupted = {});
    // Gives up on the reply to id: when it comes, it is dropped.
    void Forget(int id);

    // Reads what the other end has sent and hands it on, waiting until the
    // deadline for something when nothing has come yet.
    void Read(Clock::time_point deadline);

    // Readable when the other end has sent something or Wake was called
    // since the last ClearWake: one descriptor for an event loop to watch.
    int EventFd() const { return epoll_fd_; }
    void Wake();
    void ClearWake();

    bool Open() const { return open_; }
    // Why the connection closed, once it has.
    const std::string& CloseReason() const { return close_reason_; }

private:
    void Transmit(int id, const std::string& method, const nlohmann::json& params, const std::string& sessionId);
    void ReadFor(int waitMs);
    void HandleMessage(std::string& text);
    void Dispatch(nlohmann::json& message, std::string& data);
    void Close();

    TTransport& transport_;
    std::chrono::milliseconds send_timeout_;
    TEventHandler on_event_;
    TCloseReason close_reason_of_;
    int epoll_fd_ = -1;
    int wake_fd_ = -1;
    bool open_ = true;
    std::string close_reason_;

    int next_id_ = 1;
    std::set<int> awaited_;
    std::map<int, TReply> replies_;             // come for awaited commands, not yet taken
    std::map<int, TReplyHandler> reply_handlers_; // of posted commands, until their replies come
};

} // namespace lanternix
