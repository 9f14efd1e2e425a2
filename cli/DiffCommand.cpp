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

const char* const kHead =
    "usage: lanternix-cli diff A B [-o DIFF.png] [--json] [--threshold T] [--count-aa]\n"
    "                          [--ignore X,Y,W,H]... [--max-diff-pixels N] [--max-diff-ratio R]\n"
    "\n"
    "Compares picture B with picture A (BMP, PNG, JPEG or GIF). Rows are lined\n"
    "up first: rows only B has are reported as inserted, rows only A had as\n"
    "removed, and the rows on either side are compared pixel by pixel.\n"
    "Exit status: 0 the same, 1 different, 2 a wrong call or an unreadable\n"
    "picture.\n";

const std::vector<TOptionDef>& DiffOptionDefs() {
    static const std::vector<TOptionDef> defs = [] {
        std::vector<TOptionDef> all = {
            {"--output", "-o", true, "FILE",
             "write a diff picture: B faded, changed pixels red,\n"
             "anti-aliased ones yellow, inserted rows green,\n"
             "removed rows a magenta line"},
            {"--json", nullptr, false, nullptr, "print the outcome as one JSON object"},
        };
        const std::vector<TOptionDef> compare = CompareOptionDefs();
        all.insert(all.end(), compare.begin(), compare.end());
        return all;
    }();
    return defs;
}

std::string DiffUsage() { return Usage(kHead, DiffOptionDefs()); }

constexpr int kExitTrouble = 2;

int RunDiff(const std::vector<std::string>& Args) {
    const TParsedArgs args = ParseArgs(Args, DiffOptionDefs());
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

const TCommand DiffCommand{"diff", "compare two pictures of a page", DiffUsage, RunDiff, DiffOptionDefs};

} // namespace lanternix::cli
