// What still moves once a page has loaded and settled, and how it is
// brought to a moment that is the same on every capture.
#pragma once

#include "capture/Page.h"

#include <cstdint>
#include <string>
#include <vector>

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

// What moves for ever, by kind.
struct TMotion {
    int Animations = 0;
    int Videos = 0;
    int Carousels = 0;
    int Images = 0;
    // GIF images the engine's cache does not have, so that it cannot tell
    // whether they move: they most likely do, and are not stopped.
    int Unread = 0;
};

// Does it in the page, and says what moves for ever. Whether an image moves
// is read from its bytes, in the engine's cache (TPage::ResourceBase64).
TMotion StopMotion(TPage& page, const TMotionOptions& options);

// Whether the bytes are an image of more than one frame: a GIF, a PNG with
// an animation control chunk (APNG) or a WebP with its animation flag.
bool IsAnimatedImage(const std::vector<std::uint8_t>& bytes);

// The note for the user, or "" when nothing moves for ever.
std::string MotionNote(const TMotion& moving, bool frozen);

} // namespace lanternix
