// TPage: what a page step may ask of the page it works on, whatever the
// engine behind it: the readiness steps (Readiness.h, Motion.h), the
// page's shaping (PageSetup.h), the page's access (PageAccess.h) and the
// filters. Each operation says what it does to the page, never how an
// engine is told; the view implements it, and a test may fake it.
//
// The operations that set the page up for its load (cookies, headers,
// agent, media, authentication, scripts before the load) are meant for
// before Navigate. Every failure is an EBrowserError; an engine that
// cannot do one of them fails with one saying so.
#pragma once

#include "capture/devtools/BrowserError.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lanternix {

using TReadyClock = std::chrono::steady_clock;

// The page's requests, as the engine follows them.
struct TNetworkActivity {
    int InFlight = 0;
    // When the last request ended (or the load was asked for, when none has).
    TReadyClock::time_point LastEnd;
};

// The media the page is shown on, as CSS media queries see it.
struct TMediaEmulation {
    bool Print = false;         // the print media type, not the screen
    bool Dark = false;          // prefers-color-scheme: dark
    bool ReducedMotion = false; // prefers-reduced-motion: reduce
};

// An HTTP authentication challenge the page met.
struct TAuthChallenge {
    std::string Origin;  // the challenging site's origin as the engine gives it ("https://example.org:8443")
    bool Proxy = false;  // from a proxy on the way rather than the site's server
};

struct TCredentials {
    std::string User;
    std::string Password;
};

// A request of the page, held before it leaves the browser (HoldRequests).
struct THeldRequest {
    std::string Url;
    std::string ResourceType; // the engine's name for its kind: "Document", "Script", "Image", ...
    std::string FrameId;      // the frame it is for
};

enum class TRequestAnswer {
    Block, // failed, as a blocker fails it
    LetGo, // sent on unchanged
    Leave, // left to another handler of held requests (AnswerAuthentication's lets it go)
};

class TPage {
public:
    using THeaders = std::vector<std::pair<std::string, std::string>>;
    // The credentials to give, or nothing to refuse the challenge. Called
    // from inside any operation of the page; it must not call the page.
    using TAuthHandler = std::function<std::optional<TCredentials>(const TAuthChallenge&)>;
    // Likewise called from inside any operation, and must not call the page.
    using TRequestHandler = std::function<TRequestAnswer(const THeldRequest&)>;
    // The text a script passed to a binding, and the script context it was
    // called from (for PostScript).
    using TBindingHandler = std::function<void(const std::string& payload, int context)>;

    virtual ~TPage() = default;

    // Scripts. Runs a script in the page's main frame, waits for the
    // promise it returns, if any, and gives its value as JSON text. Fails
    // when the script throws.
    virtual std::string RunScript(const std::string& script) = 0;
    // A script that runs in every document the page loads from now on,
    // before the document's own scripts.
    virtual void AddScriptBeforeLoad(const std::string& script) {
        (void)script;
        Unable("run scripts before the page's own");
    }

    // A function, window[name], that the page's scripts call with one text
    // argument to tell handler something, in every document from now on.
    virtual void AddBinding(const std::string& name, TBindingHandler handler) {
        (void)name, (void)handler;
        Unable("take calls from the page's scripts");
    }
    // Runs a script in a script context a binding named, without waiting
    // for it: a binding's handler may call this.
    virtual void PostScript(const std::string& script, int context) {
        (void)script, (void)context;
        Unable("run scripts in a frame's context");
    }

    // Network: the page's requests, as the engine follows them.
    virtual TNetworkActivity Network() const = 0;
    // Every request of the page from now on waits for handler's answer
    // before it leaves the browser.
    virtual void HoldRequests(TRequestHandler handler) {
        (void)handler;
        Unable("hold the page's requests");
    }

    // Resources: the body of a resource the page has loaded, from the
    // engine's cache, in base64; nothing when the engine does not have it.
    virtual std::optional<std::string> ResourceBase64(const std::string& url) {
        (void)url;
        return std::nullopt;
    }

    // Messages: something a step did that the user may want to know about.
    virtual void Note(const std::string& text) { (void)text; }

    // A cookie for the site of url.
    virtual void SetCookie(const std::string& name, const std::string& value, const std::string& url) {
        (void)name, (void)value, (void)url;
        Unable("set cookies");
    }
    // Headers sent with every request of the page, whatever its site.
    virtual void SetExtraHeaders(const THeaders& headers) {
        (void)headers;
        Unable("send headers of its own");
    }
    virtual void SetUserAgent(const std::string& agent) {
        (void)agent;
        Unable("change its user agent");
    }
    virtual void EmulateMedia(const TMediaEmulation& media) {
        (void)media;
        Unable("change the media it shows the page on");
    }
    // Every authentication challenge the page meets from now on is put to
    // handler; requests without one go on unchanged.
    virtual void AnswerAuthentication(TAuthHandler handler) {
        (void)handler;
        Unable("answer authentication");
    }

protected:
    [[noreturn]] static void Unable(const std::string& what) {
        throw EBrowserError("this browser cannot " + what);
    }
};

} // namespace lanternix
