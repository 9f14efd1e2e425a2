// A batch at work: its pages handed out to a few workers, each capturing
// one page at a time in a view (a tab in a browser context) of its own,
// and writing that page's files before it takes the next.
//
// The views take their browsers from the batch's browser source: one
// browser started for the batch, or browsers that run already (one
// --browser-url each, in turn). A page that fails (refused, not loaded in
// time, its tab crashed) is reported and the others go on; a browser of
// ours that dies is started again, and the pages it took with it are tried
// once more.
#pragma once

#include "cli/BatchList.h"
#include "cli/Comparison.h"

#include "capture/CaptureRequest.h"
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

struct TBatchSettings {
    TCaptureOptions Capture; // every page's
    std::vector<TPictureFormat> Formats;
    std::string OutDir;
    int Quality = defaults::JpegQuality;
    // A thumbnail beside each picture; with LockThumb its height keeps the
    // page's proportions.
    std::optional<TThumbSettings> Thumb;
    bool LockThumb = false;
    int Jobs = 1;
    // One browser started for the batch (TBrowserSource::Shared), its pages
    // sharing its context as tabs do unless isolated, or the --browser-url
    // browsers, each page in a context of its own.
    std::shared_ptr<TBrowserSource> Browser;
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
    std::chrono::milliseconds Took{};
    std::string Error; // empty: captured, every file written
    std::optional<TPageComparison> Comparison; // with CompareTo, once captured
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

// The diff picture of a changed page: OutDir/NAME-diff.png.
std::string DiffFileName(const TBatchSettings& settings, const TBatchPage& page);

// Captures every page; returns once each has been captured or has failed,
// or, after a signal (cli/Signals.h), once the pages in progress have
// ended. Outcomes come back in the pages' order, only for pages that were
// started. Fails only when no browser can be started at all.
std::vector<TPageOutcome> RunBatch(const std::vector<TBatchPage>& pages, const TBatchSettings& settings,
                                   TBatchObserver& observer);

} // namespace lanternix::cli
