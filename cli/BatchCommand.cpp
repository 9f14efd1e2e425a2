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
#include "cli/JobFile.h"
#include "cli/Options.h"
#include "cli/Signals.h"

#include "l10n/Language.h"
#include "raster/FileReplacement.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

namespace lanternix::cli {
namespace {

const char* const kHead =
    "usage: lanternix-cli batch [URL... | -] [--list FILE] [--out-dir DIR]\n"
    "                          [-f FORMAT]... [--name TEMPLATE] [-j N] [--json] [-v]\n"
    "                          [--thumb WxH [--lock] [--border COLOR]] [-q N]\n"
    "                          [-w W,W...] [--scale F,F...] [--retries N]\n"
    "                          [--failed FILE] [--resume] [--job FILE] [--isolate]\n"
    "                          [--recycle N] [--browser-url URL [--slots N]]...\n"
    "                          [capture options]\n"
    "                          [--compare-to DIR [diff options]]\n"
    "\n"
    "Captures many pages, several at once, each as the capture command\n"
    "captures one, and writes each page's picture into the output folder in\n"
    "every format asked for. The addresses are the arguments, or the lines of\n"
    "a list (--list FILE, or - for standard input): one address a line, blank\n"
    "lines and lines starting with # skipped. A page that fails for a reason\n"
    "that may pass (a network error, a time-out, a crashed tab or browser) is\n"
    "tried again after a short wait; one that fails for good (a missing file,\n"
    "a failing --js, no element for --selector) is reported at once, and the\n"
    "others go on. The working files wb.bmp and wb2.bmp are left as they are.\n";
const char* const kTail =
    "\n"
    "Every other capture option of the capture command applies to each page:\n"
    "--view-height, --timeout (for each try of each page), --wait, --wait-for,\n"
    "--no-settle, --no-freeze, --selector, --padding, --clip, --hide, --remove,\n"
    "--css, --js, --cookie, --header, --user-agent, --auth, --dark,\n"
    "--reduced-motion, --print, --reject-consent and --block-ads; see\n"
    "'lanternix-cli capture --help'.\n"
    "\n"
    "On a terminal a progress line shows how far the batch has come. Exit\n"
    "status: 0 when every page was captured (and with --compare-to, none\n"
    "changed), 1 when any failed or changed, 2 for a wrong call. Ctrl-C stops\n"
    "the batch: the files already written stay, no file is left half-written,\n"
    "and the browser is ended.\n";

constexpr int kMaxJobs = 32;
constexpr int kMaxRetries = 10;
// Pages a batch's own browser captures before a new one takes over. A
// browser may hold on to more memory with each page it loads (a site's
// leaks, its caches); a start every 200 pages costs too little to measure
// (bench/batch_memory.sh).
constexpr int kDefaultRecycle = 200;
constexpr int kMaxRecycle = 1'000'000;

// The addresses of the arguments and lists. jobPages: how many a job file
// adds after them.
std::vector<TBatchPage> PagesOf(const TParsedArgs& args, std::size_t jobPages) {
    std::vector<TBatchPage> pages;
    int sources = jobPages > 0 ? 1 : 0;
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
            TBatchPage page;
            page.Number = place;
            page.Address = address;
            pages.push_back(std::move(page));
        }
    }
    if (pages.empty() && jobPages == 0) throw TUsageError("no addresses: give them as arguments or in a list");
    // A page's number is its line in the list; pages from several sources
    // are numbered in turn instead, so that each keeps a number of its own.
    if (sources + (addresses ? 1 : 0) > 1)
        for (std::size_t i = 0; i < pages.size(); ++i) pages[i].Number = static_cast<int>(i + 1);
    return pages;
}

// --compare-to and the options of the comparison, which go only with it.
// --compare-to's folder, which must be there.
std::string CompareToOf(const TParsedArgs& args) {
    const std::string& dir = *args.Value("--compare-to");
    std::error_code error;
    if (dir.empty() || !std::filesystem::is_directory(dir, error))
        throw TUsageError(Format("--compare-to needs an earlier batch's folder; '%1' is none", {dir}));
    return dir;
}

void CompareSettingsOf(const TParsedArgs& args, TBatchSettings& settings) {
    if (!args.Value("--compare-to")) {
        for (const TOptionDef& def : CompareOptionDefs())
            if (args.Value(def.Long) || args.Flag(def.Long))
                throw TUsageError(Format("%1 goes with --compare-to", {def.Long}));
        return;
    }
    const std::string dir = CompareToOf(args);
    std::error_code error;
    if (std::filesystem::equivalent(dir, settings.OutDir, error))
        throw TUsageError("--compare-to must name another folder than --out-dir");
    settings.CompareTo = dir;
    settings.Compare = CompareSettingsOf(args);
}

