/*
 * Gathers changed spans into merged boxes. AddSpan first closes the open boxes that no span at row
 * y or below can reach, then folds the new span into every open box near it. Take adds boxes from
 * another pass straight to the closed list. Finish closes what is still open, merges near boxes
 * until none are left, sorts them and turns them into rectangles. Rows must come in increasing
 * order, because a box closed early never meets a later span.
 */
#include "compare/Regions.h"

#include <algorithm>

namespace lanternix {
namespace {

template <typename Box>
bool Near(const Box& a, const Box& b) {
    // Boxes are half-open and the test is strict. With a.x1 = 10, b.x0 = 25 gives 9 < 10, so they
    // are near. With b.x0 = 26 they are not, so at most 15 empty columns may lie between.
    return a.x0 - kRegionGap < b.x1 && b.x0 - kRegionGap < a.x1 && a.y0 - kRegionGap < b.y1 && b.y0 - kRegionGap < a.y1;
}

template <typename Box>
void Absorb(Box& into, const Box& other) {
    into.x0 = std::min(into.x0, other.x0), into.y0 = std::min(into.y0, other.y0);
    into.x1 = std::max(into.x1, other.x1), into.y1 = std::max(into.y1, other.y1);
}

} // namespace

void TRegionBuilder::CloseAbove(std::int32_t y) {
    // A span at row y has y0 = y, so Near needs y - 16 < y1. Once y - y1 >= 16, no later span can
    // reach the box.
    auto done = [&](const TBox& box) { return y - box.y1 >= kRegionGap; };
    for (const TBox& box : open_)
        if (done(box)) closed_.push_back(box);
    open_.erase(std::remove_if(open_.begin(), open_.end(), done), open_.end());
}

void TRegionBuilder::AddSpan(std::int32_t y, std::int32_t x0, std::int32_t x1) {
    CloseAbove(y);
    TBox span{x0, y, x1, y + 1};
    // Every open box near the span joins it, and the result takes the place
    // of the first of them.
    auto first = open_.end();
    for (auto box = open_.begin(); box != open_.end();) {
        if (!Near(*box, span)) {
            ++box;
        } else if (first == open_.end()) {
            Absorb(*box, span);
            // Later boxes are tested against the grown box, so chains of boxes that each touch it
            // are all drawn in.
            span = *box;
            first = box++;
        } else {
            Absorb(*first, *box);
            span = *first;
            // Erasing from the vector leaves elements before box in place, so first, which lies
            // earlier, stays valid.
            box = open_.erase(box);
        }
    }
    if (first == open_.end()) open_.push_back(span);
}

void TRegionBuilder::Take(const std::vector<TRect>& boxes) {
    for (const TRect& box : boxes) closed_.push_back({box.X, box.Y, box.X + box.Width, box.Y + box.Height});
}

std::vector<TRect> TRegionBuilder::Finish() {
    closed_.insert(closed_.end(), open_.begin(), open_.end());
    open_.clear();
    // Boxes that grew towards each other after one of them closed.
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < closed_.size(); ++i)
            for (std::size_t j = i + 1; j < closed_.size();) {
                if (Near(closed_[i], closed_[j])) {
                    Absorb(closed_[i], closed_[j]);
                    closed_.erase(closed_.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                } else {
                    ++j;
                }
            }
    }
    std::sort(closed_.begin(), closed_.end(),
              [](const TBox& a, const TBox& b) { return a.y0 != b.y0 ? a.y0 < b.y0 : a.x0 < b.x0; });
    std::vector<TRect> rects;
    for (const TBox& box : closed_) rects.push_back({box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0});
    return rects;
}

} // namespace lanternix
