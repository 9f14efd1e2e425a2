// TChromiumView: the HTML view on a headless Chromium.
//
// The view is one page of a browser that a TBrowserSource chose: one
// started for the view alone, a tab of a browser shared with other views,
// or a page of a browser that runs elsewhere. Its width and window height
// are the page's device metrics, at a scale of 1 unless SetScale says
// otherwise. The view's height is only how far down Draw paints: the page
// is never laid out taller than its window.
//
// The view is also the page (Page.h) that the page steps run scripts in,
// watch the network of and set up for the load: it follows every request
// of the page from Navigate on. The steps' scripts before the load are
// theirs to add (AddScriptBeforeLoad).
//
// Operations such as SetWidth or Draw send a command and wait for its
// answer. Completion notices are never delivered from inside them: they are
// queued and handed to the handlers by Pump, one after another, so a handler
// may run a whole capture.
//
// In a window, watch EventFd() for reading (a QSocketNotifier, say) and
// call Pump() whenever it fires:
//
//     TChromiumView view(TBrowserSource::Launch()->Connect(opening.End()), {}, opening);
//     view.SetOnDocumentComplete([&](const TDocumentComplete&) { ... });
//     QSocketNotifier notifier(view.EventFd(), QSocketNotifier::Read);
//     connect(&notifier, &QSocketNotifier::activated, [&] {
//         if (!view.Pump()) notifier.setEnabled(false); // the browser is gone
//     });
//     StartLoad(view, address, width);           // returns at once
//
// EventFd() is also readable while notices wait in the queue, so nothing
// that arrived during another operation is left lying. A handler may open
// an event loop of its own (a modal dialog) that pumps again; the notices
// after it are then delivered there. A command-line tool blocks instead,
// with PumpUntil.
//
// A navigation that fails (a missing file, a host that cannot be reached,
// an address that is a download) is reported to the navigate-failed
// handler, through Pump like the notices; the browser then shows its own
// error page and reports that complete as well. A page whose renderer
// crashed fails every operation until the next Navigate, which opens a new
// page in its place.
//
// Every failure is an EBrowserError whose message says what went wrong: no
// browser found, a browser that exits or stops answering, a page that
// crashed, a command the browser refused.
#pragma once

#include "capture/Deadline.h"
#include "capture/HtmlView.h"
#include "capture/Page.h"
#include "capture/devtools/BrowserSource.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lanternix {

// Chromium takes this many pixels for a device metric at most.
inline constexpr std::int32_t kMaxViewSize = 10'000'000;

// How long a browser may take to open a view's page, when the view is
// given no deadline of its own.
inline constexpr std::chrono::seconds kOpenTimeout{30};

struct TBrowserOptions {
    // How long one command may take (a screenshot of one band included).
    std::chrono::milliseconds CommandTimeout{120'000};
    // The tallest strip, in device rows, that the browser is asked to paint
    // at once; 0: as tall as BandPixels allow at the picture's width. Every
    // strip costs the browser a layout of the whole page at another window
    // size and back (seconds on a large document), so the fewer the better;
    // but a strip's pixels are held whole on both sides while it travels,
    // and near 64 M pixels Chromium paints a strip slightly scaled. The
    // default, 40,960 rows at 1024, paints a 104,000-row page in three
    // strips; its layouts took 2.3 s of the browser's processor time there,
    // against 5.9 s in strips of 20,480 rows.
    std::int32_t BandHeight = 0;
    std::int64_t BandPixels = std::int64_t{40} << 20;
    // For a view that is dropped once it has drawn: the page (with a browser
    // of the view's own, the browser) starts to close as soon as the last
    // band is in, so that it closes while that band is decoded and the
    // files are written. The view answers nothing more after that.
    bool CloseAfterDrawing = false;
};

class TChromiumView final : public THtmlView, public TPage {
public:
    using Clock = std::chrono::steady_clock;

