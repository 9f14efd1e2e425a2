// Consent popups answered with "reject" before the picture, by DuckDuckGo's
// autoconsent (vendored in capture/vendor/autoconsent, MPL-2.0): its rules
// know the consent platforms that sites embed (OneTrust, Cookiebot, Didomi,
// Quantcast, Sourcepoint, ...) and how to opt out of each. Its script runs
// in every document before the page's own and talks to us through a
// DevTools binding; we hand it its rules and wait for what it did.
//
// It is told to opt out, never in: its rules are the opt-out rules alone,
// its search for unknown banners clicks only buttons that read as
// "reject", and it hides nothing by style sheet. A platform it finds but
// cannot opt out of is left as it is, and the outcome says so.
#pragma once

#include "capture/ChromiumView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lanternix {

struct TConsentOutcome {
    enum class TKind {
        Unanswered,   // the library said nothing final before the deadline
        NoPopup,      // no consent popup found
        NotShown,     // a platform found, its popup not open
        Rejected,     // the opt-out was made
        RejectFailed, // the popup is open and the opt-out did not work
    };
    TKind Kind = TKind::Unanswered;
    std::string Platform; // the library's name for the platform, "" when none was found

    // "rejected", "no-popup", ...: the outcome's name in a JSON report.
    std::string Name() const;
};

// For the user, one line: "consent popup of onetrust: rejected".
std::string ConsentNote(const TConsentOutcome& outcome);

class TConsentAnswer {
public:
    // Before the page loads: the binding and the library's script go into
    // every document the view loads from now on. Fails with EBrowserError
    // when the browser refuses either.
    explicit TConsentAnswer(TChromiumView& view);

    // After the load: pumps the view until the library has answered the
    // popup or found none, or until the deadline's steps are over.
    // checkStop may throw to end the wait.
    TConsentOutcome Await(const TDeadline& deadline, const std::function<void()>& checkStop = {});

    // For a caller with an event loop of its own, which pumps the view: the
    // outcome once there is one; at the deadline, Unanswered.
    std::optional<TConsentOutcome> Poll(TChromiumView::Clock::time_point now,
                                        TChromiumView::Clock::time_point deadline);

    // Forgets what the last document's library said, before the next load.
    void Reset();

    struct TState;

private:
    TChromiumView& view_;
    std::shared_ptr<TState> state_; // shared with the view's event handler, which may outlive this
};

} // namespace lanternix
