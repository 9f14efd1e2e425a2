// Comparing two picture files as lanternix-cli's diff and batch
// --compare-to do: both read at once, compared (compare/Compare.h), the
// diff picture written when asked, and the outcome told as JSON or as a
// few lines for a person.
#pragma once

#include "cli/Options.h"
#include "compare/Compare.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace lanternix::cli {

struct TCompareSettings {
    TCompareOptions Options;
    TTolerance Tolerance;
};

// The options that shape a comparison, for diff and batch --compare-to:
// --threshold, --count-aa, --ignore (repeatable), --max-diff-pixels and
// --max-diff-ratio.
std::vector<TOptionDef> CompareOptionDefs();
// Their values; TUsageError for one out of its range.
TCompareSettings CompareSettingsOf(const TParsedArgs& args);

struct TFileComparison {
    TComparison Result;
    bool Same = false;
};

// Reads a and b (EPictureUnreadable when one cannot be read; a's trouble is
// told first) and compares them, drawing the diff picture into diff when
// given.
TFileComparison CompareFiles(const std::string& a, const std::string& b, const TCompareSettings& settings,
                             TBitmap* diff);

// The diff picture as lanternix-cli writes it (PNG at its fast setting).
void WriteDiffPicture(const TBitmap& diff, const TOutput& output);

// A batch page against the picture of the same name in an earlier batch's
// folder.
enum class TPageStatus { Same, Changed, New };

struct TPageComparison {
    TPageStatus Status = TPageStatus::New;
    std::string Reference; // the earlier picture; empty for a new page
    std::string Diff;      // the diff picture, written only for a changed page
    TFileComparison Outcome;
};

// Compares the picture picture (a batch's new file) with the picture called
// name in referenceDir, in the same format or else any other we read; a
// changed page gets its diff picture as diffFile, and a page found the same
// loses a diffFile left by an earlier run. Throws when a picture cannot be
// read or the diff picture cannot be written.
TPageComparison CompareWithReference(const std::string& picture, const std::string& referenceDir,
                                     const std::string& name, const std::string& diffFile,
                                     const TCompareSettings& settings);

// The pictures of an earlier batch in referenceDir that no page of this one
// has by name (NAME.png and the like, thumbnails and diff pictures left
// out), as paths, sorted; one a name.
std::vector<std::string> MissingPictures(const std::string& referenceDir, const std::vector<std::string>& names);

// {"same":false,"a":{"width":..,"height":..},"b":{..},"changed_pixels":..,
// "changed_ratio":..,"anti_aliased_pixels":..,"inserted":[{"y":..,"rows":..}],
// "removed":[..],"regions":[{"x":..,"y":..,"width":..,"height":..}]}
nlohmann::ordered_json ComparisonJson(const TFileComparison& comparison);

// A few lines for a person, the last saying whether the pictures are the
// same.
std::string ComparisonSummary(const TFileComparison& comparison);

// "same", "changed" or "new".
const char* StatusName(TPageStatus status);

} // namespace lanternix::cli
