#include "compare/RowAlign.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace lanternix {
namespace {

std::uint64_t Mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    return h ^ (h >> 33);
}

struct TRange {
    std::int32_t a0, a1, b0, b1;
};

constexpr std::uint64_t kMaxMyersWork = 20'000'000;

using TMatches = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Myers' greedy forward search for the shortest edit script of a[a0,a1)
// and b[b0,b1); its matched rows go to matches. Nothing is matched when the
// distance passes kMaxEditDistance.
void MyersMatch(const std::uint64_t* a, const std::uint64_t* b, const TRange& r, TMatches& matches) {
    const std::int32_t n = r.a1 - r.a0, m = r.b1 - r.b0;
    const std::int32_t maxD = std::min(n + m, kMaxEditDistance);
    const std::int32_t offset = maxD + 1;
    std::vector<std::int32_t> v(static_cast<std::size_t>(2 * maxD + 3), 0);
    std::vector<std::vector<std::int32_t>> trace;
    std::uint64_t work = 0;
    for (std::int32_t d = 0; d <= maxD; ++d) {
        trace.push_back(v);
        for (std::int32_t k = -d; k <= d; k += 2) {
            std::int32_t x = (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1])) ? v[offset + k + 1]
                                                                                         : v[offset + k - 1] + 1;
            std::int32_t y = x - k;
            const std::int32_t from = x;
            while (x < n && y < m && a[r.a0 + x] == b[r.b0 + y]) ++x, ++y;
            // Rows of few kinds make long snakes on every diagonal; past a
            // bound the gap is paired as it stands.
            work += 1 + static_cast<std::uint64_t>(x - from);
            if (work > kMaxMyersWork) return;
            v[offset + k] = x;
            if (x >= n && y >= m) {
                // Walk the trace back from the end, collecting the diagonals.
                for (std::int32_t back = d; back > 0 && (x > 0 || y > 0); --back) {
                    const std::vector<std::int32_t>& pv = trace[static_cast<std::size_t>(back)];
                    const std::int32_t kk = x - y;
                    const bool down = kk == -back || (kk != back && pv[offset + kk - 1] < pv[offset + kk + 1]);
                    const std::int32_t pk = down ? kk + 1 : kk - 1;
                    const std::int32_t px = pv[offset + pk], py = px - pk;
                    const std::int32_t sx = down ? px : px + 1;
                    while (x > sx) --x, --y, matches.emplace_back(r.a0 + x, r.b0 + y);
                    x = px, y = py;
                }
                while (x > 0 && y > 0) --x, --y, matches.emplace_back(r.a0 + x, r.b0 + y);
                return;
            }
        }
    }
}

// The rows found exactly once on each side, as (row of a, row of b) in the
// order of a, cut down to their longest chain increasing in b by patience
// sorting.
TMatches UniqueAnchors(const std::uint64_t* a, const std::uint64_t* b, const TRange& r) {
    struct TCount {
        std::int32_t inA = 0, inB = 0, rowA = 0, rowB = 0;
    };
    std::unordered_map<std::uint64_t, TCount> counts;
    counts.reserve(static_cast<std::size_t>(r.a1 - r.a0));
    for (std::int32_t i = r.a0; i < r.a1; ++i) {
        TCount& c = counts[a[i]];
        ++c.inA, c.rowA = i;
    }
    for (std::int32_t j = r.b0; j < r.b1; ++j) {
        auto found = counts.find(b[j]);
        if (found != counts.end()) ++found->second.inB, found->second.rowB = j;
    }
    TMatches unique;
    for (std::int32_t i = r.a0; i < r.a1; ++i) {
        const TCount& c = counts[a[i]];
        if (c.inA == 1 && c.inB == 1) unique.emplace_back(i, c.rowB);
    }
    // Patience sorting: tops[k] ends the best chain of length k + 1.
    std::vector<std::int32_t> tops, previous(unique.size(), -1);
    for (std::size_t i = 0; i < unique.size(); ++i) {
        auto pile = std::lower_bound(tops.begin(), tops.end(), unique[i].second,
                                     [&](std::int32_t top, std::int32_t row) { return unique[static_cast<std::size_t>(top)].second < row; });
        if (pile != tops.begin()) previous[i] = *(pile - 1);
        if (pile == tops.end()) tops.push_back(static_cast<std::int32_t>(i));
        else *pile = static_cast<std::int32_t>(i);
    }
    TMatches chain;
    for (std::int32_t i = tops.empty() ? -1 : tops.back(); i >= 0; i = previous[static_cast<std::size_t>(i)])
        chain.push_back(unique[static_cast<std::size_t>(i)]);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

// Aligns one range: its common first and last rows, then its anchors, whose
// gaps go back on the stack.
// budget: rows the anchor search may still look at. Pictures whose rows
// come in another order (a reversed picture, say) would have it look at
// the same rows again for every anchor it finds; once the budget is spent,
// gaps are only trimmed of their common first and last rows.
void AlignRange(const std::uint64_t* a, const std::uint64_t* b, TRange r, TMatches& matches,
                std::vector<TRange>& pending, std::int64_t& budget) {
    while (r.a0 < r.a1 && r.b0 < r.b1 && a[r.a0] == b[r.b0]) matches.emplace_back(r.a0++, r.b0++);
    while (r.a0 < r.a1 && r.b0 < r.b1 && a[r.a1 - 1] == b[r.b1 - 1]) matches.emplace_back(--r.a1, --r.b1);
    if (r.a0 == r.a1 || r.b0 == r.b1 || budget <= 0) return;
    budget -= (r.a1 - r.a0) + (r.b1 - r.b0);
    const TMatches anchors = UniqueAnchors(a, b, r);
    if (anchors.empty()) {
        MyersMatch(a, b, r, matches);
        return;
    }
    std::int32_t a0 = r.a0, b0 = r.b0;
    for (const auto& [i, j] : anchors) {
        pending.push_back({a0, i, b0, j});
        matches.emplace_back(i, j);
        a0 = i + 1, b0 = j + 1;
    }
    pending.push_back({a0, r.a1, b0, r.b1});
}

void AddSegment(std::vector<TSegment>& segments, TSegmentKind kind, std::int32_t a, std::int32_t b, std::int32_t rows) {
    if (rows <= 0) return;
    if (!segments.empty()) {
        TSegment& last = segments.back();
        if (last.Kind == kind && kind != TSegmentKind::Inserted && kind != TSegmentKind::Removed &&
            last.A + last.Rows == a && last.B + last.Rows == b) {
            last.Rows += rows;
            return;
        }
    }
    segments.push_back({kind, a, b, rows});
}

// A gap between matched rows: its rows pair off from the top; what one side
// has over the other is inserted or removed below them.
void AddGap(std::vector<TSegment>& segments, std::int32_t a0, std::int32_t a1, std::int32_t b0, std::int32_t b1) {
    const std::int32_t paired = std::min(a1 - a0, b1 - b0);
    AddSegment(segments, TSegmentKind::Paired, a0, b0, paired);
    if (b1 - b0 > paired) AddSegment(segments, TSegmentKind::Inserted, a0 + paired, b0 + paired, b1 - b0 - paired);
    if (a1 - a0 > paired) AddSegment(segments, TSegmentKind::Removed, a0 + paired, b0 + paired, a1 - a0 - paired);
}

} // namespace

