/*
 * Translates texts between Chinese and English through one catalogue, indexed both ways on first
 * use. Tr and Format look a whole text up in the map for the current language. TranslateMessage
 * also matches %1…%9 patterns, recursing into the matched parts and into the part after a ": ".
 * The language is one atomic value per process, set from the command line or the environment, so a
 * change applies to every later call.
 */
#include "l10n/Language.h"

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <unordered_map>

namespace lanternix {
namespace {

const std::vector<TCatalogueEntry> kCatalogue = {
#include "l10n/Catalogue.inc"
};

// Atomic, so a call on another thread sees the language set here.
std::atomic<TLanguage> g_language{TLanguage::Chinese};

// Both maps key on the catalogue's own static strings. Emplace keeps the first entry for a
// duplicate key, so a text listed twice translates by its earlier entry.
struct TIndex {
    std::unordered_map<std::string_view, const char*> ToEnglish, ToChinese;
    std::vector<const TCatalogueEntry*> Patterns;
    TIndex() {
        for (const TCatalogueEntry& entry : kCatalogue) {
            ToEnglish.emplace(entry.Chinese, entry.English);
            ToChinese.emplace(entry.English, entry.Chinese);
            // Only entries whose Chinese text holds %1 become patterns; TranslateMessage tries
            // them in catalogue order.
            if (std::string_view(entry.Chinese).find("%1") != std::string_view::npos) Patterns.push_back(&entry);
        }
    }
};

const TIndex& Index() {
    // Built once, on the first lookup; C++ makes this initialisation thread-safe.
    static const TIndex index;
    return index;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Matches Text against Pattern, where %1...%9 stand for any run of
// characters; Parts gets what each one matched. Backtracks, so a fixed part
// that also occurs inside an argument still finds its place.
bool Match(std::string_view Pattern, std::string_view Text, std::vector<std::string>& Parts) {
    if (Pattern.empty()) return Text.empty();
    if (Pattern.size() >= 2 && Pattern[0] == '%' && Pattern[1] >= '1' && Pattern[1] <= '9') {
        const std::size_t slot = static_cast<std::size_t>(Pattern[1] - '1');
        if (Parts.size() <= slot) Parts.resize(slot + 1);
        // Shortest take first, so each slot gets the shortest run that still lets the rest match.
        // "%1: %2" against "a: b: c" gives "a" and "b: c".
        for (std::size_t take = 0; take <= Text.size(); ++take) {
            Parts[slot] = std::string(Text.substr(0, take));
            if (Match(Pattern.substr(2), Text.substr(take), Parts)) return true;
        }
        return false;
    }
    if (Text.empty() || Pattern[0] != Text[0]) return false;
    return Match(Pattern.substr(1), Text.substr(1), Parts);
}

std::string Fill(std::string_view Text, const std::vector<std::string>& Args) {
    std::string out;
    out.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size(); ++i) {
        // A '%' before 0 or a non-digit, and a trailing '%', are copied as they stand. A slot past
        // Args, such as %3 with two arguments, becomes empty.
        if (Text[i] == '%' && i + 1 < Text.size() && Text[i + 1] >= '1' && Text[i + 1] <= '9') {
            const std::size_t slot = static_cast<std::size_t>(Text[i + 1] - '1');
            if (slot < Args.size()) out += Args[slot];
            ++i;
        } else {
            out += Text[i];
        }
    }
    return out;
}

const char* Lookup(std::string_view Text) {
    const TIndex& index = Index();
    // In English the map is keyed by Chinese texts. An English text is then not found and comes
    // back as it is.
    const auto& map = CurrentLanguage() == TLanguage::English ? index.ToEnglish : index.ToChinese;
    auto found = map.find(Text);
    return found == map.end() ? nullptr : found->second;
}

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and an empty one both give "".
    return value ? value : "";
}

} // namespace

std::optional<TLanguage> LanguageNamed(std::string_view Name) {
    // "zh_CN", "en-US" and "EN" are accepted; "zhx" and "z" are not.
    if (Name.size() < 2 || (Name.size() > 2 && Name[2] != '_' && Name[2] != '-' && Name[2] != '.')) return {};
    const std::string code{Lower(Name[0]), Lower(Name[1])};
    if (code == "zh") return TLanguage::Chinese;
    if (code == "en") return TLanguage::English;
    return {};
}

