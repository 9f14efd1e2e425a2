/*
 * Shares one launched browser's DevTools pipe among several connections. TImpl owns the process,
 * plus a reader thread that polls the pipe alongside a stop eventfd and routes each message, under
 * lock_, into per-connection inboxes. Send renumbers each command's id and records the sender in
 * pending_, so the reply gets its original id back and goes to that sender. Replies to
 * Target.attachToTarget record in sessions_ which connection owns the new session. When the pipe
 * closes or Shutdown runs, CloseAll marks every inbox closed and clears the maps. Connections hold
 * TImpl by shared_ptr, so it outlives TSharedBrowser while any connection remains.
 */
#include "capture/devtools/SharedBrowser.h"

#include "capture/devtools/BrowserError.h"
#include "capture/devtools/LaunchedBrowser.h"
#include "capture/devtools/BrowserProcess.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace lanternix {

using nlohmann::json;

namespace {

// What one connection has been sent and not yet taken.
struct TInbox {
    // Filled by Route and Deliver, and drained by Take, always under the TImpl's lock_.
    std::deque<std::string> Messages;
    // Set by CloseAll, or by Open when the browser is already dead; Take then returns false.
    bool Closed = false;
    // An eventfd whose counter sums all Wake calls until Take's read resets it; the connection
    // closes it, not TImpl.
    int WakeFd = -1;

    void Wake() const {
        std::uint64_t one = 1;
        [[maybe_unused]] auto ignored = ::write(WakeFd, &one, sizeof one);
    }
};

// A command on its way: whose it is, and the id its sender gave it.
struct TPending {
    int Client = 0;
    // The id the sender chose, written back into the reply in place of the pipe id.
    std::int64_t Id = 0;
    bool Attach = false; // its reply names a session that is the sender's from then on
};

// The id at the start of a reply, {"id":12,...}: replies are routed without
// parsing them, since a screenshot's reply is megabytes of text.
bool LeadingId(const std::string& text, std::int64_t& id, std::size_t& digits) {
    // Example: for {"id":12,"result":{}} the scan stops at index 8 (the comma), giving digits 2
    // and id 12. Capping the run at 18 digits keeps stoll within int64. No digits, or a run not
    // followed by ',' or '}', returns false, and Route falls back to a full parse.
    static const std::string prefix = "{\"id\":";
    if (text.compare(0, prefix.size(), prefix) != 0) return false;
    std::size_t end = prefix.size();
    while (end < text.size() && end < prefix.size() + 18 && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == prefix.size() || end >= text.size() || (text[end] != ',' && text[end] != '}')) return false;
    id = std::stoll(text.substr(prefix.size(), end - prefix.size()));
    digits = end - prefix.size();
    return true;
}

} // namespace

class TSharedBrowser::TImpl {
public:
    // program_ is declared before browser_, so it is set before the browser starts from it. The
    // reader starts last, once stop_fd_ is valid.
    explicit TImpl(const std::string& program)
        : program_(program.empty() ? TBrowserProcess::FindBrowser() : program), browser_(program_) {
        stop_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (stop_fd_ < 0) throw EBrowserError(std::string("cannot watch the browser: ") + std::strerror(errno));
        reader_ = std::thread([this] { Read(); });
    }
    // Also runs after TSharedBrowser's own Shutdown call. The second pass finds the reader joined,
    // alive_ false and the maps empty, so it does nothing further.
    ~TImpl() {
        Shutdown();
        if (stop_fd_ >= 0) ::close(stop_fd_);
    }

    // The reader is stopped first, so nothing is routed while the browser is closed. Browser.close
    // uses id 0, which next_id_ (starting at 1) never hands out. lock_ is taken before send_lock_
    // here, while Send releases lock_ before taking send_lock_, so the two never wait on each
    // other.
    void Shutdown() {
        if (reader_.joinable()) {
            std::uint64_t one = 1;
            [[maybe_unused]] auto ignored = ::write(stop_fd_, &one, sizeof one);
            reader_.join();
        }
        std::lock_guard hold(lock_);
        if (alive_) {
            try {
                std::lock_guard sending(send_lock_);
                browser_.Process().Send(R"({"id":0,"method":"Browser.close","params":{}})",
                                        Clock::now() + std::chrono::seconds(1));
            } catch (const EBrowserError&) {
            }
            browser_.Process().Terminate(std::chrono::milliseconds(5000));
            alive_ = false;
            reason_ = "was closed";
        }
        CloseAll();
    }

    // Client numbers start at 1 and are never reused. A connection opened after the browser died
    // is closed and woken at once, so its first poll returns.
    std::shared_ptr<TInbox> Open(int& client) {
        auto inbox = std::make_shared<TInbox>();
        inbox->WakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (inbox->WakeFd < 0) throw EBrowserError(std::string("cannot watch the browser: ") + std::strerror(errno));
        std::lock_guard hold(lock_);
        client = next_client_++;
        if (alive_) {
            inboxes_[client] = inbox;
        } else {
            inbox->Closed = true;
            inbox->Wake();
        }
        return inbox;
    }

