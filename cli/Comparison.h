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

namespace lanternix::cli {

struct TCompareSettings {
    TCompareOptions Options;
    TTolerance Tolerance;
};

struct TFileComparison {
    TComparison Result;
    bool Same = false;
};

// Reads a and b (EPictureUnreadable when one cannot be read; a's trouble is
// told first) and compares them. With diff, the diff picture is written
// there, in its format, whatever the outcome.
TFileComparison CompareFiles(const std::string& a, const std::string& b, const TCompareSettings& settings,
                             const std::optional<TOutput>& diff);

// {"same":false,"a":{"width":..,"height":..},"b":{..},"changed_pixels":..,
// "changed_ratio":..,"anti_aliased_pixels":..,"inserted":[{"y":..,"rows":..}],
// "removed":[..],"regions":[{"x":..,"y":..,"width":..,"height":..}]}
nlohmann::ordered_json ComparisonJson(const TFileComparison& comparison);

// A few lines for a person, the last saying whether the pictures are the
// same.
std::string ComparisonSummary(const TFileComparison& comparison);

} // namespace lanternix::cli
