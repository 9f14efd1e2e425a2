// What a batch tells its user as it goes: on a terminal, one progress line
// on standard error, redrawn in place (done/total, failures, pages a
// second, the page in progress); each failure, warning and note as a line
// of its own above it; with --json, one JSON object a line per page on
// standard output; and a summary at the end.
#pragma once

#include "cli/BatchRun.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace lanternix::cli {

class TBatchReport final : public TBatchObserver {
public:
    // progress: draw the progress line (standard error is a terminal).
    TBatchReport(std::size_t total, bool json, bool progress);

    void Started(const TBatchPage& page) override;
    void Noted(const TBatchPage& page, const std::string& text) override;
    void Finished(const TPageOutcome& outcome) override;

    // "20 pages in 11.2 s (1.8 pages a second): 19 captured, 1 failed",
    // and what stopped the batch early, if something did.
    void Summary(const std::string& stoppedBy);

    // Where the time went, after the summary: each phase's wall time over
    // the pages and its share of the slots' time (slots at work for as
    // long as the batch ran), the idle rest, and the processor time of
    // this program and of the browsers it started (browserCpu; zero when
    // it started none).
    void Timings(int slots, std::chrono::microseconds browserCpu);

    // {"n":3,"address":"...","files":[...],"width":1007,"height":3045,
    // "ms":1234,"tries":1,"error":null,"timings":{"connect":12,...,
    // "backoff":0}}; tries 0 for a page skipped, its files there already,
    // and then no timings
    static std::string JsonLine(const TPageOutcome& outcome);

private:
    void Line(const std::string& text); // above the progress line
    void Draw();

    std::size_t total_;
    bool json_;
    bool progress_;
    std::size_t done_ = 0, failed_ = 0, skipped_ = 0;
    std::string current_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point end_{}; // of the batch, at the summary
    // The pages' together.
    TPhaseRecord phases_;
    std::chrono::milliseconds took_{}, waited_{};
};

} // namespace lanternix::cli
