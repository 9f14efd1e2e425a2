// TChromiumView::TImpl: what the view holds and how it speaks to the
// browser. Only the view's own files include this: ChromiumView.cpp (the
// wire and the view's operations), ChromiumViewEvents.cpp (the page's
// events), ChromiumViewAccess.cpp (the page's set-up) and
// ChromiumViewDraw.cpp (the bands). Everything here
// is DevTools JSON, which is why it is kept out of ChromiumView.h.
#pragma once

#include "capture/ChromiumView.h"
#include "capture/devtools/DevToolsConnection.h"

#include <deque>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace lanternix {

struct TChromiumView::TImpl {
    using TReply = TDevToolsConnection::TReply;
    // The page's events that the view does not handle itself (Fetch.*, say),
    // for the operations that answer what the page asks back. Called from
    // inside any operation; the handler must not wait on the view, only
    // Post. Every handler added hears every such event.
    using TPageEventHandler = std::function<void(const std::string& method, const nlohmann::json& params)>;
    struct TNotice {
        bool Failed = false; // a navigation refused, rather than a frame done
        TDocumentComplete Complete;
        std::string Message;
    };

    TImpl(std::unique_ptr<TBrowserConnection> browser, TBrowserOptions options)
        : options_(std::move(options)), browser_(std::move(browser)) {}

    // The wire, and the page on it.
    void Connect(const TDeadline& opening);
    void OpenPage(const TDeadline& opening);
    void ClosePage();
    // Asks for the close without waiting (CloseAfterDrawing); the
    // destructor then waits for it.
    void BeginClosing();
    std::string BrowserName() const;
    bool Alive() const { return connection_ && connection_->Open(); }

    // Commands: awaited until their answer (Call, Await after a Send) or
    // posted without waiting (Post; an event handler may post).
    TReply Await(int id, const std::string& method, Clock::time_point deadline, bool toPage = true);
    nlohmann::json Call(const std::string& method, const nlohmann::json& params);
    void Post(const std::string& method, const nlohmann::json& params);
    nlohmann::json Evaluate(const std::string& expression, const std::string& what);
    void StopScripts();

    // What the browser tells of the page.
    void AddOnPageEvent(TPageEventHandler handler) { on_page_events_.push_back(std::move(handler)); }
    void NavigateAnswered(const TReply& reply);
    void HandleEvent(const std::string& method, const nlohmann::json& params, const std::string& sessionId);
    void HandlePageEvent(const std::string& method, const nlohmann::json& params);
    void FollowRequest(const std::string& method, const nlohmann::json& params, const std::string& sessionId);
    void HelperAttached(const nlohmann::json& params);
    void Note(const std::string& text);

    // The page's size: the device metrics of its window.
    nlohmann::json Metrics() const;
    void ApplyMetrics();
    // The base64 text of the screenshot asked for as id, of the target's
    // device rows first to last.
    std::string AwaitScreenshot(int id, std::int32_t first, std::int32_t last);

    TBrowserOptions options_;
    std::unique_ptr<TBrowserConnection> browser_;
    std::unique_ptr<TDevToolsConnection> connection_; // over the browser's wire
    std::string context_id_;                          // the browser context of a shared browser's page
    std::vector<std::string> scripts_before_load_;

    std::string target_id_;
    std::string session_id_;
    std::string page_lost_; // why the page can no longer answer, once it cannot
    int navigate_id_ = 0;
    bool awaiting_commit_ = false; // Navigate sent, the new document not yet committed
    std::deque<TNotice> notices_;
    std::map<std::string, std::string> frame_urls_;
    // The page's requests in flight, each with the session that made it:
    // the page's, or a worker's or frame's attached to it. A request one
    // session starts may end in another (a worker's own script).
    std::map<std::string, std::string> requests_;
    std::set<std::string> helper_sessions_; // workers and frames attached to the page
    std::string page_context_;              // the page's browser context
    Clock::time_point last_request_end_ = Clock::now();

    std::int32_t width_ = 385;
    std::int32_t height_ = 209;
    std::int32_t window_height_ = 209;
    std::int32_t scale_hundredths_ = 100;
    std::int32_t origin_x_ = 0;
    std::int32_t origin_y_ = 0;

    TDeadline deadline_;
    bool scripts_stopped_ = false;
    bool unanswered_ = false; // a command went unanswered past the time limit
    bool closing_ = false;    // BeginClosing asked the browser to close the page or itself

    TDocumentCompleteHandler on_complete_;
    TNavigateFailedHandler on_navigate_failed_;
    TNoteHandler on_note_;
    std::vector<TPageEventHandler> on_page_events_;
};

} // namespace lanternix
