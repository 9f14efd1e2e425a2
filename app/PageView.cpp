#include "app/PageView.h"

#include "raster/Errors.h"

namespace lanternix {

struct TPageView::Engine {};

TPageView::TPageView(QObject* parent) : QObject(parent) {}
TPageView::~TPageView() = default;

void TPageView::SetWidth(int width) { width_ = width; }

void TPageView::Navigate(const QString&) { throw Exception("page capture is not wired yet"); }

TCaptureLabels TPageView::CapturePage(const std::string&, bool, bool, bool) {
    throw Exception("page capture is not wired yet");
}

} // namespace lanternix
