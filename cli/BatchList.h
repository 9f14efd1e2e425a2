// The pages of a batch: the addresses, where they came from, and the file
// name each page's pictures get. Everything here runs before the browser
// starts, so a bad list or name template is a wrong call that writes nothing.
#pragma once

#include "capture/CaptureRequest.h"

#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace lanternix::cli {

struct TBatchPage {
    int Number = 0;      // the line of the list, or the place among the arguments, from 1
    std::string Address; // as written
    std::string Name;    // the file name without its extension, from the template
    // How the page is captured; pages of one address differ in their width
    // or scale alone. Shared, as many pages capture alike.
    std::shared_ptr<const TCaptureOptions> Options;
    std::string Width = "1024"; // the page width, as given, for {width}
    std::string Scale = "1";    // the scale, as given, for {scale}
    std::string NameTemplate;   // its own; empty: the batch's
};

// Each page at each width and scale, in that order, an address's pages
// together: the options of each combination are options with that width
// and scale. The widths and scales are given as -w and --scale take them.
std::vector<TBatchPage> PagesBySize(const std::vector<TBatchPage>& addresses, const TCaptureOptions& options,
                                    const std::vector<std::string>& widths, const std::vector<std::string>& scales);

// The addresses of a list: one a line; blank lines and lines whose first
// character other than a blank is '#' are skipped. Surrounding blanks (and a
// carriage return) are dropped.
std::vector<TBatchPage> ReadAddressList(std::istream& in);

// "example-org-docs-a-b-1" for "https://example.org/docs/a?b=1": the
// address without its scheme, every run of characters other than ASCII
// letters and digits one '-', at most 80 characters, never empty.
std::string SlugOf(const std::string& address);

// The host of a web address ("example.org"); "file" for a local file, and
// "page" when there is none.
std::string HostOf(const std::string& address);

// Names every page by its own template, else by nameTemplate: {n} (its number, zero-padded to the
// width of the largest), {host}, {slug}, {width} and {scale}. TUsageError
// for an unknown {...}, a template that would leave the output folder (an
// absolute path, a ".." part), or two pages that would get the same name.
void NamePages(std::vector<TBatchPage>& pages, const std::string& nameTemplate);

// The template's own rules, whatever the pages: TUsageError for an unknown
// {...} or a template that would leave the output folder.
void CheckNameTemplate(const std::string& nameTemplate);

} // namespace lanternix::cli
