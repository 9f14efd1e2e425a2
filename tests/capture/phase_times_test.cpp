// The phase timers: an inner timer's time is its own alone, a thread
// without a record of its own records nothing, and the records of several
// threads stay apart.
#include "capture/PhaseTimes.h"

#include <gtest/gtest.h>

#include <thread>

namespace lanternix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Works the processor for about a while, so that the thread's processor
// time grows.
void Spin(std::chrono::milliseconds time) {
    const auto until = Clock::now() + time;
    volatile unsigned sum = 0;
    while (Clock::now() < until) sum = sum + 1;
}

TEST(PhaseTimes, NestedTimersEachCountTheirOwnTimeOnly) {
    TPhaseRecord record;
    const auto start = Clock::now();
    {
        const TPhaseRecording recording(record);
        const TPhaseTimer paint(TPhase::Paint);
        std::this_thread::sleep_for(20ms);
        {
            const TPhaseTimer decode(TPhase::Decode);
            Spin(50ms);
        }
        std::this_thread::sleep_for(10ms);
    }
    const auto total = Clock::now() - start;
    EXPECT_GE(record.WallOf(TPhase::Paint), 30ms);
    EXPECT_GE(record.WallOf(TPhase::Decode), 50ms);
    // Counted once: were the decoding also the painting's, the two would
    // add up to more than the time that passed.
    EXPECT_LE(record.WallOf(TPhase::Paint) + record.WallOf(TPhase::Decode), total);
    EXPECT_GT(record.CpuOf(TPhase::Decode), record.CpuOf(TPhase::Paint)); // asleep, it works nothing
    for (const TPhase other : {TPhase::Connect, TPhase::Load, TPhase::Encode})
        EXPECT_EQ(record.WallOf(other).count(), 0) << PhaseName(other);
}

TEST(PhaseTimes, OnlyTheThreadWithTheRecordRecords) {
    TPhaseRecord record, other;
    {
        const TPhaseRecording recording(record);
        std::thread([&] {
            const TPhaseTimer stray(TPhase::Encode); // this thread has no record
            std::this_thread::sleep_for(5ms);
        }).join();
        std::thread([&] {
            const TPhaseRecording own(other);
            const TPhaseTimer timer(TPhase::Load);
            std::this_thread::sleep_for(5ms);
        }).join();
        const TPhaseTimer timer(TPhase::Close);
    }
    {
        const TPhaseTimer afterwards(TPhase::Encode); // the recording has ended
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(record.WallOf(TPhase::Encode).count(), 0);
    EXPECT_EQ(record.WallOf(TPhase::Load).count(), 0);
    EXPECT_GE(other.WallOf(TPhase::Load), 5ms);

    TPhaseRecord sum = record;
    sum += other;
    EXPECT_EQ(sum.WallOf(TPhase::Load), other.WallOf(TPhase::Load));
    EXPECT_STREQ(PhaseName(TPhase::WaitFor), "wait_for");
}

} // namespace
} // namespace lanternix
