// What still moves once a page has loaded and settled, and how it is
// brought to a moment that is the same on every capture.
#pragma once

#include <string>

namespace lanternix {

// What the motion script does besides bringing the page back to its top.
struct TMotionOptions {
    // Animations and transitions that end are jumped to their end.
    bool Finish = true;
    // What never ends is stopped at its start: CSS and web animations that
    // repeat for ever, playing videos, carousels that turn on their own
    // (Swiper, Bootstrap), animated GIF, PNG and WebP images (shown at
    // their first frame); the blinking text caret is hidden. Without it,
    // what never ends is only counted.
    bool Freeze = true;
};

// The script that does it. Its answer, a JSON object, counts what moves for
// ever by kind ("animations", "videos", "carousels", "images"), and with
// "unstoppable" the animated images it could not read (from another site
// that does not allow it).
std::string MotionScript(const TMotionOptions& options);

// The note for the user about what the script answered, or "" when nothing
// moves for ever.
std::string MotionNote(const std::string& answer, bool frozen);

} // namespace lanternix
