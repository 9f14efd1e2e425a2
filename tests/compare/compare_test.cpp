// The comparison on pictures the tests draw: rows lined up when a block is
// inserted or removed, one changed element found as one region and nothing
// else, anti-aliasing told apart from change, ignored areas, the threshold
// and the diff picture.
#include "compare/Compare.h"
#include "compare/PixelMetric.h"
#include "compare/RowAlign.h"

#include "Pages.h"

#include <gtest/gtest.h>

namespace lanternix {
namespace {

using namespace lanternix::testing;

TComparison Compare(const TBitmap& a, const TBitmap& b, TCompareOptions options = {}) {
    return ComparePictures(a, b, options);
}

TEST(ComparePictures, IdenticalPicturesAreTheSame) {
    const TBitmap a = MakePage(300, 900);
    const TBitmap b = MakePage(300, 900);
    const TComparison result = Compare(a, b);
    EXPECT_EQ(result.ChangedPixels, 0u);
    EXPECT_TRUE(result.Regions.empty());
    EXPECT_TRUE(result.Inserted.empty());
    EXPECT_TRUE(result.Removed.empty());
    EXPECT_EQ(result.ComparedPixels, 300u * 900u);
    EXPECT_TRUE(SameWithin(result, {}));
}

TEST(ComparePictures, ARecolouredElementIsOneRegionAndNothingElse) {
    const TBitmap a = MakePage(400, 1200);
    TBitmap b = MakePage(400, 1200);
    FillRect(b, 120, 500, 90, 30, 200, 40, 40); // a button in red where text was
    const TComparison result = Compare(a, b);
    ASSERT_EQ(result.Regions.size(), 1u);
    const TRect& region = result.Regions.front();
    EXPECT_GE(region.X, 120);
    EXPECT_GE(region.Y, 500);
    EXPECT_LE(region.X + region.Width, 210);
    EXPECT_LE(region.Y + region.Height, 530);
    EXPECT_GT(region.Width * region.Height, 90 * 30 / 2);
    EXPECT_TRUE(result.Inserted.empty());
    EXPECT_TRUE(result.Removed.empty());
    EXPECT_GT(result.ChangedPixels, 0u);
    EXPECT_LE(result.ChangedPixels, 90u * 30u);
    EXPECT_FALSE(SameWithin(result, {}));
    EXPECT_TRUE(SameWithin(result, {90u * 30u, 1.0}));
    EXPECT_FALSE(SameWithin(result, {90u * 30u, 0.001}));
}

TEST(ComparePictures, AnInsertedBlockIsReportedWithNoChangeBelowIt) {
    const TBitmap a = MakePage(320, 2000);
    struct Case {
        std::int32_t at, rows;
    };
    for (const Case c : {Case{120, 300}, Case{0, 40}, Case{1990, 25}, Case{2000, 100}}) {
        const TBitmap b = WithBlock(a, c.at, c.rows);
        const TComparison result = Compare(a, b);
        SCOPED_TRACE(c.at);
        ASSERT_EQ(result.Inserted.size(), 1u);
        // A block that starts or ends with rows the page already has (its
        // blank rows) may be found a few rows off; its size is exact.
        EXPECT_NEAR(result.Inserted[0].Y, c.at, 8);
        EXPECT_EQ(result.Inserted[0].Rows, c.rows);
        EXPECT_TRUE(result.Removed.empty());
        EXPECT_EQ(result.ChangedPixels, 0u);
        EXPECT_FALSE(SameWithin(result, {1000000, 1.0}));

        // The same block taken out again is a removal, where it was in A.
        const TComparison back = Compare(b, a);
        ASSERT_EQ(back.Removed.size(), 1u);
        EXPECT_NEAR(back.Removed[0].Y, c.at, 8);
        EXPECT_EQ(back.Removed[0].Rows, c.rows);
        EXPECT_TRUE(back.Inserted.empty());
        EXPECT_EQ(back.ChangedPixels, 0u);
    }
}

TEST(ComparePictures, RemovedRowsAndAChangeBelowThemAreBothFound) {
    const TBitmap a = MakePage(300, 1500);
    TBitmap b = WithoutRows(a, 200, 64);
    FillRect(b, 40, 1000, 30, 10, 0, 200, 0);
    const TComparison result = Compare(a, b);
    ASSERT_EQ(result.Removed.size(), 1u);
    EXPECT_EQ(result.Removed[0].Rows, 64);
    EXPECT_NEAR(result.Removed[0].Y, 200, 8);
    ASSERT_EQ(result.Regions.size(), 1u);
    EXPECT_EQ(result.Regions[0].Y, 1000);
}

TEST(ComparePictures, OneColumnNarrowerIsComparedOverTheCommonWidth) {
    const TBitmap a = MakePage(300, 800);
    const TBitmap b = Copy(a, 299);
    const TComparison result = Compare(a, b);
    EXPECT_EQ(result.ChangedPixels, 0u);
    EXPECT_EQ(result.ComparedPixels, 299u * 800u);
    EXPECT_TRUE(result.Inserted.empty());
    EXPECT_EQ(result.WidthA - result.WidthB, 1);
    EXPECT_FALSE(SameWithin(result, {1000000, 1.0})) << "a width change is a difference";
}

// A dark bar whose right edge is anti-aliased: the edge's grey differs
// between the pictures, as when a shape moves by a fraction of a pixel.
TEST(ComparePictures, AntiAliasedEdgesAreNotCountedUnlessAsked) {
    TBitmap a, b;
    for (TBitmap* picture : {&a, &b}) {
        picture->SetWidth(60);
        picture->SetHeight(40);
        FillRect(*picture, 10, 10, 20, 20, 0, 0, 0);
    }
    FillRect(a, 30, 10, 1, 20, 128, 128, 128);
    FillRect(b, 30, 10, 1, 20, 200, 200, 200);
    const TComparison quiet = Compare(a, b);
    EXPECT_EQ(quiet.ChangedPixels, 0u);
    EXPECT_EQ(quiet.AntiAliasedPixels, 20u);
    EXPECT_TRUE(SameWithin(quiet, {}));

    TCompareOptions counting;
    counting.CountAntiAliased = true;
    const TComparison counted = Compare(a, b, counting);
    EXPECT_EQ(counted.ChangedPixels, 20u);
    EXPECT_EQ(counted.AntiAliasedPixels, 0u);

    // A change inside a flat area is no edge, whatever the option.
    FillRect(b, 15, 15, 3, 3, 255, 255, 255);
    EXPECT_EQ(Compare(a, b).ChangedPixels, 9u);
}

TEST(ComparePictures, IgnoredAreasAreLeftOut) {
    const TBitmap a = MakePage(300, 900);
    TBitmap b = MakePage(300, 900);
    FillRect(b, 50, 100, 40, 40, 255, 0, 0);
    FillRect(b, 200, 700, 10, 10, 0, 0, 255);
    TCompareOptions options;
    options.Ignore = {{40, 90, 60, 60}};
    const TComparison result = Compare(a, b, options);
    ASSERT_EQ(result.Regions.size(), 1u);
    EXPECT_EQ(result.Regions[0].Y, 700);
    EXPECT_EQ(result.ComparedPixels, 300u * 900u - 60u * 60u);

    options.Ignore.push_back({195, 695, 20, 20});
    EXPECT_TRUE(SameWithin(Compare(a, b, options), {}));

    // An inserted block inside an ignored band across the page is left out
    // too: an advert that changed its height.
    const TBitmap grown = WithBlock(a, 300, 50);
    options.Ignore = {{0, 280, 300, 100}};
    EXPECT_TRUE(SameWithin(Compare(a, grown, options), {}));
}

TEST(PixelMetric, TheThresholdIsOnTheDistancesSquareRootScale) {
    const std::uint8_t white[4] = {255, 255, 255, 0}, black[4] = {0, 0, 0, 0};
    // Black against white is luma alone: 0.5053 * 255², short of the
    // largest distance, which two saturated colours reach.
    EXPECT_NEAR(YiqDelta(white, black), 0.5053 * 255 * 255, 1.0);
    const std::uint8_t red[4] = {0, 0, 255, 0}, cyan[4] = {255, 255, 0, 0};
    EXPECT_LE(YiqDelta(red, cyan), kMaxYiqDelta);
    EXPECT_GT(YiqDelta(red, cyan), YiqDelta(white, black));
    EXPECT_EQ(YiqDelta(white, white), 0.0);
    struct Case {
        std::uint8_t grey;
        double threshold;
        bool differs;
    };
    // Luma is most of the distance for greys: sqrt(0.5053) * 255 * t.
    for (const Case c : {Case{232, 0.1, false}, Case{225, 0.1, true}, Case{200, 0.3, false}, Case{150, 0.3, true},
                         Case{254, 0.0, true}}) {
        const std::uint8_t grey[4] = {c.grey, c.grey, c.grey, 0};
        EXPECT_EQ(YiqDelta(white, grey) > DeltaLimit(c.threshold), c.differs) << int(c.grey) << " at " << c.threshold;
    }
}

TEST(RowAlign, RowsThatAllRepeatStillAlignInLinearWork) {
    // Blank pages of different heights, and pages of two alternating rows:
    // no row is unique, so the alignment falls back to its bounded search.
    const std::vector<std::uint64_t> blank(50000, 7), taller(50300, 7);
    const std::vector<TSegment> segments = AlignRows(blank, taller);
    std::int32_t inserted = 0;
    for (const TSegment& s : segments)
        if (s.Kind == TSegmentKind::Inserted) inserted += s.Rows;
    EXPECT_EQ(inserted, 300);

    std::vector<std::uint64_t> stripes(40000), other(40000);
    for (std::size_t i = 0; i < stripes.size(); ++i) stripes[i] = i % 2, other[i] = 2 + i % 3;
    std::int32_t covered = 0;
    for (const TSegment& s : AlignRows(stripes, other))
        if (s.Kind != TSegmentKind::Removed) covered += s.Rows;
    EXPECT_EQ(covered, 40000) << "every row of B is paired or inserted";

    // Rows in the reverse order: every row is unique, but each anchor found
    // leaves the rest to search again; the budget ends it.
    std::vector<std::uint64_t> rising(200000), falling(200000);
    for (std::size_t i = 0; i < rising.size(); ++i) rising[i] = i + 10, falling[i] = rising.size() - i + 9;
    covered = 0;
    for (const TSegment& s : AlignRows(rising, falling))
        if (s.Kind != TSegmentKind::Removed) covered += s.Rows;
    EXPECT_EQ(covered, 200000);
}

TEST(DiffPicture, ShowsChangesInsertionsAndRemovals) {
    const TBitmap a = MakePage(200, 600);
    TBitmap b = WithBlock(a, 100, 40);
    FillRect(b, 30, 400, 5, 5, 0, 0, 255);
    TBitmap diff;
    const TComparison result = ComparePictures(a, b, {}, &diff);
    ASSERT_EQ(diff.Width(), b.Width());
    ASSERT_EQ(diff.Height(), b.Height());
    EXPECT_EQ(diff.GetPixel(32, 402), 0x0000FF) << "changed pixels are red";
    const TColor inserted = diff.GetPixel(5, result.Inserted.at(0).Y + 5);
    EXPECT_GT((inserted >> 8) & 0xFF, (inserted & 0xFF) + 60) << "inserted rows are green";
    const TColor untouched = diff.GetPixel(190, 590);
    EXPECT_GT(untouched & 0xFF, 200) << "unchanged pixels are faded";

    TBitmap removal;
    const TComparison back = ComparePictures(b, a, {}, &removal);
    EXPECT_EQ(removal.GetPixel(5, back.Removed.at(0).AtB), 0xFF00FF) << "removed rows leave a magenta line";

    // The diff picture is made without a fill: every pixel must be drawn,
    // columns B has beyond A's width (green) too, each with its unused
    // byte 0.
    TBitmap wider = Copy(b, 230), widerDiff;
    ComparePictures(a, wider, {}, &widerDiff);
    const TColor beyond = widerDiff.GetPixel(215, 590);
    EXPECT_GT((beyond >> 8) & 0xFF, (beyond & 0xFF) + 60) << "columns beyond A are green";
    for (const TBitmap* picture : {&diff, &removal, &widerDiff})
        for (std::int32_t y = 0; y < picture->Height(); ++y)
            for (std::int32_t x = 0; x < picture->Width(); ++x)
                ASSERT_EQ(picture->RowAddress(y)[4 * x + 3], 0) << "pixel " << x << "," << y << " not drawn";
}

} // namespace
} // namespace lanternix
