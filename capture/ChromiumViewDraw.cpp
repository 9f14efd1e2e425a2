// The view's drawing: the page painted band by band from beyond the window
// into the caller's picture.
#include "capture/ChromiumViewImpl.h"

#include "capture/PhaseTimes.h"
#include "capture/PngBand.h"

#include <algorithm>
#include <numeric>

namespace lanternix {

using nlohmann::json;

namespace {

const char* const kNoScriptHidden = R"JS((() => {
  if (window.__lanternixNoScript || !document.adoptedStyleSheets) return;
  const sheet = new CSSStyleSheet();
  sheet.replaceSync('noscript { display: none !important; }');
  Object.defineProperty(window, '__lanternixNoScript', {value: sheet});
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
})())JS";

} // namespace

void TChromiumView::Draw(const TDrawContext& target) {
    // Every band is painted at a window stretched to cover it, and the
    // browser tells the page of that size and back: resize events,
    // IntersectionObservers, media queries. Left to run in between, the
    // page's scripts answer (a header pinned, a menu folded) and the next
    // band comes from another layout than the last, so they stay stopped
    // from the first band to the last. A script that never runs does not
    // change the picture of a page at rest; a page that draws with its
    // scripts (a canvas) has drawn by now. Without scripts the browser
    // would show what <noscript> holds wherever it lays the page out again.
    impl_->Evaluate(kNoScriptHidden, "cannot prepare the page for drawing");
    impl_->Call("Emulation.setScriptExecutionDisabled", {{"value", true}});
    try {
        DrawBands(target);
    } catch (...) {
        if (impl_->page_lost_.empty()) {
            try {
                impl_->Call("Emulation.setScriptExecutionDisabled", {{"value", false}});
            } catch (const EBrowserError&) {
            }
        }
        throw;
    }
    // A view that closes after drawing has nothing to start again.
    if (!impl_->closing_) impl_->Call("Emulation.setScriptExecutionDisabled", {{"value", false}});
}

namespace {

// The bands a picture is painted in. Rows and columns of the target are
// device pixels; the page is asked for in CSS pixels. Every band starts and
// ends on a CSS row whose device row is whole (a multiple of Step at a
// scale of Scale / 100), so the bands meet without a gap or an overlap at
// any scale.
struct TBands {
    std::int32_t Scale;     // in hundredths
    std::int32_t Step;      // CSS rows from one whole device row to the next
    std::int32_t Rows;      // device rows to paint
    std::int32_t ClipWidth; // CSS columns of every band
    std::int32_t Band;      // CSS rows of a whole band
    std::int64_t End;       // the CSS row below the last band

    std::int32_t Device(std::int64_t css) const { return static_cast<std::int32_t>(css * Scale / 100); }
    std::int64_t WholeSteps(std::int64_t css) const { return (css + Step - 1) / Step * Step; }
    std::int32_t HeightAt(std::int32_t top) const {
        return static_cast<std::int32_t>(std::min<std::int64_t>(Band, End - top));
    }
};

TBands PlanBands(const TDrawContext& target, std::int32_t scale, std::int32_t viewWidth, std::int32_t viewHeight,
                 const TBrowserOptions& options) {
    TBands bands{};
    bands.Scale = scale;
    bands.Step = 100 / std::gcd(scale, 100);
    bands.Rows = std::min<std::int64_t>(target.Height, static_cast<std::int64_t>(viewHeight) * scale / 100);
    // A part of the page may be wider than the view (an element that
    // overflows it); the clip covers the target's columns either way.
    const std::int64_t targetCss = (static_cast<std::int64_t>(target.Width) * 100 + scale - 1) / scale;
    bands.ClipWidth = static_cast<std::int32_t>(bands.WholeSteps(std::max<std::int64_t>(viewWidth, targetCss)));
    const std::int64_t bandRows = options.BandHeight > 0
                                      ? options.BandHeight
                                      : options.BandPixels / std::max(1, bands.Device(bands.ClipWidth));
    const std::int32_t step = bands.Step;
    bands.Band = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(bandRows * 100 / scale / step * step, step, kMaxViewSize / step * step));
    bands.End = bands.WholeSteps((std::int64_t(bands.Rows) * 100 + scale - 1) / scale);
    return bands;
}

