// What a capture does to the page beyond loading it: style sheets and a
// script of the user's, and parts of the page hidden or taken out of the
// layout. Each step runs in the page through TPage::RunScript, so it
// works on any engine the readiness steps work on.
#pragma once

#include "capture/Readiness.h"

#include <string>
#include <vector>

namespace lanternix {

struct TPageShaping {
    std::vector<std::string> Hide;   // selectors of elements made invisible, keeping their room
    std::vector<std::string> Remove; // selectors of elements taken out of the layout
    std::string Css;                 // a style sheet added to the page
    std::string Script;              // a script run in the page

    bool Empty() const { return Hide.empty() && Remove.empty() && Css.empty() && Script.empty(); }
};

// After the load, before the page settles: the style sheet goes in, the
// script runs (and is waited for when it returns a promise), then the
// elements are hidden and removed. Fails with EBrowserError when the script
// throws (the message names the script's own) or a selector is not valid
// CSS.
void ShapePage(TPage& page, const TPageShaping& shaping);

// Before drawing: the elements are hidden and removed again, those the page
// added or brought back since included.
void HideAgain(TPage& page, const TPageShaping& shaping);

} // namespace lanternix
