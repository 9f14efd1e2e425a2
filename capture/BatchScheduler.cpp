/*
 * Runs a batch on one thread per slot, with no more slots at a place than there are jobs. Each
 * slot loops: Next takes a job under lock_, the try runs unlocked, then Settle decides its fate. A
 * job is requeued at the front with its try uncounted, put in waiting_ until its back-off is due,
 * or reported as ended. Every settle and drop notifies wake_, so sleeping slots look again. Once
 * all threads join, Run reports the jobs still waiting for a retry, and the untried ones too when
 * every place is dropped.
 */
#include "capture/BatchScheduler.h"

#include <algorithm>
#include <thread>

namespace lanternix {

namespace {

// How often an idle slot looks at Stop: a signal handler cannot wake it.
constexpr std::chrono::milliseconds kStopPoll{100};

} // namespace

TBatchScheduler::TBatchScheduler(std::size_t jobs, TSchedulerSettings settings)
    : jobs_(jobs), settings_(std::move(settings)), tries_(jobs, 0), restUntil_(settings_.Slots.size()),
      dropped_(settings_.Slots.size(), false) {}

std::chrono::milliseconds TBatchScheduler::BackOffAfter(int attempt) const {
    // With BackOff 500 ms: attempt 1 waits 500 ms, attempt 3 waits 2000 ms, and attempt 6 or later
    // is clamped to 4 doublings, 8000 ms.
    const int doublings = std::clamp(attempt - 1, 0, 4);
    return settings_.BackOff * (1 << doublings);
}

void TBatchScheduler::Rest(std::size_t place, Clock::time_point until) {
    std::lock_guard hold(lock_);
    // Keeps the later time when several tries rest the same place.
    restUntil_[place] = std::max(restUntil_[place], until);
}

void TBatchScheduler::Drop(std::size_t place) {
    std::lock_guard hold(lock_);
    dropped_[place] = true;
    // Wakes idle slots of the place so they see the drop and end.
    wake_.notify_all();
}

void TBatchScheduler::Run(const THandlers& handlers) {
    {
        std::lock_guard hold(lock_);
        for (std::size_t job = 0; job < jobs_; ++job) ready_.push_back(job);
    }
    std::vector<std::thread> slots;
    for (std::size_t place = 0; place < settings_.Slots.size(); ++place) {
        const int count = std::min<int>(settings_.Slots[place], static_cast<int>(jobs_));
        for (int slot = 0; slot < count; ++slot) slots.emplace_back([this, place, &handlers] { Work(place, handlers); });
    }
    for (std::thread& slot : slots) slot.join();
    // Left: jobs waiting for a retry (stopped), or any job once every
    // place is dropped.
    std::lock_guard hold(lock_);
    if (!handlers.Ended) return;
    for (const auto& [due, job] : waiting_) handlers.Ended(job, tries_[job]);
    if (std::all_of(dropped_.begin(), dropped_.end(), [](bool dropped) { return dropped; }))
        for (const std::size_t job : ready_) handlers.Ended(job, tries_[job]);
}

void TBatchScheduler::Work(std::size_t place, const THandlers& handlers) {
    std::unique_lock hold(lock_);
    while (const std::optional<std::size_t> job = Next(hold, place, handlers)) {
        // busy_ keeps other slots alive while this try runs, since its job may come back as
        // Requeue or Transient.
        const int attempt = ++tries_[*job];
        ++busy_;
        hold.unlock();
        const TTryResult result = handlers.Try(*job, attempt, place);
        hold.lock();
        --busy_;
        Settle(*job, attempt, result, handlers);
        wake_.notify_all();
    }
    wake_.notify_all();
}

std::optional<std::size_t> TBatchScheduler::Next(std::unique_lock<std::mutex>& hold, std::size_t place,
                                                 const THandlers& handlers) {
    for (;;) {
        if (dropped_[place] || (handlers.Stop && handlers.Stop())) return std::nullopt;
        const auto now = Clock::now();
        // Retries that are due go before the jobs not yet tried: they have
        // waited already.
        while (!waiting_.empty() && waiting_.begin()->first <= now) {
            ready_.push_front(waiting_.begin()->second);
            waiting_.erase(waiting_.begin());
        }
        // Ends the slot only when nothing is queued, waiting or in progress.
        if (ready_.empty() && waiting_.empty() && busy_ == 0) return std::nullopt;
        auto until = now + kStopPoll;
        if (restUntil_[place] > now) {
            until = std::min(until, restUntil_[place]);
        } else if (!ready_.empty()) {
            const std::size_t job = ready_.front();
            ready_.pop_front();
            return job;
        } else if (!waiting_.empty()) {
            until = std::min(until, waiting_.begin()->first);
        }
        // Bounded by kStopPoll, so Stop is asked at least every 100 ms even without a notify.
        wake_.wait_until(hold, until);
    }
}

void TBatchScheduler::Settle(std::size_t job, int attempt, TTryResult result, const THandlers& handlers) {
    const bool stopped = handlers.Stop && handlers.Stop();
    if (result == TTryResult::Requeue && !stopped) {
        // Undoes the count from Work, so the requeued job loses no try.
        --tries_[job];
        ready_.push_front(job);
    } else if (result == TTryResult::Transient && attempt <= settings_.Retries && !stopped) {
        const auto wait = BackOffAfter(attempt);
        waiting_.emplace(Clock::now() + wait, job);
        if (handlers.Requeued) handlers.Requeued(job, attempt, wait);
    } else if (handlers.Ended) {
        handlers.Ended(job, result == TTryResult::Requeue ? attempt - 1 : attempt);
    }
}

} // namespace lanternix