    // Later replies to this client's pending commands find no entry and are dropped.
    void Close(int client) {
        std::lock_guard hold(lock_);
        inboxes_.erase(client);
        std::erase_if(sessions_, [client](const auto& entry) { return entry.second == client; });
        std::erase_if(pending_, [client](const auto& entry) { return entry.second.Client == client; });
    }

    // Example: two connections each sending id 1 go out on the pipe as ids 1 and 2. The pending
    // entry is recorded before the write, so a fast reply already finds it. The write happens
    // outside lock_, so a slow pipe never blocks routing. send_lock_ keeps each message whole on
    // the pipe.
    void Send(int client, std::string_view message, Clock::time_point deadline) {
        json command = json::parse(message, nullptr, false);
        if (!command.is_object() || !command.contains("id") || !command["id"].is_number_integer())
            throw EBrowserError("a command for the browser must be a JSON object with a whole-number id");
        std::string text;
        {
            std::lock_guard hold(lock_);
            if (!alive_) throw EBrowserError("the browser " + reason_);
            const std::int64_t id = next_id_++;
            pending_[id] = {client, command["id"].get<std::int64_t>(),
                            command.value("method", "") == "Target.attachToTarget"};
            command["id"] = id;
            text = command.dump(-1, ' ', false, json::error_handler_t::replace);
        }
        std::lock_guard sending(send_lock_);
        browser_.Process().Send(text, deadline);
    }

    // Reading the counter before draining means a message queued in between is either taken now or
    // leaves the fd readable, never stranded.
    bool Take(TInbox& inbox, std::vector<std::string>& out) {
        std::uint64_t count;
        [[maybe_unused]] auto ignored = ::read(inbox.WakeFd, &count, sizeof count);
        std::lock_guard hold(lock_);
        for (std::string& text : inbox.Messages) out.push_back(std::move(text));
        inbox.Messages.clear();
        if (inbox.Closed) inbox.Wake(); // stays readable, as a closed pipe does
        return !inbox.Closed;
    }

