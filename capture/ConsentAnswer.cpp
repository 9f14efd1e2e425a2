#include "capture/ConsentAnswer.h"

#include "capture/devtools/BrowserError.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

namespace lanternix {

// The vendored library, carried in the program (cmake/EmbedText.cmake).
extern const std::string_view kAutoconsentScript;
extern const std::string_view kAutoconsentRules;

using nlohmann::json;
using Clock = TChromiumView::Clock;

namespace {

// The binding's name in the page. The library calls a function of its own
// name with an object; a binding takes one string, so a few lines between
// turn the one into the other.
constexpr const char* kBinding = "__lanternixConsent";

// How long a wait goes on before it asks whether to stop.
constexpr std::chrono::milliseconds kSlice{200};
// A platform found without its popup: the library looks for the popup for
// about five seconds before it gives up, and says nothing when it does.
constexpr std::chrono::milliseconds kPopupSearch{6000};
// After an opt-out that worked, the word that the platform is done comes at
// once; a platform of several stages may instead show its next popup.
constexpr std::chrono::milliseconds kAfterOptOut{3000};
// Nothing found after the second search, and the page and its network
// quiet for this long: the library now waits for the page to change (up
// to a minute) before it looks again, and a page that is not changing
// brings no popup.
constexpr std::chrono::milliseconds kQuietPage{1000};
// A first look takes milliseconds; one that has said nothing for this long
// will not end.
constexpr std::chrono::milliseconds kFirstLook{3000};
// A document that has loaded and whose library has not begun to look by
// then runs none, or cannot look (a picture, a text file, a page whose
// scripts are off).
constexpr std::chrono::milliseconds kSilentPage{5000};

// What the library is told: opt out; no style sheet that hides popups (a
// popup hidden is not answered); no hiding while it works, which could
// leave a page hidden should it stop half-way; its search for banners of
// no known platform clicks "reject" buttons only; snippets run in the
// page's own world, as the script does.
json LibraryConfig() {
    return {{"enabled", true},
            {"autoAction", "optOut"},
            {"disabledCmps", json::array()},
            {"enablePrehide", false},
            {"enableCosmeticRules", false},
            {"enableGeneratedRules", true},
            {"enableHeuristicDetection", true},
            {"heuristicMode", "reject"},
            {"enablePopupMutationObserver", true},
            {"detectRetries", 20},
            {"isMainWorld", true},
            {"visualTest", false},
            {"logs",
             {{"lifecycle", false},
              {"rulesteps", false},
              {"detectionsteps", false},
              {"evals", false},
              {"errors", false},
              {"messages", false},
              {"waits", false}}}};
}

std::string ScriptBeforeLoad() {
    std::string script = "(() => {\n"
                         "  const send = window." + std::string(kBinding) + ";\n"
                         "  if (typeof send !== 'function') return;\n"
                         "  delete window." + std::string(kBinding) + ";\n"
                         "  window.autoconsentSendMessage = (message) => {\n"
                         "    try { send(JSON.stringify(message)); } catch (e) {}\n"
                         "    return Promise.resolve();\n"
                         "  };\n"
                         "})();\n";
    script.append(kAutoconsentScript);
    return script;
}

} // namespace

struct TConsentAnswer::TState {
    // The main frame's latest word: how far it got and how often it looked.
    std::string Lifecycle;
    int Attempts = 0;
    std::string Detected; // the platform found, in any frame
    std::string Found;    // the platform whose popup is open
    std::optional<bool> OptedOut;
    std::string OptOutPlatform;
    bool Done = false;
    Clock::time_point Last = Clock::now(); // the last word from any frame
    std::optional<Clock::time_point> Loaded; // when the first look after the load was taken

