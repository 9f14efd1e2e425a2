// The health of a pool's addresses on a clock the test moves: a rest
// doubled with each failure in a row and counted once while it lasts, a
// place left out after failing too often, a captured page forgiving the
// failures before it, and addresses that nothing listens at left out at
// once when no other is left to answer.
#include "capture/PlaceHealth.h"

#include <gtest/gtest.h>

#include <vector>

namespace lanternix {
namespace {

using std::chrono::milliseconds;
using Clock = TPlaceHealth::Clock;

struct TFakeClock {
    Clock::time_point now{std::chrono::hours(1)};
    std::function<Clock::time_point()> Read() {
        return [this] { return now; };
    }
};

TEST(PlaceHealth, RestsDoubleUntilThePlaceIsLeftOut) {
    TFakeClock clock;
    TPlaceHealth health(2, clock.Read());
    health.Answered(1); // another place may still answer: no one is dead
    std::vector<long> rests;
    for (int failure = 1; failure <= TPlaceHealth::kDropAfter; ++failure) {
        const TPlaceHealth::TVerdict verdict = health.Unreachable(0, false);
        EXPECT_TRUE(verdict.Dead.empty());
        EXPECT_FALSE(verdict.Dropped);
        EXPECT_EQ(verdict.Until, clock.now + verdict.Rest);
        rests.push_back(static_cast<long>(verdict.Rest.count()));
        // Its other slots failing while it rests count once.
        const TPlaceHealth::TVerdict meanwhile = health.Unreachable(0, false);
        EXPECT_EQ(meanwhile.Rest, milliseconds(0));
        EXPECT_FALSE(meanwhile.Dropped);
        clock.now = verdict.Until;
    }
    EXPECT_EQ(rests, (std::vector<long>{500, 1000, 2000, 4000}));
    EXPECT_TRUE(health.Unreachable(0, false).Dropped);
    EXPECT_TRUE(health.Dropped(0));
    // Once left out, nothing more comes of it.
    const TPlaceHealth::TVerdict after = health.Unreachable(0, false);
    EXPECT_FALSE(after.Dropped);
    EXPECT_EQ(after.Rest, milliseconds(0));
    EXPECT_FALSE(health.Dropped(1));
}

TEST(PlaceHealth, ACapturedPageStartsTheRestsAgain) {
    TFakeClock clock;
    TPlaceHealth health(1, clock.Read());
    health.Answered(0);
    EXPECT_EQ(health.Unreachable(0, false).Rest, milliseconds(500));
    clock.now += milliseconds(500);
    EXPECT_EQ(health.Unreachable(0, false).Rest, milliseconds(1000));
    clock.now += milliseconds(1000);
    health.Captured(0);
    EXPECT_EQ(health.Unreachable(0, false).Rest, milliseconds(500));
}

TEST(PlaceHealth, PlacesThatOnlyRefusedAreLeftOutOnceNoneOtherMayAnswer) {
    TFakeClock clock;
    TPlaceHealth health(3, clock.Read());
    // One refuses while another has not been heard from: it only rests.
    TPlaceHealth::TVerdict verdict = health.Unreachable(0, true);
    EXPECT_TRUE(verdict.Dead.empty());
    EXPECT_EQ(verdict.Rest, milliseconds(500));
    // A place that answered once is never dead: refusing, it rests.
    health.Answered(1);
    verdict = health.Unreachable(1, true);
    EXPECT_TRUE(verdict.Dead.empty());
    EXPECT_EQ(verdict.Rest, milliseconds(500));
    // The last one refuses too, but place 1 listens: still only rests.
    verdict = health.Unreachable(2, true);
    EXPECT_TRUE(verdict.Dead.empty());
    EXPECT_FALSE(health.Dropped(2));
}

TEST(PlaceHealth, EveryPlaceRefusingIsLeftOutAtOnce) {
    TFakeClock clock;
    TPlaceHealth health(2, clock.Read());
    EXPECT_TRUE(health.Unreachable(0, true).Dead.empty()); // place 1 may answer yet
    const TPlaceHealth::TVerdict verdict = health.Unreachable(1, true);
    EXPECT_EQ(verdict.Dead, (std::vector<std::size_t>{0, 1}));
    EXPECT_FALSE(verdict.Dropped);
    EXPECT_EQ(verdict.Rest, milliseconds(0));
    EXPECT_TRUE(health.Dropped(0));
    EXPECT_TRUE(health.Dropped(1));
}

} // namespace
} // namespace lanternix
