// What it takes for the whole page to be in the picture, rather than the
// part a browser bothers to draw near its window.
#pragma once

#include <string>

namespace lanternix {

// A script that lays out and draws, at their real size, the elements under
// `content-visibility: auto` that the browser skips while they are far
// from the window (and sizes by a guess, contain-intrinsic-size). A person
// scrolling sees each of them drawn; a picture of the whole page should
// too. Run again, it also covers what came in since. Returns the number of
// rules and elements it overrode.
const std::string& ShowSkippedContentScript();

} // namespace lanternix
