// The application's error box, and the one way handlers report failures.
//
// Every handler of the windows runs its body through Guarded(): an exception
// never leaves a Qt slot or event function; its message goes to the error
// box instead, and the window stays as the handler left it.
#pragma once

#include <QString>

#include <functional>

namespace lanternix {

// Shows a message in a modal error box, or hands it to the sink when one
// is set (tests read messages that way instead of a modal box).
void ShowErrorBox(const QString& message);

using ErrorSink = std::function<void(const QString& message)>;
// Replaces the box with sink; an empty sink brings the box back. Returns the
// previous sink.
ErrorSink SetErrorSink(ErrorSink sink);

// The message of the exception being handled, in the window's language.
QString CurrentExceptionMessage();

// Runs body; an exception becomes the error box. Returns whether body ran
// to its end.
template <class Body>
bool Guarded(Body&& body) noexcept {
    try {
        body();
        return true;
    } catch (...) {
        ShowErrorBox(CurrentExceptionMessage());
        return false;
    }
}

} // namespace lanternix