TLanguage LanguageOfLocale(std::string_view Locale) {
    // "C.UTF-8" counts as no locale; "fr_FR" gives English.
    if (Locale.empty() || Locale == "C" || Locale == "POSIX" || Locale.substr(0, 2) == "C.") return TLanguage::Chinese;
    if (Locale.size() >= 2 && Lower(Locale[0]) == 'z' && Lower(Locale[1]) == 'h') return TLanguage::Chinese;
    return TLanguage::English;
}

TLanguage LanguageFromEnvironment() {
    // A LANTERNIX_LANG that names no language is passed over, and the locale decides.
    if (auto chosen = LanguageNamed(Env("LANTERNIX_LANG"))) return *chosen;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string locale = Env(name);
        // The first variable that is set decides, even when a later one would name Chinese.
        if (!locale.empty()) return LanguageOfLocale(locale);
    }
    return LanguageOfLocale("");
}

void SetLanguage(TLanguage Language) { g_language = Language; }
TLanguage CurrentLanguage() { return g_language; }

const char* Tr(const char* Text) {
    const char* found = Lookup(Text);
    // The result points into the catalogue or is Text itself, so it lives as long as the caller's
    // string.
    return found ? found : Text;
}

std::string Tr(const std::string& Text) {
    const char* found = Lookup(Text);
    return found ? std::string(found) : Text;
}

std::string Format(const char* Text, const std::vector<std::string>& Args) { return Fill(Tr(Text), Args); }

std::string TranslateMessage(const std::string& Message) {
    if (const char* found = Lookup(Message)) return found;
    const bool toEnglish = CurrentLanguage() == TLanguage::English;
    std::vector<std::string> parts;
    for (const TCatalogueEntry* entry : Index().Patterns) {
        const char* from = toEnglish ? entry->Chinese : entry->English;
        const char* to = toEnglish ? entry->English : entry->Chinese;
        // The message may already be in the chosen language around a part
        // that is not: a command's words around a message from below.
        for (const char* form : {from, to}) {
            parts.clear();
            // A match on the already-translated form counts only when translating its parts
            // changed the text. Otherwise the loop goes on, so a later pattern may still match.
            if (Match(form, Message, parts)) {
                // An argument may itself be a message of the catalogue (a
                // reason after a file name, say).
                for (std::string& part : parts) part = TranslateMessage(part);
                std::string worded = Fill(to, parts);
                if (form == from || worded != Message) return worded;
            }
        }
    }
    // "--size: <a message from below>": the part after the name.
    if (const auto colon = Message.find(": "); colon != std::string::npos) {
        const std::string rest = Message.substr(colon + 2);
        std::string worded = TranslateMessage(rest);
        if (worded != rest) return Message.substr(0, colon + 2) + worded;
    }
    return Message;
}

std::optional<TLanguage> TakeLanguageOption(std::vector<std::string>& Args) {
    std::optional<TLanguage> chosen;
    // i advances only past other arguments. After an erase the next argument has moved to i, and a
    // later --lang overrides an earlier one.
    for (std::size_t i = 0; i < Args.size();) {
        const std::string& arg = Args[i];
        if (arg == "--") break;
        std::string value;
        std::size_t taken = 0;
        if (arg == "--lang") {
            // "--lang" as the last argument has no value.
            if (i + 1 >= Args.size()) throw std::invalid_argument("--lang needs zh or en");
            value = Args[i + 1];
            taken = 2;
        } else if (arg.rfind("--lang=", 0) == 0) {
            value = arg.substr(7);
            taken = 1;
        } else {
            ++i;
            continue;
        }
        chosen = LanguageNamed(value);
        if (!chosen) throw std::invalid_argument("--lang must be zh or en, not '" + value + "'");
        Args.erase(Args.begin() + static_cast<std::ptrdiff_t>(i), Args.begin() + static_cast<std::ptrdiff_t>(i + taken));
    }
    return chosen;
}

const std::vector<TCatalogueEntry>& CatalogueEntries() { return kCatalogue; }

} // namespace lanternix
