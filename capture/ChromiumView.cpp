#include "capture/ChromiumView.h"

#include "capture/ChromiumViewImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace lanternix {

using nlohmann::json;

namespace {

// A command sent in the part of the time kept back gets this long (but no
// later than half-way through that part) before the page is taken to be
// stuck in a script: an idle page answers in milliseconds. Stopping
// scripts on a page that is not running one would stop the next one to
// run, which may be ours.
constexpr std::chrono::seconds kPatience{3};
// What a command sent after that point gets all the same.
constexpr std::chrono::milliseconds kMoment{200};
// What a command to the browser gets once the page has not answered one:
// the browser answers at once, unless the way to it stalled too.
constexpr std::chrono::seconds kAfterUnanswered{1};

std::string Seconds(std::chrono::milliseconds ms) {
    auto s = ms.count() / 1000.0;
    char text[32];
    std::snprintf(text, sizeof text, "%g s", s);
    return text;
}

// A member of an answer, or null when the answer is not shaped that way.
json Member(const json& object, const char* key) {
    if (!object.is_object()) return json();
    auto found = object.find(key);
    return found == object.end() ? json() : *found;
}

std::string MemberText(const json& object, const char* key) {
    json value = Member(object, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::string ExceptionText(const json& details) {
    if (details.contains("exception") && details["exception"].contains("description") &&
        details["exception"]["description"].is_string())
        return details["exception"]["description"].get<std::string>();
    if (details.contains("text") && details["text"].is_string()) return details["text"].get<std::string>();
    return "a script error";
}

// An answer of Runtime.evaluate or callFunctionOn whose script threw fails
// with what, and the script's own words.
void CheckScriptAnswer(const json& answer, const std::string& what) {
    if (answer.contains("exceptionDetails")) throw EBrowserError(what + ": " + ExceptionText(answer["exceptionDetails"]));
}

} // namespace

TChromiumView::TChromiumView(std::unique_ptr<TBrowserConnection> connection, TBrowserOptions options,
                             TDeadline opening)
    : impl_(std::make_unique<TImpl>(std::move(connection), std::move(options))) {
    try {
        impl_->Connect(opening);
    } catch (const EBrowserError& error) {
        std::string message = error.what();
        if (!Alive()) {
            std::string tail = impl_->browser_->LogTail();
            if (!tail.empty()) message += "; it said:\n" + tail;
        }
        impl_->connection_.reset();
        impl_->browser_.reset();
        throw EBrowserError(message);
    }
}

void TChromiumView::TImpl::Connect(const TDeadline& opening) {
    options_.BandHeight = std::max(0, options_.BandHeight);
    options_.BandPixels = std::max<std::int64_t>(1, options_.BandPixels);
    connection_ = std::make_unique<TDevToolsConnection>(
        browser_->Wire(), options_.CommandTimeout,
        [this](const std::string& method, const json& params, const std::string& sessionId) {
            HandleEvent(method, params, sessionId);
        },
        [this] { return browser_->Gone(); });
    OpenPage(opening);
}

TChromiumView::~TChromiumView() {
    TImpl& view = *impl_;
    if (Alive()) {
        // A browser of the view's own is asked to close; someone else's
        // stays, and only what the view made goes.
        try {
            if (view.browser_->OwnBrowser())
                view.BeginClosing(); // unless it began after drawing
            else
                view.ClosePage();
        } catch (const EBrowserError&) {
        }
    }
    // Once a command went unanswered at the time limit, the browser is not
    // waited for past the end of closing.
    std::chrono::milliseconds grace{5000};
    if (view.unanswered_)
        grace = std::min(grace, std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::max(view.deadline_.ClosingEnd() - Clock::now(), Clock::duration::zero())));
    view.browser_->End(grace);
}

// "the browser \"/usr/bin/chromium\"", or just "the browser" when the view
// was handed a connection to one it knows nothing more of.
std::string TChromiumView::TImpl::BrowserName() const {
    const std::string& name = browser_->BrowserName();
    return name.empty() ? "the browser" : "the browser \"" + name + "\"";
}

bool TChromiumView::Alive() const { return impl_->Alive(); }

bool TChromiumView::Closing() const { return impl_->closing_; }

const std::string& TChromiumView::ExitReason() const {
    static const std::string none;
    return impl_->connection_ ? impl_->connection_->CloseReason() : none;
}

pid_t TChromiumView::BrowserPid() const {
    return impl_->browser_->Pid();
}

int TChromiumView::EventFd() const {
    return Alive() || !impl_->notices_.empty() ? impl_->connection_->EventFd() : -1;
}

void TChromiumView::TImpl::OpenPage(const TDeadline& opening) {
    const auto deadline = opening.End();
    auto startCall = [&](const std::string& method, const json& params, bool toPage) {
        const int id = connection_->Send(method, params, toPage ? session_id_ : std::string());
        TReply reply = Await(id, method, deadline, toPage);
        if (!reply.Ok) throw EBrowserError("the browser refused " + method + ": " + reply.Error);
        return reply.Result;
    };
    try {
        json target = {{"url", "about:blank"}};
        if (browser_->ContextOfItsOwn()) {
            // In a browser that others use too, the page keeps its cookies,
            // storage and cache to itself, and they go with it.
            json context = startCall("Target.createBrowserContext", {{"disposeOnDetach", true}}, false);
            context_id_ = MemberText(context, "browserContextId");
            if (context_id_.empty()) throw EBrowserError("the browser made no browser context for the page");
            target["browserContextId"] = context_id_;
        }
        json created = startCall("Target.createTarget", target, false);
        target_id_ = MemberText(created, "targetId");
        json attached = startCall("Target.attachToTarget", {{"targetId", target_id_}, {"flatten", true}}, false);
        session_id_ = MemberText(attached, "sessionId");
        if (target_id_.empty() || session_id_.empty())
            throw EBrowserError("the browser opened no page to load into");
        page_lost_.clear();
        // Windows the page opens are announced, so that they can be closed.
        startCall("Target.setDiscoverTargets", {{"discover", true}}, false);
        startCall("Page.enable", json::object(), true);
        // Requests are followed so that the page can be waited on until
        // the network is quiet; their bodies are not kept.
        startCall("Network.enable", {{"maxTotalBufferSize", 0}, {"maxResourceBufferSize", 0}}, true);
        // Workers and frames of other sites load on sessions of their own;
        // each waits until its requests are followed too.
        startCall("Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}, true);
        for (const std::string& script : scripts_before_load_)
            startCall("Page.addScriptToEvaluateOnNewDocument", {{"source", script}}, true);
        startCall("Emulation.setDeviceMetricsOverride", Metrics(), true);
    } catch (const EBrowserError& error) {
        if (!Alive())
            throw ETransientBrowserError(BrowserName() + " " + connection_->CloseReason() + " before it was ready");
        const auto total = std::chrono::duration_cast<std::chrono::milliseconds>(opening.Total());
        throw ETransientBrowserError(BrowserName() + " could not open a page " +
                                     (total.count() > 0 ? "within " + Seconds(total) : std::string("in time")) + ": " +
                                     error.what());
    }
    // The blank page the view starts on is no document of ours.
    notices_.clear();
    frame_urls_.clear();
    requests_.clear();
    helper_sessions_.clear();
    connection_->ClearWake();
}

TChromiumView::TImpl::TReply TChromiumView::TImpl::Await(int id, const std::string& method, Clock::time_point deadline,
                                           bool toPage) {
    const auto started = Clock::now();
    auto pageLost = [&] { return toPage && !page_lost_.empty(); };
    if (unanswered_) {
        // The page stopped answering once (stuck, or the network to the
        // browser stalled): the steps after the failure, the clean-up
        // among them, do not wait out the time limit all over again.
        if (toPage) {
            connection_->Forget(id);
            throw ETransientBrowserError("the page did not answer " + method + ": it stopped answering before");
        }
        const auto until = std::min({deadline, started + kAfterUnanswered, std::max(started, deadline_.ClosingEnd())});
        if (auto reply = connection_->Await(id, method, until)) return std::move(*reply);
        connection_->Forget(id);
        throw ETransientBrowserError("the browser did not answer " + method + " in time");
    }
    // The scripts of a page that has not answered by then are stopped: at
    // the steps' end, or after kPatience in the part kept back, leaving
    // the other half of it for the answer; a command sent later still gets
    // a moment. The browser's own commands, closing among them, have until
    // the end of closing.
    const auto latestStop = deadline_.End() - deadline_.KeptBack() / 2;
    const auto stopAt = std::min(
        std::max(std::clamp(started + kPatience, deadline_.StepsEnd(), latestStop), started + kMoment), deadline_.End());
    for (;;) {
        const auto limit = !toPage                                     ? deadline_.ClosingEnd()
                           : scripts_stopped_ || deadline_.Endless() ? deadline_.End()
                                                                     : stopAt;
        const bool limited = limit < deadline;
        if (auto reply = connection_->Await(id, method, limited ? limit : deadline, pageLost)) return std::move(*reply);
        if (pageLost()) {
            connection_->Forget(id);
            throw ETransientBrowserError(page_lost_);
        }
        if (limited && toPage && !scripts_stopped_) {
            StopScripts();
            continue;
        }
        connection_->Forget(id);
        if (limited) {
            // Past the capture's time limit: what follows is clean-up. A
            // command that only outlived its own shorter wait may be one a
            // step can do without, and the page may answer the next.
            unanswered_ = true;
            throw ETransientBrowserError("the page did not answer " + method + " within the time limit" +
                                (scripts_stopped_ ? ", even with its scripts stopped" : ""));
        }
        throw ETransientBrowserError("the browser did not answer " + method + " in time");
    }
}

json TChromiumView::TImpl::Call(const std::string& method, const json& params) {
    const int id = connection_->Send(method, params, session_id_);
    TReply reply = Await(id, method, Clock::now() + options_.CommandTimeout);
    if (!reply.Ok) throw EBrowserError("the browser refused " + method + ": " + reply.Error);
    return std::move(reply.Result);
}

void TChromiumView::SetDeadline(TDeadline deadline) {
    impl_->deadline_ = deadline;
    impl_->scripts_stopped_ = false;
    impl_->unanswered_ = false;
}

void TChromiumView::TImpl::StopScripts() {
    scripts_stopped_ = true;
    connection_->Post("Runtime.terminateExecution", json::object(), session_id_);
    Note("the page's scripts were still running at the time limit; they were stopped");
}

void TChromiumView::TImpl::Note(const std::string& text) {
    if (on_note_) on_note_(text);
}

void TChromiumView::Note(const std::string& text) { impl_->Note(text); }

void TChromiumView::TImpl::BeginClosing() {
    if (closing_ || !Alive()) return;
    closing_ = true;
    try {
        if (browser_->OwnBrowser())
            connection_->Post("Browser.close", json::object());
        else
            connection_->Post("Target.closeTarget", {{"targetId", target_id_}});
    } catch (const EBrowserError&) {
        // Gone already: the destructor finds it so.
    }
}

void TChromiumView::TImpl::ClosePage() {
    if (!closing_) connection_->Post("Target.closeTarget", {{"targetId", target_id_}});
    if (!context_id_.empty()) {
        const auto deadline = Clock::now() + std::min<std::chrono::milliseconds>(options_.CommandTimeout, std::chrono::seconds(5));
        const int id = connection_->Send("Target.disposeBrowserContext", {{"browserContextId", context_id_}});
        Await(id, "Target.disposeBrowserContext", deadline, false);
        context_id_.clear();
    }
}

bool TChromiumView::Pump() {
    impl_->connection_->ClearWake();
    impl_->connection_->Read(Clock::now());
    while (!impl_->notices_.empty()) {
        TImpl::TNotice notice = std::move(impl_->notices_.front());
        impl_->notices_.pop_front();
        // Keep the descriptor readable for the rest, should this handler
        // throw or open an event loop of its own.
        if (!impl_->notices_.empty()) impl_->connection_->Wake();
        // A copy: the handler may replace itself while it runs.
        if (notice.Failed) {
            if (auto handler = impl_->on_navigate_failed_) handler(notice.Message);
        } else if (auto handler = impl_->on_complete_) {
            handler(notice.Complete);
        }
    }
    impl_->connection_->ClearWake();
    return Alive();
}

bool TChromiumView::PumpUntil(Clock::time_point deadline) {
    if (impl_->notices_.empty()) impl_->connection_->Read(deadline);
    return Pump();
}

void TChromiumView::SetOnDocumentComplete(TDocumentCompleteHandler handler) {
    impl_->on_complete_ = std::move(handler);
}

void TChromiumView::SetOnNavigateFailed(TNavigateFailedHandler handler) {
    impl_->on_navigate_failed_ = std::move(handler);
}

void TChromiumView::SetOnNote(TNoteHandler handler) { impl_->on_note_ = std::move(handler); }

std::int32_t TChromiumView::Width() const { return impl_->width_; }
std::int32_t TChromiumView::Height() const { return impl_->height_; }
std::int32_t TChromiumView::WindowHeight() const { return impl_->window_height_; }
double TChromiumView::Scale() const { return impl_->scale_hundredths_ / 100.0; }
const std::string& TChromiumView::BrowserPath() const { return impl_->browser_->BrowserName(); }

json TChromiumView::TImpl::Metrics() const {
    return {{"width", width_}, {"height", window_height_}, {"deviceScaleFactor", scale_hundredths_ / 100.0}, {"mobile", false}};
}

void TChromiumView::TImpl::ApplyMetrics() {
    // A lost page takes the size with it; its successor gets the size when
    // the next Navigate opens it.
    if (!page_lost_.empty()) return;
    Call("Emulation.setDeviceMetricsOverride", Metrics());
}

void TChromiumView::SetWidth(std::int32_t width) {
    if (width < 1 || width > kMaxViewSize)
        throw EBrowserError(std::string("the view cannot be ") + std::to_string(width) + " pixels wide");
    impl_->width_ = width;
    impl_->ApplyMetrics();
}

void TChromiumView::SetWindowHeight(std::int32_t height) {
    if (height < 1 || height > kMaxWindowHeight)
        throw EBrowserError(std::string("the window cannot be ") + std::to_string(height) + " pixels high");
    impl_->window_height_ = height;
    impl_->ApplyMetrics();
}

void TChromiumView::SetScale(double scale) {
    const double hundredths = std::round(scale * 100);
    if (!(hundredths >= 100 && hundredths <= 400) || std::abs(hundredths - scale * 100) > 1e-6)
        throw EBrowserError("the scale must be from 1 to 4 in hundredths, not " + std::to_string(scale));
    impl_->scale_hundredths_ = static_cast<std::int32_t>(hundredths);
    impl_->ApplyMetrics();
}

void TChromiumView::SetOrigin(std::int32_t x, std::int32_t y) {
    if (x < 0 || y < 0 || x > kMaxViewSize || y > kMaxViewSize)
        throw EBrowserError("the view cannot draw from " + std::to_string(x) + "," + std::to_string(y));
    impl_->origin_x_ = x;
    impl_->origin_y_ = y;
}

void TChromiumView::SetHeight(std::int32_t height) {
    if (height < 1 || height > kMaxViewSize)
        throw EBrowserError(std::string("the view cannot be ") + std::to_string(height) + " pixels high");
    impl_->height_ = height;
}

void TChromiumView::Navigate(const std::string& address) {
    if (!Alive()) throw EBrowserError("the browser " + ExitReason());
    if (!impl_->page_lost_.empty()) {
        // A crashed page cannot load again; a new one takes its place.
        try {
            impl_->ClosePage();
        } catch (const EBrowserError&) {
        }
        impl_->OpenPage(impl_->deadline_.Endless() ? TDeadline::After(kOpenTimeout) : impl_->deadline_);
    }
    // Whatever the last document had still to say is no news of this one.
    std::erase_if(impl_->notices_, [](const TImpl::TNotice& notice) { return !notice.Failed; });
    impl_->awaiting_commit_ = true;
    impl_->requests_.clear();
    impl_->last_request_end_ = Clock::now();
    // Only the answer to the latest navigation can tell of a failure.
    impl_->connection_->Forget(impl_->navigate_id_);
    impl_->navigate_id_ = impl_->connection_->Post("Page.navigate", {{"url", address}}, impl_->session_id_,
                                     [this](TImpl::TReply& reply) { impl_->NavigateAnswered(reply); });
}

void TChromiumView::AddScriptBeforeLoad(const std::string& script) {
    // Kept for the page that takes this one's place after a crash.
    impl_->scripts_before_load_.push_back(script);
    if (impl_->page_lost_.empty()) impl_->Call("Page.addScriptToEvaluateOnNewDocument", {{"source", script}});
}

void TChromiumView::TImpl::Post(const std::string& method, const json& params) { connection_->Post(method, params, session_id_); }

std::string TChromiumView::RunScript(const std::string& script) {
    json result = impl_->Call("Runtime.evaluate", {{"expression", script}, {"returnByValue", true}, {"awaitPromise", true}});
    CheckScriptAnswer(result, "a script in the page failed");
    return Member(Member(result, "result"), "value").dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<std::string> TChromiumView::ResourceBase64(const std::string& url) {
    try {
        json body = impl_->Call("Page.getResourceContent", {{"frameId", impl_->target_id_}, {"url", url}});
        if (!body.value("base64Encoded", false) || !body.contains("content") || !body["content"].is_string())
            return std::nullopt;
        return body["content"].get<std::string>();
    } catch (const ETransientBrowserError&) {
        throw;
    } catch (const EBrowserError&) {
        return std::nullopt; // not in the cache, or not the main frame's
    }
}

TNetworkActivity TChromiumView::Network() const {
    return {static_cast<int>(impl_->requests_.size()), impl_->last_request_end_};
}

json TChromiumView::TImpl::Evaluate(const std::string& expression, const std::string& what) {
    json result = Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
    CheckScriptAnswer(result, what);
    return Member(Member(result, "result"), "value");
}

namespace {

std::int32_t WholePixels(const json& value, const std::string& what) {
    if (!value.is_number()) throw EBrowserError("the document has no " + what + " that could be read");
    const double height = value.get<double>();
    if (!(height >= 0 && height <= 2147483647.0)) throw EBrowserError("the document has an impossible " + what);
    return static_cast<std::int32_t>(height);
}

} // namespace

std::int32_t TChromiumView::BodyScrollHeight() {
    return WholePixels(impl_->Evaluate("document.body.scrollHeight", "cannot read the scroll height of the document's body"),
                       "body scroll height");
}

std::int32_t TChromiumView::DocumentScrollHeight() {
    return WholePixels(impl_->Evaluate("(document.scrollingElement || document.documentElement).scrollHeight",
                                "cannot read the scroll height of the document"),
                       "scroll height");
}

void TChromiumView::WriteBodyStyle(const std::string& property, const std::string& value) {
    // The script is fixed; the property and its value reach it as
    // arguments, never as script text.
    json style = impl_->Call("Runtime.evaluate", {{"expression", "document.body.style"}});
    const std::string cannot = "cannot write the style of the document's body";
    CheckScriptAnswer(style, cannot);
    const std::string object = MemberText(Member(style, "result"), "objectId");
    if (object.empty()) throw EBrowserError("the document has no body whose style could be written");
    json done = impl_->Call("Runtime.callFunctionOn",
                     {{"functionDeclaration", "function (name, value) { this[name] = value; }"},
                      {"objectId", object},
                      {"arguments", json::array({{{"value", property}}, {{"value", value}}})},
                      {"returnByValue", true}});
    impl_->connection_->Post("Runtime.releaseObject", {{"objectId", object}}, impl_->session_id_);
    CheckScriptAnswer(done, cannot);
}

bool TChromiumView::DocumentPresent() {
    json value = impl_->Evaluate("document.documentElement !== null", "cannot reach the document");
    return value.is_boolean() && value.get<bool>();
}

} // namespace lanternix
