// TPlaceHealth: how the places of a batch's pool (the addresses of
// browsers that run already) are faring. A place that could not take a
// page is rested for a while, twice as long each time in a row, and left
// out after kDropAfter times; one that has refused every connection is
// left out at once when no other is left that may still answer, since
// resting it would only put off the batch's failure. Failures of its other
// slots while it rests count once. No scheduler, no messages: the caller
// hears what to do and does it (TBatchScheduler::Rest, Drop). The clock is
// the caller's, so that a test can move it; calls are the caller's to
// serialise.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

namespace lanternix {

class TPlaceHealth {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kDropAfter = 4;
    static constexpr std::chrono::milliseconds kRest{500};

    explicit TPlaceHealth(std::size_t places, std::function<Clock::time_point()> now = Clock::now);

    // What becomes of the places after one could not take a page.
    struct TVerdict {
        // Places that nothing listens at, left out at once (the one that
        // failed among them, often).
        std::vector<std::size_t> Dead;
        // Otherwise: the place is left out, having failed too often in a
        // row; or it rests for Rest, until Until. Neither (Rest zero):
        // it rests already, or is left out, and nothing changes.
        bool Dropped = false;
        std::chrono::milliseconds Rest{};
        Clock::time_point Until{};
    };
    // refused: the connection was refused (nothing listens); else the
    // place answered, though not with a page (busy, a 429, a 503).
    TVerdict Unreachable(std::size_t place, bool refused);

    // The place took a page, whatever became of it: it listens.
    void Answered(std::size_t place);
    // The place captured a page: its failures in a row start again.
    void Captured(std::size_t place);

    bool Dropped(std::size_t place) const { return places_[place].Dropped; }

private:
    struct TState {
        int Failures = 0; // in a row
        Clock::time_point RestUntil{};
        bool Dropped = false;
        // Whether it has ever answered (a page, a 429, anything but a
        // refusal), and whether it has refused a connection.
        bool Listening = false, Refused = false;
    };
    // The places left that have refused every connection, once no other is
    // left that may still answer.
    std::vector<std::size_t> DeadPlaces() const;

    std::vector<TState> places_;
    std::function<Clock::time_point()> now_;
};

} // namespace lanternix