    void Told(TChromiumView& view, const json& message, int context);
    std::optional<TConsentOutcome> Outcome(Clock::time_point now, bool networkQuiet) const;
};

void TConsentAnswer::TState::Told(TChromiumView& view, const json& message, int context) {
    Last = Clock::now();
    const std::string type = message.value("type", "");
    auto text = [&](const char* key) {
        const auto found = message.find(key);
        return found != message.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    if (type == "init") {
        // Its rules and its orders, to the document that asked. The rules
        // are JSON already and go in as they are.
        std::string call = "window.autoconsentReceiveMessage && window.autoconsentReceiveMessage({\"type\":\"initResp\","
                           "\"config\":" + LibraryConfig().dump() + ",\"rules\":{\"compact\":";
        call.append(kAutoconsentRules);
        call += "}})";
        view.Post("Runtime.evaluate", {{"expression", call}, {"contextId", context}});
    } else if (type == "report") {
        const json state = message.value("state", json::object());
        if (message.value("mainFrame", false) && state.is_object()) {
            Lifecycle = state.value("lifecycle", Lifecycle);
            Attempts = std::max(Attempts, state.value("findCmpAttempts", 0));
        }
    } else if (type == "cmpDetected") {
        if (Detected.empty()) Detected = text("cmp");
    } else if (type == "popupFound") {
        Found = text("cmp");
    } else if (type == "optOutResult") {
        OptedOut = message.value("result", false);
        OptOutPlatform = text("cmp");
    } else if (type == "autoconsentDone") {
        Done = true;
        OptOutPlatform = text("cmp");
    }
}

std::optional<TConsentOutcome> TConsentAnswer::TState::Outcome(Clock::time_point now, bool networkQuiet) const {
    using TKind = TConsentOutcome::TKind;
    const auto quiet = now - Last;
    if (OptedOut == false) return TConsentOutcome{TKind::RejectFailed, OptOutPlatform};
    if (Done || (OptedOut == true && quiet >= kAfterOptOut)) return TConsentOutcome{TKind::Rejected, OptOutPlatform};
    if (OptedOut || !Found.empty()) return std::nullopt; // at work on the popup
    if (!Detected.empty()) {
        if (quiet >= kPopupSearch) return TConsentOutcome{TKind::NotShown, Detected};
        return std::nullopt;
    }
    if (Lifecycle == "nothingDetected") return TConsentOutcome{TKind::NoPopup, ""};
    if (Attempts >= 2 && quiet >= kQuietPage && networkQuiet) return TConsentOutcome{TKind::NoPopup, ""};
    // A first look that never ends (in a document that is not HTML, say)
    // has found nothing either.
    if (Attempts == 1 && quiet >= kFirstLook && networkQuiet)
        return TConsentOutcome{TKind::NoPopup, ""};
    return std::nullopt;
}

std::string TConsentOutcome::Name() const {
    switch (Kind) {
    case TKind::Unanswered: return "unanswered";
    case TKind::NoPopup: return "no-popup";
    case TKind::NotShown: return "not-shown";
    case TKind::Rejected: return "rejected";
    case TKind::RejectFailed: return "reject-failed";
    }
    return "unanswered";
}

std::string ConsentNote(const TConsentOutcome& outcome) {
    using TKind = TConsentOutcome::TKind;
    switch (outcome.Kind) {
    case TKind::NoPopup: return "no consent popup found";
    case TKind::Rejected: return "consent popup of " + outcome.Platform + ": rejected";
    case TKind::NotShown: return "consent platform " + outcome.Platform + " found, its popup not open";
    case TKind::RejectFailed:
        return "consent popup of " + outcome.Platform + ": the opt-out did not work; the page is left as it is";
    case TKind::Unanswered: break;
    }
    return "consent popups: no answer from the rule library within the time-out; the page is left as it is";
}

TConsentAnswer::TConsentAnswer(TChromiumView& view) : view_(view), state_(std::make_shared<TState>()) {
    view_.AddOnPageEvent([&view, state = state_](const std::string& method, const json& params) {
        if (method != "Runtime.bindingCalled" || params.value("name", "") != kBinding) return;
        const json message = json::parse(params.value("payload", ""), nullptr, false);
        if (message.is_object()) state->Told(view, message, params.value("executionContextId", 0));
    });
    // The binding's calls are told only while the Runtime domain is on.
    view_.Command("Runtime.enable", json::object());
    view_.Command("Runtime.addBinding", {{"name", kBinding}});
    view_.AddScriptBeforeLoad(ScriptBeforeLoad());
}

std::optional<TConsentOutcome> TConsentAnswer::Poll(Clock::time_point now, Clock::time_point deadline) {
    if (auto outcome = state_->Outcome(now, view_.Network().InFlight == 0)) return outcome;
    if (!state_->Loaded) state_->Loaded = now;
    const bool silent = state_->Attempts == 0 && state_->Detected.empty() && now - *state_->Loaded >= kSilentPage;
    if (now < deadline && !silent) return std::nullopt;
    TConsentOutcome outcome;
    outcome.Platform = state_->Found.empty() ? state_->Detected : state_->Found;
    return outcome;
}

void TConsentAnswer::Reset() { *state_ = TState(); }

TConsentOutcome TConsentAnswer::Await(const TDeadline& within, const std::function<void()>& checkStop) {
    const auto deadline = within.StepsEnd();
    for (;;) {
        const auto now = Clock::now();
        if (auto outcome = Poll(now, deadline)) return *outcome;
        view_.PumpUntil(std::min(deadline, now + kSlice));
        if (checkStop) checkStop();
        if (!view_.Alive())
            throw ETransientBrowserError("the browser " + view_.ExitReason() + " while consent popups were answered");
    }
}

} // namespace lanternix
