// Feeds arbitrary command lines to the option parser and the value parsers
// of the commands.
//
// Input: the arguments, each ended by a NUL byte (the last one need not be).
//
// Promises: a command line ends in a parse, THelpRequested or TUsageError;
// a parse loses nothing (written back as "--name=value" flags and files it
// parses to the same thing); each value parser either refuses with
// TUsageError or gives what the text says: a whole number in range, a size
// that is not negative, a colour whose name reads back as the same colour.
#include "cli/Options.h"
#include "fuzz/FuzzCheck.h"
#include "raster/Color.h"
#include "raster/Errors.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace lanternix;
using namespace lanternix::cli;

// Every shape an option of the commands takes.
const std::vector<TOptionDef> kOptions = {
    {"--width", "-w", true},  {"--output", "-o", true}, {"--quality", "-q", true},
    {"--timeout", nullptr, true}, {"--size", nullptr, true}, {"--border", nullptr, true},
    {"--lock", nullptr, false}, {"--verbose", "-v", false},
};

// Written back in a form with one reading only.
std::vector<std::string> Canonical(const TParsedArgs& parsed) {
    std::vector<std::string> args;
    for (const auto& flag : parsed.Flags) args.push_back(flag);
    for (const auto& [name, values] : parsed.AllValues)
        for (const auto& value : values) args.push_back(name + "=" + value);
    args.push_back("--");
    args.insert(args.end(), parsed.Files.begin(), parsed.Files.end());
    return args;
}

void CheckBoundedInt(const std::string& text, std::int32_t low, std::int32_t high) {
    // What the text says, read another way: an optional minus and digits.
    bool digits = !text.empty();
    for (std::size_t i = 0; i < text.size(); ++i)
        digits = digits && ((text[i] >= '0' && text[i] <= '9') || (i == 0 && text[i] == '-' && text.size() > 1));
    errno = 0;
    const long long said = digits ? std::strtoll(text.c_str(), nullptr, 10) : 0;
    const bool valid = digits && errno == 0 && said >= low && said <= high;
    try {
        const std::int32_t value = ParseBoundedInt("--quality", text, low, high);
        FUZZ_CHECK(valid && value == said);
    } catch (const TUsageError&) {
        FUZZ_CHECK(!valid);
    }
}

void CheckSize(const std::string& text, bool lock) {
    TThumbSettings settings;
    try {
        ParseThumbSize(text, lock, settings);
    } catch (const TUsageError&) {
        return;
    }
    FUZZ_CHECK(settings.Width >= 0 && (lock || settings.Height >= 0));
    // With the lock the typed height is replaced later, and may be anything.
    TThumbSettings again;
    ParseThumbSize(std::to_string(settings.Width) + "x" + std::to_string(settings.Height), lock, again);
    FUZZ_CHECK(again.Width == settings.Width && again.Height == settings.Height);
}

void CheckColor(const std::string& text) {
    TColor color;
    try {
        color = ParseBorderColor(text);
    } catch (const TUsageError&) {
        return;
    }
    FUZZ_CHECK(ParseBorderColor(ColorToString(color)) == color);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    std::string arg;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(arg);
            arg.clear();
        } else {
            arg.push_back(static_cast<char>(data[i]));
        }
    }
    if (!arg.empty()) args.push_back(arg);

    TParsedArgs parsed;
    try {
        parsed = ParseArgs(args, kOptions);
    } catch (const THelpRequested&) {
        return 0;
    } catch (const TUsageError&) {
        return 0;
    }
    for (const auto& [name, value] : parsed.Values) {
        FUZZ_CHECK(!parsed.ValuesOf(name).empty() && parsed.ValuesOf(name).back() == value);
    }
    FUZZ_CHECK(parsed.Values.size() == parsed.AllValues.size());
    const TParsedArgs again = ParseArgs(Canonical(parsed), kOptions);
    FUZZ_CHECK(again.Files == parsed.Files && again.AllValues == parsed.AllValues &&
               again.Values == parsed.Values && again.Flags == parsed.Flags);

    for (const auto& value : parsed.ValuesOf("--quality")) {
        CheckBoundedInt(value, 1, 100);
        CheckBoundedInt(value, -5, 0);
    }
    if (const std::string* timeout = parsed.Value("--timeout")) CheckBoundedInt(*timeout, 1, 86400);
    if (const std::string* sizeText = parsed.Value("--size")) {
        CheckSize(*sizeText, false);
        CheckSize(*sizeText, true);
    }
    if (const std::string* border = parsed.Value("--border")) CheckColor(*border);
    try {
        for (const TOutput& output : OutputsOf(parsed.Files))
            FUZZ_CHECK(FormatOfFileName(output.FileName) == output.Format);
    } catch (const TUsageError&) {
    }
    return 0;
}
