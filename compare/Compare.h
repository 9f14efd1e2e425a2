// Comparing two pictures of a page, A (the reference) and B (the new one):
// rows lined up first (RowAlign.h), then the lined-up rows pixel by pixel
// (PixelMetric.h), over the width both pictures have. The result says how
// many pixels changed and where (boxes in B's coordinates), which rows B has
// that A lacks and which A had that B lost; a diff picture shows the same.
//
// Rows are taken one at a time from the pictures' stores, so pictures kept
// in a file (PixelMemory.h) are compared with a few tens of megabytes of
// memory however tall they are.
#pragma once

#include "compare/Regions.h"
#include "raster/Bitmap.h"

#include <cstdint>
#include <vector>

namespace lanternix {

struct TCompareOptions {
    double Threshold = 0.1;        // 0 to 1; see PixelMetric.h
    bool CountAntiAliased = false; // anti-aliased pixels count as changed
    std::vector<TRect> Ignore;     // areas of B left out
};

// A run of rows only one picture has: for an insertion, Y is its first row
// in B; for a removal, its first row in A, and AtB the row of B it stood
// before.
struct TRowRun {
    std::int32_t Y = 0;
    std::int32_t Rows = 0;
    std::int32_t AtB = 0;
    bool operator==(const TRowRun&) const = default;
};

struct TComparison {
    std::int32_t WidthA = 0, HeightA = 0, WidthB = 0, HeightB = 0;
    std::uint64_t ChangedPixels = 0;
    std::uint64_t AntiAliasedPixels = 0; // found and not counted (all 0 with CountAntiAliased)
    std::uint64_t ComparedPixels = 0;    // pixels of the rows both pictures have, ignored areas left out
    std::vector<TRowRun> Inserted;
    std::vector<TRowRun> Removed;
    std::vector<TRect> Regions;

    // Changed pixels over the pixels compared; 0 when none were.
    double ChangedRatio() const;
};

// How much change still counts as the same picture.
struct TTolerance {
    std::uint64_t MaxPixels = 0;
    double MaxRatio = 0;
};

// Same within the tolerance: the same width, no row inserted or removed,
// and changed pixels within both limits.
bool SameWithin(const TComparison& result, const TTolerance& tolerance);

// Row hashes a caller already has (RowHashes of a picture's whole width,
// as ReadPicture gives them while decoding), sparing a pass over each
// picture.
struct TKnownHashes {
    const std::vector<std::uint64_t>* A = nullptr;
    const std::vector<std::uint64_t>* B = nullptr;
};

// Compares a with b; both must be 32-bit stores (as ReadPicture gives).
// When diff is given, it becomes B's size and shows B faded, changed pixels
// red, anti-aliased ones yellow, inserted rows (and columns B has beyond A's
// width) as a green band and removed rows as a magenta line where they
// were. A known picture's hashes are used when its width is the one
// compared, and taken afresh otherwise.
TComparison ComparePictures(const TBitmap& a, const TBitmap& b, const TCompareOptions& options,
                            TBitmap* diff = nullptr, const TKnownHashes& known = {});

} // namespace lanternix
