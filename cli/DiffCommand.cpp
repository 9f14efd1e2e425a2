// lanternix-cli diff: two pictures of a page compared, rows lined up first,
// so that a page that grew reports the rows it gained rather than every
// row below them as changed. Exit status as cmp and diff give it: 0 the
// same (within the tolerance), 1 different, 2 a wrong call or a picture
// that cannot be read.
#include "cli/Commands.h"
#include "cli/Comparison.h"
#include "cli/Options.h"

#include "l10n/Language.h"

#include <cstdio>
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

int RunDiff(const std::vector<std::string>& Args) {
    std::vector<TOptionDef> defs = CompareOptionDefs();
    defs.insert(defs.end(), {{"--output", "-o", true}, {"--json", nullptr, false}});
    const TParsedArgs args = ParseArgs(Args, defs);
    if (args.Files.size() != 2) throw TUsageError("diff compares two pictures, A and B");
    const TCompareSettings settings = CompareSettingsOf(args);
    std::optional<TOutput> diff;
    if (const std::string* file = args.Value("--output")) {
        const auto format = FormatOfFileName(*file);
        if (!format) throw TUsageError(Format("cannot write '%1': give it a .png, .bmp, .jpg or .gif name", {*file}));
        diff = TOutput{*file, *format};
    }
    try {
        TBitmap picture;
        const TFileComparison comparison = CompareFiles(args.Files[0], args.Files[1], settings, diff ? &picture : nullptr);
        if (diff) WriteDiffPicture(picture, *diff);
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