    bool Alive() const {
        std::lock_guard hold(lock_);
        return alive_;
    }
    std::string Reason() const {
        std::lock_guard hold(lock_);
        return alive_ ? std::string() : reason_;
    }
    pid_t Pid() { return browser_.Process().Pid(); }
    const std::string& Program() const { return program_; }

private:
    void Read() {
        const int fd = browser_.Process().ReadFd();
        for (;;) {
            pollfd watched[2] = {{fd, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
            // A poll failure other than EINTR is treated as the pipe ending.
            if (::poll(watched, 2, -1) < 0 && errno != EINTR) break;
            // A stop request returns without marking the browser dead; Shutdown does that itself.
            if (watched[1].revents) return;
            std::vector<std::string> messages;
            const bool open = browser_.Process().Receive(messages);
            std::lock_guard hold(lock_);
            for (std::string& text : messages) Route(text);
            if (!open) break;
        }
        std::string reason = browser_.Process().ExitDescription();
        std::lock_guard hold(lock_);
        alive_ = false;
        reason_ = reason;
        CloseAll();
    }

    // Called with lock_ held.
    void Route(std::string& text) {
        std::int64_t id = 0;
        std::size_t digits = 0;
        if (LeadingId(text, id, digits)) {
            if (const auto sent = TakePending(id, [&] { return json::parse(text, nullptr, false); })) {
                text.replace(6, digits, std::to_string(sent->Id));
                Deliver(sent->Client, std::move(text));
            }
            return;
        }
        json message = json::parse(text, nullptr, false);
        if (!message.is_object()) return;
        if (auto number = message.find("id"); number != message.end()) {
            // A reply in another shape than the usual one.
            if (!number->is_number_integer()) return;
            if (const auto sent = TakePending(number->get<std::int64_t>(), [&] { return message; })) {
                message["id"] = sent->Id;
                Deliver(sent->Client, message.dump(-1, ' ', false, json::error_handler_t::replace));
            }
            return;
        }
        const std::string method = message.value("method", "");
        const json params = message.value("params", json::object());
        if (auto session = message.find("sessionId"); session != message.end() && session->is_string()) {
            auto owner = sessions_.find(session->get<std::string>());
            if (owner == sessions_.end()) return;
            // A session that a page of the view opened (a frame of its own
            // process, a worker) is the view's too.
            if (method == "Target.attachedToTarget" && params.contains("sessionId") && params["sessionId"].is_string())
                sessions_[params["sessionId"].get<std::string>()] = owner->second;
            // Sessions opened from within an owned session are registered to the same owner, so
            // their events follow.
            Deliver(owner->second, std::move(text));
            return;
        }
        // Detaching a known session forgets its owner and tells only that owner.
        if (method == "Target.detachedFromTarget" && params.contains("sessionId") && params["sessionId"].is_string()) {
            auto owner = sessions_.find(params["sessionId"].get<std::string>());
            if (owner != sessions_.end()) {
                const int client = owner->second;
                sessions_.erase(owner);
                Deliver(client, std::move(text));
                return;
            }
        }
        // Every inbox gets its own copy, since each connection sorts its own targets from the
        // others'.
        for (auto& [client, inbox] : inboxes_) {
            inbox->Messages.push_back(text);
            inbox->Wake();
        }
    }

    // The command a reply answers, forgotten from then on; a reply that
    // opens a session makes the session the sender's. parsed gives the
    // reply as JSON, only when that is needed.
    template <typename Parsed>
    std::optional<TPending> TakePending(std::int64_t id, Parsed parsed) {
        auto pending = pending_.find(id);
        if (pending == pending_.end()) return std::nullopt;
        const TPending sent = pending->second;
        pending_.erase(pending);
        if (sent.Attach) {
            const json reply = parsed();
            const json result = reply.is_object() ? reply.value("result", json::object()) : json::object();
            if (result.is_object() && result.contains("sessionId") && result["sessionId"].is_string())
                sessions_[result["sessionId"].get<std::string>()] = sent.Client;
        }
        return sent;
    }

    void Deliver(int client, std::string&& text) {
        auto inbox = inboxes_.find(client);
        // A connection that has closed gets nothing.
        if (inbox == inboxes_.end()) return;
        inbox->second->Messages.push_back(std::move(text));
        inbox->second->Wake();
    }

    // Inboxes are marked and woken before the map is cleared. Connections still hold them through
    // shared_ptr and see Closed.
    void CloseAll() {
        for (auto& [client, inbox] : inboxes_) {
            inbox->Closed = true;
            inbox->Wake();
        }
        inboxes_.clear();
        sessions_.clear();
        pending_.clear();
    }

    std::string program_;
    TLaunchedBrowser browser_;
    int stop_fd_ = -1;
    std::thread reader_;

    mutable std::mutex lock_; // everything below
    std::mutex send_lock_;    // one message on the pipe at a time
    bool alive_ = true;
    std::string reason_;
    int next_client_ = 1;
    std::int64_t next_id_ = 1;
    std::map<int, std::shared_ptr<TInbox>> inboxes_;
    // Session id to the client that owns it.
    std::map<std::string, int> sessions_;
    // Pipe id to the command's sender, erased when its reply arrives.
    std::map<std::int64_t, TPending> pending_;
};

namespace {

class TSharedConnection final : public TTransport {
public:
    explicit TSharedConnection(std::shared_ptr<TSharedBrowser::TImpl> browser)
        : browser_(std::move(browser)), inbox_(browser_->Open(client_)) {}
    ~TSharedConnection() override {
        // Close runs first: once the inbox leaves the map under lock_, Route can no longer write
        // to the eventfd closed next.
        browser_->Close(client_);
        ::close(inbox_->WakeFd);
    }

    int ReadFd() const override { return inbox_->WakeFd; }

    void Send(std::string_view message, Clock::time_point deadline) override {
        browser_->Send(client_, message, deadline);
    }

    bool Receive(std::vector<std::string>& out) override { return browser_->Take(*inbox_, out); }

    std::string CloseReason() const override {
        const std::string reason = browser_->Reason();
        // Prefixing yields e.g. "the browser was closed"; an empty reason stays empty while the
        // browser runs.
        return reason.empty() ? reason : "the browser " + reason;
    }

private:
    std::shared_ptr<TSharedBrowser::TImpl> browser_;
    int client_ = 0;
    std::shared_ptr<TInbox> inbox_;
};

} // namespace

// Held by shared_ptr so every connection can keep TImpl alive.
TSharedBrowser::TSharedBrowser(const std::string& program) : impl_(std::make_shared<TImpl>(program)) {}

// Shuts the browser down now, even while connections still hold impl_; they then see their inboxes
// closed.
TSharedBrowser::~TSharedBrowser() { impl_->Shutdown(); }

std::unique_ptr<TTransport> TSharedBrowser::Connect() { return std::make_unique<TSharedConnection>(impl_); }

bool TSharedBrowser::Alive() const { return impl_->Alive(); }
std::string TSharedBrowser::ExitReason() const { return impl_->Reason(); }
pid_t TSharedBrowser::Pid() const { return impl_->Pid(); }
const std::string& TSharedBrowser::Program() const { return impl_->Program(); }

} // namespace lanternix
