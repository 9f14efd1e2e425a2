#include "compare/Compare.h"

#include "compare/PixelMetric.h"
#include "compare/RowAlign.h"
#include "raster/Errors.h"
#include "raster/PixelMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>

namespace lanternix {
namespace {

constexpr double kFade = 0.1;

void Paint(std::uint8_t* p, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    p[0] = blue, p[1] = green, p[2] = red, p[3] = 0;
}

// B's pixel as a pale grey of its own brightness.
std::uint8_t Faded(const std::uint8_t* p) {
    const double luma = p[2] * 0.29889531 + p[1] * 0.58662247 + p[0] * 0.11448223;
    return static_cast<std::uint8_t>(255 + (luma - 255) * kFade);
}

void PaintFaded(std::uint8_t* out, const std::uint8_t* in, std::int32_t from, std::int32_t to) {
    for (std::int32_t x = from; x < to; ++x) {
        const std::uint8_t v = Faded(in + 4 * x);
        Paint(out + 4 * x, v, v, v);
    }
}

void PaintGreen(std::uint8_t* out, const std::uint8_t* in, std::int32_t from, std::int32_t to) {
    for (std::int32_t x = from; x < to; ++x) {
        const std::uint8_t v = Faded(in + 4 * x);
        Paint(out + 4 * x, static_cast<std::uint8_t>(v * 0.45), static_cast<std::uint8_t>(110 + v * 0.55),
              static_cast<std::uint8_t>(v * 0.45));
    }
}

class TPixelPass {
public:
    TPixelPass(const TBitmap& a, const TBitmap& b, const TCompareOptions& options, TBitmap* diff,
               const TDrawContext& canvas, TComparison& result)
        : a_(a), b_(b), options_(options), diff_(diff), canvas_(canvas), result_(result),
          width_(std::min(a.Width(), b.Width())), limit_(DeltaLimit(options.Threshold)) {}

    // Compares the rows of segments, keeping the changed boxes for Finish.
    // B's rows, and the diff's beside them, are gone over a slice at a time
    // (ForEachSlice), so a pass over pictures kept in files holds about one
    // slice of each.
    void Run(const std::vector<TSegment>& segments) {
        std::int32_t from = 0, to = 0;
        if (!segments.empty()) from = to = segments.front().B;
        for (const TSegment& segment : segments) to = std::max(to, segment.B + RowsOfB(segment));
        std::size_t next = 0; // the segment under way
        std::int32_t done = 0; // its rows of B gone over
        auto upTo = [&](std::int64_t end) {
            for (; next < segments.size(); ++next, done = 0) {
                const TSegment& segment = segments[next];
                if (segment.B + done >= end) return;
                if (done == 0) Begin(segment);
                const std::int32_t rows = static_cast<std::int32_t>(std::min<std::int64_t>(RowsOfB(segment), end - segment.B));
                for (; done < rows; ++done) GoOver(segment, done);
                if (done < RowsOfB(segment)) return;
            }
        };
        auto visit = [&](std::uint64_t first, std::uint64_t count) {
            upTo(from + static_cast<std::int64_t>(first + count));
            return true;
        };
        const TPassLane rowsOfB = b_.RowLane(from, to - from, TPassAccess::Read);
        if (diff_)
            ForEachSlice(static_cast<std::uint64_t>(to - from), {rowsOfB, diff_->RowLane(from, to - from, TPassAccess::Write)}, visit);
        else
            ForEachSlice(static_cast<std::uint64_t>(to - from), {rowsOfB}, visit);
        upTo(INT64_MAX); // removals below the last row
    }

    std::vector<TRect> Boxes() { return regions_.Finish(); }

    // Adds what another pass over other rows found, in the order of the
    // rows; then the regions are merged and the removal lines drawn (over
    // the rows of B drawn before them).
    void Finish(const TComparison& other) {
        result_.ChangedPixels += other.ChangedPixels;
        result_.AntiAliasedPixels += other.AntiAliasedPixels;
        result_.ComparedPixels += other.ComparedPixels;
        result_.Inserted.insert(result_.Inserted.end(), other.Inserted.begin(), other.Inserted.end());
        result_.Removed.insert(result_.Removed.end(), other.Removed.begin(), other.Removed.end());
        regions_.Take(other.Regions);
        if (diff_)
            for (const TRowRun& run : result_.Removed) DrawRemoval(run.AtB);
        result_.Regions = regions_.Finish();
    }

private:
    TRowWindow Window(const TBitmap& picture, std::int32_t y) const {
        TRowWindow window{{}, width_};
        for (std::int32_t i = 0; i < 5; ++i) {
            const std::int32_t row = y + i - 2;
            window.Rows[i] = row >= 0 && row < picture.Height() ? picture.RowAddress(row) : nullptr;
        }
        return window;
    }

