#include "capture/AdFilter.h"

#include "capture/devtools/BrowserError.h"
#include "capture/devtools/BrowserProcess.h"

#include <nlohmann/json.hpp>

#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace lanternix {

// The engine's parts, carried in the program (cmake/EmbedText.cmake).
extern const std::string_view kAdFilterHelper;
extern const std::string_view kAdblockerBundle;
extern const std::string_view kEasyListEngine;

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Node.js loads the engine in a fraction of a second; on a loaded machine
// it may take a few.
constexpr std::chrono::seconds kStartTimeout{20};
// One question is answered in well under a millisecond.
constexpr std::chrono::seconds kAnswerTimeout{10};

// The engine's name for what a request is for, from the DevTools one.
std::string RequestType(const std::string& resourceType) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {"Document", "sub_frame"},   {"Stylesheet", "stylesheet"}, {"Image", "image"},
        {"Media", "media"},          {"Font", "font"},             {"Script", "script"},
        {"XHR", "xmlhttprequest"},   {"Fetch", "xmlhttprequest"},  {"WebSocket", "websocket"},
        {"Ping", "ping"},            {"CSPViolationReport", "csp_report"},
    };
    for (const auto& [from, to] : kTypes)
        if (resourceType == from) return to;
    return "other";
}

// The names the page's elements carry, which the engine's generic cosmetic
// rules are keyed on.
const char* const kDomFeaturesScript = R"JS((() => {
  const classes = new Set(), ids = new Set(), hrefs = new Set();
  for (const e of document.querySelectorAll('[class],[id],a[href]')) {
    if (classes.size < 20000) for (const c of e.classList) classes.add(c);
    if (e.id && ids.size < 20000) ids.add(e.id);
    if (e.tagName === 'A' && e.hasAttribute('href') && hrefs.size < 20000) hrefs.add(e.getAttribute('href'));
  }
  return {url: location.href, classes: [...classes], ids: [...ids], hrefs: [...hrefs]};
})())JS";

// Puts the style sheet in (or refreshes it) after the page's own, and
// counts the elements it hides.
const char* const kHideScript = R"JS(((css) => {
  let style = document.querySelector('style[data-lanternix="ads"]');
  if (!style) { style = document.createElement('style'); style.dataset.lanternix = 'ads'; }
  style.textContent = css;
  (document.head || document.documentElement).appendChild(style);
  const hidden = new Set();
  for (const rule of style.sheet ? style.sheet.cssRules : []) {
    try { for (const e of document.querySelectorAll(rule.selectorText)) hidden.add(e); } catch (e) {}
  }
  return hidden.size;
}))JS";

} // namespace

// The engine's process, and the questions put to it one at a time.
class TAdFilter::TEngine {
public:
    TEngine() {
        const char* fromEnv = std::getenv("LANTERNIX_NODE");
        const std::string node = FindNode(fromEnv && *fromEnv ? fromEnv : "node");
        // The engine's files go to a folder of our own for Node.js to read
        // at its start, and are gone once it has.
        std::string folder = (std::filesystem::temp_directory_path() / "lanternix-ads-XXXXXX").string();
        if (!::mkdtemp(folder.data())) throw EBrowserError("cannot make a folder for the ad filter's engine");
        struct TRemove {
            std::string Folder;
            ~TRemove() {
                std::error_code ignored;
                std::filesystem::remove_all(Folder, ignored);
            }
        } remove{folder};
        const std::string helper = folder + "/helper.cjs", bundle = folder + "/adblocker.cjs",
                          engine = folder + "/easylist.engine";
        for (const auto& [path, bytes] : {std::pair{helper, kAdFilterHelper}, std::pair{bundle, kAdblockerBundle},
                                          std::pair{engine, kEasyListEngine}}) {
            std::ofstream out(path, std::ios::binary);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            if (!out.flush()) throw EBrowserError("cannot write the ad filter's engine to " + folder);
        }
        try {
            process_ = std::make_unique<TBrowserProcess>(node, std::vector<std::string>{helper, bundle, engine},
                                                         folder + "/node.log");
        } catch (const EBrowserError& error) {
            throw EBrowserError(std::string("cannot start Node.js for the ad filter: ") + error.what());
        }
        const json ready = Next(Clock::now() + kStartTimeout, folder + "/node.log");
        if (!ready.value("ready", false)) throw EBrowserError("the ad filter's engine did not start: " + ready.dump());
    }

