// TChromiumView: the page's operations for its set-up (TPage), each a
// DevTools command or two and, for what the page asks back, a handler of
// the page's events.
#include "capture/ChromiumViewImpl.h"

namespace lanternix {

using nlohmann::json;

void TChromiumView::SetCookie(const std::string& name, const std::string& value, const std::string& url) {
    const json done = impl_->Call("Network.setCookie", {{"name", name}, {"value", value}, {"url", url}});
    // A reply without a "success" field counts as accepted, so this throws only when the browser
    // explicitly answers false.
    if (!done.value("success", true)) throw EBrowserError("the browser refused the cookie " + name + " for " + url);
}

void TChromiumView::SetExtraHeaders(const THeaders& headers) {
    json fields = json::object();
    // A header name given twice keeps only its last value, because assigning a JSON object key
    // overwrites it.
    for (const auto& [name, value] : headers) fields[name] = value;
    impl_->Call("Network.setExtraHTTPHeaders", {{"headers", fields}});
}

void TChromiumView::SetUserAgent(const std::string& agent) {
    impl_->Call("Emulation.setUserAgentOverride", {{"userAgent", agent}});
}

void TChromiumView::EmulateMedia(const TMediaEmulation& media) {
    json features = json::array();
    if (media.Dark) features.push_back({{"name", "prefers-color-scheme"}, {"value", "dark"}});
    if (media.ReducedMotion) features.push_back({{"name", "prefers-reduced-motion"}, {"value", "reduce"}});
    // Each call sends the whole feature list, so a flag left off here drops any earlier emulation
    // of that feature. With Print off, the media type is sent as an empty string.
    impl_->Call("Emulation.setEmulatedMedia", {{"media", media.Print ? "print" : ""}, {"features", features}});
}

void TChromiumView::AnswerAuthentication(TAuthHandler handler) {
    // Every request now waits for a word from us: the ones without a
    // challenge go on at once.
    impl_->AddOnPageEvent([this, handler = std::move(handler)](const std::string& method, const json& params) {
        const std::string request = params.value("requestId", "");
        if (method == "Fetch.requestPaused") {
            impl_->Post("Fetch.continueRequest", {{"requestId", request}});
        } else if (method == "Fetch.authRequired") {
            const json challenge = params.value("authChallenge", json::object());
            const std::optional<TCredentials> credentials =
                handler({challenge.value("origin", ""), challenge.value("source", "Server") != "Server"});
            // A handler that returns no credentials cancels the authentication instead of
            // answering it.
            json answer = {{"response", credentials ? "ProvideCredentials" : "CancelAuth"}};
            if (credentials) {
                answer["username"] = credentials->User;
                answer["password"] = credentials->Password;
            }
            impl_->Post("Fetch.continueWithAuth", {{"requestId", request}, {"authChallengeResponse", answer}});
        }
    });
    // The handler is added before Fetch is enabled, so paused requests that arrive while this call
    // awaits its reply are already answered. The pattern "*" matches every URL.
    impl_->Call("Fetch.enable", {{"handleAuthRequests", true}, {"patterns", json::array({{{"urlPattern", "*"}}})}});
}

void TChromiumView::HoldRequests(TRequestHandler handler) {
    impl_->AddOnPageEvent([this, handler = std::move(handler)](const std::string& method, const json& params) {
        // Requests paused at the response stage carry a status code and are skipped. For an answer
        // other than Block or LetGo, nothing is posted here and the request stays paused.
        if (method != "Fetch.requestPaused" || params.contains("responseStatusCode")) return;
        const json request = params.value("request", json::object());
        const TRequestAnswer answer =
            handler({request.value("url", ""), params.value("resourceType", ""), params.value("frameId", "")});
        if (answer == TRequestAnswer::Block)
            impl_->Post("Fetch.failRequest", {{"requestId", params.value("requestId", "")}, {"errorReason", "BlockedByClient"}});
        else if (answer == TRequestAnswer::LetGo)
            impl_->Post("Fetch.continueRequest", {{"requestId", params.value("requestId", "")}});
    });
    impl_->Call("Fetch.enable", {{"patterns", json::array({{{"urlPattern", "*"}, {"requestStage", "Request"}}})}});
}

void TChromiumView::AddBinding(const std::string& name, TBindingHandler handler) {
    impl_->AddOnPageEvent([name, handler = std::move(handler)](const std::string& method, const json& params) {
        // Every added handler hears every page event, so the name check keeps each binding to its
        // own calls.
        if (method != "Runtime.bindingCalled" || params.value("name", "") != name) return;
        // A missing context id becomes 0. PostScript can pass the context id back to evaluate in
        // the same context.
        handler(params.value("payload", ""), params.value("executionContextId", 0));
    });
    // The binding's calls are told only while the Runtime domain is on.
    impl_->Call("Runtime.enable", json::object());
    impl_->Call("Runtime.addBinding", {{"name", name}});
}

void TChromiumView::PostScript(const std::string& script, int context) {
    // This is posted without waiting, so neither the script's result nor its errors come back to
    // the caller.
    impl_->Post("Runtime.evaluate", {{"expression", script}, {"contextId", context}});
}

} // namespace lanternix
