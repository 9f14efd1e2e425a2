// THtmlView: the HTML view that a page is captured from.
//
// A view lays its document out in a window of a fixed width and height, as
// a browser on a screen does, and has a height of its own that the capture
// stretches to the whole document: the view draws that far down without
// laying the document out again. It loads on its own
// after Navigate and tells its owner through a completion notice, once for
// the top-level document and once for every frame. The capture talks to the
// view only through this class, so another engine (or a stand-in in a test)
// can take the place of the browser.
#pragma once

#include "capture/devtools/BrowserError.h"
#include "raster/Bitmap.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace lanternix {

// The tallest window a page is laid out in; the picture may be taller.
constexpr std::int32_t kMaxWindowHeight = 100'000;

// One completion notice: a frame of the view has stopped loading.
struct TDocumentComplete {
    std::string FrameId; // the engine's name for the frame
    std::string Url;     // the address the frame shows, when the engine knows it
    bool TopLevel = false;
};

class THtmlView {
public:
    using TDocumentCompleteHandler = std::function<void(const TDocumentComplete&)>;
    using TNavigateFailedHandler = std::function<void(const std::string& message)>;

    virtual ~THtmlView() = default;

    // Set width: the document is laid out at this many pixels from now on.
    virtual void SetWidth(std::int32_t width) = 0;
    virtual std::int32_t Width() const = 0;

    // Navigate: starts loading the address and returns at once. The address
    // goes to the engine as it is (see NormalizeAddress for the rules a
    // typed address goes through first). A request that the engine refuses
    // arrives later through the navigate-failed handler.
    virtual void Navigate(const std::string& address) = 0;

    // Document complete: called for every frame that stops loading, the
    // top-level document and each sub-frame alike. Never called from inside
    // another operation of the view; the handler may call any of them.
    virtual void SetOnDocumentComplete(TDocumentCompleteHandler handler) = 0;
    virtual void SetOnNavigateFailed(TNavigateFailedHandler handler) = 0;

    // Device pixels to a CSS pixel: the document is laid out at Width()
    // CSS pixels and drawn this many times denser, Draw's rows and columns
    // being device pixels. An engine that cannot draw denser keeps 1.
    virtual double Scale() const { return 1; }

    // The document body's scroll height in whole pixels. Fails when the
    // document has no body.
    virtual std::int32_t BodyScrollHeight() = 0;

    // How far down a person can scroll the document: the height of its
    // scrollable overflow in whole pixels, at least the window's. An engine
    // that cannot tell gives the body's scroll height.
    virtual std::int32_t DocumentScrollHeight() { return BodyScrollHeight(); }

    // Set height: the next draw covers this many rows of the document.
    virtual void SetHeight(std::int32_t height) = 0;
    virtual std::int32_t Height() const = 0;

    // The height of the window the document is laid out in: what 100vh,
    // a 100% high body and a fixed element's bottom refer to.
    virtual void SetWindowHeight(std::int32_t height) = 0;
    virtual std::int32_t WindowHeight() const = 0;

    // Writes one property of the body's inline style ("borderStyle" =
    // "none"). Fails when the document has no body.
    virtual void WriteBodyStyle(const std::string& property, const std::string& value) = 0;

    // Origin: the point of the document, in CSS pixels, that Draw puts at
    // the target's top-left corner; the document's own top-left corner
    // until set. A view that can only draw from the top refuses others.
    virtual void SetOrigin(std::int32_t x, std::int32_t y) {
        if (x != 0 || y != 0) throw EBrowserError("this view can only draw the page from its top-left corner");
    }

    // Whether the view has a document that can be drawn.
    virtual bool DocumentPresent() = 0;

    // Draw: paints the document from the origin down to the view's height,
    // the parts below the window included and the layout unchanged, at
    // Scale() device pixels per CSS pixel, the origin at the target's
    // (0, 0); whatever lies beyond the target's width or height is left out. Fails,
    // rather than leave part of the target unpainted, when the engine cannot
    // deliver every row. Every pixel of the target is painted: its memory
    // is not cleared beforehand (on a tall page that would cost as much as
    // a band), so a pixel left out would show whatever it held.
    virtual void Draw(const TDrawContext& target) = 0;

    // Rows drawn: an engine that paints in bands reports each band of the
    // target, top band first, once its rows are final, so that a reader can
    // start on them while the next band is painted. The handler runs inside
    // Draw and must not call the view; an exception from it ends the draw.
    // An engine that reports nothing leaves the rows to be taken after Draw.
    using TRowsDrawnHandler = std::function<void(std::int32_t firstRow, std::int32_t rowCount)>;
    void SetOnRowsDrawn(TRowsDrawnHandler handler) { on_rows_drawn_ = std::move(handler); }

protected:
    void RowsDrawn(std::int32_t firstRow, std::int32_t rowCount) {
        if (on_rows_drawn_) on_rows_drawn_(firstRow, rowCount);
    }

private:
    TRowsDrawnHandler on_rows_drawn_;
};

} // namespace lanternix
