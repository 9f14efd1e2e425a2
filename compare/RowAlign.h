// Lining up the rows of two pictures, as diff lines up the lines of two
// texts: a block of rows that only one picture has becomes an insertion or a
// removal, and the rows on either side of it meet their counterparts again.
//
// Rows are compared by a 64-bit hash of their pixels. The alignment is a
// patience diff (Bram Cohen's): rows common to both pictures and found once
// in each are the anchors; the longest run of anchors in the same order in
// both (patience sorting) splits the pictures into gaps, which are aligned
// the same way in turn, after matching their common first and last rows.
// A gap with no anchor at all (a stretch of blank or repeated rows) is left
// to Myers' O(ND) algorithm, cut short once the edit distance or its work
// passes a bound, so that pictures where most rows repeat still align in
// linear time; the anchor search has a budget of its own in proportion to
// the pictures' heights.
#pragma once

#include "raster/Bitmap.h"

#include <cstdint>
#include <vector>

namespace lanternix {

// The hash of the first width pixels of every row, the unused fourth byte
// left out.
std::vector<std::uint64_t> RowHashes(const TBitmap& picture, std::int32_t width);
// The hash of one row's first width pixels, as RowHashes gives it.
std::uint64_t RowHash(const std::uint8_t* row, std::int32_t width);

// The gap of unmatched rows between matched ones: the smaller side pairs
// off with the other row by row, the rest is inserted (rows of B only) or
// removed (rows of A only). Equal runs pair rows whose hashes match.
enum class TSegmentKind { Equal, Paired, Inserted, Removed };

struct TSegment {
    TSegmentKind Kind;
    std::int32_t A;    // first row in A (for Inserted: the row of A it comes before)
    std::int32_t B;    // first row in B (for Removed: the row of B they were before)
    std::int32_t Rows;
};

// The segments covering every row of both pictures, in order.
std::vector<TSegment> AlignRows(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b);

// The edit distance beyond which a gap without anchors is given up on and
// its rows paired as they stand.
inline constexpr std::int32_t kMaxEditDistance = 1000;

} // namespace lanternix
