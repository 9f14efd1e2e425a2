/*
 * Builds the batch comparison report as one HTML page. Each TPageOutcome becomes a TEntry through
 * EntryOf, and each earlier picture that no page produced becomes a "missing" entry. The entries
 * are stably sorted by status rank and rendered by Section into three figures and, where both
 * pictures exist, a slider. Text from pages and translations passes through Html, and picture
 * paths through Link relative to the output folder. CountComparisons and CompareSummary give the
 * header line, and WriteCompareReport writes the page, turning a system_error into a runtime_error
 * that names the path.
 */
#include "cli/CompareReport.h"

#include "l10n/Language.h"
#include "raster/FileReplacement.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace lanternix::cli {
namespace {

namespace fs = std::filesystem;

// The look of the report and its one behaviour, the slider: inline, so
// that the page works from the disk with no network.
const char* const kStyle = R"(<style>
body{margin:0;font:14px/1.45 system-ui,sans-serif;color:#222;background:#f4f4f6}
header{padding:16px 24px;background:#223;color:#fff}
h1{margin:0 0 4px;font-size:20px} .counts span{margin-right:14px}
.page{margin:16px 24px;padding:12px 16px;background:#fff;border-left:6px solid #999;border-radius:4px}
.page.changed{border-color:#d33} .page.new{border-color:#39c} .page.missing{border-color:#c8c}
.page.failed{border-color:#e90} .page.same{border-color:#4a4}
h2{margin:0;font-size:16px} .status{text-transform:uppercase;font-size:12px;margin-right:8px}
.facts{margin:4px 0 8px;color:#444}
.views{display:grid;grid-template-columns:repeat(3,1fr);gap:12px}
figure{margin:0;max-height:70vh;overflow:auto;border:1px solid #ddd;background:#fff}
figcaption{position:sticky;top:0;background:#eee;padding:2px 6px;font-size:12px}
figure img{display:block;width:100%;height:auto}
.compare{margin-top:10px} .compare .stack{position:relative;max-height:70vh;overflow:auto;border:1px solid #ddd}
.stack img{display:block;width:100%;height:auto} .stack .over{position:absolute;left:0;top:0}
.compare label{margin-right:12px}
</style>)";

// For each .compare box, the reference image laid on top is clipped from the right by (100 −
// slider value) percent. At 0 it is hidden and the new picture shows; at 100 it covers everything;
// the starting 50 splits the view down the middle. The button jumps to 0 when the value is above
// 50, and to 100 otherwise.
const char* const kScript = R"(<script>
for (const box of document.querySelectorAll('.compare')) {
  const over = box.querySelector('.over'), range = box.querySelector('input');
  const show = () => { over.style.clipPath = 'inset(0 ' + (100 - range.value) + '% 0 0)'; };
  range.addEventListener('input', show);
  box.querySelector('button').addEventListener('click', () => { range.value = range.value > 50 ? 0 : 100; show(); });
  show();
}
</script>)";

// Escapes the five characters special in HTML text and in quoted attribute values. Every other
// byte, UTF-8 included, passes through, so `a<b & "c"` becomes `a&lt;b &amp; &quot;c&quot;`.
std::string Html(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// A file as a link from the report's folder: relative, each byte outside
// the safe ones percent-encoded.
std::string Link(const std::string& file, const std::string& outDir) {
    std::error_code error;
    // When no relative path exists, for example across different roots, or the result is empty,
    // the absolute path is linked instead.
    fs::path path = fs::relative(file, outDir, error);
    if (error || path.empty()) path = fs::absolute(file, error);
    std::string out;
    // Encoding works byte by byte on the forward-slash form. Letters, digits and -._~/ are kept,
    // so "my shot.png" becomes "my%20shot.png", and each byte of a non-ASCII name becomes its own
    // %XX. Reading the bytes as unsigned char keeps isalnum's argument in range.
    for (const unsigned char c : path.generic_string()) {
        if (std::isalnum(c) || std::string_view("-._~/").find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            char code[4];
            // Four bytes hold '%', two hex digits and the terminating null.
            std::snprintf(code, sizeof code, "%%%02X", c);
            out += code;
        }
    }
    return out;
}

// Reference, Picture and Diff are file paths, empty when there is none. Facts already holds
// escaped HTML, while Section escapes the other text fields itself.
struct TEntry {
    std::string Status; // changed, failed, new, missing, same: the order they are listed in
    std::string Name, Address, Reference, Picture, Diff, Facts;
};

// The rank is the status's index in order. A status not in the list gets 5, which sorts it after
// "same".
int Rank(const std::string& status) {
    static const char* const order[] = {"changed", "failed", "new", "missing", "same"};
    return static_cast<int>(std::find(std::begin(order), std::end(order), status) - std::begin(order));
}

// Returns plain text for the caller to escape. The ratio is shown to four decimals, so a
// ChangedRatio of 0.0123 reads "1.2300%". Inserted runs, removed runs and then a width change
// follow, each after "; ".
std::string Facts(const TPageComparison& page) {
    const TComparison& r = page.Outcome.Result;
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.4f%%", r.ChangedRatio() * 100);
    std::string text = Format("%1 of the pixels changed (%2) in %3 regions",
                              {ratio, std::to_string(r.ChangedPixels), std::to_string(r.Regions.size())});
    for (const TRowRun& run : r.Inserted)
        text += "; " + Format("%1 rows inserted at row %2", {std::to_string(run.Rows), std::to_string(run.Y)});
    for (const TRowRun& run : r.Removed)
        text += "; " + Format("%1 rows removed at row %2 of the reference", {std::to_string(run.Rows), std::to_string(run.Y)});
    if (r.WidthA != r.WidthB)
        text += "; " + Format("width %1 → %2", {std::to_string(r.WidthA), std::to_string(r.WidthB)});
    return text;
}

TEntry EntryOf(const TPageOutcome& outcome) {
    // Each entry starts as "failed", with the translated error as its facts, and keeps the first
    // written file as its picture. Only an outcome with a comparison sets the real status, the
    // reference, the diff and the pixel facts.
    TEntry entry{"failed", outcome.Page.Name, outcome.Page.Address, "", "", "", Html(TranslateMessage(outcome.Error))};
    if (!outcome.Files.empty()) entry.Picture = outcome.Files.front();
    if (!outcome.Comparison) return entry;
    const TPageComparison& page = *outcome.Comparison;
    entry.Status = StatusName(page.Status);
    entry.Reference = page.Reference;
    entry.Diff = page.Diff;
    // A new page has no reference to count pixels against, so its facts say only that.
    entry.Facts = page.Status == TPageStatus::New ? Html(Tr("no earlier picture")) : Html(Facts(page));
    return entry;
}

std::string Figure(const char* caption, const std::string& file, const std::string& outDir) {
    // With no file the figure keeps just its caption, so the three-column grid keeps each view in
    // its column.
    if (file.empty()) return "<figure><figcaption>" + Html(Tr(caption)) + "</figcaption></figure>";
    return "<figure><figcaption>" + Html(Tr(caption)) + "</figcaption><img loading=\"lazy\" alt=\"" +
           Html(Tr(caption)) + "\" src=\"" + Link(file, outDir) + "\"></figure>";
}

std::string Section(const TEntry& entry, const std::string& outDir) {
    // The status in the class picks the border colour defined in kStyle.
    std::string html = "<section class=\"page " + entry.Status + "\" data-name=\"" + Html(entry.Name) + "\">\n<h2>";
    html += "<span class=\"status\">" + Html(Tr(entry.Status.c_str())) + "</span>" + Html(entry.Name);
    if (!entry.Address.empty()) html += " <a href=\"" + Html(entry.Address) + "\">" + Html(entry.Address) + "</a>";
    html += "</h2>\n<p class=\"facts\">" + entry.Facts + "</p>\n<div class=\"views\">";
    html += Figure("reference", entry.Reference, outDir) + Figure("new", entry.Picture, outDir) +
            Figure("diff", entry.Diff, outDir) + "</div>\n";
    // The slider appears only when both pictures exist: the new one underneath, the reference on
    // top, as the script's clipping expects.
    if (!entry.Reference.empty() && !entry.Picture.empty()) {
        html += "<div class=\"compare\"><label>" + Html(Tr("new ◀ slide ▶ reference")) +
                " <input type=\"range\" min=\"0\" max=\"100\" value=\"50\"></label><button type=\"button\">" +
                Html(Tr("flip")) + "</button>\n<div class=\"stack\"><img class=\"under\" alt=\"\" src=\"" +
                Link(entry.Picture, outDir) + "\"><img class=\"over\" alt=\"\" src=\"" +
                Link(entry.Reference, outDir) + "\"></div></div>\n";
    }
    return html + "</section>\n";
}

} // namespace

TCompareCounts CountComparisons(const std::vector<TPageOutcome>& outcomes, std::size_t missing) {
    TCompareCounts counts;
    counts.Missing = missing;
    for (const TPageOutcome& outcome : outcomes) {
        // An outcome without a comparison counts as failed, and any status other than Same or
        // Changed counts as new. Missing comes from the caller, not from the outcomes.
        if (!outcome.Comparison) ++counts.Failed;
        else if (outcome.Comparison->Status == TPageStatus::Same) ++counts.Same;
        else if (outcome.Comparison->Status == TPageStatus::Changed) ++counts.Changed;
        else ++counts.New;
    }
    return counts;
}

std::string CompareSummary(const std::string& referenceDir, const TCompareCounts& counts) {
    auto n = [](std::size_t value) { return std::to_string(value); };
    return Format("compared with %1: %2 same, %3 changed, %4 new, %5 missing",
                  {referenceDir, n(counts.Same), n(counts.Changed), n(counts.New), n(counts.Missing)});
}

std::string CompareReportHtml(const std::string& outDir, const std::string& referenceDir,
                              const std::vector<TPageOutcome>& outcomes, const std::vector<std::string>& missing) {
    std::vector<TEntry> entries;
    for (const TPageOutcome& outcome : outcomes) entries.push_back(EntryOf(outcome));
    for (const std::string& file : missing)
        entries.push_back({"missing", fs::path(file).stem().string(), "", file, "", "", Html(Tr("not in this batch"))});
    // The stable sort keeps batch order among entries of the same status.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TEntry& a, const TEntry& b) { return Rank(a.Status) < Rank(b.Status); });

    const TCompareCounts counts = CountComparisons(outcomes, missing.size());
    // The page's language is "zh" only when the current language is Chinese, and "en" otherwise.
    std::string html = "<!DOCTYPE html>\n<html lang=\"" + std::string(CurrentLanguage() == TLanguage::Chinese ? "zh" : "en") +
                       "\"><head><meta charset=\"utf-8\"><title>" + Html(Tr("Lanternix comparison")) + "</title>\n" +
                       kStyle + "</head>\n<body>\n<header><h1>" + Html(Tr("Lanternix comparison")) + "</h1><p>" +
                       Html(CompareSummary(referenceDir, counts)) + "</p></header>\n";
    for (const TEntry& entry : entries) html += Section(entry, outDir);
    // The script comes last so every .compare box exists when it runs.
    return html + kScript + "\n</body></html>\n";
}

std::string WriteCompareReport(const std::string& outDir, const std::string& referenceDir,
                               const std::vector<TPageOutcome>& outcomes, const std::vector<std::string>& missing) {
    const std::string path = (fs::path(outDir) / "report.html").string();
    const std::string html = CompareReportHtml(outDir, referenceDir, outcomes, missing);
    // Only a failure while writing is reworded. The HTML is built first, so its errors leave
    // unchanged and no file is touched.
    try {
        WriteWholeFile(path, html);
    } catch (const std::system_error& error) {
        throw std::runtime_error(Format("cannot write %1: %2", {path, error.code().message()}));
    }
    return path;
}

} // namespace lanternix::cli
