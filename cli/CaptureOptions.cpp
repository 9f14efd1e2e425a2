/*
 * Turns parsed command-line arguments into a TCaptureOptions. CaptureOptionDefs lists the options
 * ParseArgs accepts. ReadCaptureOptions reads each value by that option's own rules and throws
 * TUsageError at the first bad one. CheckCaptureOptions then runs TCaptureOptions::Validate and
 * rewords any ECaptureOptionError in terms of the option that broke the rule. CaptureOptionsOf
 * runs the reading and the whole check in that order, while CheckCaptureValues reads the same way
 * but checks each value only on its own. ReadWidth, ParseScale, ParseClip and TextOrFile do the
 * per-value parsing, and BrowserSourceOf turns --browser-url texts into a remote browser source or
 * falls back to the caller's.
 */
#include "cli/CaptureOptions.h"

#include "capture/devtools/BrowserError.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lanternix::cli {

// The list is a function-local static, built on the first call and returned by reference on every
// later one, so callers may keep the reference for the rest of the program.
const std::vector<TOptionDef>& CaptureOptionDefs() {
    static const char* const kPageGroup = "Page and picture:";
    static const char* const kPartGroup = "Part of the page:";
    static const char* const kShapingGroup = "Shaping the page (after the load, before it settles):";
    static const char* const kAccessGroup = "Getting in (set before the load):";
    static const char* const kMediaGroup = "Media:";
    static const char* const kWaitingGroup = "Waiting:";
    // Each entry gives the long name, the short name or nullptr, whether a value follows, the
    // value's placeholder, help text with its own line breaks, and its group heading.
    static const std::vector<TOptionDef> defs = {
        {"--width", "-w", true, "W",
         "page width: 1280, 1024 or 800 (default 1024), the\n"
         "picture then being 1259, 1007 or 780 pixels wide; or\n"
         "any other width from 320 to 7680, the picture then\n"
         "being exactly that wide", kPageGroup},
        {"--scale", nullptr, true, "F",
         "device scale factor, 1 to 4 with two decimals at most\n"
         "(default 1): the same layout drawn F times denser,\n"
         "the picture F times as wide and as high", kPageGroup},
        {"--view-height", nullptr, true, "N",
         "the height of the window the page is laid out in\n"
         "(default 800, 768 or 600 for the three widths, 768\n"
         "for any other); the picture covers the whole page\n"
         "whatever it is", kPageGroup},
        {"--selector", nullptr, true, "CSS",
         "capture only the first element that matches the CSS\n"
         "selector, scrolled into view and whole however tall;\n"
         "no match is an error", kPartGroup},
        {"--padding", nullptr, true, "N",
         "N pixels of the page around the element (default 0)", kPartGroup},
        {"--clip", nullptr, true, "X,Y,W,H",
         "capture only this rectangle of the page, in pixels\n"
         "from its top-left corner", kPartGroup},
        {"--hide", nullptr, true, "CSS",
         "make the elements that match invisible, keeping their\n"
         "room (may be repeated)", kShapingGroup},
        {"--remove", nullptr, true, "CSS",
         "take the elements that match out of the layout (may\n"
         "be repeated); both are applied again before drawing", kShapingGroup},
        {"--css", nullptr, true, "TEXT|@FILE",
         "add a style sheet to the page", kShapingGroup},
        {"--js", nullptr, true, "TEXT|@FILE",
         "run a script in the page (a promise it returns is\n"
         "waited for); if it throws, nothing is written", kShapingGroup},
        {"--reject-consent", nullptr, false, nullptr,
         "answer consent popups with \"reject\" by the rules of\n"
         "DuckDuckGo's autoconsent, never \"accept\"; says what\n"
         "it found and did", kShapingGroup},
        {"--block-ads", nullptr, false, nullptr,
         "leave ads out: requests EasyList blocks are not made,\n"
         "elements it hides are hidden (Ghostery's adblocker,\n"
         "run by Node.js); says how many of each", kShapingGroup},
        {"--cookie", nullptr, true, "NAME=VALUE",
         "a cookie for the page's own site (may be repeated)", kAccessGroup},
        {"--header", nullptr, true, "\"Name: value\"",
         "a header sent with every request of the page, to\n"
         "every site it loads from (may be repeated)", kAccessGroup},
        {"--user-agent", nullptr, true, "TEXT",
         "the browser's user agent", kAccessGroup},
        {"--auth", nullptr, true, "USER:PASSWORD",
         "HTTP basic or digest authentication, answered only\n"
         "for the page's own site; $LANTERNIX_AUTH holds the\n"
         "same and keeps the password off the command line", kAccessGroup},
        {"--dark", nullptr, false, nullptr,
         "prefers-color-scheme: dark", kMediaGroup},
        {"--reduced-motion", nullptr, false, nullptr,
         "prefers-reduced-motion: reduce", kMediaGroup},
        {"--print", nullptr, false, nullptr,
         "lay the page out for print media", kMediaGroup},
        {"--timeout", nullptr, true, "SEC",
         "the time the whole capture may take, the browser's\n"
         "start included (default 60). A page that has not\n"
         "loaded by then fails, writing nothing; one that has\n"
         "loaded but not settled is captured as it is, with a\n"
         "warning, its scripts stopped if they hold it up", kWaitingGroup},
        {"--wait", nullptr, true, "MS",
         "wait MS milliseconds more once the page has settled\n"
         "(default 0)", kWaitingGroup},
        {"--wait-for", nullptr, true, "SELECTOR",
         "also wait until an element matches the CSS selector", kWaitingGroup},
        {"--no-settle", nullptr, false, nullptr,
         "capture as soon as the page has loaded", kWaitingGroup},
        {"--no-freeze", nullptr, false, nullptr,
         "leave what moves for ever moving (animations that\n"
         "repeat, videos, carousels, animated images) instead\n"
         "of stopping it at its start; the picture may then\n"
         "differ from one capture to the next", kWaitingGroup},
    };
    return defs;
}

