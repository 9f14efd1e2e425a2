/*
 * Parses command lines against tables of TOptionDef and lays those tables out as help. ParseArgs
 * turns argument words into files, flags and values, all keyed by each option's long name. The
 * helpers after it read those values and check them, throwing TUsageError worded for the user:
 * quality, working folder, --from file, bounded whole numbers, thumbnail size and border colour.
 * Usage builds the help text from a head, the options that have help, grouped under their group
 * titles, and a tail, all passed through Tr. Picture formats are told from file extensions.
 */
#include "cli/Options.h"

#include "l10n/Language.h"
#include "raster/Color.h"
#include "raster/Defaults.h"
#include "raster/Errors.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

namespace lanternix::cli {
namespace {

// Matches a long or a short name; when two entries share a name, the first in table order wins.
const TOptionDef* FindOption(const std::vector<TOptionDef>& options, const std::string& name) {
    for (const auto& option : options) {
        if (name == option.Long || (option.Short && name == option.Short)) return &option;
    }
    return nullptr;
}

// Columns on a terminal: a CJK character takes two.
std::size_t DisplayWidth(std::string_view text) {
    // ASCII counts one column a byte: "-q, --quality N" is 15 columns. A three-byte character
    // whose lead byte is 0xE3 or above counts two.
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80) continue; // a continuation byte
        width += c >= 0xE3 ? 2 : 1;      // from U+3000 on: CJK and the full-width forms
    }
    return width;
}

// "  --wait MS         wait MS milliseconds ...": the help starts in column
// 20, or on the next line when the name and its value (in either
// language, so that both lay the list out alike) leave no room.
constexpr std::size_t kHelpColumn = 20;

std::string OptionLines(const TOptionDef& option) {
    std::string label = option.Short ? std::string(option.Short) + ", " : std::string();
    label += option.Long;
    if (option.ValueName) label += std::string(" ") + option.ValueName;
    const std::string shown = Tr(label);
    std::string text = "  " + shown;
    // room is 17: two spaces of indent and at least one before column 20. "-q, --quality N" is 15
    // wide and gets 20 - 2 - 15 = 3 spaces of padding.
    const std::size_t room = kHelpColumn - 3;
    // Testing the untranslated label's bytes as well as the translated label's width puts a label
    // that is too long in either language on its own line in both.
    if (label.size() > room || DisplayWidth(shown) > room)
        text += "\n" + std::string(kHelpColumn, ' ');
    else
        text += std::string(kHelpColumn - 2 - DisplayWidth(shown), ' ');
    const std::string help = Tr(option.Help);
    // Each help line after the first is indented to column 20; on the last one, end is npos and
    // substr takes the rest of the text.
    for (std::size_t start = 0;;) {
        const std::size_t end = help.find('\n', start);
        text += help.substr(start, end - start) + "\n";
        if (end == std::string::npos) break;
        start = end + 1;
        text += std::string(kHelpColumn, ' ');
    }
    return text;
}

// Equal pointers, both null among them, or equal text count as one group.
bool SameGroup(const char* a, const char* b) { return a == b || (a && b && std::strcmp(a, b) == 0); }

} // namespace

// Returns a changed copy, so a shared definition can be reused under another group.
TOptionDef InGroup(TOptionDef Option, const char* Group) {
    Option.Group = Group;
    return Option;
}

// Returns a changed copy, so a shared definition can be reused with other help.
TOptionDef WithHelp(TOptionDef Option, const char* Help) {
    Option.Help = Help;
    return Option;
}

std::string Usage(const char* Head, const std::vector<TOptionDef>& Options, const char* Tail) {
    std::string text = Tr(Head);
    const TOptionDef* previous = nullptr;
    for (const TOptionDef& option : Options) {
        // An option without help is still parsed but left out of the list.
        if (!option.Help) continue;
        // A blank line, and the group title when there is one, start each run of listed options
        // whose group differs from the one before; options of a group must be adjacent to share
        // one heading.
        if (!previous || !SameGroup(previous->Group, option.Group)) {
            text += "\n";
            if (option.Group) text += std::string(Tr(option.Group)) + "\n";
        }
        text += OptionLines(option);
        previous = &option;
    }
    if (Tail) text += Tr(Tail);
    return text;
}

