// TBatchScheduler: the jobs of a batch handed out to a few workers, one job
// a worker at a time, in order. A try of a job that failed for a reason that
// may pass goes back in the queue and waits a back-off first, which doubles
// with each try; meanwhile the workers take the other jobs. No terminal,
// no options: the caller says what a try is and hears how each job ended.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace lanternix {

struct TSchedulerSettings {
    int Workers = 1;
    // Tries after the first for a job whose try failed for a passing reason.
    int Retries = 1;
    // The wait before the first retry; each one after waits twice as long
    // as the one before, up to 16 times this.
    std::chrono::milliseconds BackOff{500};
};

enum class TTryResult {
    Ended,     // done, or failed for good: no more tries
    Transient, // failed, and another try later may work
};

class TBatchScheduler {
public:
    using Clock = std::chrono::steady_clock;

    struct THandlers {
        // One try of a job (numbered from 0) on a worker's thread; tries
        // count from 1. May throw nothing.
        std::function<TTryResult(std::size_t job, int attempt)> Try;
        // The job has had its last try (tries: how many it took). Called
        // once for each job that was tried, under the scheduler's lock.
        std::function<void(std::size_t job, int tries)> Ended;
        // The job goes back in the queue for another try after the wait.
        std::function<void(std::size_t job, int attempt, std::chrono::milliseconds wait)> Requeued;
        // Asked between jobs: true ends the batch; the tries in progress
        // end first, jobs not started are never tried, and jobs waiting
        // for a retry end with the try they had.
        std::function<bool()> Stop;
    };

    TBatchScheduler(std::size_t jobs, TSchedulerSettings settings);

    // Returns once every job has ended, or once stopped.
    void Run(const THandlers& handlers);

    // The wait before the retry that follows the attempt-th try.
    std::chrono::milliseconds BackOffAfter(int attempt) const;

private:
    std::size_t jobs_;
    TSchedulerSettings settings_;
};

} // namespace lanternix
