// A view without a browser for tests of what the capture does with the rows
// it is given: a loaded document of a set height that the test paints
// itself (Draw), in bands and with RowsDrawn as the browser's view does.
#pragma once

#include "capture/HtmlView.h"

#include <cstdint>
#include <string>

namespace lanternix::testing {

class TStillView : public THtmlView {
public:
    explicit TStillView(std::int32_t bodyHeight) : body_(bodyHeight) {}
    void SetWidth(std::int32_t w) override { width_ = w; }
    std::int32_t Width() const override { return width_; }
    void Navigate(const std::string&) override {}
    void SetOnDocumentComplete(TDocumentCompleteHandler) override {}
    void SetOnNavigateFailed(TNavigateFailedHandler) override {}
    std::int32_t BodyScrollHeight() override { return body_; }
    void SetHeight(std::int32_t h) override { height_ = h; }
    std::int32_t Height() const override { return height_; }
    void SetWindowHeight(std::int32_t h) override { window_ = h; }
    std::int32_t WindowHeight() const override { return window_; }
    void WriteBodyStyle(const std::string&, const std::string&) override {}
    bool DocumentPresent() override { return true; }

private:
    std::int32_t body_, width_ = 0, height_ = 0, window_ = 768;
};

} // namespace lanternix::testing