const TOptionDef kQualityOption{"--quality", "-q", true, "N", "JPEG quality, 1 to 100 (default 85)"};
const TOptionDef kFromOption{"--from", nullptr, true, "BMP", "read this BMP file instead of wb.bmp"};
const TOptionDef kWorkdirOption{"--workdir", nullptr, true, "DIR",
                                "the working folder (default: $LANTERNIX_HOME, else the\n"
                                "program's folder when writable, else\n"
                                "$XDG_DATA_HOME/lanternix)"};

int QualityOf(const TParsedArgs& Args, int Lowest) {
    const std::string* text = Args.Value(kQualityOption.Long);
    // The range is Lowest to 100, and a failure is worded against -q; with no --quality the
    // default JPEG quality is used.
    return text ? ParseBoundedInt(kQualityOption.Short, *text, Lowest, 100) : defaults::JpegQuality;
}

std::string WorkdirOf(const TParsedArgs& Args) {
    const std::string* workdir = Args.Value(kWorkdirOption.Long);
    // An explicit empty value, as in --workdir=, is refused; with no --workdir the result is an
    // empty string.
    if (workdir && workdir->empty()) throw TUsageError("--workdir needs a folder");
    return workdir ? *workdir : std::string();
}

const std::string* FromOf(const TParsedArgs& Args) {
    const std::string* from = Args.Value(kFromOption.Long);
    if (from && from->empty()) throw TUsageError("--from needs a file name");
    return from;
}

const std::string* TParsedArgs::Value(const std::string& name) const {
    auto found = Values.find(name);
    // The pointer points into Values and stays valid while this TParsedArgs lives unchanged.
    return found == Values.end() ? nullptr : &found->second;
}

std::vector<std::string> TParsedArgs::ValuesOf(const std::string& name) const {
    auto found = AllValues.find(name);
    // Returns a copy, and an empty list for an option not given.
    return found == AllValues.end() ? std::vector<std::string>{} : found->second;
}


TParsedArgs ParseArgs(const std::vector<std::string>& Args, const std::vector<TOptionDef>& Options) {
    TParsedArgs parsed;
    for (std::size_t i = 0; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        // Every word after -- is a file, even one that starts with a dash.
        if (arg == "--") {
            parsed.Files.insert(parsed.Files.end(), Args.begin() + static_cast<std::ptrdiff_t>(i) + 1, Args.end());
            break;
        }
        // Help is checked word by word, so an unknown option before --help throws its TUsageError
        // first.
        if (arg == "--help" || arg == "-h") throw THelpRequested{};
        // A lone "-" and any word not starting with a dash are files.
        if (arg.size() < 2 || arg[0] != '-') {
            parsed.Files.push_back(arg);
            continue;
        }

        std::string name = arg;
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            // "--name=value" splits at the first '='; "--name=" gives an empty value.
            if (auto eq = arg.find('='); eq != std::string::npos) {
                name = arg.substr(0, eq);
                inlineValue = arg.substr(eq + 1);
            }
        } else if (arg.size() > 2) {
            // "-q85": a short option with its value attached.
            name = arg.substr(0, 2);
            // Single-dash flags cannot be combined: "-ab" is read as "-a" with the value "b".
            inlineValue = arg.substr(2);
        }

        const TOptionDef* option = FindOption(Options, name);
        if (!option) throw TUsageError("unknown option '" + arg + "'");
        if (!option->TakesValue) {
            if (inlineValue) throw TUsageError(std::string(option->Long) + " takes no value");
            parsed.Flags.insert(option->Long);
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= Args.size()) throw TUsageError(name + " needs a value");
            // The next word is taken as the value even when it starts with a dash: in "-o -x" the
            // value is "-x".
            inlineValue = Args[++i];
        }
        // Values keeps the last value of a repeated option, and AllValues keeps them all in order.
        parsed.Values[option->Long] = *inlineValue;
        parsed.AllValues[option->Long].push_back(*inlineValue);
    }
    return parsed;
}

