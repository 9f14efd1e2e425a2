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
#include "raster/Defaults.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace lanternix::cli {
namespace {

const char* const kUsage =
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
    "they are.\n"
    "\n"
    "  --list FILE       read the addresses from FILE (- for standard input)\n"
    "  --out-dir DIR     the folder the files go to, made when missing\n"
    "                    (default: the current folder)\n"
    "  -f, --format F    png, jpg, gif or bmp (may be repeated; default png)\n"
    "  --name TEMPLATE   the name of each page's files, without extension:\n"
    "                    {n} is the page's line in the list (or its place among\n"
    "                    the arguments), zero-padded, {host} the address's host,\n"
    "                    {slug} the address made safe for a file name\n"
    "                    (default {n}-{slug})\n"
    "  -j, --jobs N      pages captured at once, 1 to 32 (default: the number\n"
    "                    of processor cores, at most 8)\n"
    "  --thumb WxH       also write a thumbnail of each page, NAME-thumb, in\n"
    "                    each format, as the thumb command makes it\n"
    "  --lock            keep the page's proportions: the thumbnail's height\n"
    "                    follows from its width\n"
    "  --border COLOR    draw a one-pixel border around each thumbnail\n"
    "  -q, --quality N   JPEG quality, 1 to 100 (default 85)\n"
    "  --json            print one JSON object a line for each page on\n"
    "                    standard output: n, address, files, width, height,\n"
    "                    ms and error (null when the page was captured)\n"
    "  --isolate         each page in a browser context of its own, so that no\n"
    "                    cookie, stored data or cached file of one page reaches\n"
    "                    another; otherwise the pages share the batch's\n"
    "                    browser as tabs of one browser do (about twice as\n"
    "                    fast)\n"
    "  --browser-url URL use a browser that runs already instead of starting\n"
    "                    one: ws:// or wss:// its DevTools address, or\n"
    "                    http(s)://host:port; given more than once, the pages\n"
    "                    are spread over the browsers, each page in a browser\n"
    "                    context of its own\n"
    "  --compare-to DIR  compare each page's picture with the one of the same\n"
    "                    name in DIR (an earlier batch's output folder), as\n"
    "                    the diff command does; a changed page gets NAME-diff.png,\n"
    "                    and report.html in the output folder shows them all.\n"
    "                    --threshold, --count-aa, --ignore, --max-diff-pixels\n"
    "                    and --max-diff-ratio apply as for diff\n"
    "\n"
    "Every capture option of the capture command applies to each page:\n"
    "-w, --scale, --view-height, --timeout (for each page), --wait, --wait-for,\n"
    "--no-settle, --selector, --padding, --clip, --hide, --remove, --css, --js,\n"
    "--cookie, --header, --user-agent, --auth, --dark, --reduced-motion and\n"
    "--print; see 'lanternix-cli capture --help'.\n"
    "\n"
    "On a terminal a progress line shows how far the batch has come. Exit\n"
    "status: 0 when every page was captured (and with --compare-to, none\n"
    "changed), 1 when any failed or changed, 2 for a wrong call. Ctrl-C stops the batch: the files already written stay, no file is\n"
    "left half-written, and the browser is ended.\n";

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
    settings.Request = CaptureRequestOf(args);
    settings.Request.Address = "about:blank"; // each page's own comes later
    try {
        settings.Request.Validate();
    } catch (const std::invalid_argument& error) {
        throw TUsageError(error.what());
    }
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
    settings.Quality = defaults::JpegQuality;
    if (const std::string* text = args.Value("--quality")) settings.Quality = ParseBoundedInt("-q", *text, 1, 100);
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
    settings.BrowserUrls = args.ValuesOf("--browser-url");
    settings.Isolate = args.Flag("--isolate");
    CompareSettingsOf(args, settings);
    return settings;
}

int RunBatchCommand(const std::vector<std::string>& arguments) {
    std::vector<TOptionDef> defs = CaptureOptionDefs();
    defs.insert(defs.end(), {{"--list", nullptr, true},
                             {"--out-dir", nullptr, true},
                             {"--format", "-f", true},
                             {"--name", nullptr, true},
                             {"--jobs", "-j", true},
                             {"--thumb", nullptr, true},
                             {"--lock", nullptr, false},
                             {"--border", nullptr, true},
                             {"--quality", "-q", true},
                             {"--json", nullptr, false},
                             {"--isolate", nullptr, false},
                             {"--compare-to", nullptr, true}});
    const std::vector<TOptionDef> compare = CompareOptionDefs();
    defs.insert(defs.end(), compare.begin(), compare.end());
    const TParsedArgs args = ParseArgs(arguments, defs);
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

const TCommand BatchCommand{"batch", "capture many pages, several at once, into an output folder", kUsage, RunBatchCommand};

} // namespace lanternix::cli
