#include "capture/BatchScheduler.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace lanternix {

namespace {

// How often a worker with nothing to do looks at Stop: a signal handler
// cannot wake it.
constexpr std::chrono::milliseconds kStopPoll{100};

} // namespace

TBatchScheduler::TBatchScheduler(std::size_t jobs, TSchedulerSettings settings)
    : jobs_(jobs), settings_(settings) {}

std::chrono::milliseconds TBatchScheduler::BackOffAfter(int attempt) const {
    const int doublings = std::clamp(attempt - 1, 0, 4);
    return settings_.BackOff * (1 << doublings);
}

void TBatchScheduler::Run(const THandlers& handlers) {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::size_t> ready;
    for (std::size_t job = 0; job < jobs_; ++job) ready.push_back(job);
    std::multimap<Clock::time_point, std::size_t> waiting; // for a retry, by when it is due
    std::vector<int> tries(jobs_, 0);
    int busy = 0;
    auto stopped = [&] { return handlers.Stop && handlers.Stop(); };

    auto work = [&] {
        std::unique_lock hold(lock);
        for (;;) {
            if (stopped()) break;
            const auto now = Clock::now();
            // Retries that are due go before the jobs not yet tried: they
            // have waited already.
            while (!waiting.empty() && waiting.begin()->first <= now) {
                ready.push_front(waiting.begin()->second);
                waiting.erase(waiting.begin());
            }
            if (ready.empty()) {
                if (waiting.empty() && busy == 0) break;
                const auto until = waiting.empty() ? now + kStopPoll : std::min(waiting.begin()->first, now + kStopPoll);
                wake.wait_until(hold, until);
                continue;
            }
            const std::size_t job = ready.front();
            ready.pop_front();
            const int attempt = ++tries[job];
            ++busy;
            hold.unlock();
            const TTryResult result = handlers.Try(job, attempt);
            hold.lock();
            --busy;
            if (result == TTryResult::Transient && attempt <= settings_.Retries && !stopped()) {
                const auto wait = BackOffAfter(attempt);
                waiting.emplace(Clock::now() + wait, job);
                if (handlers.Requeued) handlers.Requeued(job, attempt, wait);
            } else if (handlers.Ended) {
                handlers.Ended(job, attempt);
            }
            wake.notify_all();
        }
        wake.notify_all();
    };

    const int workers = std::max(1, std::min<int>(settings_.Workers, static_cast<int>(jobs_)));
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i) threads.emplace_back(work);
    for (std::thread& thread : threads) thread.join();
    for (const auto& [due, job] : waiting)
        if (handlers.Ended) handlers.Ended(job, tries[job]);
}

} // namespace lanternix