std::int32_t ParseBoundedInt(const std::string& Option, const std::string& Text, std::int32_t Low, std::int32_t High) {
    const std::optional<std::int32_t> value = ReadNumber<std::int32_t>(Text);
    // Both bounds are inclusive; text that does not read as a number fails the same way as one out
    // of range.
    if (!value || *value < Low || *value > High)
        throw TUsageError(Option + " must be a whole number from " + std::to_string(Low) + " to " +
                          std::to_string(High) + ", not '" + Text + "'");
    return *value;
}

void ParseThumbSize(const std::string& Text, bool Lock, TThumbSettings& Settings) {
    // "150x150" gives 150 by 150. "150" alone is accepted only with Lock and gives a height of 0,
    // and "x150" fails for its empty width.
    const auto x = Text.find_first_of("xX");
    const std::string width = Text.substr(0, x);
    auto w = ReadNumber<std::int32_t>(width);
    std::optional<std::int32_t> h;
    if (x != std::string::npos) h = ReadNumber<std::int32_t>(std::string_view(Text).substr(x + 1));
    if (!w || (x != std::string::npos && !h) || (x == std::string::npos && !Lock))
        throw TUsageError("--size must be WIDTHxHEIGHT in whole pixels (150x150)" +
                          std::string(Lock ? ", or the width alone with --lock" : "") + ", not '" + Text + "'");
    Settings.Width = *w;
    Settings.Height = h.value_or(0);
    // With the lock the typed height is replaced, so only the width counts.
    try {
        CheckThumbSize(Settings.Width, Lock ? 0 : Settings.Height);
    } catch (const EThumbnailSize& error) {
        throw TUsageError(std::string("--size: ") + error.what());
    }
}

TColor ParseBorderColor(const std::string& Text) {
    try {
        // StringToColor's conversion error is rethrown as a usage error that shows the accepted
        // forms.
        return StringToColor(Text);
    } catch (const EConvertError& error) {
        throw TUsageError(std::string("--border: ") + error.what() +
                          " (a colour name such as clRed, or $ and 8 hexadecimal digits)");
    }
}

std::optional<TPictureFormat> FormatOfFileName(const std::string& FileName) {
    auto slash = FileName.find_last_of('/');
    auto dot = FileName.find_last_of('.');
    // Only a dot after the last '/' starts an extension, so "dir.v2/file" has none; "file." passes
    // an empty name and yields nullopt.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
    return FormatNamed(FileName.substr(dot + 1));
}

std::optional<TPictureFormat> FormatNamed(const std::string& Name) {
    std::string name = Name;
    // Lowercased first, so "JPEG" and "Jpg" both give Jpeg.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name == "bmp") return TPictureFormat::Bmp;
    if (name == "jpg" || name == "jpeg") return TPictureFormat::Jpeg;
    if (name == "png") return TPictureFormat::Png;
    if (name == "gif") return TPictureFormat::Gif;
    return std::nullopt;
}

const char* ExtensionOf(TPictureFormat Format) {
    switch (Format) {
    case TPictureFormat::Bmp: return ".bmp";
    case TPictureFormat::Jpeg: return ".jpg";
    case TPictureFormat::Png: return ".png";
    case TPictureFormat::Gif: return ".gif";
    }
    // Reached only for a value outside the four enumerators.
    return ".png";
}

std::vector<TOutput> OutputsOf(const std::vector<std::string>& Files) {
    // The first name with no known extension throws before any output is returned.
    if (Files.empty()) throw TUsageError("no output FILE given");
    std::vector<TOutput> outputs;
    for (const auto& file : Files) {
        auto format = FormatOfFileName(file);
        if (!format)
            throw TUsageError("cannot tell the format of '" + file +
                              "': the name must end in .bmp, .jpg, .jpeg, .png or .gif");
        outputs.push_back({file, *format});
    }
    return outputs;
}

} // namespace lanternix::cli
