// A part of the page to capture instead of the whole of it: a rectangle in
// the page's own coordinates, or the box of an element found by a CSS
// selector.
#pragma once

#include "capture/Readiness.h"
#include "raster/Rect.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lanternix {

// CSS pixels from the document's top-left corner.
using TPageArea = TRect;

// The box of the first element that matches selector, padding pixels
// added on every side but kept within the document, whole pixels that
// cover all of it. The element is scrolled into view first, so that
// whatever it shows only when seen is in. Fails with EBrowserError when
// nothing matches, when the selector is not valid CSS, or when the element
// has no box (display: none).
TPageArea ElementArea(TPage& page, const std::string& selector, std::int32_t padding);

} // namespace lanternix
