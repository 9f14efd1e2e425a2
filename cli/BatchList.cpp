/*
 * Turns an address list into batch pages, multiplies them over the requested widths and scales,
 * and gives each page a file name from a template. ReadAddressList numbers the addresses,
 * PagesBySize copies each one per width and scale with capture options shared by all pages of one
 * size, and NamePages expands each page's template once CheckNameTemplate has accepted it. HostOf
 * and SlugOf fill the {host} and {slug} fields. The name checks fail with TUsageError.
 */
#include "cli/BatchList.h"

#include "cli/CaptureOptions.h"
#include "cli/Options.h"

#include "capture/PageCapture.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace lanternix::cli {
namespace {

// Plain ASCII ranges, whatever the locale: the bytes of a UTF-8 character are never letters here,
// so they turn into separators.
bool IsAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// An all-blank line comes back empty, which ReadAddressList then skips.
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string WithoutScheme(const std::string& address) {
    const auto colon = address.find("://");
    return colon == std::string::npos ? address : address.substr(colon + 3);
}

// The width as -w gives it: "1024" for the window's choice of that name.
std::string WidthText(const TCaptureOptions& options) {
    // An explicit pixel width takes precedence over the window's named choice.
    if (options.PageWidth > 0) return std::to_string(options.PageWidth);
    switch (options.Width) {
    case TPageWidth::Radio1280: return "1280";
    case TPageWidth::Radio800: return "800";
    default: return "1024";
    }
}

// "1", "1.5", "1.25": as --scale takes it, no trailing zeros.
std::string ScaleText(double scale) {
    // Rounded to hundredths first: 1.5 gives 150, so "1" and a fraction of 50 whose trailing zero
    // is dropped, ".5"; 1.05 gives 105 and a fraction of 5, padded to ".05".
    const long hundredths = std::lround(scale * 100);
    std::string text = std::to_string(hundredths / 100);
    if (hundredths % 100 != 0) {
        const long fraction = hundredths % 100;
        text += '.' + std::string(fraction < 10 ? "0" : "") + std::to_string(fraction % 10 == 0 ? fraction / 10 : fraction);
    }
    return text;
}

bool KnownField(const std::string& field) {
    return field == "{n}" || field == "{host}" || field == "{slug}" || field == "{width}" || field == "{scale}";
}

// "{n}" and the rest of the template from there: the field at start, or
// what is left when it is never closed.
std::string FieldAt(const std::string& nameTemplate, std::size_t start) {
    // "{n}-{slug}" at 4 gives "{slug}"; "a{n" at 1 gives "{n", which KnownField rejects.
    const auto close = nameTemplate.find('}', start);
    return nameTemplate.substr(start, close == std::string::npos ? close : close - start + 1);
}

} // namespace

void CheckNameTemplate(const std::string& nameTemplate) {
    if (nameTemplate.empty()) throw TUsageError("--name needs a template, such as {n}-{slug}");
    if (nameTemplate[0] == '/') throw TUsageError("--name must name a file inside --out-dir, not '" + nameTemplate + "'");
    // Each search resumes after the field just read, so a '{' inside a field is not read again;
    // the first unknown or unclosed field stops the check and is quoted in the message.
    for (std::size_t i = nameTemplate.find('{'); i != std::string::npos; i = nameTemplate.find('{', i + 1)) {
        const std::string field = FieldAt(nameTemplate, i);
        if (!KnownField(field))
            throw TUsageError("--name knows {n}, {host}, {slug}, {width} and {scale}, not '" + field + "'");
        i += field.size() - 1;
    }
    // A field gives no '/' and never an empty part, "." or "..": the parts
    // of a name are the template's.
    for (std::size_t start = 0; start <= nameTemplate.size();) {
        const auto end = std::min(nameTemplate.find('/', start), nameTemplate.size());
        const std::string part = nameTemplate.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            throw TUsageError("--name must name a file inside --out-dir, not '" + nameTemplate + "'");
        start = end + 1;
    }
}

std::vector<TBatchPage> ReadAddressList(std::istream& in) {
    std::vector<TBatchPage> pages;
    int number = 0;
    // Every line read is counted, blank and '#' lines too, so a page's Number is its line in the
    // file.
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::string address = Trim(line);
        // The '#' test comes after trimming, so an indented "  # note" is skipped as well.
        if (address.empty() || address[0] == '#') continue;
        TBatchPage page;
        page.Number = number;
        page.Address = address;
        pages.push_back(std::move(page));
    }
    return pages;
}

std::string SlugOf(const std::string& address) {
    constexpr std::size_t kLongest = 80;
    std::string slug;
    for (char c : WithoutScheme(address)) {
        if (IsAlnum(c)) {
            slug += Lower(c);
        } else if (!slug.empty() && slug.back() != '-') {
            slug += '-';
        }
        // Stops once 80 characters are in; a '-' left at the end is cut below, so the slug never
        // exceeds 80.
        if (slug.size() >= kLongest) break;
    }
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    return slug.empty() ? "page" : slug;
}