// Rows of the target from `first` down that no band covers (a target
// taller than the page's view): white, as the picture's own background.
void PaintWhiteFrom(const TDrawContext& target, std::int32_t first) {
    for (std::int32_t y = std::max(0, first); y < target.Height; ++y) {
        std::uint8_t* row = target.Row(y);
        for (std::int32_t x = 0; x < target.Width; ++x) {
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 0xFF;
            row[4 * x + 3] = 0;
        }
    }
}

} // namespace

std::string TChromiumView::TImpl::AwaitScreenshot(int id, std::int32_t first, std::int32_t last) {
    TReply shot = Await(id, "Page.captureScreenshot", Clock::now() + options_.CommandTimeout);
    if (!shot.Ok)
        throw EBrowserError(std::string("the browser could not paint rows ") + std::to_string(first) + " to " +
                            std::to_string(last) + ": " + shot.Error);
    if (shot.Data.empty() && shot.Result.contains("data") && shot.Result["data"].is_string())
        shot.Data = shot.Result["data"].get<std::string>();
    if (shot.Data.empty())
        throw EBrowserError(std::string("the browser sent nothing for rows ") + std::to_string(first) + " to " +
                            std::to_string(last));
    return std::move(shot.Data);
}

void TChromiumView::DrawBands(const TDrawContext& target) {
    TImpl& view = *impl_;
    const TBands bands = PlanBands(target, view.scale_hundredths_, view.width_, view.height_, view.options_);
    if (target.Width <= 0) return;
    PaintWhiteFrom(target, std::max(0, bands.Rows));
    if (bands.Rows <= 0) return;

    // The page keeps the layout of its window, so that every vh unit, every
    // fixed element and every media query means what it means on a screen;
    // the bands are painted from beyond the window, in the page's own
    // coordinates, without scrolling or resizing it.
    auto requestBand = [&](std::int32_t top) {
        const json area = {{"x", view.origin_x_},
                           {"y", view.origin_y_ + top},
                           {"width", bands.ClipWidth},
                           {"height", bands.HeightAt(top)},
                           {"scale", 1}};
        const json params = {
            {"format", "png"}, {"optimizeForSpeed", true}, {"captureBeyondViewport", true}, {"clip", area}};
        return view.connection_->Send("Page.captureScreenshot", params, view.session_id_);
    };

    int pending = 0;
    try {
        pending = requestBand(0);
        // top is a CSS row, its device row Device(top).
        for (std::int32_t top = 0; bands.Device(top) < bands.Rows;) {
            const std::int32_t height = bands.HeightAt(top);
            const std::int32_t first = bands.Device(top);
            const std::int32_t last = std::min(bands.Rows, bands.Device(top + height)) - 1;
            std::string shot = view.AwaitScreenshot(pending, first, last);
            pending = 0;
            const std::int32_t next = top + height;
            // The browser paints the next band while this one is decoded;
            // after the last, it may close meanwhile.
            if (bands.Device(next) < bands.Rows)
                pending = requestBand(next);
            else if (view.options_.CloseAfterDrawing)
                view.BeginClosing();
            const TPhaseTimer decoding(TPhase::Decode);
            std::vector<std::uint8_t> png = DecodeBase64(shot);
            std::string().swap(shot);
            // The rows go to their readers a slice at a time, so that
            // writing the top of the band overlaps decoding the rest.
            DecodePngBand(png.data(), png.size(), bands.Device(bands.ClipWidth), bands.Device(height), target, first,
                          [&](std::int32_t from, std::int32_t count) {
                              if (from <= last) RowsDrawn(from, std::min(count, last + 1 - from));
                          });
            top = next;
        }
    } catch (...) {
        if (pending) view.connection_->Forget(pending);
        throw;
    }
}

} // namespace lanternix