// The values of an option that takes a list, given once with commas or
// several times: "-w 375,768 -w 1280". Each once, in the order given.
std::vector<std::string> ListOf(const TParsedArgs& args, const std::string& option, const std::string& shown) {
    std::vector<std::string> items;
    for (const std::string& value : args.ValuesOf(option)) {
        for (std::size_t start = 0; start <= value.size();) {
            const std::size_t comma = std::min(value.find(',', start), value.size());
            const std::string item = value.substr(start, comma - start);
            if (item.empty()) throw TUsageError(shown + " needs a list such as 375,768,1280, not '" + value + "'");
            if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
            start = comma + 1;
        }
    }
    return items;
}

// The options without -w and --scale, whose lists are read an item at a
// time.
TParsedArgs WithoutSizes(TParsedArgs args) {
    for (const char* option : {"--width", "--scale"}) {
        args.Values.erase(option);
        args.AllValues.erase(option);
    }
    return args;
}

// Every page at every width and scale asked for, each with the capture
// options of its own.
std::vector<TBatchPage> SizedPages(const TParsedArgs& args, const std::vector<TBatchPage>& addresses) {
    const std::vector<std::string> widths = ListOf(args, "--width", "-w");
    const std::vector<std::string> scales = ListOf(args, "--scale", "--scale");
    return PagesBySize(addresses, CaptureOptionsOf(WithoutSizes(args)), widths, scales);
}

// Each value of a page's options alone, as a job file gives them: every
// width and scale of its lists, each capture option, its name's template.
// Whether they work together is known once they are merged (AllPages).
void CheckPageValues(const TParsedArgs& options) {
    TCaptureOptions sized;
    for (const std::string& width : ListOf(options, "--width", "-w")) ReadWidth(width, sized);
    for (const std::string& scale : ListOf(options, "--scale", "--scale")) ParseScale(scale);
    CheckCaptureValues(WithoutSizes(options));
    if (const std::string* name = options.Value("--name")) CheckNameTemplate(*name);
}

// Every page of the batch at every size: the addresses of the arguments and
// lists with the batch's options, then the pages of the job file, each with
// the batch's options and its own over them. A page's options that cannot
// work together are a wrong call naming its line.
std::vector<TBatchPage> AllPages(const TParsedArgs& args, const TJobFile& job, const std::string& jobFile) {
    const std::vector<TBatchPage> addresses = PagesOf(args, job.Pages.size());
    std::vector<TBatchPage> pages = addresses.empty() ? addresses : SizedPages(args, addresses);
    int number = static_cast<int>(addresses.size());
    for (const TJobPage& listed : job.Pages) {
        TBatchPage page;
        page.Number = ++number;
        page.Address = listed.Address;
        const TParsedArgs own = Overridden(args, listed.Options, listed.FlagsOff);
        try {
            for (TBatchPage& sized : SizedPages(own, {page})) {
                if (const std::string* name = listed.Options.Value("--name")) sized.NameTemplate = *name;
                pages.push_back(std::move(sized));
            }
        } catch (const TUsageError& error) {
            throw TUsageError(jobFile + ":" + std::to_string(listed.Line) + ": " + error.what());
        }
    }
    return pages;
}

// The default name: the address's, then its width and scale where there
// are several of them.
std::string DefaultName(const std::vector<TBatchPage>& pages) {
    std::set<std::string> widths, scales;
    for (const TBatchPage& page : pages) {
        widths.insert(page.Width);
        scales.insert(page.Scale);
    }
    return std::string("{n}-{slug}") + (widths.size() > 1 ? "-{width}" : "") + (scales.size() > 1 ? "@{scale}x" : "");
}

// The addresses that failed, in the form --list reads, each on the line of
// its number, so that a batch of that list names its files as this one
// did; written whole or not at all.
void WriteFailedList(const std::string& name, const std::vector<TPageOutcome>& outcomes) {
    std::map<int, std::string> failed;
    for (const TPageOutcome& outcome : outcomes)
        if (!outcome.Error.empty()) failed.emplace(outcome.Page.Number, outcome.Page.Address);
    std::string text;
    int line = 1;
    for (const auto& [number, address] : failed) {
        for (; line < number; ++line) text += '\n';
        text += address + '\n';
        ++line;
    }
    try {
        WriteWholeFile(name, text);
    } catch (const std::system_error& error) {
        throw std::runtime_error("cannot write the list of failed pages " + name + ": " + error.code().message());
    }
}

