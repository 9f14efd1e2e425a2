/*
 * Compares pictures. CompareOptionDefs and CompareSettingsOf turn the options into
 * TCompareSettings. CompareFiles decodes two files in parallel and runs ComparePictures and
 * SameWithin on them. CompareWithReference finds a page's earlier picture in a reference folder,
 * compares the two, and writes or removes the diff file. MissingPictures lists reference pictures
 * that no page of the batch produced, and ComparisonJson and ComparisonSummary report a
 * TFileComparison as JSON or as translated lines of text.
 */
#include "cli/Comparison.h"

#include "compare/PictureFile.h"
#include "l10n/Language.h"

#include <exception>
#include <limits>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

namespace lanternix::cli {
namespace {

// The regions a summary lists; the JSON has them all.
constexpr std::size_t kRegionsShown = 10;

nlohmann::ordered_json Size(std::int32_t width, std::int32_t height) { return {{"width", width}, {"height", height}}; }

// Ratios above 0 but below 0.01% get four decimals so they do not read as "0.00%": 0.00003 gives
// "0.0030%", while 0.25 gives "25.00%".
std::string Percent(double ratio) {
    char text[32];
    std::snprintf(text, sizeof text, ratio > 0 && ratio < 0.0001 ? "%.4f%%" : "%.2f%%", ratio * 100);
    return text;
}

double ParseFraction(const std::string& option, const std::string& text) {
    const std::optional<double> value = ReadNumber<double>(text);
    // Written as a negated range test so that NaN is refused too, since every comparison with NaN
    // is false.
    if (!value || !(*value >= 0 && *value <= 1))
        throw TUsageError(Format("%1 must be a number from 0 to 1, not '%2'", {option, text}));
    return *value;
}

std::uint64_t ParseCount(const std::string& option, const std::string& text) {
    const std::optional<std::uint64_t> value = ReadNumber<std::uint64_t>(text);
    if (!value) throw TUsageError(Format("%1 must be a whole number of 0 or more, not '%2'", {option, text}));
    return *value;
}

TRect ParseArea(const std::string& text) {
    const std::optional<std::vector<std::int32_t>> numbers = ReadNumbers<std::int32_t>(text, 4);
    if (!numbers) throw TUsageError(Format("--ignore must be X,Y,W,H in whole pixels, not '%1'", {text}));
    const TRect area{(*numbers)[0], (*numbers)[1], (*numbers)[2], (*numbers)[3]};
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // X + Width and Y + Height must fit in an int32, tested by subtraction so the test itself
    // cannot overflow. For example, X 2147483000 with Width 1000 is refused.
    if (area.X < 0 || area.Y < 0 || area.Width <= 0 || area.Height <= 0 || area.X > kMax - area.Width ||
        area.Y > kMax - area.Height)
        throw TUsageError(Format("--ignore must be X,Y,W,H in whole pixels, not '%1'", {text}));
    return area;
}

} // namespace

std::vector<TOptionDef> CompareOptionDefs() {
    return {
        {"--threshold", nullptr, true, "T",
         "colour distance a pixel must pass to count as\n"
         "changed, 0 to 1 (default 0.1)"},
        {"--count-aa", nullptr, false, nullptr, "count anti-aliased pixels as changed"},
        {"--ignore", nullptr, true, "X,Y,W,H", "leave an area of B out (may be given more than once)"},
        {"--max-diff-pixels", nullptr, true, "N", "the same with up to N changed pixels"},
        {"--max-diff-ratio", nullptr, true, "R",
         "the same with up to this share of pixels changed,\n"
         "0 to 1 (default: no change at all)"},
    };
}

TCompareSettings CompareSettingsOf(const TParsedArgs& args) {
    TCompareSettings settings;
    if (const std::string* text = args.Value("--threshold"))
        settings.Options.Threshold = ParseFraction("--threshold", *text);
    settings.Options.CountAntiAliased = args.Flag("--count-aa");
    for (const std::string& text : args.ValuesOf("--ignore")) settings.Options.Ignore.push_back(ParseArea(text));
    // Either limit alone leaves the other open; neither allows no change.
    const std::string* pixels = args.Value("--max-diff-pixels");
    const std::string* ratio = args.Value("--max-diff-ratio");
    // With neither option the limits are 0 pixels and ratio 0.0. With only --max-diff-pixels 50
    // they are 50 and 1.0. With only --max-diff-ratio 0.01 they are the largest count and 0.01.
    // With both, each limit is taken as given.
    settings.Tolerance.MaxPixels = pixels ? ParseCount("--max-diff-pixels", *pixels)
                                          : ratio ? std::numeric_limits<std::uint64_t>::max() : 0;
    settings.Tolerance.MaxRatio = ratio ? ParseFraction("--max-diff-ratio", *ratio) : pixels ? 1.0 : 0.0;
    return settings;
}

TFileComparison CompareFiles(const std::string& a, const std::string& b, const TCompareSettings& settings,
                             TBitmap* diff) {
    // Decoding is most of the time; the two files take a core each.
    TBitmap pictureA;
    std::vector<std::uint64_t> hashesA;
    std::exception_ptr failureA;
    // A is decoded on a second thread and B on this one. Failures are kept as exception_ptr
    // because an exception leaving a thread's function ends the program. The join must come before
    // anything A's thread wrote is read, and A's failure is rethrown first, so when both fail A's
    // error is the one reported.
    std::thread readA([&] {
        try {
            pictureA = ReadPicture(a, 0, &hashesA);
        } catch (...) {
            failureA = std::current_exception();
        }
    });
    TBitmap pictureB;
    std::vector<std::uint64_t> hashesB;
    std::exception_ptr failureB;
    try {
        pictureB = ReadPicture(b, 0, &hashesB);
    } catch (...) {
        failureB = std::current_exception();
    }
    readA.join();
    if (failureA) std::rethrow_exception(failureA);
    if (failureB) std::rethrow_exception(failureB);

    TFileComparison comparison;
    // The hashes filled in while decoding are passed along with the two pictures.
    comparison.Result = ComparePictures(pictureA, pictureB, settings.Options, diff, {&hashesA, &hashesB});
    comparison.Same = SameWithin(comparison.Result, settings.Tolerance);
    return comparison;
}

void WriteDiffPicture(const TBitmap& diff, const TOutput& output) {
    // The diff goes out in the output's format; CompareWithReference always asks for PNG.
    WritePicture(diff, output.Format, output.FileName, 90, TPngCompression::Fast);
}

TPageComparison CompareWithReference(const std::string& picture, const std::string& referenceDir,
                                     const std::string& name, const std::string& diffFile,
                                     const TCompareSettings& settings) {
    namespace fs = std::filesystem;
    TPageComparison page;
    // Extensions are tried with the new picture's own first, then the fixed list, and the first
    // regular file found wins. So home.jpg with both home.png and home.jpg in the folder is
    // compared with home.jpg. An error while checking counts as no file.
    std::vector<std::string> extensions{fs::path(picture).extension().string()};
    for (const char* other : {".png", ".jpg", ".jpeg", ".gif", ".bmp"}) extensions.push_back(other);
    for (const std::string& extension : extensions) {
        const fs::path candidate = fs::path(referenceDir) / (name + extension);
        std::error_code error;
        if (fs::is_regular_file(candidate, error)) {
            page.Reference = candidate.string();
            break;
        }
    }
    // With no reference, no comparison is run and the page keeps its default Status.
    if (page.Reference.empty()) return page;
    TBitmap diff;
    // The reference is A and the new picture B, so inserted rows are rows of the new picture.
    page.Outcome = CompareFiles(page.Reference, picture, settings, &diff);
    page.Status = page.Outcome.Same ? TPageStatus::Same : TPageStatus::Changed;
    std::error_code ignored;
    if (page.Status == TPageStatus::Changed) {
        WriteDiffPicture(diff, {diffFile, TPictureFormat::Png});
        page.Diff = diffFile;
    } else {
        // A page found the same removes any diff file left by an earlier run; errors, such as
        // there being no file, are ignored.
        fs::remove(diffFile, ignored);
    }
    return page;
}

std::vector<std::string> MissingPictures(const std::string& referenceDir, const std::vector<std::string>& names) {
    namespace fs = std::filesystem;
    const std::set<std::string> present(names.begin(), names.end());
    std::map<std::string, std::string> missing; // by name
    std::error_code error;
    // An error opening or walking the folder stops the listing quietly and keeps what was found so
    // far.
    for (fs::directory_iterator it(referenceDir, error), end; !error && it != end; it.increment(error)) {
        const fs::path file = it->path();
        const std::string stem = file.stem().string();
        // Files whose stem ends in -thumb or -diff, and files FormatOfFileName does not take for
        // pictures, are skipped.
        const bool derived = stem.ends_with("-thumb") || stem.ends_with("-diff");
        std::error_code ignored;
        if (!it->is_regular_file(ignored) || derived || !FormatOfFileName(file.filename().string())) continue;
        // Keyed by stem, so the result is sorted by name and holds one file per name: emplace
        // keeps the first one met.
        if (!present.count(stem)) missing.emplace(stem, file.string());
    }
    std::vector<std::string> files;
    for (const auto& [name, file] : missing) files.push_back(file);
    return files;
}

const char* StatusName(TPageStatus status) {
    switch (status) {
    case TPageStatus::Same:
        return "same";
    case TPageStatus::Changed:
        return "changed";
    case TPageStatus::New:
        break;
    }
    // New, and any value outside the cases, gives "new".
    return "new";
}

nlohmann::ordered_json ComparisonJson(const TFileComparison& comparison) {
    const TComparison& r = comparison.Result;
    using json = nlohmann::ordered_json;
    // Removed runs also carry at_b, their row in B, and every region is listed, unlike in the
    // summary.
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

// Lists the sizes, any width difference, the inserted and removed runs, the changed count, at most
// kRegionsShown regions and any anti-aliased count, and ends with the verdict. With 13 regions,
// the first ten are shown, then "and 3 more".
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
    // The anti-aliased line appears only when the count is not zero.
    if (r.AntiAliasedPixels)
        text += Format("%1 anti-aliased pixels not counted\n", {n(r.AntiAliasedPixels)});
    text += comparison.Same ? Tr("The pictures are the same.\n") : Tr("The pictures differ.\n");
    return text;
}

} // namespace lanternix::cli