std::uint64_t RowHash(const std::uint8_t* row, std::int32_t width) {
    // Four lanes of two pixels each, the unused bytes masked off, so that
    // the multiplies of a row do not wait on one another; each lane's
    // multiply-rotate keeps the order of its pixels, and the lanes are
    // mixed in a fixed order.
    constexpr std::uint64_t kMask = 0x00FFFFFF00FFFFFFull;
    constexpr std::uint64_t kPrime = 0x100000001B3ull;
    std::uint64_t lane[4] = {0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(width), 0xC2B2AE3D27D4EB4Full,
                             0x165667B19E3779F9ull, 0x27D4EB2F165667C5ull};
    std::int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        for (int i = 0; i < 4; ++i) {
            std::uint64_t word;
            std::memcpy(&word, row + 4 * x + 8 * i, 8);
            lane[i] = (lane[i] ^ (word & kMask)) * kPrime;
            lane[i] = (lane[i] << 29) | (lane[i] >> 35);
        }
    }
    std::uint64_t h = Mix(lane[0]) ^ Mix(lane[1] + 1) * 3 ^ Mix(lane[2] + 2) * 5 ^ Mix(lane[3] + 3) * 7;
    for (; x < width; ++x) {
        std::uint32_t word;
        std::memcpy(&word, row + 4 * x, 4);
        h = (h ^ (word & 0x00FFFFFFu)) * kPrime;
        h = (h << 29) | (h >> 35);
    }
    return Mix(h);
}

std::vector<std::uint64_t> RowHashes(const TBitmap& picture, std::int32_t width) {
    std::vector<std::uint64_t> hashes(static_cast<std::size_t>(picture.Height()));
    for (std::int32_t y = 0; y < picture.Height(); ++y) hashes[static_cast<std::size_t>(y)] = RowHash(picture.RowAddress(y), width);
    return hashes;
}

std::vector<TSegment> AlignRows(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
    TMatches matches;
    std::vector<TRange> pending{{0, static_cast<std::int32_t>(a.size()), 0, static_cast<std::int32_t>(b.size())}};
    std::int64_t budget = 16 * static_cast<std::int64_t>(a.size() + b.size()) + 100000;
    while (!pending.empty()) {
        const TRange range = pending.back();
        pending.pop_back();
        AlignRange(a.data(), b.data(), range, matches, pending, budget);
    }
    std::sort(matches.begin(), matches.end());

    std::vector<TSegment> segments;
    std::int32_t a0 = 0, b0 = 0;
    for (const auto& [i, j] : matches) {
        AddGap(segments, a0, i, b0, j);
        AddSegment(segments, TSegmentKind::Equal, i, j, 1);
        a0 = i + 1, b0 = j + 1;
    }
    AddGap(segments, a0, static_cast<std::int32_t>(a.size()), b0, static_cast<std::int32_t>(b.size()));
    return segments;
}

} // namespace lanternix
