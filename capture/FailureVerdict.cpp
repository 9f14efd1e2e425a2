/*
 * Reads the error's class in a fixed order: an unreachable pooled address is rested first, then a
 * lost browser or transient error retries, and anything else fails.
 */
#include "capture/FailureVerdict.h"

#include "capture/devtools/BrowserError.h"

namespace lanternix {

TFailureVerdict FailureVerdictOf(const std::exception& error, bool pooled, bool browserLost) {
    if (pooled && dynamic_cast<const EBrowserUnreachable*>(&error))
        return {TFailureAction::RestAddress, dynamic_cast<const EBrowserRefused*>(&error) != nullptr};
    if (browserLost || dynamic_cast<const ETransientBrowserError*>(&error)) return {TFailureAction::Retry};
    return {TFailureAction::Fail};
}

} // namespace lanternix