namespace {

// A broken rule of the capture options, in the words of the option that
// broke it.
TUsageError OptionError(const ECaptureOptionError& error) {
    // Rules with a fixed message ignore error.what(); value rules put the option's name before it.
    // ClipArea and ClipSize both speak as --clip, and PageWidth speaks as "-w" although the value
    // is read from --width.
    switch (error.Rule) {
    case TCaptureRule::SelectorBlank: return TUsageError("--selector needs a selector");
    case TCaptureRule::PaddingAlone: return TUsageError("--padding goes with --selector");
    case TCaptureRule::SelectorAndClip: return TUsageError("--clip and --selector cannot go together");
    case TCaptureRule::WaitForBlank: return TUsageError("--wait-for needs a selector");
    case TCaptureRule::HideBlank: return TUsageError("--hide needs a selector");
    case TCaptureRule::RemoveBlank: return TUsageError("--remove needs a selector");
    case TCaptureRule::WindowHeight: return TUsageError(std::string("--view-height: ") + error.what());
    case TCaptureRule::PageWidth: return TUsageError(std::string("-w: ") + error.what());
    case TCaptureRule::Scale: return TUsageError(std::string("--scale: ") + error.what());
    case TCaptureRule::Padding: return TUsageError(std::string("--padding: ") + error.what());
    case TCaptureRule::ClipArea:
    case TCaptureRule::ClipSize: return TUsageError(std::string("--clip: ") + error.what());
    case TCaptureRule::Timeout: return TUsageError(std::string("--timeout: ") + error.what());
    case TCaptureRule::Delay: return TUsageError(std::string("--wait: ") + error.what());
    }
    // Reached only for a rule value outside the cases above, and keeps the validator's own words.
    return TUsageError(error.what());
}

} // namespace

// PageWidth goes back to 0 first so that one of the three named widths leaves no earlier custom
// width behind; 0 then means "use Width". For example, "1024" gives Radio1024 with PageWidth 0,
// while "375" leaves Width alone and sets PageWidth to 375, checked by ParseBoundedInt against
// kMinPageWidth and kMaxPageWidth.
void ReadWidth(const std::string& text, TCaptureOptions& options) {
    options.PageWidth = 0;
    // The match is exact text, so " 1024" or "1024.0" takes the numeric path and becomes a custom
    // width, not the named one.
    if (text == "1280") {
        options.Width = TPageWidth::Radio1280;
    } else if (text == "1024") {
        options.Width = TPageWidth::Radio1024;
    } else if (text == "800") {
        options.Width = TPageWidth::Radio800;
    } else {
        options.PageWidth = ParseBoundedInt("-w", text, kMinPageWidth, kMaxPageWidth);
    }
}

