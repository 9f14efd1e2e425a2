// A batch at work: its pages handed out to a few workers
// (capture/BatchScheduler.h), each capturing one page at a time in a view
// (a tab in a browser context) of its own, and writing that page's files
// before it takes the next.
//
// The views take their browsers from one browser started for the batch,
// or from a pool of browsers that run already, each address with its
// slots. An address of the pool that cannot be reached or is busy (it
// refused, or answered 429 or 503) is rested for a while, doubled each
// time, its page going back to the queue without a try counted; one that
// keeps failing is dropped with a warning, and the batch fails only when
// none is left. A page that fails for a reason that may
// pass (a network error, a time-out, its tab or browser crashed) is tried
// again after a back-off, up to Retries times; one that fails for good (a
// file that is not there, a failing script, no element to capture) is
// reported at once, and the others go on. A browser of ours that dies is
// started again.
#pragma once

#include "cli/BatchList.h"
#include "cli/Comparison.h"

#include "capture/BatchScheduler.h"
#include "capture/CaptureRequest.h"
#include "capture/PhaseTimes.h"
#include "encoders/PictureWriter.h"
#include "raster/Defaults.h"
#include "raster/Thumbnail.h"

#include <chrono>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lanternix::cli {

// One browser of a batch, or one address of a pool.
struct TBrowserPlace {
    std::shared_ptr<TBrowserSource> Source;
    std::string Address; // for messages, any token masked; empty for the batch's own browser
    int Slots = 1;       // pages captured there at once
};

struct TBatchSettings {
    std::vector<TPictureFormat> Formats;
    std::string OutDir;
    int Quality = defaults::JpegQuality;
    // A thumbnail beside each picture; with LockThumb its height keeps the
    // page's proportions.
    std::optional<TThumbSettings> Thumb;
    bool LockThumb = false;
    int Jobs = 1;
    // Tries after the first for a page that failed for a passing reason,
    // and the wait before the first of them.
    int Retries = 1;
    std::chrono::milliseconds BackOff{1000};
    // Pages whose files are all there already are not captured again.
    bool Resume = false;
    // Where the pages are captured: one browser started for the batch
    // (TBrowserSource::Shared), its pages sharing its context as tabs do
    // unless isolated, with Jobs slots; or a pool, the --browser-url
    // browsers, each with its slots, each page in a context of its own.
    std::vector<TBrowserPlace> Browsers;
    // An earlier batch's folder: each page's picture is compared with the
    // one of the same name there, a changed one leaving NAME-diff.png.
    std::string CompareTo;
    TCompareSettings Compare;
};

// What became of one page.
struct TPageOutcome {
    TBatchPage Page;
    std::vector<std::string> Files; // written, in the order of the formats
    std::int32_t Width = 0, Height = 0;
    std::chrono::milliseconds Took{}; // the tries together, without the waits between them
    TPhaseRecord Phases;              // where the tries' time went
    std::chrono::milliseconds Waited{}; // between the tries: back-offs, and rests of the page's browser
    std::string Error; // empty: captured, every file written
    int Tries = 0;     // 0: skipped, its files there already (Resume)
    std::optional<TPageComparison> Comparison; // with CompareTo, once captured
    std::optional<TConsentOutcome> Consent;    // with --reject-consent, once captured
    std::optional<TAdFilterOutcome> Ads;       // with --block-ads, once captured
};

// Told of the batch as it goes, from the workers' threads, one call at a
// time.
class TBatchObserver {
public:
    virtual ~TBatchObserver() = default;
    virtual void Started(const TBatchPage& page) = 0;
    // A warning or a note on a page that is still captured.
    virtual void Noted(const TBatchPage& page, const std::string& text) = 0;
    virtual void Finished(const TPageOutcome& outcome) = 0;
};

// The file a page's picture goes to: OutDir/NAME.png, NAME.jpg, ...; its
// thumbnail's: OutDir/NAME-thumb.png.
std::string PictureFileName(const TBatchSettings& settings, const TBatchPage& page, TPictureFormat format,
                            bool thumbnail);
// Every file of the page, in the order they are written.
std::vector<std::string> PageFileNames(const TBatchSettings& settings, const TBatchPage& page);

// The diff picture of a changed page: OutDir/NAME-diff.png.
std::string DiffFileName(const TBatchSettings& settings, const TBatchPage& page);

// Captures every page; returns once each has been captured, skipped or
// has failed, or, after a signal (cli/Signals.h), once the pages in
// progress have ended. Outcomes come back in the pages' order, only for
// pages that were started or skipped. Fails only when no browser can be
// started at all.
std::vector<TPageOutcome> RunBatch(const std::vector<TBatchPage>& pages, const TBatchSettings& settings,
                                   TBatchObserver& observer);

} // namespace lanternix::cli
