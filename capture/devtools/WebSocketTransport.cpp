#include "capture/devtools/WebSocketTransport.h"

#include "capture/devtools/BrowserError.h"

#include <utility> // std::exchange, which asio 1.74 uses without including it

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <nlohmann/json.hpp>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

namespace lanternix {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::use_awaitable;
using Clock = TTransport::Clock;

namespace {

// A screenshot of one band comes as one message of base64 text.
constexpr std::uint64_t kLargestMessage = 1ull << 30;
// How long closing waits for the browser's answer to its close frame.
constexpr std::chrono::milliseconds kCloseWait{500};
// How long a normal exit waits for answers that came too late and are
// still awaited (AskHttp's TLateAnswer).
constexpr std::chrono::seconds kLateAtExit{1};

std::string HostHeader(const TEndpoint& endpoint) {
    const bool v6 = endpoint.Host.find(':') != std::string::npos;
    return (v6 ? "[" + endpoint.Host + "]" : endpoint.Host) + ":" + endpoint.Port;
}

std::shared_ptr<ssl::context> ClientContext() {
    auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
    context->set_default_verify_paths();
    context->set_verify_mode(ssl::verify_peer);
    return context;
}

// A connected stream, plain or TLS, ready for HTTP or a WebSocket handshake.
template <class Stream>
asio::awaitable<void> Connect(Stream& stream, const TEndpoint& endpoint, Clock::time_point deadline) {
    auto executor = co_await asio::this_coro::executor;
    tcp::resolver resolver(executor);
    auto found = co_await resolver.async_resolve(endpoint.Host, endpoint.Port, use_awaitable);
    auto& socket = beast::get_lowest_layer(stream);
    socket.expires_at(deadline);
    co_await socket.async_connect(found, use_awaitable);
    if constexpr (!std::is_same_v<Stream, beast::tcp_stream>) {
        // The name the certificate must carry, and the one the server picks
        // its certificate by.
        if (!SSL_set_tlsext_host_name(stream.native_handle(), endpoint.Host.c_str()))
            throw beast::system_error(beast::error_code(static_cast<int>(::ERR_get_error()),
                                                        asio::error::get_ssl_category()));
        stream.set_verify_callback(ssl::host_name_verification(endpoint.Host));
        co_await stream.async_handshake(ssl::stream_base::client, use_awaitable);
    }
}

// What a finished coroutine threw, as text; empty when it threw nothing.
std::string ErrorText(std::exception_ptr thrown) {
    try {
        if (thrown) std::rethrow_exception(thrown);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// Whether what a coroutine threw says that nothing listens at the address.
bool Refused(std::exception_ptr thrown) {
    try {
        if (thrown) std::rethrow_exception(thrown);
    } catch (const boost::system::system_error& e) {
        return e.code() == asio::error::connection_refused;
    } catch (...) {
    }
    return false;
}

// The exchanges whose answer came too late and is still awaited, on threads
// of their own; a normal exit waits a moment for them. Never destroyed: a
// thread that outlives main may still end after the static objects went.
class TLateExchanges {
public:
    static TLateExchanges& Of() {
        static auto* late = new TLateExchanges();
        return *late;
    }
    void Begin() {
        std::lock_guard lock(mutex_);
        ++waiting_;
    }
    void End() {
        std::lock_guard lock(mutex_);
        --waiting_;
        ended_.notify_all();
    }
    void AwaitAll(Clock::time_point until) {
        std::unique_lock lock(mutex_);
        ended_.wait_until(lock, until, [this] { return waiting_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    int waiting_ = 0;
};

// At a normal exit (the end of main, or exit()).
struct TLateExchangesAtExit {
    ~TLateExchangesAtExit() { TLateExchanges::Of().AwaitAll(Clock::now() + kLateAtExit); }
} late_exchanges_at_exit;

// One HTTP exchange and what became of it, on an io_context of its own: a
// thread that waits for a late answer takes it over. Its coroutine points
// at it, and goes (closing the socket) with its io_context.
struct TExchange {
    asio::io_context Context;
    TEndpoint Endpoint;
    std::string Method, Target, Body;
    Clock::time_point Expiry; // when the socket gives up
    http::response<http::string_body> Response;
    bool Done = false;
    bool RefusedConnection = false;
    std::string Error;

    THttpAnswer Answer() {
        THttpAnswer answer;
        answer.Asked = (Endpoint.Secure ? "https://" : "http://") + HostHeader(Endpoint) + Target.substr(0, Target.find('?'));
        answer.Status = Response.result_int();
        answer.Reason = std::string(Response.reason());
        answer.Body = std::move(Response.body());
        return answer;
    }
};

template <class Stream>
asio::awaitable<void> Ask(TExchange* exchange, Stream& stream) {
    co_await Connect(stream, exchange->Endpoint, exchange->Expiry);
    http::request<http::string_body> request(http::string_to_verb(exchange->Method), exchange->Target, 11);
    request.set(http::field::host, HostHeader(exchange->Endpoint));
    request.set(http::field::connection, "close");
    if (!exchange->Body.empty()) {
        request.set(http::field::content_type, "application/json; charset=utf-8");
        request.body() = exchange->Body;
        request.prepare_payload();
    }
    co_await http::async_write(stream, request, use_awaitable);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(1 << 20);
    co_await http::async_read(stream, buffer, parser, use_awaitable);
    exchange->Response = parser.release();
}

asio::awaitable<void> Exchange(TExchange* exchange) {
    if (exchange->Endpoint.Secure) {
        auto tls = ClientContext();
        beast::ssl_stream<beast::tcp_stream> stream(exchange->Context, *tls);
        co_await Ask(exchange, stream);
    } else {
        beast::tcp_stream stream(exchange->Context);
        co_await Ask(exchange, stream);
    }
}

// The rest of an exchange whose answer had not come by the caller's
// deadline, on a thread of its own until late.Until.
void AwaitLate(std::shared_ptr<TExchange> exchange, TLateAnswer late) {
    TLateExchanges::Of().Begin();
    std::thread([exchange = std::move(exchange), late = std::move(late)] {
        exchange->Context.run_until(late.Until);
        if (exchange->Done && exchange->Error.empty()) {
            try {
                late.Then(exchange->Answer());
            } catch (const std::exception&) {
                // What is done with a late answer is done as well as it can be.
            }
        }
        TLateExchanges::Of().End();
    }).detach();
}

} // namespace

THttpAnswer AskHttp(const TEndpoint& endpoint, const std::string& method, const std::string& target,
                    const std::string& body, Clock::time_point deadline, TLateAnswer late) {
    const bool lateWanted = late.Then && late.Until > deadline;
    auto exchange = std::make_shared<TExchange>();
    exchange->Endpoint = endpoint;
    exchange->Method = method;
    exchange->Target = target;
    exchange->Body = body;
    exchange->Expiry = lateWanted ? late.Until : deadline;
    asio::co_spawn(exchange->Context, Exchange(exchange.get()), [exchange = exchange.get()](std::exception_ptr thrown) {
        exchange->Done = true;
        exchange->Error = ErrorText(thrown);
        exchange->RefusedConnection = Refused(thrown);
    });
    exchange->Context.run_until(deadline);
    if (!exchange->Done) {
        const std::string asked =
            (endpoint.Secure ? "https://" : "http://") + HostHeader(endpoint) + target.substr(0, target.find('?'));
        if (lateWanted) AwaitLate(std::move(exchange), std::move(late));
        throw EBrowserError("cannot reach the browser at " + asked + ": no answer in time");
    }
    if (!exchange->Error.empty()) {
        const std::string message = "cannot reach the browser at " + exchange->Answer().Asked + ": " + exchange->Error;
        if (exchange->RefusedConnection) throw EBrowserRefused(message);
        throw EBrowserError(message);
    }
    return exchange->Answer();
}

namespace {

// The webSocketDebuggerUrl of the browser's /json/version.
std::string AskWebSocketAddress(const TEndpoint& endpoint, Clock::time_point deadline) {
    const THttpAnswer answer = AskHttp(endpoint, "GET", "/json/version", "", deadline);
    const std::string& asked = answer.Asked;
    if (answer.Status != 200)
        throw EBrowserError("the browser at " + asked + " answered " + std::to_string(answer.Status) + " " + answer.Reason);
    const auto version = nlohmann::json::parse(answer.Body, nullptr, false);
    if (!version.is_object() || !version.contains("webSocketDebuggerUrl") ||
        !version["webSocketDebuggerUrl"].is_string())
        throw EBrowserError("the answer of " + asked + " names no webSocketDebuggerUrl: is it a Chromium?");
    return version["webSocketDebuggerUrl"].get<std::string>();
}

} // namespace

std::string ResolveDevToolsAddress(const std::string& address, Clock::time_point deadline) {
    const TEndpoint endpoint = ParseEndpoint(address);
    return endpoint.WebSocket ? address : AskWebSocketAddress(endpoint, deadline);
}

std::string ResolveDevToolsAddress(const TBrowserAddress& address, Clock::time_point deadline) {
    return address.Endpoint().WebSocket ? address.Secret() : AskWebSocketAddress(address.Endpoint(), deadline);
}

// The connection: its own io_context, run on a thread of its own once the
// handshake is done, reading every message as it comes.
class TWebSocketTransport::Session {
public:
    using Plain = websocket::stream<beast::tcp_stream>;
    using Secure = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

    Session(const std::string& address, Clock::time_point deadline) {
        wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wake_ < 0) throw EBrowserError("cannot watch the browser's connection");
        const TEndpoint endpoint = ParseEndpoint(address);
        if (!endpoint.WebSocket) throw EBrowserError("\"" + MaskTokens(address) + "\" is no ws:// or wss:// address");
        if (endpoint.Secure) {
            tls_ = ClientContext();
            socket_.emplace<Secure>(context_, *tls_);
        } else {
            socket_.emplace<Plain>(context_);
        }
        std::string error;
        bool done = false, refused = false;
        Visit([&](auto& ws) {
            asio::co_spawn(context_, Handshake(ws, endpoint, deadline), [&](std::exception_ptr thrown) {
                done = true;
                error = ErrorText(thrown);
                refused = Refused(thrown);
            });
        });
        context_.run_until(deadline);
        if (!done) error = "no answer in time";
        if (!error.empty()) {
            context_.stop();
            ::close(wake_);
            const std::string message = "cannot connect to the browser at " + MaskTokens(address) + ": " + error;
            if (refused) throw EBrowserRefused(message);
            throw EBrowserError(message);
        }
        context_.restart();
        Visit([&](auto& ws) {
            asio::co_spawn(context_, ReadLoop(ws), [this](std::exception_ptr thrown) { Closed(thrown); });
        });
        thread_ = std::thread([this] { context_.run(); });
    }

    ~Session() {
        // A close frame first, so the browser knows we left on purpose; the
        // browser itself stays. A browser answers it within a round trip; a
        // connection that stalled is not waited for longer, so that the
        // end of a capture that failed on it stays within its time-out.
        asio::post(context_, [this] {
            Visit([&](auto& ws) {
                websocket::stream_base::timeout brief{kCloseWait, kCloseWait, false};
                ws.set_option(brief);
                if (ws.is_open()) ws.async_close(websocket::close_code::normal, [](beast::error_code) {});
            });
        });
        {
            std::unique_lock lock(mutex_);
            ended_.wait_for(lock, kCloseWait, [this] { return closed_; });
        }
        context_.stop();
        if (thread_.joinable()) thread_.join();
        ::close(wake_);
    }

    int ReadFd() const { return wake_; }

    void Send(std::string message) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) throw EBrowserError("the connection to the browser " + reason_);
        }
        asio::post(context_, [this, message = std::move(message)]() mutable {
            outbox_.push_back(std::move(message));
            if (outbox_.size() == 1) Visit([&](auto& ws) { asio::co_spawn(context_, WriteLoop(ws), asio::detached); });
        });
    }

    bool Receive(std::vector<std::string>& out) {
        std::uint64_t count;
        [[maybe_unused]] auto ignored = ::read(wake_, &count, sizeof count);
        std::lock_guard lock(mutex_);
        for (auto& message : inbox_) out.push_back(std::move(message));
        inbox_.clear();
        return !closed_;
    }

    std::string Reason() const {
        std::lock_guard lock(mutex_);
        return closed_ ? reason_ : std::string();
    }

private:
    template <class F>
    void Visit(F&& f) {
        if (auto* plain = std::get_if<Plain>(&socket_)) f(*plain);
        else if (auto* secure = std::get_if<Secure>(&socket_)) f(*secure);
    }

    template <class Ws>
    asio::awaitable<void> Handshake(Ws& ws, TEndpoint endpoint, Clock::time_point deadline) {
        co_await Connect(ws.next_layer(), endpoint, deadline);
        co_await ws.async_handshake(HostHeader(endpoint), endpoint.Target, use_awaitable);
        // From here on the WebSocket keeps its own time (pings when idle).
        beast::get_lowest_layer(ws).expires_never();
        ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
        ws.read_message_max(kLargestMessage);
    }

    template <class Ws>
    asio::awaitable<void> ReadLoop(Ws& ws) {
        for (;;) {
            beast::flat_buffer buffer;
            co_await ws.async_read(buffer, use_awaitable);
            {
                std::lock_guard lock(mutex_);
                inbox_.push_back(beast::buffers_to_string(buffer.data()));
            }
            Wake();
        }
    }

    template <class Ws>
    asio::awaitable<void> WriteLoop(Ws& ws) {
        while (!outbox_.empty()) {
            ws.text(true);
            beast::error_code error;
            co_await ws.async_write(asio::buffer(outbox_.front()),
                                    asio::redirect_error(use_awaitable, error));
            if (error) {
                outbox_.clear();
                co_return; // the read loop sees the connection end and says why
            }
            outbox_.pop_front();
        }
    }

    void Closed(std::exception_ptr thrown) {
        std::string why = "was closed by the browser";
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const beast::system_error& e) {
            if (e.code() != websocket::error::closed) why = "ended: " + e.code().message();
        } catch (const std::exception& e) {
            why = std::string("ended: ") + e.what();
        }
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            reason_ = why;
        }
        ended_.notify_all();
        Wake();
    }

