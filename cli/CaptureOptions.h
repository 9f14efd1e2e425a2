// The options that say how a page is captured (its width, scale, window,
// readiness and time limit), read into TCaptureOptions. capture reads
// them, and so can any command that captures pages the same way.
#pragma once

#include "cli/Options.h"

#include "capture/CaptureRequest.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lanternix::cli {

// The definitions to hand ParseArgs, beside the command's own.
const std::vector<TOptionDef>& CaptureOptionDefs();

// The capture options that the parsed options ask for, checked
// (TCaptureOptions::Validate). Throws TUsageError naming the first option
// that cannot work.
TCaptureOptions CaptureOptionsOf(const TParsedArgs& args);

// Each value of the options alone, as a job file's page gives them: the
// rules between options wait until they are merged (CaptureOptionsOf).
void CheckCaptureValues(const TParsedArgs& args);

// TCaptureOptions::Validate, its error worded by the option that broke
// the rule, as a TUsageError.
void CheckCaptureOptions(const TCaptureOptions& options,
                         TCaptureOptions::TScope scope = TCaptureOptions::TScope::Whole);

// A --browser-url, parsed once; TUsageError saying what is wrong with it.
TBrowserAddress BrowserAddressOf(const std::string& text);

// Where the pages' browsers come from: the --browser-url browsers, else
// the fallback. Throws TUsageError naming a --browser-url that is no
// browser's address.
std::shared_ptr<TBrowserSource> BrowserSourceOf(const std::vector<std::string>& browserUrls,
                                                const std::function<std::shared_ptr<TBrowserSource>()>& fallback);

// "-w 375": 1280, 1024 and 800 are the three choices of the window, any
// other width from 320 to 7680 a page width of its own.
void ReadWidth(const std::string& text, TCaptureOptions& options);

// "--css TEXT" or "--css @FILE": the text, or the file's content.
std::string TextOrFile(const std::string& option, const std::string& value);

// "--clip X,Y,W,H" in whole CSS pixels, W and H at least 1; nothing when
// the text is not of that shape.
std::optional<TPageArea> ParseClip(const std::string& text);

// "--scale 1.5": 1 to 4, two decimals at most.
double ParseScale(const std::string& text);

} // namespace lanternix::cli
