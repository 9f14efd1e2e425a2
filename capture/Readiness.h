// When a loaded page is ready to be drawn: the steps between the load event
// and the capture, under one deadline.
//
//  1. Settle: the document has loaded, no request is in flight and none
//     has ended for a quiet period, every image on show is complete and
//     the fonts have loaded. What stays open for as long as the page does
//     (a worker, a WebSocket, an event stream) is no request in flight;
//     what a worker asks for is. An image nobody can see (hidden, in a
//     closed <details>, in a carousel slide clipped away) holds nothing.
//  2. Whole page: sections the browser skips while they are far from the
//     window (content-visibility: auto) are laid out and drawn at their
//     real size. App shell: when the document does not scroll but an
//     element covering most of the window does, that element and
//     everything around it grow by what it hides, so the document holds
//     the element's whole content.
//  3. Scroll-through: a page that listens for scrolling is moved through
//     from top to bottom, a window at a time; then the page is scrolled to
//     each element that still waits to be seen (images with
//     loading="lazy", targets of an IntersectionObserver, elements whose
//     data-src, data-srcset or data-bg a loader has not put in place yet),
//     a window at a time, as a person would. Back at the top, the page is
//     left to come to rest; what it revealed on the way down and hid again
//     on the way up is shown revealed where it is below the window. Then
//     it settles again (1) and the shell grows by whatever came in (2).
//  4. The element named by --wait-for matches; the extra delay passes.
//  5. Running animations and transitions that end are jumped to their end;
//     what never ends (animations, playing videos, carousels that turn on
//     their own, animated images) is stopped at its start, or with Freeze
//     off left moving (capture/Motion.h); either way a note says so. The
//     page is back at its top.
//
// Without settling (TReadyOptions::Settle false) only 2, 4 and 5 are
// taken, 5 without jumping anything to its end. A step that waits gives up at the deadline (all
// but the extra delay, which is waited out whatever); the steps that do
// not wait are still taken, and Unsettled() says what the page was still
// doing.
//
// TReadiness waits for nothing itself: Poll takes what can be done now and
// says when to look again, so that a command-line tool can block on the
// browser in between and a window can keep its event loop running.
#pragma once

#include "capture/Deadline.h"
#include "capture/PhaseTimes.h"
#include "capture/Page.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace lanternix {

// A script the engine runs in every document before the page's own: it
// notes which elements IntersectionObservers watch, for the scroll-through.
const std::string& PageScriptBeforeLoad();

struct TReadyOptions {
    bool Settle = true;
    // Stop what moves for ever, so that the same page gives the same
    // picture every time (step 5).
    bool Freeze = true;
    std::string WaitFor; // a CSS selector; empty: none
    std::chrono::milliseconds Delay{0};
    // How long the network stays quiet, counted from the end of the last
    // request, before the page counts as idle. Local pages that chain
    // requests (a script that fetches, a stylesheet that imports) start
    // the next one within a few milliseconds of the last.
    std::chrono::milliseconds QuietPeriod{100};
};

class TReadiness {
public:
    using TimePoint = TReadyClock::time_point;

    // The steps give up at the deadline's StepsEnd().
    TReadiness(TPage& page, TReadyOptions options, const TDeadline& deadline);

    // Takes every step that can be taken at now. Returns when to call again
    // (sooner is fine), or nothing once the page is ready. Fails with
    // EBrowserError when the page cannot be reached, or when the --wait-for
    // selector is not one.
    std::optional<TimePoint> Poll(TimePoint now);

    // What the page was still doing when the deadline came: "requests in
    // flight", "no element matches ...". Empty when it settled in time.
    const std::vector<std::string>& Unsettled() const { return unsettled_; }

    // The phase the step under way counts under (PhaseTimes.h).
    TPhase Phase() const;

private:
    enum class TStep { Settle, Shell, ScrollThrough, Resettle, GrowShell, WaitFor, Delay, Finish, Done };

    std::optional<TimePoint> SettleWait(TimePoint now);
    std::optional<TimePoint> ScrollWait(TimePoint now);
    std::optional<TimePoint> WaitForWait(TimePoint now);
    void Next();
    void GiveUp(const std::string& what);

    TPage& page_;
    TReadyOptions options_;
    TimePoint deadline_;
    TStep step_;
    int scroll_from_ = 0;            // the next stop of the scroll-through
    std::optional<TimePoint> delay_; // when the extra delay ends
    std::vector<std::string> unsettled_;
};

} // namespace lanternix
