// TReadyPage: what the steps that make a loaded page ready to be drawn
// (capture/Readiness.h, capture/Motion.h) may ask of the page. The view
// implements it; a test may fake it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace lanternix {

using TReadyClock = std::chrono::steady_clock;

// The page's requests, as the engine follows them.
struct TNetworkActivity {
    int InFlight = 0;
    // When the last request ended (or the load was asked for, when none has).
    TReadyClock::time_point LastEnd;
};

// What the readiness steps need of the page.
class TReadyPage {
public:
    virtual ~TReadyPage() = default;
    // Runs a script in the page's main frame, waits for the promise it
    // returns, if any, and gives its value as JSON text. Fails with
    // EBrowserError when the script throws.
    virtual std::string RunScript(const std::string& script) = 0;
    virtual TNetworkActivity Network() const = 0;
    // The body of a resource the page has loaded, from the engine's cache,
    // in base64; nothing when the engine does not have it.
    virtual std::optional<std::string> ResourceBase64(const std::string& url) {
        (void)url;
        return std::nullopt;
    }
    // Something the steps did that the user may want to know about.
    virtual void Note(const std::string& text) { (void)text; }
};

} // namespace lanternix