    // Row yb of the diff picture, drawn through its canvas so that two
    // passes may draw at once.
    std::uint8_t* DiffRow(std::int32_t yb) { return canvas_.Row(yb); }

    static std::int32_t RowsOfB(const TSegment& segment) {
        return segment.Kind == TSegmentKind::Removed ? 0 : segment.Rows;
    }

    // What a segment records once, before its rows.
    void Begin(const TSegment& segment) {
        if (segment.Kind == TSegmentKind::Inserted && !RowsIgnored(segment.B, segment.Rows))
            result_.Inserted.push_back({segment.B, segment.Rows, segment.B});
        if (segment.Kind == TSegmentKind::Removed) Remove(segment);
    }

    // Row i of a segment.
    void GoOver(const TSegment& segment, std::int32_t i) {
        if (segment.Kind == TSegmentKind::Inserted) {
            if (diff_) PaintGreen(DiffRow(segment.B + i), b_.RowAddress(segment.B + i), 0, b_.Width());
        } else {
            CompareRow(segment.A + i, segment.B + i);
        }
    }

    bool Ignored(std::int32_t x, std::int32_t yb) const {
        for (const TRect& area : options_.Ignore)
            if (area.Contains(x, yb)) return true;
        return false;
    }

    // Pixels of row yb within the compared width that an ignored area
    // covers.
    std::int32_t IgnoredInRow(std::int32_t yb) const {
        std::vector<std::pair<std::int32_t, std::int32_t>> spans;
        for (const TRect& area : options_.Ignore)
            if (yb >= area.Y && yb < area.Y + area.Height)
                spans.emplace_back(std::clamp(area.X, 0, width_), std::clamp(area.X + area.Width, 0, width_));
        std::sort(spans.begin(), spans.end());
        std::int32_t covered = 0, end = 0;
        for (auto [from, to] : spans) {
            from = std::max(from, end);
            if (to > from) covered += to - from, end = to;
        }
        return covered;
    }

    // Whether the rows [y, y + rows) of B lie in one ignored area across the
    // whole compared width.
    bool RowsIgnored(std::int32_t y, std::int32_t rows) const {
        for (const TRect& area : options_.Ignore)
            if (area.X <= 0 && area.X + area.Width >= width_ && area.Y <= y && area.Y + area.Height >= y + rows)
                return true;
        return false;
    }

    void CompareRow(std::int32_t ya, std::int32_t yb) {
        const std::uint8_t* rowA = a_.RowAddress(ya);
        const std::uint8_t* rowB = b_.RowAddress(yb);
        std::uint8_t* out = diff_ ? DiffRow(yb) : nullptr;
        const std::int32_t ignored = options_.Ignore.empty() ? 0 : IgnoredInRow(yb);
        result_.ComparedPixels += static_cast<std::uint64_t>(width_ - ignored);
        if (out) {
            PaintFaded(out, rowB, 0, width_);
            PaintGreen(out, rowB, width_, b_.Width());
        }
        if (std::memcmp(rowA, rowB, 4 * static_cast<std::size_t>(width_)) == 0) return;

        TRowWindow windowA{}, windowB{};
        bool windows = false;
        std::int32_t spanStart = -1, spanEnd = -1;
        for (std::int32_t x = 0; x < width_; ++x) {
            const std::uint8_t* p = rowA + 4 * x;
            const std::uint8_t* q = rowB + 4 * x;
            if (p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) continue;
            if (YiqDelta(p, q) <= limit_ || (ignored && Ignored(x, yb))) continue;
            if (!options_.CountAntiAliased) {
                if (!windows) windowA = Window(a_, ya), windowB = Window(b_, yb), windows = true;
                if (AntiAliased(windowA, windowB, x) || AntiAliased(windowB, windowA, x)) {
                    ++result_.AntiAliasedPixels;
                    if (out) Paint(out + 4 * x, 255, 255, 0);
                    continue;
                }
            }
            ++result_.ChangedPixels;
            if (out) Paint(out + 4 * x, 255, 0, 0);
            if (x != spanEnd) {
                if (spanStart >= 0) regions_.AddSpan(yb, spanStart, spanEnd);
                spanStart = x;
            }
            spanEnd = x + 1;
        }
        if (spanStart >= 0) regions_.AddSpan(yb, spanStart, spanEnd);
    }

    void Remove(const TSegment& segment) {
        const std::int32_t at = std::min(segment.B, b_.Height() - 1);
        if (!RowsIgnored(std::max(at, 0), 1)) result_.Removed.push_back({segment.A, segment.Rows, segment.B});
    }

