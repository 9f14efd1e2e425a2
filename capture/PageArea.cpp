/*
 * Finds an element's box by running a script in the page and turns it into a whole-pixel area to
 * capture. The script's JSON result tells the failures apart: null for no match, an invalid flag
 * for a selector querySelector rejected, and a box of zero size.
 */
#include "capture/PageArea.h"

#include "capture/devtools/BrowserError.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace lanternix {

using nlohmann::json;

TPageArea ElementArea(TPage& page, const std::string& selector, std::int32_t padding) {
    // The selector reaches the script as a JSON string, never as script.
    const std::string script = "(() => {"
                               "  let element;"
                               "  try { element = document.querySelector(" + json(selector).dump() + "); }"
                               "  catch (e) { return {invalid: true}; }"
                               "  if (!element) return null;"
                               "  element.scrollIntoView({block: 'start', inline: 'start'});"
                               "  const r = element.getBoundingClientRect();"
                               "  const d = document.documentElement;"
                               "  return {x: r.left + scrollX, y: r.top + scrollY, w: r.width, h: r.height,"
                               "          pageWidth: Math.max(d.scrollWidth, innerWidth),"
                               "          pageHeight: Math.max(d.scrollHeight, document.body ? document.body.scrollHeight : 0)};"
                               "})()";
    // Parsing does not throw. Text that is not JSON comes back discarded, neither null nor an
    // object, and is reported as an invalid selector.
    const json box = json::parse(page.RunScript(script), nullptr, false);
    if (box.is_null()) throw EBrowserError("no element matches the selector " + selector);
    if (!box.is_object() || box.value("invalid", false))
        throw EBrowserError("the selector is not valid CSS: " + selector);
    const double x = box.value("x", 0.0), y = box.value("y", 0.0), w = box.value("w", 0.0), h = box.value("h", 0.0);
    // Written with ! so that a NaN size is refused as well.
    if (!(w > 0 && h > 0)) throw EBrowserError("the element that matches " + selector + " has no box to capture");
    const double pageWidth = box.value("pageWidth", x + w), pageHeight = box.value("pageHeight", y + h);
    // Whole pixels around the box, the padding within the document.
    auto clampTo = [](double v, double low, double high) { return v < low ? low : v > high ? high : v; };
    // Padding widens the box only as far as the document's edges, and a negative padding is held
    // to the box itself. For x = 100.4, w = 50.2 and padding 8 in a page 1024 wide: left is
    // floor(92.4) = 92, right is ceil(158.6) = 159, and the width is 67.
    const double left = std::floor(clampTo(x - padding, 0, x));
    const double top = std::floor(clampTo(y - padding, 0, y));
    const double right = std::ceil(clampTo(x + w + padding, x + w, std::max(pageWidth, x + w)));
    const double bottom = std::ceil(clampTo(y + h + padding, y + h, std::max(pageHeight, y + h)));
    // Keeps the width and height small enough for the std::int32_t casts below; NaN fails this
    // test too.
    if (!(right - left < 1e7 && bottom - top < 1e7)) throw EBrowserError("the element that matches " + selector + " is too large to capture");
    return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(right - left),
            static_cast<std::int32_t>(bottom - top)};
}

} // namespace lanternix
