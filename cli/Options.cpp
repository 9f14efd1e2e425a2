#include "cli/Options.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace lanternix::cli {
namespace {

const TOptionDef* FindOption(const std::vector<TOptionDef>& options, const std::string& name) {
    for (const auto& option : options) {
        if (name == option.Long || (option.Short && name == option.Short)) return &option;
    }
    return nullptr;
}

} // namespace

const std::string* TParsedArgs::Value(const std::string& name) const {
    auto found = Values.find(name);
    return found == Values.end() ? nullptr : &found->second;
}

std::vector<std::string> TParsedArgs::ValuesOf(const std::string& name) const {
    auto found = AllValues.find(name);
    return found == AllValues.end() ? std::vector<std::string>{} : found->second;
}

TParsedArgs ParseArgs(const std::vector<std::string>& Args, const std::vector<TOptionDef>& Options) {
    TParsedArgs parsed;
    for (std::size_t i = 0; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        if (arg == "--") {
            parsed.Files.insert(parsed.Files.end(), Args.begin() + static_cast<std::ptrdiff_t>(i) + 1, Args.end());
            break;
        }
        if (arg == "--help" || arg == "-h") throw THelpRequested{};
        if (arg.size() < 2 || arg[0] != '-') {
            parsed.Files.push_back(arg);
            continue;
        }

        std::string name = arg;
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            if (auto eq = arg.find('='); eq != std::string::npos) {
                name = arg.substr(0, eq);
                inlineValue = arg.substr(eq + 1);
            }
        } else if (arg.size() > 2) {
            // "-q85": a short option with its value attached.
            name = arg.substr(0, 2);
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
            inlineValue = Args[++i];
        }
        parsed.Values[option->Long] = *inlineValue;
        parsed.AllValues[option->Long].push_back(*inlineValue);
    }
    return parsed;
}

std::int32_t ParseBoundedInt(const std::string& Option, const std::string& Text, std::int32_t Low, std::int32_t High) {
    std::int32_t value = 0;
    const char* first = Text.data();
    const char* last = first + Text.size();
    auto [end, ec] = std::from_chars(first, last, value);
    if (Text.empty() || ec != std::errc() || end != last || value < Low || value > High)
        throw TUsageError(Option + " must be a whole number from " + std::to_string(Low) + " to " +
                          std::to_string(High) + ", not '" + Text + "'");
    return value;
}

std::optional<TPictureFormat> FormatOfFileName(const std::string& FileName) {
    auto slash = FileName.find_last_of('/');
    auto dot = FileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
    std::string ext = FileName.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".bmp") return TPictureFormat::Bmp;
    if (ext == ".jpg" || ext == ".jpeg") return TPictureFormat::Jpeg;
    if (ext == ".png") return TPictureFormat::Png;
    if (ext == ".gif") return TPictureFormat::Gif;
    return std::nullopt;
}

std::vector<TOutput> OutputsOf(const std::vector<std::string>& Files) {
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
