// Ads left out of the picture, by EasyList's rules evaluated with Ghostery's
// adblocker (both vendored in capture/vendor and carried in the program):
// the requests its network rules block are failed before they leave the
// browser, through the DevTools Fetch domain, and the elements its cosmetic
// rules hide get a style sheet that hides them, after the load and again
// before drawing.
//
// The engine is JavaScript and runs in Node.js, in a process of its own
// beside the browser (capture/AdFilterHelper.cjs), so that it works the
// same with a browser started here and one that runs elsewhere. uBlock
// Origin, Debian's packaged blocker, cannot be used: the browser no longer
// loads extensions of its kind (Manifest V2).
#pragma once

#include "capture/Page.h"

#include <memory>
#include <string>

namespace lanternix {

struct TAdFilterOutcome {
    int Blocked = 0; // requests failed
    int Hidden = 0;  // elements hidden, when last counted
};

// "ads: requests blocked 12, elements hidden 5".
std::string AdFilterNote(const TAdFilterOutcome& outcome);

class TAdFilter {
public:
    // Before anything else is set up on the page for the load: starts the
    // engine and has every request of the page asked about. Requests it
    // does not block are let go on unless someone else answers them
    // (letOthersGo false: PageAccess's authentication does). Fails with
    // EBrowserError when Node.js or the engine cannot be started.
    TAdFilter(TPage& page, bool letOthersGo);
    ~TAdFilter();
    TAdFilter(const TAdFilter&) = delete;
    TAdFilter& operator=(const TAdFilter&) = delete;

    // Hides what the cosmetic rules hide in the page as it is now; again
    // later, it covers what came in since. Fails with EBrowserError.
    void HideAds(TPage& page);

    TAdFilterOutcome Outcome() const;

    class TEngine;
    struct TState;

private:
    std::shared_ptr<TState> state_; // shared with the page's request handler, which may outlive this
};

} // namespace lanternix
