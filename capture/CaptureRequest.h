// One capture from start to end without a window: connect to a browser,
// load the address, wait until the page is ready, capture it into the
// working files. The options say how any page is captured, and a batch
// copies them for each of its pages; the target says which page, where its
// picture goes and where its browser comes from. The command-line tool
// runs this; the window drives the same steps from its event loop
// (app/PageView).
#pragma once

#include "capture/AdFilter.h"
#include "capture/ChromiumView.h"
#include "capture/ConsentAnswer.h"
#include "capture/PageAccess.h"
#include "capture/PageCapture.h"
#include "capture/PageSetup.h"
#include "capture/Readiness.h"
#include "capture/devtools/BrowserSource.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace lanternix {

// The widest margin around an element to capture.
constexpr std::int32_t kMaxPadding = 10'000;

struct TCaptureOptions {
    TPageWidth Width = TPageWidth::Radio1024;
    // A width of its own, kMinPageWidth to kMaxPageWidth, in place of the
    // choice: the page is laid out that wide and the picture is as wide.
    // 0: Width decides.
    std::int32_t PageWidth = 0;
    std::int32_t WindowHeight = 0; // the window the page is laid out in; 0: DefaultWindowHeight
    // Device pixels to a CSS pixel, 1 to 4 in hundredths: the same layout,
    // drawn that many times denser into a picture that many times larger.
    double Scale = 1;
    // The bound on the whole capture, from the browser's start to the
    // picture: the load must end within it, and a page that has not
    // settled by the part kept back (TDeadline) is drawn as it is.
    std::chrono::seconds Timeout{60};
    TReadyOptions Ready;
    // One part of the page instead of the whole: the first element that
    // matches Selector, with Padding pixels around it, or the area Clip;
    // never both.
    std::string Selector;
    std::int32_t Padding = 0;
    std::optional<TPageArea> Clip;
    // Style sheet, script and hidden parts: in after the load and before
    // the page settles, the hidden parts again before it is drawn.
    TPageShaping Shaping;
    // Cookies, headers, user agent, authentication and media, set before
    // the load.
    TPageAccess Access;
    // Consent popups answered with "reject" before the page settles
    // (capture/ConsentAnswer.h).
    bool RejectConsent = false;
    // Requests EasyList blocks are not made, elements it hides are hidden
    // (capture/AdFilter.h).
    bool BlockAds = false;
    std::int32_t BandHeight = 0; // rows the browser paints at once; 0: the view's own choice
    // A picture of more than this many bytes keeps its pixels in a file
    // (raster/PixelMemory.h); a caller that runs many captures at once sets
    // it lower, so that together they hold no more memory than one.
    std::uint64_t FileThreshold = kFileBackedBytes;

    // The view, window and picture the options ask for.
    TPageGeometry Geometry() const;

    // Throws ECaptureOptionError for the first value that cannot work,
    // before any browser is started. EachValue leaves out the rules
    // between fields (PaddingAlone, SelectorAndClip), for options that are
    // checked before they are merged with others (a job file's).
    enum class TScope { Whole, EachValue };
    void Validate(TScope scope = TScope::Whole) const;
};

// A rule of TCaptureOptions that a value broke, for a caller that words
// the error in its own terms (an option's name, a field of a form).
enum class TCaptureRule {
    WindowHeight,     // 1 to kMaxWindowHeight
    PageWidth,        // 0, or kMinPageWidth to kMaxPageWidth
    Scale,            // 1 to 4 in hundredths
    SelectorBlank,    // a selector that is only blanks
    Padding,          // 0 to kMaxPadding
    PaddingAlone,     // a padding without a selector
    SelectorAndClip,  // both
    ClipArea,         // inside the page, at least 1 x 1
    ClipSize,         // at most ten times the largest page
    HideBlank,        // a selector to hide that is only blanks
    RemoveBlank,      // a selector to remove that is only blanks
    Timeout,          // at least a second
    Delay,            // not negative
    WaitForBlank,     // a selector to wait for that is only blanks
};

class ECaptureOptionError : public std::invalid_argument {
public:
    ECaptureOptionError(TCaptureRule rule, const std::string& message) : std::invalid_argument(message), Rule(rule) {}
    TCaptureRule Rule;
};

// The one page a capture is of.
struct TCaptureTarget {
    TPageAddress Address;
    // wb.bmp, with wb2.bmp beside it; empty: no file is written. The
    // picture is handed back either way (TCaptured::Picture).
    std::string PageFile;
    // Told of the picture's rows as the browser paints them.
    TRowsReadyHandler OnRowsReady;
    // Where the page's browser comes from.
    std::shared_ptr<TBrowserSource> Browser;
};

// What the caller hears of along the way.
struct TCaptureHooks {
    std::function<void(pid_t browserGroup)> BrowserStarted;
    // Called while waiting; may throw to end the capture (on a signal, say).
    std::function<void()> CheckStop;
    // The page had not settled at the deadline and is drawn as it is.
    std::function<void(const std::string& message)> Warning;
    // Something the view did on its own: a dialog answered, a window
    // closed, scripts stopped (TChromiumView::SetOnNote).
    std::function<void(const std::string& note)> Note;
};

struct TCaptured {
    TCaptureLabels Labels;
    // The picture, as wb.bmp holds it when a page file was asked for. A tall
    // page's picture keeps its pixels in a file (raster/PixelMemory.h):
    // the writers go over it a slice at a time, and a caller that reads its
    // rows itself gives them back with ReleaseRows once done.
    TBitmap Picture;
    // Closing since the last band was in (CloseAfterDrawing); dropping it
    // waits until it has closed, which takes a while.
    std::unique_ptr<TChromiumView> View;
    // What became of the page's consent popup, with RejectConsent.
    std::optional<TConsentOutcome> Consent;
    // What the ad filter blocked and hid, with BlockAds.
    std::optional<TAdFilterOutcome> Ads;
};

// Fails with EBrowserError when the browser cannot be reached, the address
// cannot be loaded, its load does not end within the timeout, or the page
// has no document; nothing is written then.
TCaptured CaptureOnce(const TCaptureOptions& options, const TCaptureTarget& target,
                      const TCaptureHooks& hooks = {});

// Runs the readiness steps on a loaded page until it is ready or the
// deadline's steps are over, pumping the view in between. Returns what had
// not settled (empty: everything did).
std::vector<std::string> WaitUntilReady(TChromiumView& view, const TReadyOptions& options, const TDeadline& deadline,
                                        const std::function<void()>& checkStop = {});

// "the page had not settled after 60 s (a request is still in flight); ..."
std::string UnsettledWarning(const std::vector<std::string>& unsettled, std::chrono::seconds bound);

} // namespace lanternix