    ~TEngine() { process_->Terminate(std::chrono::milliseconds(0)); }

    json Ask(const json& question) {
        process_->Send(question.dump(), Clock::now() + kAnswerTimeout);
        json answer = Next(Clock::now() + kAnswerTimeout, {});
        if (answer.contains("error")) throw EBrowserError("the ad filter's engine failed: " + answer["error"].dump());
        return answer;
    }

private:
    static std::string FindNode(const std::string& name) {
        if (name.find('/') != std::string::npos) return name;
        const char* path = std::getenv("PATH");
        std::string_view rest = path ? path : "";
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const std::string folder(rest.substr(0, colon));
            const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
        throw EBrowserError("the ad filter needs Node.js, and no " + name +
                            " is on PATH; install it (Debian's nodejs package) or set LANTERNIX_NODE to its path");
    }

    json Next(Clock::time_point deadline, const std::string& log) {
        for (;;) {
            if (!waiting_.empty()) {
                json message = json::parse(waiting_.front(), nullptr, false);
                waiting_.erase(waiting_.begin());
                return message;
            }
            if (!process_->Receive(waiting_)) {
                std::string why = process_->ExitDescription();
                if (!log.empty()) {
                    std::ifstream in(log);
                    std::string line;
                    if (std::getline(in, line) && !line.empty()) why += ": " + line;
                }
                throw EBrowserError("the ad filter's engine " + why);
            }
            if (!waiting_.empty()) continue;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) throw EBrowserError("the ad filter's engine did not answer in time");
            pollfd readable{process_->ReadFd(), POLLIN, 0};
            ::poll(&readable, 1, static_cast<int>(left));
        }
    }

    std::unique_ptr<TBrowserProcess> process_;
    std::vector<std::string> waiting_;
};

struct TAdFilter::TState {
    TEngine Engine;
    std::string MainFrame; // the frame the page's document loads in
    std::string PageUrl;   // its address, whose site the rules see as the requests' source
    std::string Failure; // the engine's first failure, once it failed
    TAdFilterOutcome Outcome;
};

std::string AdFilterNote(const TAdFilterOutcome& outcome) {
    return "ads: requests blocked " + std::to_string(outcome.Blocked) + ", elements hidden " +
           std::to_string(outcome.Hidden);
}

TAdFilter::TAdFilter(TPage& page, bool letOthersGo) : state_(std::make_shared<TState>()) {
    page.HoldRequests([letOthersGo, state = state_](const THeldRequest& request) {
        // The page itself is never blocked: it is what was asked for. Its
        // document is the first one asked for; frames come after it.
        const std::string& type = request.ResourceType;
        if (type == "Document" && state->MainFrame.empty()) state->MainFrame = request.FrameId;
        const bool page = type == "Document" && request.FrameId == state->MainFrame;
        if (page) state->PageUrl = request.Url;
        bool block = false;
        if (state->Failure.empty() && !page) {
            try {
                block = state->Engine
                            .Ask({{"match", {{"url", request.Url}, {"sourceUrl", state->PageUrl}, {"type", RequestType(type)}}}})
                            .value("block", false);
            } catch (const EBrowserError& error) {
                state->Failure = error.what(); // the page loads unfiltered from here on
            }
        }
        if (block) {
            ++state->Outcome.Blocked;
            return TRequestAnswer::Block;
        }
        return letOthersGo ? TRequestAnswer::LetGo : TRequestAnswer::Leave;
    });
}

TAdFilter::~TAdFilter() = default;

void TAdFilter::HideAds(TPage& page) {
    if (!state_->Failure.empty()) throw EBrowserError(state_->Failure);
    const json features = json::parse(page.RunScript(kDomFeaturesScript), nullptr, false);
    if (!features.is_object()) return;
    const std::string styles = state_->Engine.Ask({{"cosmetics", features}}).value("styles", "");
    const std::string hidden = page.RunScript(std::string(kHideScript) + "(" + json(styles).dump() + ")");
    state_->Outcome.Hidden = std::atoi(hidden.c_str());
}

TAdFilterOutcome TAdFilter::Outcome() const { return state_->Outcome; }

} // namespace lanternix