// The result is nothing when ReadNumbers cannot read four numbers, when any number is negative, or
// when the width or height is below 1. For example, "0,100,800,600" is the rectangle at x 0, y
// 100, 800 wide and 600 high, and "0,0,0,10" is nothing.
std::optional<TPageArea> ParseClip(const std::string& text) {
    const std::optional<std::vector<std::int32_t>> numbers = ReadNumbers<std::int32_t>(text, 4);
    if (!numbers || std::any_of(numbers->begin(), numbers->end(), [](std::int32_t n) { return n < 0; }) ||
        (*numbers)[2] < 1 || (*numbers)[3] < 1)
        return std::nullopt;
    return TPageArea{(*numbers)[0], (*numbers)[1], (*numbers)[2], (*numbers)[3]};
}

// Works in hundredths to avoid a floating-point parse. "1.5" splits into "1" and "5", the fraction
// is padded to "50", and the hundredths are 150, giving 1.5. "1.25" gives 125. "4.01" (401) and
// "0.5" (50) fall outside 100..400 and are refused. "1." is refused by the non-empty-fraction rule
// and ".5" by the non-empty-whole rule.
double ParseScale(const std::string& text) {
    // Digits, at most one point and two decimals: "2", "1.5", "1.25".
    const std::size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    // The whole part is kept to at most two digits so the times-100 sum stays far from int
    // overflow. The dereferences of ReadNumber below rely on this all-digits check having passed.
    const bool digits = !whole.empty() && whole.size() <= 2 && whole.find_first_not_of("0123456789") == std::string::npos &&
                        fraction.find_first_not_of("0123456789") == std::string::npos &&
                        (point == std::string::npos || !fraction.empty());
    // The fraction's length is tested here and not in digits, so "1.255" passes the shape test but
    // still reaches the throw.
    if (digits && fraction.size() <= 2) {
        const int hundredths =
            *ReadNumber<int>(whole) * 100 + (fraction.empty() ? 0 : *ReadNumber<int>((fraction + "0").substr(0, 2)));
        if (hundredths >= 100 && hundredths <= 400) return hundredths / 100.0;
    }
    throw TUsageError("--scale must be a number from 1 to 4 with two decimals at most, not '" + text + "'");
}

// An empty value is refused. A value without a leading '@' is the text itself, so a text that
// starts with '@' is always read as a file name. "@" alone is an empty name and is reported as ''.
std::string TextOrFile(const std::string& option, const std::string& value) {
    if (value.empty()) throw TUsageError(option + " needs a text, or @ and a file");
    if (value[0] != '@') return value;
    const std::string name = value.substr(1);
    // The file is read in binary mode so its bytes come through unchanged. A missing or unreadable
    // file is a std::runtime_error, not a usage error.
    std::ifstream in(name, std::ios::binary);
    if (name.empty() || !in) throw std::runtime_error("cannot read " + (name.empty() ? std::string("''") : name) + " for " + option);
    std::ostringstream text;
    text << in.rdbuf();
    // bad() catches a read that fails partway through. An empty file gives an empty text, because
    // only the ostringstream records that nothing was copied.
    if (in.bad()) throw std::runtime_error("cannot read " + name + " for " + option);
    return text.str();
}