// Each --slots as given.
std::vector<int> SlotValues(const TParsedArgs& args) {
    std::vector<int> slots;
    for (const std::string& text : args.ValuesOf("--slots")) slots.push_back(ParseBoundedInt("--slots", text, 1, kMaxJobs));
    return slots;
}

// --recycle: pages of the batch's own browser before a new one takes over.
int RecycleOf(const TParsedArgs& args) {
    const std::string* text = args.Value("--recycle");
    return text ? ParseBoundedInt("--recycle", *text, 0, kMaxRecycle) : kDefaultRecycle;
}

// The slots of each --browser-url: one --slots for them all, or one for
// each in the order given ("--browser-url A --slots 2 --browser-url B
// --slots 1"); 1 each without any.
std::vector<int> SlotsOf(const TParsedArgs& args, std::size_t addresses) {
    const std::vector<std::string> given = args.ValuesOf("--slots");
    if (given.empty()) return std::vector<int>(addresses, 1);
    if (addresses == 0) throw TUsageError("--slots goes with --browser-url");
    if (given.size() != 1 && given.size() != addresses)
        throw TUsageError(Format("--slots is given %1 times for %2 addresses: once for all of them, or once for "
                                 "each --browser-url",
                                 {std::to_string(given.size()), std::to_string(addresses)}));
    std::vector<int> slots = SlotValues(args);
    if (slots.size() == 1) slots.resize(addresses, slots.front());
    return slots;
}

// Where the pages are captured: the batch's own browser, or each address
// of the pool as a place of its own, so that one busy or gone is rested or
// dropped alone.
void BrowsersOf(const TParsedArgs& args, TBatchSettings& settings) {
    const std::vector<std::string> addresses = args.ValuesOf("--browser-url");
    const std::vector<int> slots = SlotsOf(args, addresses.size());
    if (args.Value("--recycle") && !addresses.empty())
        throw TUsageError("--recycle is for the batch's own browser, not --browser-url");
    const int recycle = RecycleOf(args);
    if (addresses.empty()) {
        settings.Browsers.push_back({TBrowserSource::Shared(args.Flag("--isolate"), recycle), "", settings.Jobs});
        return;
    }
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const TBrowserAddress address = BrowserAddressOf(addresses[i]);
        settings.Browsers.push_back({TBrowserSource::Remote({address}), address.Display(), slots[i]});
    }
}

// The settings' values, each read by its option's own rules.
std::vector<TPictureFormat> FormatsOf(const TParsedArgs& args) {
    std::vector<TPictureFormat> formats;
    for (const std::string& name : args.ValuesOf("--format")) {
        const std::optional<TPictureFormat> format = FormatNamed(name);
        if (!format) throw TUsageError("--format must be png, jpg, gif or bmp, not '" + name + "'");
        if (std::find(formats.begin(), formats.end(), *format) == formats.end()) formats.push_back(*format);
    }
    if (formats.empty()) formats.push_back(TPictureFormat::Png);
    return formats;
}

std::string OutDirOf(const TParsedArgs& args) {
    const std::string* dir = args.Value("--out-dir");
    if (dir && dir->empty()) throw TUsageError("--out-dir needs a folder");
    return dir ? *dir : ".";
}

int JobsOf(const TParsedArgs& args) {
    if (const std::string* text = args.Value("--jobs")) return ParseBoundedInt("-j", *text, 1, kMaxJobs);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<int>(std::min(cores, 8u));
}

int RetriesOf(const TParsedArgs& args) {
    const std::string* text = args.Value("--retries");
    return text ? ParseBoundedInt("--retries", *text, 0, kMaxRetries) : TBatchSettings{}.Retries;
}

// --thumb, with --lock and --border; nothing without --thumb.
std::optional<TThumbSettings> ThumbOf(const TParsedArgs& args) {
    std::optional<TThumbSettings> thumb;
    const bool lock = args.Flag("--lock");
    if (const std::string* size = args.Value("--thumb")) {
        thumb.emplace();
        ParseThumbSize(*size, lock, *thumb);
        if (thumb->Width < 1 || (!lock && thumb->Height < 1))
            throw TUsageError("--thumb must be at least 1 pixel wide and high");
        thumb->Border = false;
    }
    if (const std::string* color = args.Value("--border")) {
        const TColor border = ParseBorderColor(*color);
        if (thumb) {
            thumb->Border = true;
            thumb->BorderColor = border;
        }
    }
    return thumb;
}

