// Command-line reading shared by the subcommands: options, their values and
// the output files with their formats. Everything here runs before any work,
// so a bad call never leaves a file behind.
#pragma once

#include "encoders/PictureFiles.h"
#include "raster/Bitmap.h"
#include "raster/Thumbnail.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lanternix::cli {

// A wrong call: the message, then the command's usage; exit status 2.
class TUsageError : public std::runtime_error {
public:
    explicit TUsageError(const std::string& message) : std::runtime_error(message) {}
};

// --help or -h: the usage on standard output; exit status 0.
struct THelpRequested {};

// One option, defined once: what ParseArgs reads and what the usage shows.
struct TOptionDef {
    const char* Long;     // "--from"
    const char* Short;    // "-q", or nullptr
    bool TakesValue;
    const char* ValueName = nullptr; // "BMP", shown after the name
    // Its lines in the usage, broken where they break; nullptr: not listed.
    const char* Help = nullptr;
    // The heading it is listed under ("Waiting:"); nullptr: none.
    const char* Group = nullptr;
};

// The same option under another heading, or with another help text.
TOptionDef InGroup(TOptionDef Option, const char* Group);
TOptionDef WithHelp(TOptionDef Option, const char* Help);

// A command's usage in the current language: Head (its synopsis and what it
// does), every option of Options that has help, each group under its
// heading in the order they come, then Tail. The catalogue translates each
// part on its own: the head, a heading, an option's name with its value,
// its help.
std::string Usage(const char* Head, const std::vector<TOptionDef>& Options, const char* Tail = nullptr);

struct TParsedArgs {
    std::vector<std::string> Files;
    std::map<std::string, std::string> Values; // by long name; the last one given wins
    std::map<std::string, std::vector<std::string>> AllValues; // every one given, in order
    std::set<std::string> Flags;               // by long name

    const std::string* Value(const std::string& name) const;
    // Every value of an option that may be given more than once.
    std::vector<std::string> ValuesOf(const std::string& name) const;
    bool Flag(const std::string& name) const { return Flags.count(name) != 0; }
};

// Options that several commands share, each read in one place.
extern const TOptionDef kQualityOption; // -q, --quality N
extern const TOptionDef kFromOption;    // --from BMP
extern const TOptionDef kWorkdirOption; // --workdir DIR

// -q: the JPEG quality, Lowest to 100 (default 85). The window's page
// picture takes 1 to 100 and its thumbnails 0 to 100 (libjpeg reads 0 as
// 1); each command follows the panel it stands for.
int QualityOf(const TParsedArgs& Args, int Lowest);
// --workdir: the folder given, or empty for the default one; TUsageError
// for a value that names none.
std::string WorkdirOf(const TParsedArgs& Args);
// --from: the BMP file given, or nullptr; TUsageError for an empty name.
const std::string* FromOf(const TParsedArgs& Args);

// Splits Args into options and files. Values come as "--name value",
// "--name=value", "-q value" or "-q85"; after "--" everything is a file.
// Throws THelpRequested for --help/-h, TUsageError for an unknown option or
// a missing value.
TParsedArgs ParseArgs(const std::vector<std::string>& Args, const std::vector<TOptionDef>& Options);

// The one reader of the numbers typed in options: the whole text is one
// number of T in decimal ('-' for a signed or floating type; no blanks,
// no '+'), else nothing. Every typed reader below is made of it.
template <typename T>
std::optional<T> ReadNumber(std::string_view text) {
    T value{};
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(text.data(), last, value);
    if (text.empty() || ec != std::errc() || end != last) return std::nullopt;
    return value;
}

// count numbers of T between commas ("0,10,200,30"), else nothing.
template <typename T>
std::optional<std::vector<T>> ReadNumbers(std::string_view text, std::size_t count) {
    std::vector<T> numbers;
    for (std::size_t start = 0; numbers.size() < count;) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const bool last = numbers.size() + 1 == count;
        const std::optional<T> number = ReadNumber<T>(text.substr(start, comma - start));
        if (!number || (comma == text.size()) != last) return std::nullopt;
        numbers.push_back(*number);
        start = comma + 1;
    }
    return numbers;
}

// A whole number in decimal within [Low, High], or TUsageError naming the
// option.
std::int32_t ParseBoundedInt(const std::string& Option, const std::string& Text, std::int32_t Low, std::int32_t High);

// --size of the thumb command: "WxH" (or "WXH"), or "W" alone when Lock is
// set and the height will come from the page's proportions, into
// Settings.Width and Settings.Height; TUsageError for anything else or a
// negative size.
void ParseThumbSize(const std::string& Text, bool Lock, TThumbSettings& Settings);

// --border of the thumb command: a colour name such as clRed, or "$" and
// hexadecimal digits; TUsageError for anything else.
TColor ParseBorderColor(const std::string& Text);

using lanternix::TPictureFormat;

// By the file's extension, letter case ignored: .bmp, .jpg or .jpeg, .png,
// .gif.
std::optional<TPictureFormat> FormatOfFileName(const std::string& FileName);
// The same for a format's name alone: "png", "JPG", "jpeg", "gif", "bmp".
std::optional<TPictureFormat> FormatNamed(const std::string& Name);
// The extension files of the format get: ".bmp", ".jpg", ".png", ".gif".
const char* ExtensionOf(TPictureFormat Format);

using TOutput = TPictureOutput;

// The output files of a command, each with its format; TUsageError when
// there are none or one has an extension we cannot write.
std::vector<TOutput> OutputsOf(const std::vector<std::string>& Files);

} // namespace lanternix::cli
