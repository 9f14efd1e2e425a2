// EBrowserError: anything that goes wrong between us and the browser: it
// could not be started or reached, it died, it stopped answering, or it
// answered with an error.
#pragma once

#include "raster/Errors.h"

#include <string>

namespace lanternix {

class EBrowserError : public Exception {
public:
    explicit EBrowserError(const std::string& message) : Exception(message) {}
};

// A failure that may well not come again: the network failed or was slow,
// the browser could not be reached, a tab or the browser crashed, or
// something did not answer in time. A page that failed so is worth another
// try a little later; any other EBrowserError would fail the same way.
class ETransientBrowserError : public EBrowserError {
public:
    using EBrowserError::EBrowserError;
};

// The browser could not be reached, or opened no page: the page never got
// to it. A pool of browsers rests such a browser rather than blame the page.
class EBrowserUnreachable : public ETransientBrowserError {
public:
    using ETransientBrowserError::ETransientBrowserError;
};

// Nothing listens at the browser's address: the connection was refused.
// A pool drops at once an address that has never answered so, when it has
// no other to go on with.
class EBrowserRefused : public EBrowserUnreachable {
public:
    using EBrowserUnreachable::EBrowserUnreachable;
};

} // namespace lanternix