TBatchSettings SettingsOf(const TParsedArgs& args) {
    TBatchSettings settings;
    settings.Formats = FormatsOf(args);
    settings.OutDir = OutDirOf(args);
    settings.Quality = QualityOf(args, 1);
    settings.Jobs = JobsOf(args);
    if (!args.Value("--thumb") && (args.Flag("--lock") || args.Value("--border")))
        throw TUsageError("--lock and --border go with --thumb");
    settings.Thumb = ThumbOf(args);
    settings.LockThumb = settings.Thumb && args.Flag("--lock");
    settings.Retries = RetriesOf(args);
    settings.Resume = args.Flag("--resume");
    BrowsersOf(args, settings);
    CompareSettingsOf(args, settings);
    return settings;
}

// Each of the batch's own options alone, as a job file's defaults give
// them; the rules between options (--lock with --thumb, --slots for each
// --browser-url, the comparison's options with --compare-to) wait until
// the file's options are merged with the command line's (SettingsOf).
void CheckBatchValues(const TParsedArgs& args) {
    FormatsOf(args);
    OutDirOf(args);
    QualityOf(args, 1);
    JobsOf(args);
    ThumbOf(args);
    RetriesOf(args);
    SlotValues(args);
    RecycleOf(args);
    for (const std::string& address : args.ValuesOf("--browser-url")) BrowserAddressOf(address);
    if (args.Value("--compare-to")) CompareToOf(args);
    CompareSettingsOf(args);
}

// The pages captured at once, at most.
int SlotCount(const TBatchSettings& settings, std::size_t pages) {
    int slots = 0;
    for (const TBrowserPlace& place : settings.Browsers) slots += std::min<int>(place.Slots, static_cast<int>(pages));
    return slots;
}

// The processor time of the browsers the batch started and has ended: each
// waits for its helpers, and we for it.
std::chrono::microseconds BrowserCpu() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

const std::vector<TOptionDef>& BatchOwnOptionDefs() {
    static const std::vector<TOptionDef> defs = {
        {"--list", nullptr, true, "FILE",
         "read the addresses from FILE (- for standard input)"},
        {"--width", "-w", true, "W,...",
         "capture each address at each of these widths, as -w\n"
         "of capture takes one (one load of the page a width)"},
        {"--scale", nullptr, true, "F,...",
         "and at each of these scales"},
        {"--out-dir", nullptr, true, "DIR",
         "the folder the files go to, made when missing\n"
         "(default: the current folder)"},
        {"--format", "-f", true, "F",
         "png, jpg, gif or bmp (may be repeated; default png)"},
        {"--name", nullptr, true, "TEMPLATE",
         "the name of each page's files, without extension:\n"
         "{n} is the page's line in the list (or its place among\n"
         "the arguments), zero-padded, {host} the address's host,\n"
         "{slug} the address made safe for a file name,\n"
         "{width} and {scale} the size (default {n}-{slug},\n"
         "then -{width} for several widths, @{scale}x for\n"
         "several scales)"},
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
         "ms, tries (0: skipped by --resume), error (null\n"
         "when the page was captured) and timings (the\n"
         "milliseconds of each phase of its tries, and the\n"
         "waits between them)"},
        {"--retries", nullptr, true, "N",
         "tries after the first for a page that failed for a\n"
         "reason that may pass, 0 to 10 (default 1); each waits\n"
         "twice as long as the one before, from a second"},
        {"--failed", nullptr, true, "FILE",
         "write the addresses that still failed to FILE, each\n"
         "on its line of the list, so that --list FILE runs\n"
         "them again under the same names"},
        {"--resume", nullptr, false, nullptr,
         "skip the pages whose files are all there already"},
        {"--job", nullptr, true, "FILE",
         "a YAML (or JSON) job file: under defaults: any option\n"
         "of batch, under pages: each page, an address or a\n"
         "mapping with url and any capture option and name of\n"
         "its own; each key means what the option of that name\n"
         "means (a list for an option that may be repeated,\n"
         "true or false for a flag). The command line overrides\n"
         "the defaults, and a page's own options both"},
        {"--isolate", nullptr, false, nullptr,
         "each page in a browser context of its own, so that no\n"
         "cookie, stored data or cached file of one page reaches\n"
         "another; otherwise the pages share the batch's\n"
         "browser as tabs of one browser do (about twice as\n"
         "fast)"},
        {"--recycle", nullptr, true, "N",
         "start the batch's own browser afresh after every N\n"
         "pages, so that a long batch does not grow (default\n"
         "200; 0: never); the pages under way finish on the old\n"
         "one. A --browser-url browser is not ours to restart"},
        {"--browser-url", nullptr, true, "URL",
         "use a browser that runs already instead of starting\n"
         "one: ws:// or wss:// its DevTools address (a token in\n"
         "its query is kept, and never printed), http(s)://\n"
         "host:port, or webdriver+http(s)://host:port for a\n"
         "session of a Selenium Grid 4, deleted afterwards;\n"
         "given more than once, a pool: the pages are spread\n"
         "over the browsers, each page in a browser context of\n"
         "its own. One that cannot be reached or is busy (429,\n"
         "503) is rested a while and its page waits; one that\n"
         "keeps failing is left out"},
        {"--slots", nullptr, true, "N",
         "pages captured at once on each --browser-url, 1 to\n"
         "32 (default 1): given once, for every address; given\n"
         "after each --browser-url, for that one; -j is for the\n"
         "batch's own browser"},
        {"--verbose", "-v", false, nullptr,
         "after the summary, say where the batch's time went:\n"
         "each phase's share of the slots' time, and the\n"
         "processor time of this program and of the browser"},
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
        // Unlisted: the usage names them in a paragraph of their own (-w
        // and --scale are listed above, as lists), and the comparison's in
        // --compare-to's help.
        for (const TOptionDef& option : CaptureOptionDefs()) {
            const std::string name = option.Long;
            if (name != "--width" && name != "--scale" && name != "--browser-url")
                all.push_back(WithHelp(option, nullptr));
        }
        for (const TOptionDef& option : CompareOptionDefs()) all.push_back(WithHelp(option, nullptr));
        return all;
    }();
    return defs;
}

