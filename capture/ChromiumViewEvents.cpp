// The view's side of what the browser tells of the page: navigations
// answered, targets attached and created, frames loading, requests in
// flight, dialogs, crashes.
#include "capture/ChromiumViewImpl.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace lanternix {

using nlohmann::json;

namespace {

// The browser's own fetch of the page's icon for its tab (favicon.ico, or
// what a <link rel="icon"> names): asked for by the browser, not by the
// document, and only once the page has loaded. It is never part of the
// picture, so the page is not kept waiting for it: an icon that is slow,
// or never answers, would hold every capture of the site up to its time
// limit. Every image the page shows comes with the parser, a style sheet
// or a script as its initiator.
bool BrowserIconRequest(const json& params) {
    if (params.value("type", "") != "Other" || params.value("initiator", json::object()).value("type", "") != "other")
        return false;
    std::string path = params.value("request", json::object()).value("url", "");
    path.erase(std::min(path.size(), path.find_first_of("?#")));
    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* ending : {".ico", ".png", ".svg", ".gif", ".jpg", ".jpeg", ".webp", ".avif", ".bmp"})
        if (path.ends_with(ending)) return true;
    return false;
}

} // namespace

void TChromiumView::TImpl::NavigateAnswered(const TReply& reply) {
    navigate_id_ = 0;
    std::string failure = reply.Ok ? reply.Result.value("errorText", "") : reply.Error;
    if (failure.empty() && reply.Result.value("isDownload", false))
        failure = "the address leads to a download, not a page";
    if (failure.empty()) return;
    TNotice notice;
    notice.Failed = true;
    notice.Message = failure;
    notices_.push_back(std::move(notice));
    connection_->Wake();
}

void TChromiumView::TImpl::HandleEvent(const std::string& method, const json& params, const std::string& sessionId) {
    if (method == "Target.detachedFromTarget") {
        const std::string gone = params.value("sessionId", "");
        if (gone == session_id_) page_lost_ = "the page was closed";
        if (helper_sessions_.erase(gone))
            std::erase_if(requests_, [&](const auto& request) { return request.second == gone; });
        return;
    }
    if (method == "Target.attachedToTarget") {
        // The page's own workers and frames, or a shared or service worker
        // attached below; the page itself is attached to by OpenPage.
        const std::string type = params.value("targetInfo", json::object()).value("type", "");
        if (sessionId == session_id_ || type == "shared_worker" || type == "service_worker") HelperAttached(params);
        return;
    }
    if (method == "Target.targetCreated") {
        const json info = params.value("targetInfo", json::object());
        const std::string type = info.value("type", "");
        if (info.value("targetId", "") == target_id_) page_context_ = info.value("browserContextId", "");
        // A window the page opened: it is no part of the picture, and left
        // open it would outlive the capture.
        if (type == "page" && !target_id_.empty() && info.value("openerId", "") == target_id_) {
            connection_->Post("Target.closeTarget", {{"targetId", info.value("targetId", "")}});
            Note("closed a window the page opened: " + info.value("url", ""));
        }
        // Shared and service workers belong to no one page; those of the
        // page's browser context are the page's as far as it can tell.
        if ((type == "shared_worker" || type == "service_worker") && !page_context_.empty() &&
            info.value("browserContextId", "") == page_context_)
            connection_->Post("Target.attachToTarget", {{"targetId", info.value("targetId", "")}, {"flatten", true}});
        return;
    }
    if (sessionId == session_id_) {
        HandlePageEvent(method, params);
    } else if (helper_sessions_.count(sessionId) && method.starts_with("Network.")) {
        FollowRequest(method, params, sessionId);
    }
}

void TChromiumView::TImpl::HelperAttached(const json& params) {
    const std::string session = params.value("sessionId", "");
    if (session.empty()) return;
    helper_sessions_.insert(session);
    connection_->Post("Network.enable", {{"maxTotalBufferSize", 0}, {"maxResourceBufferSize", 0}}, session);
    connection_->Post("Runtime.runIfWaitingForDebugger", json::object(), session);
}

void TChromiumView::TImpl::FollowRequest(const std::string& method, const json& params, const std::string& sessionId) {
    const std::string id = params.value("requestId", "");
    if (method == "Network.requestWillBeSent") {
        // A WebSocket or an event stream stays open as long as the page
        // does: no load that ever ends. A redirect comes as a second notice
        // for the same request.
        const std::string type = params.value("type", "");
        if (type != "WebSocket" && type != "EventSource" && !BrowserIconRequest(params))
            requests_.emplace(id, sessionId);
    } else if (method == "Network.loadingFinished" || method == "Network.loadingFailed") {
        // A worker's own script is asked for by the page and ends in the
        // worker's session.
        if (requests_.erase(id)) last_request_end_ = Clock::now();
    }
}

void TChromiumView::TImpl::HandlePageEvent(const std::string& method, const json& params) {
    if (method == "Page.javascriptDialogOpening") {
        // Nobody is there to answer: dismiss it, so the page goes on. A
        // page that asks before it is left is let go.
        const std::string type = params.value("type", "dialog");
        const bool accept = type == "beforeunload";
        connection_->Post("Page.handleJavaScriptDialog", {{"accept", accept}}, session_id_);
        std::string text = params.value("message", "");
        if (text.size() > 200) text = text.substr(0, 200) + "...";
        Note((accept ? "accepted the page's " : "dismissed the page's ") + type + " dialog" +
             (text.empty() ? "" : ": \"" + text + "\""));
    } else if (method == "Page.frameNavigated") {
        const json frame = params.value("frame", json::object());
        frame_urls_[frame.value("id", "")] = frame.value("url", "") + frame.value("urlFragment", "");
        if (!frame.contains("parentId")) awaiting_commit_ = false;
    } else if (method == "Page.frameDetached") {
        frame_urls_.erase(params.value("frameId", ""));
    } else if (method == "Page.frameStoppedLoading") {
        // The document being left stops loading too, once the next one has
        // been asked for; that is no document of the new address.
        if (awaiting_commit_) return;
        TNotice notice;
        notice.Complete.FrameId = params.value("frameId", "");
        notice.Complete.TopLevel = notice.Complete.FrameId == target_id_;
        if (auto url = frame_urls_.find(notice.Complete.FrameId); url != frame_urls_.end())
            notice.Complete.Url = url->second;
        notices_.push_back(std::move(notice));
        connection_->Wake();
    } else if (method == "Network.requestWillBeSent" || method == "Network.loadingFinished" ||
               method == "Network.loadingFailed") {
        FollowRequest(method, params, session_id_);
    } else if (method == "Inspector.targetCrashed") {
        page_lost_ = "the page crashed (the browser's renderer process died)";
    } else {
        for (const TPageEventHandler& handler : on_page_events_) handler(method, params);
    }
}

} // namespace lanternix