    // Two rows of magenta: the last row before the removal and the first
    // after it, as far as B has them.
    void DrawRemoval(std::int32_t atB) {
        for (std::int32_t y = atB - 1; y <= atB; ++y) {
            if (y < 0 || y >= b_.Height()) continue;
            std::uint8_t* out = canvas_.Row(y);
            for (std::int32_t x = 0; x < b_.Width(); ++x) Paint(out + 4 * x, 255, 0, 255);
        }
    }

    const TBitmap& a_;
    const TBitmap& b_;
    const TCompareOptions& options_;
    TBitmap* diff_;
    const TDrawContext canvas_;
    TComparison& result_;
    const std::int32_t width_;
    const double limit_;
    TRegionBuilder regions_;
};

// The known hashes of picture's rows when they are over width and of every
// row; null otherwise.
const std::vector<std::uint64_t>* Usable(const TBitmap& picture, std::int32_t width,
                                         const std::vector<std::uint64_t>* known) {
    return known && picture.Width() == width && known->size() == static_cast<std::size_t>(picture.Height()) ? known
                                                                                                          : nullptr;
}

// The segments of rows of B above row and those from row on; a run of
// lined-up rows across it is cut in two.
std::pair<std::vector<TSegment>, std::vector<TSegment>> SplitAtRow(const std::vector<TSegment>& segments,
                                                                   std::int32_t row) {
    std::vector<TSegment> above, below;
    for (const TSegment& segment : segments) {
        const bool lined = segment.Kind == TSegmentKind::Equal || segment.Kind == TSegmentKind::Paired;
        if (lined && segment.B < row && segment.B + segment.Rows > row) {
            const std::int32_t first = row - segment.B;
            above.push_back({segment.Kind, segment.A, segment.B, first});
            below.push_back({segment.Kind, segment.A + first, row, segment.Rows - first});
        } else {
            (segment.B < row ? above : below).push_back(segment);
        }
    }
    return {std::move(above), std::move(below)};
}

} // namespace

double TComparison::ChangedRatio() const {
    return ComparedPixels ? static_cast<double>(ChangedPixels) / static_cast<double>(ComparedPixels) : 0.0;
}

bool SameWithin(const TComparison& result, const TTolerance& tolerance) {
    return result.WidthA == result.WidthB && result.Inserted.empty() && result.Removed.empty() &&
           result.ChangedPixels <= tolerance.MaxPixels && result.ChangedRatio() <= tolerance.MaxRatio;
}

TComparison ComparePictures(const TBitmap& a, const TBitmap& b, const TCompareOptions& options, TBitmap* diff,
                            const TKnownHashes& known) {
    if (a.BitsPerPixel() != 32 || b.BitsPerPixel() != 32) throw EInvalidGraphic(msg::InvalidPixelFormat);
    TComparison result;
    result.WidthA = a.Width(), result.HeightA = a.Height();
    result.WidthB = b.Width(), result.HeightB = b.Height();
    const std::int32_t width = std::min(a.Width(), b.Width());

    // Hashes not known are independent passes over memory, a core each.
    const std::vector<std::uint64_t>* hashesA = Usable(a, width, known.A);
    const std::vector<std::uint64_t>* hashesB = Usable(b, width, known.B);
    std::vector<std::uint64_t> takenA, takenB;
    std::thread hashA;
    if (!hashesA) hashA = std::thread([&] { takenA = RowHashes(a, width); });
    if (!hashesB) takenB = RowHashes(b, width);
    if (hashA.joinable()) hashA.join();
    const std::vector<TSegment> segments = AlignRows(hashesA ? *hashesA : takenA, hashesB ? *hashesB : takenB);

    TDrawContext canvas;
    if (diff) {
        // Every row of B is drawn by the passes (the segments cover them
        // all), so a white fill first would be wasted.
        diff->SetWidth(0);
        diff->SetHeight(0);
        diff->SetSizeUnfilled(b.Width(), b.Height());
        canvas = diff->DrawContext();
    }
    // Two passes, each over half of B's rows, on a core each.
    const auto halves = SplitAtRow(segments, b.Height() / 2);
    const std::vector<TSegment>& top = halves.first;
    const std::vector<TSegment>& bottom = halves.second;
    TComparison lower;
    TPixelPass lowerPass(a, b, options, diff, canvas, lower);
    std::thread second([&] {
        lowerPass.Run(bottom);
        lower.Regions = lowerPass.Boxes();
    });
    TPixelPass upperPass(a, b, options, diff, canvas, result);
    upperPass.Run(top);
    second.join();
    upperPass.Finish(lower);
    return result;
}

} // namespace lanternix
