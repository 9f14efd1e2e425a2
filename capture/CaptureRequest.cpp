#include "capture/CaptureRequest.h"

#include "capture/PhaseTimes.h"

#include <cmath>
#include <stdexcept>

namespace lanternix {

namespace {

// How long a wait goes on before it asks whether to stop.
constexpr std::chrono::milliseconds kStopSlice{200};

void CheckStop(const TCaptureHooks& hooks) {
    if (hooks.CheckStop) hooks.CheckStop();
}

// Chromium's network errors that say nothing of the address itself: the
// server or the way to it failed this time, and may not the next.
bool TransientNetError(const std::string& failure) {
    static const char* const kTransient[] = {
        "net::ERR_CONNECTION_",      "net::ERR_TIMED_OUT",          "net::ERR_EMPTY_RESPONSE",
        "net::ERR_NETWORK_CHANGED",  "net::ERR_INTERNET_DISCONNECTED", "net::ERR_ADDRESS_UNREACHABLE",
        "net::ERR_NAME_NOT_RESOLVED", "net::ERR_NAME_RESOLUTION_FAILED", "net::ERR_SOCKET_NOT_CONNECTED",
        "net::ERR_HTTP2_",           "net::ERR_QUIC_PROTOCOL_ERROR", "net::ERR_PROXY_CONNECTION_FAILED",
        "net::ERR_TUNNEL_CONNECTION_FAILED", "net::ERR_NETWORK_IO_SUSPENDED", "net::ERR_INCOMPLETE_CHUNKED_ENCODING",
        "net::ERR_CONTENT_LENGTH_MISMATCH",
    };
    for (const char* prefix : kTransient)
        if (failure.find(prefix) != std::string::npos) return true;
    return false;
}

[[noreturn]] void ThrowLoadFailure(const std::string& address, const std::string& failure) {
    const std::string message = "cannot load " + address + ": " + failure;
    if (TransientNetError(failure)) throw ETransientBrowserError(message);
    throw EBrowserError(message);
}

bool Blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

} // namespace

TPageGeometry TCaptureOptions::Geometry() const {
    TPageGeometry geometry = GeometryOf(Width, WindowHeight);
    if (PageWidth > 0) geometry.ViewWidth = geometry.PictureWidth = PageWidth;
    return geometry;
}

void TCaptureOptions::Validate(TScope scope) const {
    const bool together = scope == TScope::Whole;
    auto fail = [](TCaptureRule rule, const std::string& message) { throw ECaptureOptionError(rule, message); };
    if (WindowHeight < 0 || WindowHeight > kMaxWindowHeight)
        fail(TCaptureRule::WindowHeight, "the window height must be from 1 to " + std::to_string(kMaxWindowHeight));
    if (PageWidth != 0 && (PageWidth < kMinPageWidth || PageWidth > kMaxPageWidth))
        fail(TCaptureRule::PageWidth, "the page width must be from " + std::to_string(kMinPageWidth) + " to " +
                                          std::to_string(kMaxPageWidth));
    if (!(Scale >= 1 && Scale <= 4) || std::abs(Scale * 100 - std::round(Scale * 100)) > 1e-6)
        fail(TCaptureRule::Scale, "the scale must be from 1 to 4, in hundredths at the finest");
    if (!Selector.empty() && Blank(Selector))
        fail(TCaptureRule::SelectorBlank, "the selector of the element to capture is blank");
    if (Padding < 0 || Padding > kMaxPadding)
        fail(TCaptureRule::Padding, "the padding must be from 0 to " + std::to_string(kMaxPadding));
    if (together && Padding > 0 && Selector.empty()) fail(TCaptureRule::PaddingAlone, "a padding needs an element to go around");
    if (together && !Selector.empty() && Clip) fail(TCaptureRule::SelectorAndClip, "an element or an area, not both");
    if (Clip && (Clip->X < 0 || Clip->Y < 0 || Clip->Width < 1 || Clip->Height < 1))
        fail(TCaptureRule::ClipArea,
             "the area to capture must lie within the page and be at least 1 pixel wide and high");
    if (Clip && (Clip->Width > kMaxPageWidth * 10 || Clip->Height > kMaxWindowHeight * 10))
        fail(TCaptureRule::ClipSize, "the area to capture can be at most " + std::to_string(kMaxPageWidth * 10) +
                                         " x " + std::to_string(kMaxWindowHeight * 10) + " pixels");
    for (const std::string& selector : Shaping.Hide)
        if (Blank(selector)) fail(TCaptureRule::HideBlank, "a selector of the parts to hide is blank");
    for (const std::string& selector : Shaping.Remove)
        if (Blank(selector)) fail(TCaptureRule::RemoveBlank, "a selector of the parts to remove is blank");
    if (Timeout.count() < 1) fail(TCaptureRule::Timeout, "the timeout must be at least a second");
    if (Ready.Delay.count() < 0) fail(TCaptureRule::Delay, "the delay cannot be negative");
    if (!Ready.WaitFor.empty() && Blank(Ready.WaitFor))
        fail(TCaptureRule::WaitForBlank, "the selector to wait for is blank");
}

std::vector<std::string> WaitUntilReady(TChromiumView& view, const TReadyOptions& options, const TDeadline& deadline,
                                        const std::function<void()>& checkStop) {
    TReadiness readiness(view, options, deadline);
    while (auto next = readiness.Poll(TChromiumView::Clock::now())) {
        const TPhaseTimer timer(readiness.Phase());
        view.PumpUntil(std::min(*next, TChromiumView::Clock::now() + kStopSlice));
        if (checkStop) checkStop();
        if (!view.Alive()) throw ETransientBrowserError("the browser " + view.ExitReason() + " while the page settled");
    }
    return readiness.Unsettled();
}

std::string UnsettledWarning(const std::vector<std::string>& unsettled, std::chrono::seconds bound) {
    std::string what;
    for (const std::string& item : unsettled) what += (what.empty() ? "" : "; ") + item;
    return "the page had not settled after " + std::to_string(bound.count()) + " s (" + what +
           "); it is captured as it is";
}

namespace {

// Pumps the view until the consent library has answered the popup or found
// none, or until the deadline's steps are over.
TConsentOutcome AwaitConsent(TChromiumView& view, TConsentAnswer& consent, const TDeadline& within,
                             const TCaptureHooks& hooks) {
    const auto deadline = within.StepsEnd();
    for (;;) {
        const auto now = TChromiumView::Clock::now();
        if (auto outcome = consent.Poll(now, deadline)) return *outcome;
        view.PumpUntil(std::min(deadline, now + kStopSlice));
        CheckStop(hooks);
        if (!view.Alive())
            throw ETransientBrowserError("the browser " + view.ExitReason() + " while consent popups were answered");
    }
}

// What the view told of the load: the page's document complete, or the
// first reason it could not load.
struct TLoadNews {
    bool Complete = false;
    std::string Failure;
};

void FollowLoad(TChromiumView& view, TLoadNews& news) {
    view.SetOnDocumentComplete(
        [&news](const TDocumentComplete& notice) { news.Complete = news.Complete || notice.TopLevel; });
    view.SetOnNavigateFailed([&news](const std::string& message) {
        if (news.Failure.empty()) news.Failure = message;
    });
}

// Pumps the view until the page has loaded; fails when it could not, when
// the browser went, or when the steps' time is over first.
void AwaitLoad(TChromiumView& view, const TLoadNews& news, const std::string& address, const TCaptureOptions& options,
               const TDeadline& deadline, const TCaptureHooks& hooks) {
    const auto loadEnd = deadline.StepsEnd();
    while (!news.Complete && news.Failure.empty() && view.Alive() && TChromiumView::Clock::now() < loadEnd) {
        // In slices: a signal may reach another thread and wake no poll of
        // this one, and a browser elsewhere is not ended by it either.
        view.PumpUntil(std::min(loadEnd, TChromiumView::Clock::now() + kStopSlice));
        CheckStop(hooks);
    }
    if (!news.Failure.empty()) ThrowLoadFailure(address, news.Failure);
    if (!view.Alive()) throw ETransientBrowserError("the browser " + view.ExitReason() + " while loading " + address);
    if (!news.Complete)
        throw ETransientBrowserError("the page did not finish loading within " +
                                     std::to_string(options.Timeout.count()) + " s: " + address);
}

// The picture: of an element, of a part, or of the whole page.
std::optional<TBitmap> DrawPicture(TChromiumView& view, const TCaptureOptions& options, const TCaptureTarget& target,
                                   const TPageGeometry& geometry) {
    if (!options.Selector.empty())
        return DrawArea(view, ElementArea(view, options.Selector, options.Padding), target.OnRowsReady,
                        options.FileThreshold);
    if (options.Clip) return DrawArea(view, *options.Clip, target.OnRowsReady, options.FileThreshold);
    return DrawPage(view, geometry.PictureWidth, target.OnRowsReady, options.FileThreshold);
}

// Steps from the load to the drawn picture, on a view that is ready; what
// the page filters did goes to captured.
std::optional<TBitmap> LoadAndDraw(TChromiumView& view, const TCaptureOptions& options, const TCaptureTarget& target,
                                   const TCaptureHooks& hooks, const TDeadline& deadline, TCaptured& captured) {
    TLoadNews news;
    FollowLoad(view, news);
    std::optional<TPhaseTimer> loading(TPhase::Load);
    if (options.Scale != 1) view.SetScale(options.Scale);
    const std::string& address = target.Address.Text();
    // The filter answers the page's requests first; with authentication,
    // the requests it lets go are let go by OpenAccess's answer.
    std::optional<TAdFilter> ads;
    if (options.BlockAds) ads.emplace(view, !options.Access.Authenticates());
    OpenAccess(view, options.Access, address);
    std::optional<TConsentAnswer> consent;
    if (options.RejectConsent) consent.emplace(view);
    const TPageGeometry geometry = options.Geometry();
    StartLoad(view, target.Address, geometry);
    AwaitLoad(view, news, address, options, deadline, hooks);
    loading.reset();
    if (consent) {
        const TPhaseTimer settling(TPhase::Settle);
        captured.Consent = AwaitConsent(view, *consent, deadline, hooks);
        if (hooks.Note) hooks.Note(ConsentNote(*captured.Consent));
    }
    {
        const TPhaseTimer loadingAgain(TPhase::Load);
        if (ads) ads->HideAds(view);
        ShapePage(view, options.Shaping);
    }
    const auto unsettled = WaitUntilReady(view, options.Ready, deadline, [&] { CheckStop(hooks); });
    if (!news.Failure.empty()) ThrowLoadFailure(address, news.Failure);
    if (!unsettled.empty() && hooks.Warning) hooks.Warning(UnsettledWarning(unsettled, options.Timeout));

    const TPhaseTimer painting(TPhase::Paint);
    HideAgain(view, options.Shaping);
    if (ads) {
        ads->HideAds(view);
        captured.Ads = ads->Outcome();
        if (hooks.Note) hooks.Note(AdFilterNote(*captured.Ads));
    }
    return DrawPicture(view, options, target, geometry);
}

} // namespace

TCaptured CaptureOnce(const TCaptureOptions& options, const TCaptureTarget& target, const TCaptureHooks& hooks) {
    // The time-out counts from here: a browser that is slow to start leaves
    // the page that much less time.
    const TDeadline deadline = TDeadline::After(options.Timeout);
    TBrowserOptions viewOptions;
    if (options.BandHeight > 0) viewOptions.BandHeight = options.BandHeight;
    // Every caller drops the view once the picture is drawn.
    viewOptions.CloseAfterDrawing = true;
    if (!target.Browser) throw std::invalid_argument("a capture needs a browser source");
    std::unique_ptr<TChromiumView> view;
    std::optional<TPhaseTimer> connecting(TPhase::Connect);
    try {
        view = std::make_unique<TChromiumView>(target.Browser->Connect(deadline.End()), viewOptions, deadline);
    } catch (const EBrowserRefused&) {
        throw;
    } catch (const EBrowserError& error) {
        // A browser that cannot be reached or started now may be later.
        throw EBrowserUnreachable(error.what());
    }
    if (hooks.BrowserStarted && view->BrowserPid() > 0) hooks.BrowserStarted(view->BrowserPid());
    CheckStop(hooks);
    view->SetDeadline(deadline);
    if (hooks.Note) view->SetOnNote(hooks.Note);
    // wb.bmp and wb2.bmp are made from the rows as they are painted.
    std::optional<TPageFiles> pageFiles;
    TCaptureTarget drawn = target;
    if (!target.PageFile.empty()) {
        pageFiles.emplace(target.PageFile);
        drawn.OnRowsReady = pageFiles->Feed(target.OnRowsReady);
    }
    std::optional<TBitmap> picture;
    TCaptured captured;
    try {
        view->AddScriptBeforeLoad(PageScriptBeforeLoad());
        connecting.reset();
        picture = LoadAndDraw(*view, options, drawn, hooks, deadline, captured);
    } catch (const ETransientBrowserError&) {
        throw;
    } catch (const EBrowserError& error) {
        // Whatever step failed, a browser that died under it is the cause.
        if (!view->Alive() && !view->Closing()) throw ETransientBrowserError(error.what());
        throw;
    }
    if (!picture) throw EBrowserError("the page has no document to capture: " + target.Address.Text());
    captured.View = std::move(view);
    if (pageFiles)
        captured.Labels = pageFiles->Save(*picture);
    else
        captured.Labels.PicSize = PicSizeLabel(*picture);
    captured.Picture = std::move(*picture);
    return captured;
}

} // namespace lanternix
