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

} // namespace lanternix