std::string HostOf(const std::string& address) {
    const std::string normal = NormalizeAddress(address);
    // Every local file gets the same host name, whatever its path.
    if (normal.rfind("file:", 0) == 0) return "file";
    std::string rest = WithoutScheme(normal);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
    // A bracketed IPv6 literal keeps what is inside the brackets, whose ':' are not a port, and
    // the whole rest after '[' when there is no ']'; otherwise the port after ':' is cut.
    if (!rest.empty() && rest[0] == '[') {
        rest = rest.substr(1, rest.find(']') - 1);
    } else {
        rest = rest.substr(0, rest.find(':'));
    }
    std::string host;
    // Anything other than ASCII letters, digits, '.' and '-' becomes '-', so "::1" gives "--1" and
    // no '/' reaches a file name.
    for (char c : rest) host += IsAlnum(c) || c == '.' || c == '-' ? Lower(c) : '-';
    // A host of nothing but dots gives "page", like an empty one, so {host} never expands to "."
    // or "..".
    return host.empty() || host.find_first_not_of(".") == std::string::npos ? "page" : host;
}

std::vector<TBatchPage> PagesBySize(const std::vector<TBatchPage>& addresses, const TCaptureOptions& options,
                                    const std::vector<std::string>& widths, const std::vector<std::string>& scales) {
    struct TSize {
        std::string Width, Scale;
        std::shared_ptr<const TCaptureOptions> Options;
    };
    std::vector<TSize> sizes;
    // An empty list becomes a single "", which keeps the options' own width or scale, so each loop
    // runs at least once.
    for (const std::string& width : widths.empty() ? std::vector<std::string>{""} : widths) {
        for (const std::string& scale : scales.empty() ? std::vector<std::string>{""} : scales) {
            TCaptureOptions sized = options;
            if (!width.empty()) ReadWidth(width, sized);
            if (!scale.empty()) sized.Scale = ParseScale(scale);
            // Each combination is checked once here, not once per address.
            CheckCaptureOptions(sized);
            TSize size{width, scale, std::make_shared<const TCaptureOptions>(std::move(sized))};
            // A size given as an argument keeps its text as written for {width} and {scale}; one
            // left to the options takes WidthText's or ScaleText's form.
            if (size.Width.empty()) size.Width = WidthText(*size.Options);
            if (size.Scale.empty()) size.Scale = ScaleText(size.Options->Scale);
            sizes.push_back(std::move(size));
        }
    }
    std::vector<TBatchPage> pages;
    // Address first, then size: two addresses at widths 800 and 1280 give a@800, a@1280, b@800,
    // b@1280, and both pages at 800 share one options object.
    for (const TBatchPage& address : addresses) {
        for (const TSize& size : sizes) {
            TBatchPage page = address;
            page.Options = size.Options;
            page.Width = size.Width;
            page.Scale = size.Scale;
            pages.push_back(std::move(page));
        }
    }
    return pages;
}

void NamePages(std::vector<TBatchPage>& pages, const std::string& batchTemplate) {
    int largest = 0;
    for (const auto& page : pages) largest = std::max(largest, page.Number);
    // The digits of the largest number: with 120 as the largest, width is 3 and page 7 becomes
    // "007".
    const std::size_t width = std::to_string(largest).size();

    // Maps each name to the first page given it; the pointers stay valid because pages is not
    // resized in this loop.
    std::map<std::string, const TBatchPage*> taken;
    for (auto& page : pages) {
        const std::string& nameTemplate = page.NameTemplate.empty() ? batchTemplate : page.NameTemplate;
        // Checked per page because a page may carry its own template; it also ensures that every
        // field the loop below meets is known and closed.
        CheckNameTemplate(nameTemplate);
        std::string name;
        for (std::size_t i = 0; i < nameTemplate.size(); ++i) {
            if (nameTemplate[i] != '{') {
                name += nameTemplate[i];
                continue;
            }
            const std::string field = FieldAt(nameTemplate, i);
            if (field == "{n}") {
                const std::string number = std::to_string(page.Number);
                name += std::string(width - number.size(), '0') + number;
            } else if (field == "{host}") {
                name += HostOf(page.Address);
            } else if (field == "{slug}") {
                name += SlugOf(page.Address);
            } else if (field == "{width}") {
                name += page.Width;
            } else {
                name += page.Scale; // the last field CheckNameTemplate knows
            }
            i += field.size() - 1;
        }
        // On a clash, pages with different numbers come from different lines and need {n}; the
        // same number means one address at two sizes, told apart by whichever of width or scale
        // differs. Pages named before the clash keep their names.
        if (auto [at, fresh] = taken.emplace(name, &page); !fresh) {
            const TBatchPage& other = *at->second;
            if (other.Number != page.Number)
                throw TUsageError("--name gives the pages of lines " + std::to_string(other.Number) + " and " +
                                  std::to_string(page.Number) + " the same name, '" + name + "': add {n}");
            throw TUsageError("--name gives line " + std::to_string(page.Number) + " the same name, '" + name +
                              "', at two sizes: add " + (other.Width != page.Width ? "{width}" : "{scale}"));
        }
        page.Name = name;
    }
}

} // namespace lanternix::cli
