// TBatchScheduler: the jobs of a batch handed out to the slots of a few
// places (a browser each, say), one job a slot at a time, in order. A try
// of a job that failed for a reason that may pass goes back in the queue
// and waits a back-off first, which doubles with each try; meanwhile the
// slots take the other jobs. A place may be rested for a while or dropped
// (its browser busy or gone): its slots stop taking jobs, and a job it
// could not take goes back to the front of the queue without a try
// counted. No terminal, no options: the caller says what a try is and
// hears how each job ended.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace lanternix {

struct TSchedulerSettings {
    // Slots of each place: jobs tried at once there.
    std::vector<int> Slots{1};
    // Tries after the first for a job whose try failed for a passing reason.
    int Retries = 1;
    // The wait before the first retry; each one after waits twice as long
    // as the one before, up to 16 times this.
    std::chrono::milliseconds BackOff{500};
};

enum class TTryResult {
    Ended,     // done, or failed for good: no more tries
    Transient, // failed, and another try later may work
    Requeue,   // the place could not take it: no try counted, back to the front
};

class TBatchScheduler {
public:
    using Clock = std::chrono::steady_clock;

    struct THandlers {
        // One try of a job (numbered from 0) in a slot of a place, on the
        // slot's thread; tries count from 1. May throw nothing.
        std::function<TTryResult(std::size_t job, int attempt, std::size_t place)> Try;
        // The job has had its last try (tries: how many it took; 0 when it
        // was never tried, every place being dropped). Called once for each
        // job that was tried or abandoned, under the scheduler's lock.
        std::function<void(std::size_t job, int tries)> Ended;
        // The job goes back in the queue for another try after the wait.
        std::function<void(std::size_t job, int attempt, std::chrono::milliseconds wait)> Requeued;
        // Asked between jobs: true ends the batch; the tries in progress
        // end first, jobs not started are never tried, and jobs waiting
        // for a retry end with the try they had.
        std::function<bool()> Stop;
    };

    TBatchScheduler(std::size_t jobs, TSchedulerSettings settings);

    // Returns once every job has ended, once stopped, or once every place
    // is dropped (the jobs left then end untried).
    void Run(const THandlers& handlers);

    // From a try: the place takes no job before the time / no job again.
    void Rest(std::size_t place, Clock::time_point until);
    void Drop(std::size_t place);

    // The wait before the retry that follows the attempt-th try.
    std::chrono::milliseconds BackOffAfter(int attempt) const;

private:
    void Work(std::size_t place, const THandlers& handlers);
    // With the lock held: the next job for a slot of the place, once one is
    // ready and the place rests no more; nothing when the slot should end.
    std::optional<std::size_t> Next(std::unique_lock<std::mutex>& hold, std::size_t place, const THandlers& handlers);
    void Settle(std::size_t job, int attempt, TTryResult result, const THandlers& handlers);

    std::size_t jobs_;
    TSchedulerSettings settings_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::size_t> ready_;
    std::multimap<Clock::time_point, std::size_t> waiting_; // for a retry, by when it is due
    std::vector<int> tries_;
    std::vector<Clock::time_point> restUntil_;
    std::vector<bool> dropped_;
    int busy_ = 0;
};

} // namespace lanternix
