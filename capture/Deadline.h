// TDeadline: when a capture's time is up, and the part of that time kept
// back for what must still happen once the steps that wait have given up.
//
// A capture's time-out bounds all of it. The steps that wait on the page
// (the load, a consent popup, the settling) give up at StepsEnd(); the
// part kept back after it is for drawing the page as it is, and for a page
// that hogs its own thread: its scripts are stopped and it is drawn then.
// The browser's start may take until End(), leaving nothing to draw. No command
// waits for the browser past End(). The time-out's last second (half of
// it, when that is less) comes after End(): after a failure, closing the
// page takes at most kClosing of it, and closing the connection as long
// again, so that a capture that fails still ends within its time-out.
#pragma once

#include <algorithm>
#include <chrono>

namespace lanternix {

// What closing the page may take past a deadline's end, once the browser
// did not answer in time: a healthy browser takes a few milliseconds, and
// one that stalled is not waited for longer.
inline constexpr std::chrono::milliseconds kClosing{500};

class TDeadline {
public:
    using Clock = std::chrono::steady_clock;

    // No end: only each command's own time-out applies.
    TDeadline() = default;
    // Ends at end with nothing kept back: a wait with nothing after it.
    TDeadline(Clock::time_point end) : end_(end) {} // NOLINT(google-explicit-constructor): a time is a deadline

    // total from now, less the part for closing, with a quarter kept back
    // (at least 250 ms, at most 5 s): enough to stop a page's scripts and
    // draw it, on any page the time-out could have been met on.
    static TDeadline After(Clock::duration total, Clock::time_point now = Clock::now()) {
        const Clock::duration closing = std::min<Clock::duration>(2 * kClosing, total / 2);
        TDeadline deadline(now + total - closing);
        deadline.total_ = total;
        deadline.kept_back_ = std::min<Clock::duration>(
            std::clamp<Clock::duration>(total / 4, std::chrono::milliseconds(250), std::chrono::seconds(5)), total / 2);
        return deadline;
    }

    bool Endless() const { return end_ == Clock::time_point::max(); }
    Clock::time_point End() const { return end_; }
    // When the steps that wait give up.
    Clock::time_point StepsEnd() const { return end_ - kept_back_; }
    Clock::duration KeptBack() const { return kept_back_; }
    // The whole span as it was given, for messages ("within 10 s"); zero
    // when the deadline was given as a time.
    Clock::duration Total() const { return total_; }
    Clock::duration Remaining(Clock::time_point now = Clock::now()) const {
        return now < end_ ? end_ - now : Clock::duration::zero();
    }
    bool Expired(Clock::time_point now = Clock::now()) const { return now >= end_; }
    // The end of closing after a failure at the deadline.
    Clock::time_point ClosingEnd() const { return Endless() ? end_ : end_ + kClosing; }

private:
    Clock::time_point end_ = Clock::time_point::max();
    Clock::duration kept_back_ = Clock::duration::zero();
    Clock::duration total_ = Clock::duration::zero();
};

} // namespace lanternix