    void Wake() {
        std::uint64_t one = 1;
        [[maybe_unused]] auto ignored = ::write(wake_, &one, sizeof one);
    }

    asio::io_context context_;
    std::shared_ptr<ssl::context> tls_;
    std::variant<std::monostate, Plain, Secure> socket_;
    std::thread thread_;
    int wake_ = -1;
    std::deque<std::string> outbox_; // the io thread's alone

    mutable std::mutex mutex_;
    std::condition_variable ended_;
    std::vector<std::string> inbox_;
    bool closed_ = false;
    std::string reason_;
};

TWebSocketTransport::TWebSocketTransport(const std::string& address, Clock::time_point deadline)
    : session_(std::make_unique<Session>(address, deadline)) {}

TWebSocketTransport::~TWebSocketTransport() = default;

int TWebSocketTransport::ReadFd() const {
    return session_->ReadFd();
}

void TWebSocketTransport::Send(std::string_view message, Clock::time_point) {
    // Queued for the connection's thread, which writes in order; a
    // connection that fails on the way is reported by Receive.
    session_->Send(std::string(message));
}

bool TWebSocketTransport::Receive(std::vector<std::string>& out) {
    return session_->Receive(out);
}

std::string TWebSocketTransport::CloseReason() const {
    return session_->Reason();
}

} // namespace lanternix