namespace {

// The options as given, each value read by its own option's rules.
TCaptureOptions ReadCaptureOptions(const TParsedArgs& args) {
    // Values are read in this fixed order and the first bad one throws, so that is the error the
    // user sees. Rules between options wait for Validate.
    TCaptureOptions options;
    if (const std::string* text = args.Value("--width")) ReadWidth(*text, options);
    if (const std::string* text = args.Value("--scale")) options.Scale = ParseScale(*text);
    if (const std::string* text = args.Value("--timeout"))
        options.Timeout = std::chrono::seconds(ParseBoundedInt("--timeout", *text, 1, 86400));
    if (const std::string* text = args.Value("--wait"))
        options.Ready.Delay = std::chrono::milliseconds(ParseBoundedInt("--wait", *text, 0, 3'600'000));
    if (const std::string* text = args.Value("--view-height"))
        options.WindowHeight = ParseBoundedInt("--view-height", *text, 1, kMaxWindowHeight);
    // A selector given empty is a blank one (Validate refuses it), not none.
    auto selector = [](const std::string& text) { return text.empty() ? std::string(" ") : text; };
    if (const std::string* text = args.Value("--wait-for")) options.Ready.WaitFor = selector(*text);
    // Settling and freezing are on unless their --no- flag is given.
    options.Ready.Settle = !args.Flag("--no-settle");
    options.Ready.Freeze = !args.Flag("--no-freeze");
    if (const std::string* text = args.Value("--selector")) options.Selector = selector(*text);
    if (const std::string* text = args.Value("--padding"))
        options.Padding = ParseBoundedInt("--padding", *text, 0, kMaxPadding);
    // The --hide and --remove values are copied as given, so blank ones reach Validate, which has
    // its own HideBlank and RemoveBlank rules for them.
    options.Shaping.Hide = args.ValuesOf("--hide");
    options.Shaping.Remove = args.ValuesOf("--remove");
    if (const std::string* text = args.Value("--css")) options.Shaping.Css = TextOrFile("--css", *text);
    if (const std::string* text = args.Value("--js")) options.Shaping.Script = TextOrFile("--js", *text);
    // Any std::invalid_argument from the cookie, header or credential parsing becomes a
    // TUsageError with the same words.
    try {
        for (const std::string& text : args.ValuesOf("--cookie")) options.Access.Cookies.push_back(ParseCookie(text));
        for (const std::string& text : args.ValuesOf("--header")) options.Access.Headers.push_back(ParseHeader(text));
        // The environment keeps the password off the command line, where
        // every user of the machine can read it.
        const std::string* auth = args.Value("--auth");
        const char* fromEnvironment = std::getenv("LANTERNIX_AUTH");
        // A given --auth wins over the environment, even when it is empty. The variable counts
        // only when it is set and non-empty.
        if (auth || (fromEnvironment && *fromEnvironment)) {
            std::tie(options.Access.User, options.Access.Password) = ParseCredentials(auth ? *auth : fromEnvironment);
        }
    } catch (const std::invalid_argument& error) {
        throw TUsageError(error.what());
    }
    if (const std::string* text = args.Value("--user-agent")) {
        // The user agent must be non-empty and a single line: any CR or LF is refused.
        if (text->empty() || text->find_first_of("\r\n") != std::string::npos)
            throw TUsageError("--user-agent needs one line of text");
        options.Access.UserAgent = *text;
    }
    options.Access.Dark = args.Flag("--dark");
    options.Access.ReducedMotion = args.Flag("--reduced-motion");
    options.Access.Print = args.Flag("--print");
    options.RejectConsent = args.Flag("--reject-consent");
    options.BlockAds = args.Flag("--block-ads");
    // An unreadable --clip becomes a usage error that quotes the text as given.
    if (const std::string* text = args.Value("--clip")) {
        options.Clip = ParseClip(*text);
        if (!options.Clip) throw TUsageError("--clip must be X,Y,WIDTH,HEIGHT in whole pixels, not '" + *text + "'");
    }
    return options;
}

} // namespace

// Reads, then checks with the whole scope, so rules between options such as --clip with --selector
// are enforced here.
TCaptureOptions CaptureOptionsOf(const TParsedArgs& args) {
    TCaptureOptions options = ReadCaptureOptions(args);
    CheckCaptureOptions(options);
    return options;
}

// Only throws: the options read are discarded after Validate runs with the EachValue scope.
void CheckCaptureValues(const TParsedArgs& args) {
    CheckCaptureOptions(ReadCaptureOptions(args), TCaptureOptions::TScope::EachValue);
}

// Only ECaptureOptionError is reworded; any other exception from Validate passes through
// unchanged.
void CheckCaptureOptions(const TCaptureOptions& options, TCaptureOptions::TScope scope) {
    try {
        options.Validate(scope);
    } catch (const ECaptureOptionError& error) {
        throw OptionError(error);
    }
}

TBrowserAddress BrowserAddressOf(const std::string& text) {
    try {
        return TBrowserAddress::Parse(text);
    } catch (const EBrowserError& error) {
        // The browser's own message is kept, prefixed with the option's name.
        throw TUsageError(std::string("--browser-url: ") + error.what());
    }
}

// The fallback is called only when no --browser-url was given. Otherwise every address is parsed,
// in the order given, before the remote source is made, so one bad address throws and no source is
// created.
std::shared_ptr<TBrowserSource> BrowserSourceOf(const std::vector<std::string>& browserUrls,
                                                const std::function<std::shared_ptr<TBrowserSource>()>& fallback) {
    if (browserUrls.empty()) return fallback();
    std::vector<TBrowserAddress> addresses;
    for (const std::string& text : browserUrls) addresses.push_back(BrowserAddressOf(text));
    return TBrowserSource::Remote(std::move(addresses));
}

} // namespace lanternix::cli
