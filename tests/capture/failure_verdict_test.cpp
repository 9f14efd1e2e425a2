// A failed try read from its error's class: the pool's address rested only
// when the browser never got the page, the page tried again only for a
// reason that may pass, anything else a failure for good.
#include "capture/FailureVerdict.h"

#include "capture/CaptureRequest.h"
#include "capture/devtools/BrowserError.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace lanternix {
namespace {

TEST(FailureVerdict, EachErrorClassHasItsAction) {
    using A = TFailureAction;
    struct Case {
        std::string name;
        std::function<std::unique_ptr<std::exception>()> error;
        bool pooled, lost;
        TFailureVerdict verdict;
    };
    // of takes an exception by value and returns a factory that copies it into a new object of
    // that same class, owned as std::exception; for example, of(EBrowserRefused("refused")) yields
    // an EBrowserRefused, so FailureVerdictOf can tell the classes apart from a base reference.
    auto of = [](auto error) { return [error] { return std::unique_ptr<std::exception>(new decltype(error)(error)); }; };
    // Per the rows, refused or unreachable rests the address only when pooled, even with the
    // browser lost; the same errors outside a pool are retried; Refused is expected true only for
    // the pooled refusal.
    const Case cases[] = {
        {"refused, in a pool", of(EBrowserRefused("refused")), true, false, {A::RestAddress, true}},
        {"busy, in a pool", of(EBrowserUnreachable("429")), true, false, {A::RestAddress, false}},
        {"unreachable beats a lost browser", of(EBrowserUnreachable("gone")), true, true, {A::RestAddress, false}},
        {"refused, our own browser", of(EBrowserRefused("refused")), false, false, {A::Retry}},
        {"unreachable, our own browser", of(EBrowserUnreachable("gone")), false, false, {A::Retry}},
        {"a time-out", of(ETransientBrowserError("timed out")), true, false, {A::Retry}},
        {"a page error, the browser died", of(EBrowserError("no element")), false, true, {A::Retry}},
        {"any error, the browser died", of(std::runtime_error("cannot write")), false, true, {A::Retry}},
        {"a page error", of(EBrowserError("no element")), true, false, {A::Fail}},
        {"a file that cannot be written", of(std::runtime_error("cannot write")), false, false, {A::Fail}},
        {"an option", of(ECaptureOptionError(TCaptureRule::Padding, "padding")), false, false, {A::Fail}},
        {"our own exception", of(Exception("no such file")), true, false, {A::Fail}},
    };
    for (const Case& c : cases) {
        // All cases share one loop, so the trace names the case in any failure.
        SCOPED_TRACE(c.name);
        const auto error = c.error();
        const TFailureVerdict verdict = FailureVerdictOf(*error, c.pooled, c.lost);
        // The actions are compared as ints so that a mismatch prints readable numbers.
        EXPECT_EQ(static_cast<int>(verdict.Action), static_cast<int>(c.verdict.Action));
        EXPECT_EQ(verdict.Refused, c.verdict.Refused);
    }
}

} // namespace
} // namespace lanternix