std::string BatchUsage() { return Usage(kHead, BatchOptionDefs(), kTail); }

} // namespace

// Where each option may go in a job file, and how one is checked alone.
TJobRules BatchJobRules() {
    TJobRules rules;
    for (const TOptionDef& option : BatchOptionDefs())
        if (std::string(option.Long) != "--job") rules.BatchOptions.push_back(option);
    for (const TOptionDef& option : CaptureOptionDefs())
        if (std::string(option.Long) != "--browser-url") rules.PageOptions.push_back(option);
    rules.PageOptions.push_back({"--name", nullptr, true});
    rules.Repeatable = {"--format", "--list", "--hide", "--remove", "--cookie", "--header", "--browser-url",
                        "--width", "--scale", "--slots"};
    rules.Paths = {"--list", "--out-dir", "--failed", "--compare-to"};
    rules.TextOrFile = {"--css", "--js"};
    rules.CheckPage = CheckPageValues;
    rules.CheckDefaults = [](const TParsedArgs& options) {
        CheckBatchValues(options);
        CheckPageValues(options);
    };
    return rules;
}

namespace {

int RunBatchCommand(const std::vector<std::string>& arguments) {
    const TParsedArgs given = ParseArgs(arguments, BatchOptionDefs());
    TJobFile job;
    const std::string* jobFile = given.Value("--job");
    if (jobFile) {
        if (jobFile->empty()) throw TUsageError("--job needs a file");
        job = ReadJobFile(*jobFile, BatchJobRules());
    }
    const TParsedArgs args = Overridden(job.Defaults, given); // the command line over the file's defaults
    const TBatchSettings settings = SettingsOf(args);
    std::vector<TBatchPage> pages = AllPages(args, job, jobFile ? *jobFile : "");
    const std::string* nameTemplate = args.Value("--name");
    NamePages(pages, nameTemplate ? *nameTemplate : DefaultName(pages));
    const std::string* failedList = args.Value("--failed");
    if (failedList && failedList->empty()) throw TUsageError("--failed needs a file");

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
    if (args.Flag("--verbose")) report.Timings(SlotCount(settings, pages.size()), BrowserCpu());
    if (failedList) WriteFailedList(*failedList, outcomes);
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
                            RunBatchCommand, BatchOptionDefs};

} // namespace lanternix::cli
