#include "capture/devtools/WebDriverSession.h"

#include "capture/devtools/BrowserError.h"
#include "capture/devtools/WebSocketTransport.h"

#include <nlohmann/json.hpp>

namespace lanternix {
namespace {

using Clock = TTransport::Clock;

constexpr const char* kScheme = "webdriver+";
// How long deleting a session may take: a grid that does not answer must
// not hold up the end of a batch.
constexpr std::chrono::seconds kDeleteTimeout{10};
// How long the answer to a new session is still listened for once the
// capture gave up on it: a grid that starts the session afterwards keeps
// it until its own time-out (300 s) unless it is deleted. A grid takes
// that long only when its browsers are slow to start, or it queues the
// request for a free slot, and a minute covers a slow start.
constexpr std::chrono::seconds kLateSession{60};

// A session and the WebSocket to its browser; the WebSocket closes before
// the session is deleted.
class TSessionTransport final : public TTransport {
public:
    TSessionTransport(TEndpoint grid, std::string path, std::string id)
        : grid_(std::move(grid)), path_(std::move(path)), id_(std::move(id)) {}
    ~TSessionTransport() override {
        socket_.reset();
        try {
            AskHttp(grid_, "DELETE", path_ + "/session/" + id_, "", Clock::now() + kDeleteTimeout);
        } catch (const std::exception&) {
            // The grid drops a session it has not heard from after a while.
        }
    }
    void Open(const std::string& cdp, Clock::time_point deadline) {
        socket_ = std::make_unique<TWebSocketTransport>(cdp, deadline);
    }

    int ReadFd() const override { return socket_->ReadFd(); }
    void Send(std::string_view message, Clock::time_point deadline) override { socket_->Send(message, deadline); }
    bool Receive(std::vector<std::string>& out) override { return socket_->Receive(out); }
    std::string CloseReason() const override { return socket_->CloseReason(); }

private:
    TEndpoint grid_;
    std::string path_, id_;
    std::unique_ptr<TWebSocketTransport> socket_;
};

// "the grid at http://grid:4444/session answered 500: session not created"
std::string Refusal(const THttpAnswer& answer) {
    std::string text = "the grid at " + answer.Asked + " answered " + std::to_string(answer.Status) + " " + answer.Reason;
    const auto body = nlohmann::json::parse(answer.Body, nullptr, false);
    if (body.is_object() && body.contains("value") && body["value"].is_object() && body["value"].contains("message") &&
        body["value"]["message"].is_string())
        text += ": " + body["value"]["message"].get<std::string>().substr(0, 300);
    return text;
}

// The session an answer to POST /session names, or empty.
std::string SessionId(const THttpAnswer& answer) {
    if (answer.Status != 200) return {};
    const auto body = nlohmann::json::parse(answer.Body, nullptr, false);
    const nlohmann::json* value = body.is_object() && body.contains("value") ? &body["value"] : nullptr;
    const bool named = value && value->is_object() && value->contains("sessionId") && (*value)["sessionId"].is_string();
    return named ? (*value)["sessionId"].get<std::string>() : std::string();
}

} // namespace

bool IsWebDriverAddress(const std::string& address) {
    return address.rfind(std::string(kScheme) + "http://", 0) == 0 || address.rfind(std::string(kScheme) + "https://", 0) == 0;
}

std::string CdpAddressOnGrid(const std::string& cdp, const std::string& gridHost) {
    const auto start = cdp.find("://");
    if (start == std::string::npos) return cdp;
    const TEndpoint endpoint = ParseEndpoint(cdp);
    const std::size_t hostStart = start + 3;
    const std::size_t hostLength = endpoint.Host.size() + (cdp.compare(hostStart, 1, "[") == 0 ? 2 : 0);
    const bool ipv6 = gridHost.find(':') != std::string::npos;
    return cdp.substr(0, hostStart) + (ipv6 ? "[" + gridHost + "]" : gridHost) + cdp.substr(hostStart + hostLength);
}

std::unique_ptr<TTransport> ConnectWebDriver(const TBrowserAddress& address, Clock::time_point deadline) {
    if (!address.WebDriver()) throw EBrowserError("\"" + address.Display() + "\" is no webdriver+http(s):// address");
    const TEndpoint& grid = address.Endpoint();
    std::string path = grid.Target.substr(0, grid.Target.find('?'));
    while (!path.empty() && path.back() == '/') path.pop_back();

    const nlohmann::json ask = {
        {"capabilities",
         {{"alwaysMatch",
           {{"browserName", "chrome"}, {"goog:chromeOptions", {{"args", {"--headless=new", "--hide-scrollbars"}}}}}}}}};
    // A session the grid starts after the deadline is deleted as soon as
    // the grid names it.
    TLateAnswer late{deadline + kLateSession, [grid, path](const THttpAnswer& answer) {
                         const std::string id = SessionId(answer);
                         if (!id.empty())
                             AskHttp(grid, "DELETE", path + "/session/" + id, "", Clock::now() + kDeleteTimeout);
                     }};
    const THttpAnswer answer = AskHttp(grid, "POST", path + "/session", ask.dump(), deadline, std::move(late));
    if (answer.Status != 200) throw EBrowserError(Refusal(answer));
    const std::string id = SessionId(answer);
    if (id.empty()) throw EBrowserError("the grid at " + answer.Asked + " answered no session");
    const auto body = nlohmann::json::parse(answer.Body, nullptr, false);
    const nlohmann::json* value = &body["value"];
    auto transport = std::make_unique<TSessionTransport>(grid, path, id);
    const nlohmann::json* capabilities =
        value->contains("capabilities") && (*value)["capabilities"].is_object() ? &(*value)["capabilities"] : nullptr;
    if (!capabilities || !capabilities->contains("se:cdp") || !(*capabilities)["se:cdp"].is_string())
        throw EBrowserError("the grid's session at " + answer.Asked + " has no se:cdp address: is it Selenium Grid 4?");
    transport->Open(CdpAddressOnGrid((*capabilities)["se:cdp"].get<std::string>(), grid.Host), deadline);
    return transport;
}

} // namespace lanternix
