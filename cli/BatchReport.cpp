/*
 * Reports a batch as its observer. Started, Noted and Finished keep one progress line on standard
 * error and print notes and failures above it. Finished also counts done, failed and skipped pages
 * and sums their phase, try and wait times; with json it writes each outcome as one JSON line to
 * standard output. Summary stamps the end time that Timings divides among the slots, so Summary
 * must be called first.
 */
#include "cli/BatchReport.h"

#include "cli/Options.h"
#include "capture/devtools/BrowserAddress.h"
#include "l10n/Language.h"

#include <nlohmann/json.hpp>

#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace lanternix::cli {
namespace {

// Always exactly one decimal, as in "11.2".
std::string Decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Whole milliseconds, halves up.
std::int64_t Milliseconds(std::chrono::microseconds time) { return (time.count() + 500) / 1000; }

double Seconds(std::chrono::microseconds time) { return std::chrono::duration<double>(time).count(); }

std::chrono::microseconds ProcessCpu() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // User plus system time of this process alone (RUSAGE_SELF), not that of the browsers it
    // started; the two microsecond fields may add up past a second, which the sum carries.
    return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// The terminal's width in columns; 80 when it does not say.
std::size_t Columns() {
    winsize size{};
    // Asked of standard error, where the progress line goes; a width of zero counts as not saying.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// The first columns characters of text, counting each UTF-8 character once.
std::string Clip(const std::string& text, std::size_t columns) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes (10xxxxxx) are skipped, so the cut falls before the lead byte of the
        // first character too many and never splits one: "héllo" at 2 keeps "hé", three bytes.
        // Characters are counted, not the columns they fill.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (++count > columns) return text.substr(0, i);
    }
    return text;
}

// The fields of the page's comparison with its earlier picture: compare
// ("same", "changed" or "new"), reference, diff, and those of diff --json.
void AddComparison(nlohmann::json& line, const TPageComparison& page) {
    line["compare"] = StatusName(page.Status);
    // An empty reference or diff becomes JSON null rather than "".
    line["reference"] = page.Reference.empty() ? nlohmann::json() : nlohmann::json(page.Reference);
    line["diff"] = page.Diff.empty() ? nlohmann::json() : nlohmann::json(page.Diff);
    // A new page has nothing to compare against, so it gets no diff figures.
    if (page.Status == TPageStatus::New) return;
    const nlohmann::ordered_json fields = ComparisonJson(page.Outcome);
    // The diff --json fields other than "same" and "b"; a key shared with those set above replaces
    // it.
    for (const auto& [key, value] : fields.items())
        if (key != "same" && key != "b") line[key] = value;
}

} // namespace

// start_ is taken at construction, so every rate and the batch's wall time count from here.
TBatchReport::TBatchReport(std::size_t total, bool json, bool progress)
    : total_(total), json_(json), progress_(progress) {}

void TBatchReport::Started(const TBatchPage& page) {
    // The progress line shows the page started last, even while other slots are still on earlier
    // ones.
    current_ = page.Address;
    Draw();
}

void TBatchReport::Noted(const TBatchPage& page, const std::string& text) {
    Line(Format("lanternix-cli: page %1 (%2): %3", {std::to_string(page.Number), page.Address, TranslateMessage(text)}));
}

void TBatchReport::Finished(const TPageOutcome& outcome) {
    // Every outcome counts as done, skipped and failed ones included, so the summary's captured
    // count is done less failed.
    ++done_;
    phases_ += outcome.Phases;
    took_ += outcome.Took;
    waited_ += outcome.Waited;
    // Untried for want of a browser is failed, not skipped.
    if (outcome.Tries == 0 && outcome.Error.empty()) ++skipped_;
    if (!outcome.Error.empty()) {
        ++failed_;
        Line(Format("lanternix-cli: page %1 (%2) failed: %3",
                    {std::to_string(outcome.Page.Number), outcome.Page.Address, TranslateMessage(outcome.Error)}));
    }
    if (json_) {
        // Flushed after each line so that a reader of standard output sees every page as it ends.
        std::fputs((JsonLine(outcome) + "\n").c_str(), stdout);
        std::fflush(stdout);
    }
    Draw();
}

void TBatchReport::Summary(const std::string& stoppedBy) {
    // Clears the progress line so that the summary replaces it instead of following it on the same
    // row.
    if (progress_) std::fputs("\r\033[K", stderr);
    // end_ is set only here, and Timings reads it.
    end_ = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(end_ - start_).count();
    // The rate covers the whole run: 20 pages in 11.2 s gives 1.8 pages a second.
    std::string text = Format("%1 pages in %2 s (%3 pages a second): %4 captured, %5 failed",
                              {std::to_string(done_), Decimal(seconds), Decimal(seconds > 0 ? done_ / seconds : 0),
                               std::to_string(done_ - failed_), std::to_string(failed_)});
    if (skipped_ > 0) text += Format(" (%1 skipped: their files were there)", {std::to_string(skipped_)});
    // Not started means total less done, and done includes the skipped pages.
    if (!stoppedBy.empty())
        text += Format("; stopped by %1 with %2 pages not started", {stoppedBy, std::to_string(total_ - done_)});
    std::fprintf(stderr, "lanternix-cli: %s\n", text.c_str());
}

