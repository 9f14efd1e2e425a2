#include "cli/Comparison.h"

#include "cli/Writers.h"
#include "compare/PictureFile.h"
#include "l10n/Language.h"

#include <exception>
#include <thread>

namespace lanternix::cli {
namespace {

// The regions a summary lists; the JSON has them all.
constexpr std::size_t kRegionsShown = 10;

nlohmann::ordered_json Size(std::int32_t width, std::int32_t height) { return {{"width", width}, {"height", height}}; }

std::string Percent(double ratio) {
    char text[32];
    std::snprintf(text, sizeof text, ratio > 0 && ratio < 0.0001 ? "%.4f%%" : "%.2f%%", ratio * 100);
    return text;
}

} // namespace

TFileComparison CompareFiles(const std::string& a, const std::string& b, const TCompareSettings& settings,
                             const std::optional<TOutput>& diff) {
    // Decoding is most of the time; the two files take a core each.
    TBitmap pictureA;
    std::exception_ptr failureA;
    std::thread readA([&] {
        try {
            pictureA = ReadPicture(a);
        } catch (...) {
            failureA = std::current_exception();
        }
    });
    TBitmap pictureB;
    std::exception_ptr failureB;
    try {
        pictureB = ReadPicture(b);
    } catch (...) {
        failureB = std::current_exception();
    }
    readA.join();
    if (failureA) std::rethrow_exception(failureA);
    if (failureB) std::rethrow_exception(failureB);

    TFileComparison comparison;
    TBitmap picture;
    comparison.Result = ComparePictures(pictureA, pictureB, settings.Options, diff ? &picture : nullptr);
    comparison.Same = SameWithin(comparison.Result, settings.Tolerance);
    if (diff) WritePicture(picture, *diff, 90, TPngCompression::Fast);
    return comparison;
}

nlohmann::ordered_json ComparisonJson(const TFileComparison& comparison) {
    const TComparison& r = comparison.Result;
    using json = nlohmann::ordered_json;
    json inserted = json::array(), removed = json::array(), regions = json::array();
    for (const TRowRun& run : r.Inserted) inserted.push_back({{"y", run.Y}, {"rows", run.Rows}});
    for (const TRowRun& run : r.Removed) removed.push_back({{"y", run.Y}, {"rows", run.Rows}, {"at_b", run.AtB}});
    for (const TRect& box : r.Regions)
        regions.push_back({{"x", box.X}, {"y", box.Y}, {"width", box.Width}, {"height", box.Height}});
    return {
        {"same", comparison.Same},
        {"a", Size(r.WidthA, r.HeightA)},
        {"b", Size(r.WidthB, r.HeightB)},
        {"changed_pixels", r.ChangedPixels},
        {"changed_ratio", r.ChangedRatio()},
        {"anti_aliased_pixels", r.AntiAliasedPixels},
        {"inserted", inserted},
        {"removed", removed},
        {"regions", regions},
    };
}

std::string ComparisonSummary(const TFileComparison& comparison) {
    const TComparison& r = comparison.Result;
    auto n = [](auto value) { return std::to_string(value); };
    std::string text = Format("A: %1 × %2, B: %3 × %4\n", {n(r.WidthA), n(r.HeightA), n(r.WidthB), n(r.HeightB)});
    if (r.WidthA != r.WidthB)
        text += Format("A is %1 pixels wide and B %2; compared over the %3 both have\n",
                       {n(r.WidthA), n(r.WidthB), n(std::min(r.WidthA, r.WidthB))});
    for (const TRowRun& run : r.Inserted) text += Format("%1 rows inserted at row %2 of B\n", {n(run.Rows), n(run.Y)});
    for (const TRowRun& run : r.Removed)
        text += Format("%1 rows removed at row %2 of A (row %3 of B)\n", {n(run.Rows), n(run.Y), n(run.AtB)});
    text += Format("%1 pixels changed (%2) in %3 regions\n",
                   {n(r.ChangedPixels), Percent(r.ChangedRatio()), n(r.Regions.size())});
    for (std::size_t i = 0; i < r.Regions.size() && i < kRegionsShown; ++i) {
        const TRect& box = r.Regions[i];
        text += Format("  at %1,%2: %3 × %4\n", {n(box.X), n(box.Y), n(box.Width), n(box.Height)});
    }
    if (r.Regions.size() > kRegionsShown)
        text += Format("  and %1 more\n", {n(r.Regions.size() - kRegionsShown)});
    if (r.AntiAliasedPixels)
        text += Format("%1 anti-aliased pixels not counted\n", {n(r.AntiAliasedPixels)});
    text += comparison.Same ? Tr("The pictures are the same.\n") : Tr("The pictures differ.\n");
    return text;
}

} // namespace lanternix::cli
