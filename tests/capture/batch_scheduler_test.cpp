// The batch's scheduler on jobs that stand for pages: every job tried until
// it ends, a passing failure tried again only after its back-off and only
// as often as allowed, no job on two workers at once, and a stop that
// leaves the jobs not started untried.
#include "capture/BatchScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace lanternix {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct TRecord {
    std::mutex lock;
    std::map<std::size_t, std::vector<Clock::time_point>> tries;
    std::map<std::size_t, int> ended; // job: tries it took
    std::vector<std::size_t> requeued;
    int running = 0, mostAtOnce = 0;
};

// Job i fails for a passing reason its first failures[i] tries.
TBatchScheduler::THandlers Handlers(TRecord& record, std::vector<int> failures, std::function<bool()> stop = {}) {
    TBatchScheduler::THandlers handlers;
    handlers.Try = [&record, failures](std::size_t job, int attempt, std::size_t) {
        {
            std::lock_guard hold(record.lock);
            record.tries[job].push_back(Clock::now());
            record.mostAtOnce = std::max(record.mostAtOnce, ++record.running);
        }
        std::this_thread::sleep_for(milliseconds(10));
        std::lock_guard hold(record.lock);
        --record.running;
        return attempt <= failures[job] ? TTryResult::Transient : TTryResult::Ended;
    };
    handlers.Ended = [&record](std::size_t job, int tries) {
        EXPECT_FALSE(record.ended.count(job)) << job;
        record.ended[job] = tries;
    };
    handlers.Requeued = [&record](std::size_t job, int, milliseconds) { record.requeued.push_back(job); };
    handlers.Stop = std::move(stop);
    return handlers;
}

TEST(BatchScheduler, PassingFailuresAreTriedAgainAfterTheirBackOffAsOftenAsAllowed) {
    // Fails never, once, twice, three times; two retries allowed.
    TRecord record;
    TBatchScheduler scheduler(4, {.Slots = {3}, .Retries = 2, .BackOff = milliseconds(80)});
    scheduler.Run(Handlers(record, {0, 1, 2, 3}));
    EXPECT_EQ(record.ended, (std::map<std::size_t, int>{{0, 1}, {1, 2}, {2, 3}, {3, 3}}));
    EXPECT_LE(record.mostAtOnce, 3);
    // Each retry waits its back-off, doubled each time, after the try before.
    const auto& third = record.tries[2];
    ASSERT_EQ(third.size(), 3u);
    EXPECT_GE(third[1] - third[0], milliseconds(80));
    EXPECT_GE(third[2] - third[1], milliseconds(160));
    EXPECT_EQ(scheduler.BackOffAfter(1), milliseconds(80));
    EXPECT_EQ(scheduler.BackOffAfter(9), milliseconds(80 * 16)); // at most 16 times
}

TEST(BatchScheduler, NoRetriesMeansOneTryEach) {
    TRecord record;
    TBatchScheduler scheduler(3, {.Slots = {2}, .Retries = 0, .BackOff = milliseconds(10)});
    scheduler.Run(Handlers(record, {1, 0, 5}));
    EXPECT_EQ(record.ended, (std::map<std::size_t, int>{{0, 1}, {1, 1}, {2, 1}}));
    EXPECT_TRUE(record.requeued.empty());
}

// While a job waits out its back-off, the workers go on with the others.
TEST(BatchScheduler, OtherJobsGoOnDuringABackOff) {
    TRecord record;
    TBatchScheduler scheduler(6, {.Slots = {1}, .Retries = 1, .BackOff = milliseconds(300)});
    const auto start = Clock::now();
    scheduler.Run(Handlers(record, {1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(record.ended.size(), 6u);
    for (std::size_t job = 1; job < 6; ++job) EXPECT_LT(record.tries[job][0], record.tries[0][1]) << job;
    EXPECT_GE(Clock::now() - start, milliseconds(300));
}

TEST(BatchScheduler, AStopLeavesTheJobsNotStartedUntried) {
    TRecord record;
    std::atomic<int> calls = 0;
    TBatchScheduler scheduler(20, {.Slots = {2}, .Retries = 3, .BackOff = milliseconds(5000)});
    const auto start = Clock::now();
    scheduler.Run(Handlers(record, std::vector<int>(20, 1), [&] { return ++calls > 8; }));
    EXPECT_LT(Clock::now() - start, milliseconds(3000)); // no back-off waited out
    EXPECT_LT(record.tries.size(), 20u);
    // Every job tried has ended, once, with the try it had.
    EXPECT_EQ(record.ended.size(), record.tries.size());
    for (const auto& [job, tries] : record.ended) EXPECT_EQ(tries, 1) << job;
}

// Two places of two slots: the first takes no job while it rests and none
// once dropped; the job it could not take goes to the other, no try
// counted. With every place dropped, the jobs left end untried.
TEST(BatchScheduler, APlaceRestedOrDroppedTakesNoJobs) {
    for (const bool dropBoth : {false, true}) {
        SCOPED_TRACE(dropBoth);
        TRecord record;
        TBatchScheduler scheduler(12, {.Slots = {2, 2}, .Retries = 0, .BackOff = milliseconds(10)});
        std::mutex lock;
        std::map<std::size_t, std::vector<std::size_t>> byPlace; // place: jobs it took
        std::atomic<int> refusals = 0;
        TBatchScheduler::THandlers handlers = Handlers(record, std::vector<int>(12, 0));
        auto plain = handlers.Try;
        handlers.Try = [&](std::size_t job, int attempt, std::size_t place) {
            if (place == 0 || dropBoth) {
                const int refused = ++refusals;
                if (refused == 1) scheduler.Rest(place, Clock::now() + milliseconds(200));
                else scheduler.Drop(place);
                return TTryResult::Requeue;
            }
            std::this_thread::sleep_for(milliseconds(20));
            std::lock_guard hold(lock);
            byPlace[place].push_back(job);
            return plain(job, attempt, place);
        };
        scheduler.Run(handlers);
        ASSERT_EQ(record.ended.size(), 12u);
        if (dropBoth) {
            for (const auto& [job, tries] : record.ended) EXPECT_EQ(tries, 0) << job;
            EXPECT_TRUE(byPlace.empty());
        } else {
            EXPECT_EQ(byPlace[1].size(), 12u);
            for (const auto& [job, tries] : record.ended) EXPECT_EQ(tries, 1) << job;
        }
    }
}

} // namespace
} // namespace lanternix
