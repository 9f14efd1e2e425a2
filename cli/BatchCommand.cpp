// lanternix-cli batch: many pages, several at once, each captured as
// capture captures one, into files of an output folder. The list and the
// file names are checked before any browser starts (BatchList.h); the
// pages are captured by BatchRun.h and reported by BatchReport.h.
#include "cli/BatchList.h"
#include "cli/BatchReport.h"
#include "cli/BatchRun.h"
#include "cli/CaptureOptions.h"
#include "cli/Commands.h"
#include "cli/CompareReport.h"
#include "cli/Options.h"
#include "cli/Signals.h"

#include "l10n/Language.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace lanternix::cli {
namespace {

const char* const kHead =
    "usage: lanternix-cli batch [URL... | -] [--list FILE] [--out-dir DIR]\n"
    "                          [-f FORMAT]... [--name TEMPLATE] [-j N] [--json]\n"
    "                          [--thumb WxH [--lock] [--border COLOR]] [-q N]\n"
    "                          [--isolate] [--browser-url URL]... [capture options]\n"
    "                          [--compare-to DIR [diff options]]\n"
    "\n"
    "Captures many pages, several at once, each as the capture command\n"
    "captures one, and writes each page's picture into the output folder in\n"
    "every format asked for. The addresses are the arguments, or the lines of\n"
    "a list (--list FILE, or - for standard input): one address a line, blank\n"
    "lines and lines starting with # skipped. A page that fails is reported\n"
    "and the others go on. The working files wb.bmp and wb2.bmp are left as\n"
    "they are.\n";
const char* const kTail =
    "\n"
    "Every capture option of the capture command applies to each page:\n"
    "-w, --scale, --view-height, --timeout (for each page), --wait, --wait-for,\n"
    "--no-settle, --selector, --padding, --clip, --hide, --remove, --css, --js,\n"
    "--cookie, --header, --user-agent, --auth, --dark, --reduced-motion and\n"
    "--print; see 'lanternix-cli capture --help'.\n"
    "\n"
    "On a terminal a progress line shows how far the batch has come. Exit\n"
    "status: 0 when every page was captured (and with --compare-to, none\n"
    "changed), 1 when any failed or changed, 2 for a wrong call. Ctrl-C stops\n"
    "the batch: the files already written stay, no file is left half-written,\n"
    "and the browser is ended.\n";

constexpr int kMaxJobs = 32;

std::vector<TBatchPage> PagesOf(const TParsedArgs& args) {
    std::vector<TBatchPage> pages;
    int sources = 0;
    bool fromInput = false;
    auto readList = [&](const std::string& name) {
        ++sources;
        std::vector<TBatchPage> listed;
        if (name == "-") {
            if (fromInput) throw TUsageError("standard input can be read only once");
            fromInput = true;
            listed = ReadAddressList(std::cin);
        } else {
            std::ifstream in(name);
            if (!in) throw std::runtime_error("cannot read the list " + name + ": " + std::strerror(errno));
            listed = ReadAddressList(in);
        }
        for (TBatchPage& page : listed) pages.push_back(std::move(page));
    };
    for (const std::string& list : args.ValuesOf("--list")) {
        if (list.empty()) throw TUsageError("--list needs a file, or - for standard input");
        readList(list);
    }
    int place = 0;
    bool addresses = false;
    for (const std::string& address : args.Files) {
        ++place;
        if (address == "-") {
            readList(address);
        } else {
            addresses = true;
            pages.push_back({place, address, {}});
        }
    }
    if (pages.empty()) throw TUsageError("no addresses: give them as arguments or in a list");
    // A page's number is its line in the list; pages from several sources
    // are numbered in turn instead, so that each keeps a number of its own.
    if (sources + (addresses ? 1 : 0) > 1)
        for (std::size_t i = 0; i < pages.size(); ++i) pages[i].Number = static_cast<int>(i + 1);
    return pages;
}

// --compare-to and the options of the comparison, which go only with it.
void CompareSettingsOf(const TParsedArgs& args, TBatchSettings& settings) {
    const std::string* dir = args.Value("--compare-to");
    if (!dir) {
        for (const TOptionDef& def : CompareOptionDefs())
            if (args.Value(def.Long) || args.Flag(def.Long))
                throw TUsageError(Format("%1 goes with --compare-to", {def.Long}));
        return;
    }
    std::error_code error;
    if (dir->empty() || !std::filesystem::is_directory(*dir, error))
        throw TUsageError(Format("--compare-to needs an earlier batch's folder; '%1' is none", {*dir}));
    if (std::filesystem::equivalent(*dir, settings.OutDir, error))
        throw TUsageError("--compare-to must name another folder than --out-dir");
    settings.CompareTo = *dir;
    settings.Compare = CompareSettingsOf(args);
}

TBatchSettings SettingsOf(const TParsedArgs& args) {
    TBatchSettings settings;
    settings.Capture = CaptureOptionsOf(args);
    for (const std::string& name : args.ValuesOf("--format")) {
        const std::optional<TPictureFormat> format = FormatNamed(name);
        if (!format) throw TUsageError("--format must be png, jpg, gif or bmp, not '" + name + "'");
        if (std::find(settings.Formats.begin(), settings.Formats.end(), *format) == settings.Formats.end())
            settings.Formats.push_back(*format);
    }
    if (settings.Formats.empty()) settings.Formats.push_back(TPictureFormat::Png);
    if (const std::string* dir = args.Value("--out-dir")) {
        if (dir->empty()) throw TUsageError("--out-dir needs a folder");
        settings.OutDir = *dir;
    } else {
        settings.OutDir = ".";
    }
    settings.Quality = QualityOf(args, 1);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    settings.Jobs = static_cast<int>(std::min(cores, 8u));
    if (const std::string* text = args.Value("--jobs")) settings.Jobs = ParseBoundedInt("-j", *text, 1, kMaxJobs);
    if (const std::string* size = args.Value("--thumb")) {
        settings.LockThumb = args.Flag("--lock");
        TThumbSettings thumb;
        ParseThumbSize(*size, settings.LockThumb, thumb);
        if (thumb.Width < 1 || (!settings.LockThumb && thumb.Height < 1))
            throw TUsageError("--thumb must be at least 1 pixel wide and high");
        thumb.Border = false;
        if (const std::string* color = args.Value("--border")) {
            thumb.Border = true;
            thumb.BorderColor = ParseBorderColor(*color);
        }
        settings.Thumb = thumb;
    } else if (args.Flag("--lock") || args.Value("--border")) {
        throw TUsageError("--lock and --border go with --thumb");
    }
    const bool isolate = args.Flag("--isolate");
    settings.Browser = BrowserSourceOf(args.ValuesOf("--browser-url"), [isolate] { return TBrowserSource::Shared(isolate); });
    CompareSettingsOf(args, settings);
    return settings;
}

const std::vector<TOptionDef>& BatchOwnOptionDefs() {
    static const std::vector<TOptionDef> defs = {
        {"--list", nullptr, true, "FILE",
         "read the addresses from FILE (- for standard input)"},
        {"--out-dir", nullptr, true, "DIR",
         "the folder the files go to, made when missing\n"
         "(default: the current folder)"},
        {"--format", "-f", true, "F",
         "png, jpg, gif or bmp (may be repeated; default png)"},
        {"--name", nullptr, true, "TEMPLATE",
         "the name of each page's files, without extension:\n"
         "{n} is the page's line in the list (or its place among\n"
         "the arguments), zero-padded, {host} the address's host,\n"
         "{slug} the address made safe for a file name\n"
         "(default {n}-{slug})"},
        {"--jobs", "-j", true, "N",
         "pages captured at once, 1 to 32 (default: the number\n"
         "of processor cores, at most 8)"},
        {"--thumb", nullptr, true, "WxH",
         "also write a thumbnail of each page, NAME-thumb, in\n"
         "each format, as the thumb command makes it"},
        {"--lock", nullptr, false, nullptr,
         "keep the page's proportions: the thumbnail's height\n"
         "follows from its width"},
        {"--border", nullptr, true, "COLOR",
         "draw a one-pixel border around each thumbnail"},
        kQualityOption,
        {"--json", nullptr, false, nullptr,
         "print one JSON object a line for each page on\n"
         "standard output: n, address, files, width, height,\n"
         "ms and error (null when the page was captured)"},
        {"--isolate", nullptr, false, nullptr,
         "each page in a browser context of its own, so that no\n"
         "cookie, stored data or cached file of one page reaches\n"
         "another; otherwise the pages share the batch's\n"
         "browser as tabs of one browser do (about twice as\n"
         "fast)"},
        {"--browser-url", nullptr, true, "URL",
         "use a browser that runs already instead of starting\n"
         "one: ws:// or wss:// its DevTools address, or\n"
         "http(s)://host:port; given more than once, the pages\n"
         "are spread over the browsers, each page in a browser\n"
         "context of its own"},
        {"--compare-to", nullptr, true, "DIR",
         "compare each page's picture with the one of the same\n"
         "name in DIR (an earlier batch's output folder), as\n"
         "the diff command does; a changed page gets\n"
         "NAME-diff.png, and report.html in the output folder\n"
         "shows them all. --threshold, --count-aa, --ignore,\n"
         "--max-diff-pixels and --max-diff-ratio apply as for\n"
         "diff"},
    };
    return defs;
}

const std::vector<TOptionDef>& BatchOptionDefs() {
    static const std::vector<TOptionDef> defs = [] {
        std::vector<TOptionDef> all = BatchOwnOptionDefs();
        // Unlisted: the usage names them in a paragraph of their own, and
        // the comparison's in --compare-to's help.
        for (const TOptionDef& option : CaptureOptionDefs()) all.push_back(WithHelp(option, nullptr));
        for (const TOptionDef& option : CompareOptionDefs()) all.push_back(WithHelp(option, nullptr));
        return all;
    }();
    return defs;
}

std::string BatchUsage() { return Usage(kHead, BatchOptionDefs(), kTail); }

int RunBatchCommand(const std::vector<std::string>& arguments) {
    const TParsedArgs args = ParseArgs(arguments, BatchOptionDefs());
    const TBatchSettings settings = SettingsOf(args);
    std::vector<TBatchPage> pages = PagesOf(args);
    const std::string* nameTemplate = args.Value("--name");
    NamePages(pages, nameTemplate ? *nameTemplate : "{n}-{slug}");

    std::error_code error;
    std::filesystem::create_directories(settings.OutDir, error);
    if (error || !std::filesystem::is_directory(settings.OutDir))
        throw std::runtime_error("cannot make the output folder " + settings.OutDir + ": " +
                                 (error ? error.message() : std::string("a file of that name is in the way")));

    TBatchReport report(pages.size(), args.Flag("--json"), ::isatty(STDERR_FILENO) == 1);
    TSignalGuard guard;
    const std::vector<TPageOutcome> outcomes = RunBatch(pages, settings, report);
    const int caught = TSignalGuard::Caught();
    report.Summary(caught ? strsignal(caught) : "");
    guard.RaiseIfCaught();
    const bool allCaptured = std::all_of(outcomes.begin(), outcomes.end(), [](const TPageOutcome& outcome) {
        return outcome.Error.empty();
    });
    if (settings.CompareTo.empty()) return allCaptured ? 0 : 1;
    std::vector<std::string> names;
    for (const TBatchPage& page : pages) names.push_back(page.Name);
    const std::vector<std::string> missing = MissingPictures(settings.CompareTo, names);
    const TCompareCounts counts = CountComparisons(outcomes, missing.size());
    const std::string reportFile = WriteCompareReport(settings.OutDir, settings.CompareTo, outcomes, missing);
    std::fprintf(stderr, "lanternix-cli: %s; %s\n", CompareSummary(settings.CompareTo, counts).c_str(),
                 Format("the report is %1", {reportFile}).c_str());
    return allCaptured && counts.Changed == 0 ? 0 : 1;
}

} // namespace

const TCommand BatchCommand{"batch", "capture many pages, several at once, into an output folder", BatchUsage,
                            RunBatchCommand,
                            BatchOptionDefs};

} // namespace lanternix::cli
