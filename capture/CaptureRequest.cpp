#include "capture/CaptureRequest.h"

#include <cmath>
#include <stdexcept>

namespace lanternix {

namespace {

void CheckStop(const TCaptureHooks& hooks) {
    if (hooks.CheckStop) hooks.CheckStop();
}

} // namespace

void TCaptureRequest::Validate() const {
    if (NormalizeAddress(Address).empty()) throw std::invalid_argument("the URL is empty");
    if (WindowHeight < 0 || WindowHeight > kMaxWindowHeight)
        throw std::invalid_argument("the window height must be from 1 to " + std::to_string(kMaxWindowHeight));
    if (PageWidth != 0 && (PageWidth < kMinPageWidth || PageWidth > kMaxPageWidth))
        throw std::invalid_argument("the page width must be from " + std::to_string(kMinPageWidth) + " to " +
                                    std::to_string(kMaxPageWidth));
    if (!(Scale >= 1 && Scale <= 4) || std::abs(Scale * 100 - std::round(Scale * 100)) > 1e-6)
        throw std::invalid_argument("the scale must be from 1 to 4, in hundredths at the finest");
    if (!Selector.empty() && Selector.find_first_not_of(" \t\r\n") == std::string::npos)
        throw std::invalid_argument("the selector of the element to capture is blank");
    if (Padding < 0 || Padding > kMaxPadding)
        throw std::invalid_argument("the padding must be from 0 to " + std::to_string(kMaxPadding));
    if (Padding > 0 && Selector.empty()) throw std::invalid_argument("a padding needs an element to go around");
    if (!Selector.empty() && Clip) throw std::invalid_argument("an element or an area, not both");
    if (Clip && (Clip->X < 0 || Clip->Y < 0 || Clip->Width < 1 || Clip->Height < 1))
        throw std::invalid_argument("the area to capture must lie within the page and be at least 1 pixel wide and high");
    if (Clip && (Clip->Width > kMaxPageWidth * 10 || Clip->Height > kMaxWindowHeight * 10))
        throw std::invalid_argument("the area to capture can be at most " + std::to_string(kMaxPageWidth * 10) + " x " +
                                    std::to_string(kMaxWindowHeight * 10) + " pixels");
    auto blank = [](const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; };
    for (const auto* list : {&Shaping.Hide, &Shaping.Remove})
        for (const std::string& selector : *list)
            if (blank(selector)) throw std::invalid_argument("a selector of the parts to hide or remove is blank");
    if (Timeout.count() < 1) throw std::invalid_argument("the timeout must be at least a second");
    if (Ready.Delay.count() < 0) throw std::invalid_argument("the delay cannot be negative");
    if (Ready.WaitFor.find_first_not_of(" \t\r\n") == std::string::npos && !Ready.WaitFor.empty())
        throw std::invalid_argument("the selector to wait for is blank");
}

std::vector<std::string> WaitUntilReady(TChromiumView& view, const TReadyOptions& options,
                                        TChromiumView::Clock::time_point deadline,
                                        const std::function<void()>& checkStop) {
    TReadiness readiness(view, options, deadline);
    while (auto next = readiness.Poll(TChromiumView::Clock::now())) {
        view.PumpUntil(*next);
        if (checkStop) checkStop();
        if (!view.Alive()) throw EBrowserError("the browser " + view.ExitReason() + " while the page settled");
    }
    return readiness.Unsettled();
}

std::string UnsettledWarning(const std::vector<std::string>& unsettled, std::chrono::seconds bound) {
    std::string what;
    for (const std::string& item : unsettled) what += (what.empty() ? "" : "; ") + item;
    return "the page had not settled after " + std::to_string(bound.count()) + " s (" + what +
           "); it is captured as it is";
}

TCaptured CaptureOnce(const TCaptureRequest& request, const TCaptureHooks& hooks) {
    // The time-out counts from here: a browser that is slow to start leaves
    // the page that much less time.
    const auto deadline = TChromiumView::Clock::now() + request.Timeout;
    TBrowserOptions options;
    options.StartTimeout = request.Timeout;
    if (request.BandHeight > 0) options.BandHeight = request.BandHeight;
    options.BrowserUrl = request.BrowserUrl;
    options.SharedContext = request.SharedContext && request.Connect;
    auto view = request.Connect ? std::make_unique<TChromiumView>(request.Connect(), options)
                                : std::make_unique<TChromiumView>(options);
    if (hooks.BrowserStarted && view->BrowserPid() > 0) hooks.BrowserStarted(view->BrowserPid());
    CheckStop(hooks);
    view->SetDeadline(deadline);
    if (hooks.Note) view->SetOnNote(hooks.Note);

    bool complete = false;
    std::string failure;
    view->SetOnDocumentComplete([&](const TDocumentComplete& notice) { complete = complete || notice.TopLevel; });
    view->SetOnNavigateFailed([&](const std::string& message) {
        if (failure.empty()) failure = message;
    });
    if (request.Scale != 1) view->SetScale(request.Scale);
    OpenAccess(*view, request.Access, NormalizeAddress(request.Address));
    if (request.PageWidth > 0)
        StartLoad(*view, request.Address, request.PageWidth,
                  request.WindowHeight > 0 ? request.WindowHeight : DefaultWindowHeight(request.Width));
    else
        StartLoad(*view, request.Address, request.Width, request.WindowHeight);
    const std::string address = NormalizeAddress(request.Address);

    while (!complete && failure.empty() && view->Alive() && TChromiumView::Clock::now() < deadline) {
        view->PumpUntil(deadline);
        CheckStop(hooks);
    }
    if (!failure.empty()) throw EBrowserError("cannot load " + address + ": " + failure);
    if (!view->Alive()) throw EBrowserError("the browser " + view->ExitReason() + " while loading " + address);
    if (!complete)
        throw EBrowserError("the page did not finish loading within " + std::to_string(request.Timeout.count()) +
                            " s: " + address);

    ShapePage(*view, request.Shaping);
    const auto unsettled = WaitUntilReady(*view, request.Ready, deadline, [&] { CheckStop(hooks); });
    if (!failure.empty()) throw EBrowserError("cannot load " + address + ": " + failure);
    HideAgain(*view, request.Shaping);
    if (!unsettled.empty() && hooks.Warning) hooks.Warning(UnsettledWarning(unsettled, request.Timeout));

    std::optional<TBitmap> picture;
    if (!request.Selector.empty()) {
        picture = DrawArea(*view, ElementArea(*view, request.Selector, request.Padding), request.OnRowsReady,
                           request.FileThreshold);
    } else if (request.Clip) {
        picture = DrawArea(*view, *request.Clip, request.OnRowsReady, request.FileThreshold);
    } else {
        picture = DrawPage(*view, request.PageWidth > 0 ? request.PageWidth : PictureWidth(request.Width),
                           request.OnRowsReady, request.FileThreshold);
    }
    if (!picture) throw EBrowserError("the page has no document to capture: " + address);
    TCaptured captured;
    captured.View = std::move(view);
    if (request.PageFile.empty()) {
        captured.Labels.PicSize = PicSizeLabel(*picture);
        captured.Picture = std::move(*picture);
    } else {
        captured.Labels = SavePage(*picture, request.PageFile);
    }
    return captured;
}

} // namespace lanternix