std::string TBatchReport::JsonLine(const TPageOutcome& outcome) {
    // The error is translated and then masked, and is null when the page had none.
    nlohmann::json line = {
        {"n", outcome.Page.Number},
        {"address", outcome.Page.Address},
        {"files", outcome.Files},
        {"width", outcome.Width},
        {"height", outcome.Height},
        {"ms", outcome.Took.count()},
        {"tries", outcome.Tries},
        {"error", outcome.Error.empty() ? nlohmann::json() : nlohmann::json(MaskTokens(TranslateMessage(outcome.Error)))},
    };
    // A page skipped because its files were there had no try, so it gets no timings object.
    if (outcome.Tries > 0) {
        nlohmann::json timings = nlohmann::json::object();
        // Each phase is rounded to whole milliseconds by Milliseconds; backoff is the page's wait
        // between tries, already in milliseconds.
        for (std::size_t i = 0; i < kPhaseCount; ++i)
            timings[PhaseName(static_cast<TPhase>(i))] = Milliseconds(outcome.Phases.Wall[i]);
        timings["backoff"] = outcome.Waited.count();
        line["timings"] = timings;
    }
    if (outcome.Comparison) AddComparison(line, *outcome.Comparison);
    if (outcome.Consent) {
        line["consent"] = {{"outcome", outcome.Consent->Name()},
                           {"platform", outcome.Consent->Platform.empty() ? nlohmann::json()
                                                                          : nlohmann::json(outcome.Consent->Platform)}};
    }
    if (outcome.Ads) line["ads"] = {{"blocked", outcome.Ads->Blocked}, {"hidden", outcome.Ads->Hidden}};
    // Compact, with non-ASCII kept as is; invalid UTF-8 in an address or message becomes U+FFFD
    // instead of making dump throw.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void TBatchReport::Line(const std::string& text) {
    // Clears the progress line, prints the text on a line of its own and redraws the progress line
    // below it.
    if (progress_) std::fputs("\r\033[K", stderr);
    std::fprintf(stderr, "%s\n", MaskTokens(text).c_str());
    Draw();
}

void TBatchReport::Draw() {
    // Without a terminal nothing is drawn, and Line prints plain lines.
    if (!progress_) return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const std::string line = Format("%1/%2 done, %3 failed, %4 pages a second: %5",
                                    {std::to_string(done_), std::to_string(total_), std::to_string(failed_),
                                     Decimal(seconds > 0 ? done_ / seconds : 0), current_});
    // Clipped one column short of the terminal's width so that the line never wraps and "\r" goes
    // back to its start.
    std::fprintf(stderr, "\r\033[K%s", Clip(line, Columns() - 1).c_str());
    std::fflush(stderr);
}

void TBatchReport::Timings(int slots, std::chrono::microseconds browserCpu) {
    using std::chrono::microseconds;
    // Uses end_, which only Summary sets.
    const microseconds wall = std::chrono::duration_cast<microseconds>(end_ - start_);
    // The time every slot could have worked: 10 s with 4 slots is 40 s, and a phase that took 8 s
    // of it shows as 20.0%.
    const microseconds capacity = wall * std::max(1, slots);
    auto share = [&](microseconds time) {
        return Decimal(capacity.count() > 0 ? 100.0 * time.count() / capacity.count() : 0) + "%";
    };
    auto row = [](const std::string& name, const std::string& time, const std::string& part, const std::string& cpu) {
        char text[128];
        std::snprintf(text, sizeof text, "  %-10s %9s %7s %9s\n", name.c_str(), time.c_str(), part.c_str(), cpu.c_str());
        return std::string(text);
    };
    std::string text = Format("where the time went, over %1 slots for %2 s:", {std::to_string(std::max(1, slots)),
                                                                               Decimal(Seconds(wall))}) + "\n";
    text += row("", Tr("wall s"), Tr("share"), Tr("our CPU s"));
    // Summed over the phases to find what the tries spent outside them.
    microseconds measured{}, measuredCpu{};
    for (std::size_t i = 0; i < kPhaseCount; ++i) {
        measured += phases_.Wall[i];
        measuredCpu += phases_.Cpu[i];
        text += row(PhaseName(static_cast<TPhase>(i)), Decimal(Seconds(phases_.Wall[i])), share(phases_.Wall[i]),
                    Decimal(Seconds(phases_.Cpu[i])));
    }
    // In a try but in no phase: starting a browser of ours, say.
    const microseconds other = std::max(microseconds{}, std::chrono::duration_cast<microseconds>(took_) - measured);
    // The time in tries outside any phase, clamped at zero because took_ holds whole milliseconds
    // and can fall below the phases' summed microseconds.
    text += row("other", Decimal(Seconds(other)), share(other), "");
    // A page's files are written and compared beside its slot, which
    // meanwhile goes on to the next page: that time is no slot's.
    const microseconds beside = phases_.WallOf(TPhase::Encode) + phases_.WallOf(TPhase::Compare);
    // Capacity less the phases spent in slots and less other: 40 s of capacity, 30 s of phases (6
    // s of them encoding and comparing) and 2 s of other leave 14 s idle, clamped at zero.
    const microseconds idle = std::max(microseconds{}, capacity - (measured - beside) - other);
    text += row("idle", Decimal(Seconds(idle)), share(idle), "");
    // Covers every thread of this process, so the phases' CPU time is part of it.
    const microseconds ours = ProcessCpu();
    // hardware_concurrency may report 0, which shows as 1 core; a zero browserCpu shows as
    // unknown.
    text += Format("processor time: this program %1 s (%2 s of it in the phases above), the browser %3 s; "
                   "%4 cores for %5 s",
                   {Decimal(Seconds(ours)), Decimal(Seconds(measuredCpu)),
                    browserCpu.count() > 0 ? Decimal(Seconds(browserCpu)) : Tr("unknown"),
                    std::to_string(std::max(1u, std::thread::hardware_concurrency())), Decimal(Seconds(wall))});
    // Printed only when some page waited between its tries.
    if (waited_.count() > 0)
        text += "\n" + Format("the pages waited %1 s between their tries", {Decimal(Seconds(waited_))});
    std::fprintf(stderr, "lanternix-cli: %s\n", text.c_str());
}

} // namespace lanternix::cli
