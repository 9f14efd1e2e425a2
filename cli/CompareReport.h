// report.html of a batch compared with an earlier one (batch --compare-to):
// one static page in the output folder, with no script or style from
// elsewhere, that lists the pages, changed ones first, each with its
// reference, its new picture and its diff side by side, its changed ratio
// and its inserted and removed rows, and a view that slides or flips
// between the reference and the new picture. The pictures are linked by
// paths relative to the report, so the folders can be moved together.
#pragma once

#include "cli/BatchRun.h"

#include <string>
#include <vector>

namespace lanternix::cli {

struct TCompareCounts {
    std::size_t Same = 0, Changed = 0, New = 0, Missing = 0, Failed = 0;
};

TCompareCounts CountComparisons(const std::vector<TPageOutcome>& outcomes, std::size_t missing);

// "compared with DIR: 3 same, 1 changed, 1 new, 1 missing"
std::string CompareSummary(const std::string& referenceDir, const TCompareCounts& counts);

// The report's text. missing: the earlier pictures no page has
// (MissingPictures).
std::string CompareReportHtml(const std::string& outDir, const std::string& referenceDir,
                              const std::vector<TPageOutcome>& outcomes, const std::vector<std::string>& missing);

// Writes it as OUTDIR/report.html, replacing the file only once it is
// whole; returns the path.
std::string WriteCompareReport(const std::string& outDir, const std::string& referenceDir,
                               const std::vector<TPageOutcome>& outcomes, const std::vector<std::string>& missing);

} // namespace lanternix::cli
