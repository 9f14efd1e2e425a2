/*
 * Tracks each place's failures in a row, rest deadline and whether it ever listened or refused.
 * Unreachable records the failure's kind, drops all places DeadPlaces finds, and otherwise counts
 * a failure and doubles the rest, unless the place already rests.
 */
#include "capture/PlaceHealth.h"

#include <algorithm>

namespace lanternix {

TPlaceHealth::TPlaceHealth(std::size_t places, std::function<Clock::time_point()> now)
    : places_(places), now_(std::move(now)) {}

TPlaceHealth::TVerdict TPlaceHealth::Unreachable(std::size_t place, bool refused) {
    TVerdict verdict;
    TState& state = places_[place];
    if (state.Dropped) return verdict;
    (refused ? state.Refused : state.Listening) = true;
    verdict.Dead = DeadPlaces();
    for (const std::size_t dead : verdict.Dead) places_[dead].Dropped = true;
    const Clock::time_point now = now_();
    // While resting, further failures neither count nor extend the rest.
    if (!verdict.Dead.empty() || state.RestUntil > now) return verdict;
    verdict.Dropped = state.Dropped = ++state.Failures > kDropAfter;
    // 500 ms doubled per failure, capped at 2^5: the third failure rests 2000 ms; the fifth drops
    // the place.
    verdict.Rest = kRest * (1 << std::min(state.Failures - 1, 5));
    verdict.Until = state.RestUntil = now + verdict.Rest;
    return verdict;
}

void TPlaceHealth::Answered(std::size_t place) { places_[place].Listening = true; }

void TPlaceHealth::Captured(std::size_t place) { places_[place].Failures = 0; }

std::vector<std::size_t> TPlaceHealth::DeadPlaces() const {
    std::vector<std::size_t> dead;
    for (std::size_t place = 0; place < places_.size(); ++place) {
        const TState& state = places_[place];
        if (state.Dropped) continue;
        // A single live place that listened or never refused means no place is dead.
        if (state.Listening || !state.Refused) return {};
        dead.push_back(place);
    }
    return dead;
}

} // namespace lanternix
