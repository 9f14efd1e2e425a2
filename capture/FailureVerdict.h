// What a failed try of a page means for the page and for the browser it
// went to, read from the error's class (devtools/BrowserError.h): try the
// page again later, rest the pool's address and give the page to another,
// or fail the page for good.
#pragma once

#include <exception>

namespace lanternix {

enum class TFailureAction {
    Fail,        // another try would fail the same way: a missing file, a failing script
    Retry,       // a reason that may pass: the network, a time-out, a crash
    RestAddress, // the pool's browser never got the page: it rests, the page goes back untried
};

struct TFailureVerdict {
    TFailureAction Action = TFailureAction::Fail;
    bool Refused = false; // RestAddress: nothing listened there
    bool operator==(const TFailureVerdict&) const = default;
};

// pooled: the page went to an address of a pool, which may be rested (a
// browser of our own is started again instead); browserLost: the page's
// browser died under it (TBrowserSource::Lost), whatever the page did.
TFailureVerdict FailureVerdictOf(const std::exception& error, bool pooled, bool browserLost);

} // namespace lanternix
