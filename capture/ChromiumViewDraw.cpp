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
    impl_->Call("Emulation.setScriptExecutionDisabled", {{"value", false}});
}

void TChromiumView::DrawBands(const TDrawContext& target) {
    // Rows and columns of the target are device pixels; the page is asked
    // for in CSS pixels. Every band starts and ends on a CSS row whose
    // device row is whole (a multiple of `step` at a scale of k / 100), so
    // the bands meet without a gap or an overlap at any scale.
    const std::int32_t k = impl_->scale_hundredths_;
    const std::int32_t step = 100 / std::gcd(k, 100);
    auto device = [k](std::int64_t css) { return static_cast<std::int32_t>(css * k / 100); };
    auto wholeSteps = [step](std::int64_t css) { return (css + step - 1) / step * step; };
    const std::int32_t rows = std::min<std::int64_t>(target.Height, static_cast<std::int64_t>(impl_->height_) * k / 100);
    if (rows <= 0 || target.Width <= 0) return;
    // A part of the page may be wider than the view (an element that
    // overflows it); the clip covers the target's columns either way.
    const std::int64_t targetCss = (static_cast<std::int64_t>(target.Width) * 100 + k - 1) / k;
    const std::int32_t clipWidth = static_cast<std::int32_t>(wholeSteps(std::max<std::int64_t>(impl_->width_, targetCss)));
    const std::int64_t bandRows =
        impl_->options_.BandHeight > 0 ? impl_->options_.BandHeight : impl_->options_.BandPixels / std::max(1, device(clipWidth));
    const std::int32_t band = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(bandRows * 100 / k / step * step, step, kMaxViewSize / step * step));

    // The page keeps the layout of its window, so that every vh unit, every
    // fixed element and every media query means what it means on a screen;
    // the bands are painted from beyond the window, in the page's own
    // coordinates, without scrolling or resizing it.
    const std::int64_t end = wholeSteps((std::int64_t(rows) * 100 + k - 1) / k); // the CSS row below the last band
    auto bandHeight = [&](std::int32_t top) { return static_cast<std::int32_t>(std::min<std::int64_t>(band, end - top)); };
    auto requestBand = [&](std::int32_t top) {
        const json area = {{"x", impl_->origin_x_}, {"y", impl_->origin_y_ + top}, {"width", clipWidth}, {"height", bandHeight(top)}, {"scale", 1}};
        const json params = {
            {"format", "png"}, {"optimizeForSpeed", true}, {"captureBeyondViewport", true}, {"clip", area}};
        return impl_->connection_->Send("Page.captureScreenshot", params, impl_->session_id_);
    };

    int pending = 0;
    try {
        pending = requestBand(0);
        // top is a CSS row, its device row device(top).
        for (std::int32_t top = 0; device(top) < rows;) {
            const std::int32_t height = bandHeight(top);
            const std::int32_t first = device(top);
            const std::int32_t last = std::min(rows, device(top + height)) - 1;
            TImpl::TReply shot = impl_->Await(pending, "Page.captureScreenshot", Clock::now() + impl_->options_.CommandTimeout);
            pending = 0;
            if (!shot.Ok) throw EBrowserError(std::string("the browser could not paint rows ") + std::to_string(first) + " to " +
                                              std::to_string(last) + ": " + shot.Error);
            if (shot.Data.empty() && shot.Result.contains("data") && shot.Result["data"].is_string())
                shot.Data = shot.Result["data"].get<std::string>();
            if (shot.Data.empty())
                throw EBrowserError(std::string("the browser sent nothing for rows ") + std::to_string(first) + " to " +
                                    std::to_string(last));
            const std::int32_t next = top + height;
            // The browser paints the next band while this one is decoded.
            if (device(next) < rows) pending = requestBand(next);
            {
                const TPhaseTimer decoding(TPhase::Decode);
                std::vector<std::uint8_t> png = DecodeBase64(shot.Data);
                std::string().swap(shot.Data);
                // The rows go to their readers a slice at a time, so that
                // writing the top of the band overlaps decoding the rest.
                DecodePngBand(png.data(), png.size(), device(clipWidth), device(height), target, first,
                              [&](std::int32_t from, std::int32_t count) {
                                  if (from <= last) RowsDrawn(from, std::min(count, last + 1 - from));
                              });
            }
            top = next;
        }
    } catch (...) {
        if (pending) impl_->connection_->Forget(pending);
        throw;
    }
}


} // namespace lanternix