    // Opens the page in the connection's browser (TBrowserSource::Connect)
    // by the end of opening. The view starts at 385 x 209 pixels, in a
    // window as high. Fails with EBrowserError.
    explicit TChromiumView(std::unique_ptr<TBrowserConnection> connection, TBrowserOptions options = {},
                           TDeadline opening = TDeadline::After(kOpenTimeout));
    // Closes the page, and the browser with it when it was the view's own.
    ~TChromiumView() override;
    TChromiumView(const TChromiumView&) = delete;
    TChromiumView& operator=(const TChromiumView&) = delete;

    void SetWidth(std::int32_t width) override;
    std::int32_t Width() const override;
    void Navigate(const std::string& address) override;
    void SetOnDocumentComplete(TDocumentCompleteHandler handler) override;
    void SetOnNavigateFailed(TNavigateFailedHandler handler) override;
    std::int32_t BodyScrollHeight() override;
    std::int32_t DocumentScrollHeight() override;
    void SetHeight(std::int32_t height) override;
    std::int32_t Height() const override;
    void SetWindowHeight(std::int32_t height) override;
    std::int32_t WindowHeight() const override;
    // The device scale factor, 1 to 4 in hundredths (1.25, 2): the page is
    // laid out at the same width and drawn that many times denser.
    void SetScale(double scale);
    double Scale() const override;
    void SetOrigin(std::int32_t x, std::int32_t y) override;
    void WriteBodyStyle(const std::string& property, const std::string& value) override;
    bool DocumentPresent() override;
    void Draw(const TDrawContext& target) override;

    // The page (TPage).
    void AddScriptBeforeLoad(const std::string& script) override;
    std::string RunScript(const std::string& script) override;
    std::optional<std::string> ResourceBase64(const std::string& url) override;
    TNetworkActivity Network() const override;
    void SetCookie(const std::string& name, const std::string& value, const std::string& url) override;
    void SetExtraHeaders(const THeaders& headers) override;
    void SetUserAgent(const std::string& agent) override;
    void EmulateMedia(const TMediaEmulation& media) override;
    void AnswerAuthentication(TAuthHandler handler) override;
    void HoldRequests(TRequestHandler handler) override;
    void AddBinding(const std::string& name, TBindingHandler handler) override;
    void PostScript(const std::string& script, int context) override;

    // Readable when the browser has sent something or notices are waiting;
    // -1 once the browser is gone.
    int EventFd() const;
    // Reads whatever the browser has sent, without blocking, and delivers
    // the waiting notices to the handlers. An exception from a handler
    // leaves the notices after it waiting for the next call. Returns false
    // once the browser is gone (ExitReason() says why).
    bool Pump();
    // Waits until the browser sends something, a notice waits or the
    // deadline passes, then pumps. Returns what Pump returns.
    bool PumpUntil(Clock::time_point deadline);

    // Notes: things the view did on its own that a user may want to know
    // about, as one line of text each: a dialog the page opened and the
    // view answered, a window the page opened and the view closed, scripts
    // stopped at the time limit. Called from inside any operation; the
    // handler must not call the view.
    using TNoteHandler = std::function<void(const std::string& note)>;
    void SetOnNote(TNoteHandler handler);

    // Time limit: no operation waits for the browser past its end. A
    // command the page has not answered by the end of the steps (or a few
    // seconds after it was sent, in the part kept back) finds the page
    // stuck in a script: its scripts are stopped (a page that never yields
    // holds up everything else), and the command gets the rest of the time
    // before it fails. The commands after such a failure (the clean-up) do
    // not wait for the page again until the next SetDeadline, and the
    // browser's own commands get only until the end of closing. A page that
    // crashed is opened again within the limit. Until set, only the
    // per-command time-out applies.
    void SetDeadline(TDeadline deadline);

    bool Alive() const;
    // The view began to close by itself (CloseAfterDrawing): a browser gone
    // since then is no failure of the browser's.
    bool Closing() const;
    const std::string& ExitReason() const;
    const std::string& BrowserPath() const;
    pid_t BrowserPid() const;

private:
    // The view's state and its DevTools side (ChromiumViewImpl.h).
    struct TImpl;

    void Note(const std::string& text) override;
    void DrawBands(const TDrawContext& target);

    std::unique_ptr<TImpl> impl_;
};

} // namespace lanternix
