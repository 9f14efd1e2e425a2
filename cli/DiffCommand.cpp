// lanternix-cli diff: two pictures of a page compared, rows lined up first,
// so that a page that grew reports the rows it gained rather than every
// row below them as changed. Exit status as cmp and diff give it: 0 the
// same (within the tolerance), 1 different, 2 a wrong call or a picture
// that cannot be read.
#include "cli/Commands.h"
#include "cli/Comparison.h"
#include "cli/Options.h"

#include "l10n/Language.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <new>

namespace lanternix::cli {
namespace {

const char* const kUsage =
    "usage: lanternix-cli diff A B [-o DIFF.png] [--json] [--threshold T] [--count-aa]\n"
    "                          [--ignore X,Y,W,H]... [--max-diff-pixels N] [--max-diff-ratio R]\n"
    "\n"
    "Compares picture B with picture A (BMP, PNG, JPEG or GIF). Rows are lined\n"
    "up first: rows only B has are reported as inserted, rows only A had as\n"
    "removed, and the rows on either side are compared pixel by pixel.\n"
    "Exit status: 0 the same, 1 different, 2 a wrong call or an unreadable\n"
    "picture.\n"
    "\n"
    "  -o FILE              write a diff picture: B faded, changed pixels red,\n"
    "                       anti-aliased ones yellow, inserted rows green,\n"
    "                       removed rows a magenta line\n"
    "  --json               print the outcome as one JSON object\n"
    "  --threshold T        colour distance a pixel must pass to count as\n"
    "                       changed, 0 to 1 (default 0.1)\n"
    "  --count-aa           count anti-aliased pixels as changed\n"
    "  --ignore X,Y,W,H     leave an area of B out (may be given more than once)\n"
    "  --max-diff-pixels N  the same with up to N changed pixels\n"
    "  --max-diff-ratio R   the same with up to this share of pixels changed,\n"
    "                       0 to 1 (default: no change at all)\n";

constexpr int kExitTrouble = 2;

double ParseFraction(const std::string& option, const std::string& text) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !(value >= 0 && value <= 1))
        throw TUsageError(Format("%1 must be a number from 0 to 1, not '%2'", {option, text}));
    return value;
}

std::uint64_t ParseCount(const std::string& option, const std::string& text) {
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw TUsageError(Format("%1 must be a whole number of 0 or more, not '%2'", {option, text}));
    return value;
}

TRect ParseArea(const std::string& text) {
    TRect area;
    std::int32_t* parts[] = {&area.X, &area.Y, &area.Width, &area.Height};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (std::size_t i = 0; i < 4; ++i) {
        auto [next, ec] = std::from_chars(at, end, *parts[i]);
        const bool last = i == 3;
        if (ec != std::errc() || (last ? next != end : next == end || *next != ','))
            throw TUsageError(Format("--ignore must be X,Y,W,H in whole pixels, not '%1'", {text}));
        at = next + 1;
    }
    if (area.X < 0 || area.Y < 0 || area.Width <= 0 || area.Height <= 0)
        throw TUsageError(Format("--ignore must be X,Y,W,H in whole pixels, not '%1'", {text}));
    return area;
}

TCompareSettings SettingsOf(const TParsedArgs& args) {
    TCompareSettings settings;
    if (const std::string* text = args.Value("--threshold"))
        settings.Options.Threshold = ParseFraction("--threshold", *text);
    settings.Options.CountAntiAliased = args.Flag("--count-aa");
    for (const std::string& text : args.ValuesOf("--ignore")) settings.Options.Ignore.push_back(ParseArea(text));
    // Either limit alone leaves the other open; neither allows no change.
    const std::string* pixels = args.Value("--max-diff-pixels");
    const std::string* ratio = args.Value("--max-diff-ratio");
    settings.Tolerance.MaxPixels = pixels ? ParseCount("--max-diff-pixels", *pixels)
                                          : ratio ? std::numeric_limits<std::uint64_t>::max() : 0;
    settings.Tolerance.MaxRatio = ratio ? ParseFraction("--max-diff-ratio", *ratio) : pixels ? 1.0 : 0.0;
    return settings;
}

int RunDiff(const std::vector<std::string>& Args) {
    const TParsedArgs args = ParseArgs(Args, {
        {"--output", "-o", true},
        {"--json", nullptr, false},
        {"--threshold", nullptr, true},
        {"--count-aa", nullptr, false},
        {"--ignore", nullptr, true},
        {"--max-diff-pixels", nullptr, true},
        {"--max-diff-ratio", nullptr, true},
    });
    if (args.Files.size() != 2) throw TUsageError("diff compares two pictures, A and B");
    const TCompareSettings settings = SettingsOf(args);
    std::optional<TOutput> diff;
    if (const std::string* file = args.Value("--output")) {
        const auto format = FormatOfFileName(*file);
        if (!format) throw TUsageError(Format("cannot write '%1': give it a .png, .bmp, .jpg or .gif name", {*file}));
        diff = TOutput{*file, *format};
    }
    try {
        const TFileComparison comparison = CompareFiles(args.Files[0], args.Files[1], settings, diff);
        const std::string text =
            args.Flag("--json") ? ComparisonJson(comparison).dump() + "\n" : ComparisonSummary(comparison);
        std::fputs(text.c_str(), stdout);
        return comparison.Same ? 0 : 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "lanternix-cli diff: %s\n", Tr("内存不足"));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lanternix-cli diff: %s\n", TranslateMessage(error.what()).c_str());
    }
    return kExitTrouble;
}

} // namespace

const TCommand DiffCommand{"diff", "compare two pictures of a page", kUsage, RunDiff};

} // namespace lanternix::cli
