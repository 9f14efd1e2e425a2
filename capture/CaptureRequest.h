// One capture from start to end without a window: start the browser, load
// the address, wait until the page is ready, capture it into the working
// files. The command-line tool runs this; the window drives the same steps
// from its event loop (app/PageView).
#pragma once

#include "capture/ChromiumView.h"
#include "capture/PageAccess.h"
#include "capture/PageCapture.h"
#include "capture/PageSetup.h"
#include "capture/Readiness.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lanternix {

// The widest margin around an element to capture.
constexpr std::int32_t kMaxPadding = 10'000;

struct TCaptureRequest {
    std::string Address;
    TPageWidth Width = TPageWidth::Radio1024;
    // A width of its own, kMinPageWidth to kMaxPageWidth, in place of the
    // choice: the page is laid out that wide and the picture is as wide.
    // 0: Width decides.
    std::int32_t PageWidth = 0;
    std::int32_t WindowHeight = 0; // the window the page is laid out in; 0: DefaultWindowHeight
    // Device pixels to a CSS pixel, 1 to 4 in hundredths: the same layout,
    // drawn that many times denser into a picture that many times larger.
    double Scale = 1;
    // The bound on the whole capture: the load must end within it, and the
    // page is drawn at it however unsettled it is.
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
    // wb.bmp, with wb2.bmp beside it; empty: no file is written, and the
    // picture is handed back instead (TCaptured::Picture).
    std::string PageFile;
    // A browser that runs already (TBrowserOptions::BrowserUrl), in place
    // of one started for this capture; empty: start one.
    std::string BrowserUrl;
    // A browser started for the caller, shared by several captures at once
    // (SharedBrowser.h): the connection to use in place of starting one.
    std::function<std::unique_ptr<TTransport>()> Connect;
    // With Connect: the page in the browser's own context, shared with the
    // other pages on it (TBrowserOptions::SharedContext).
    bool SharedContext = false;
    TRowsReadyHandler OnRowsReady;
    std::int32_t BandHeight = 0; // rows the browser paints at once; 0: the view's own choice
    // A picture of more than this many bytes keeps its pixels in a file
    // (raster/PixelMemory.h); a caller that runs many captures at once sets
    // it lower, so that together they hold no more memory than one.
    std::uint64_t FileThreshold = kFileBackedBytes;

    // Throws std::invalid_argument naming the first value that cannot
    // work, before any browser is started.
    void Validate() const;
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
    // The picture when no page file was asked for; empty otherwise. A tall
    // page's picture keeps its pixels in a file (raster/PixelMemory.h):
    // the writers go over it a slice at a time, and a caller that reads its
    // rows itself gives them back with ReleaseRows once done.
    TBitmap Picture;
    std::unique_ptr<TChromiumView> View; // still open: closing takes a while
};

// Fails with EBrowserError when the browser cannot start, the address
// cannot be loaded, its load does not end within the timeout, or the page
// has no document; nothing is written then.
TCaptured CaptureOnce(const TCaptureRequest& request, const TCaptureHooks& hooks = {});

// Runs the readiness steps on a loaded page until it is ready or the
// deadline has passed, pumping the view in between. Returns what had not
// settled (empty: everything did).
std::vector<std::string> WaitUntilReady(TChromiumView& view, const TReadyOptions& options,
                                        TChromiumView::Clock::time_point deadline,
                                        const std::function<void()>& checkStop = {});

// "the page had not settled after 60 s (a request is still in flight); ..."
std::string UnsettledWarning(const std::vector<std::string>& unsettled, std::chrono::seconds bound);

} // namespace lanternix
