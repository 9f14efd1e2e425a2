// The language every layer speaks: one message catalogue for the window,
// lanternix-cli and the layers below them, with no Qt. Texts are keyed by
// themselves: a Chinese text finds its English form and an English one its
// Chinese form, so code written in either language is worded in the chosen
// one. A text the catalogue does not hold is shown as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanternix {

enum class TLanguage { Chinese, English };

// "zh" or "en" (letter case ignored, a region such as "zh_CN" allowed);
// nothing for any other text.
std::optional<TLanguage> LanguageNamed(std::string_view Name);

// The language of a locale name: Chinese for zh_* and for no locale at all
// ("", "C", "POSIX", "C.UTF-8"), English for every other.
TLanguage LanguageOfLocale(std::string_view Locale);

// LANTERNIX_LANG when it names a language, else the locale of messages
// (LC_ALL, then LC_MESSAGES, then LANG).
TLanguage LanguageFromEnvironment();

// The language of this process; Chinese until set.
void SetLanguage(TLanguage Language);
TLanguage CurrentLanguage();

// Text in the current language.
const char* Tr(const char* Text);
std::string Tr(const std::string& Text);

// The catalogue's text with %1, %2, ... replaced by Args, in the current
// language.
std::string Format(const char* Text, const std::vector<std::string>& Args);

// A whole message in the current language: the catalogue's text when it
// holds Message, else the first entry with %1... whose fixed parts match
// it, worded with the parts it matched. Messages raised by the lower
// layers are worded this way at the top, where they are shown.
std::string TranslateMessage(const std::string& Message);

// Takes "--lang X" or "--lang=X" out of Args (up to a "--") and returns
// the language it names; nothing when absent. Throws std::invalid_argument
// for a value that names no language.
std::optional<TLanguage> TakeLanguageOption(std::vector<std::string>& Args);

// Every entry of the catalogue, Chinese and English, for the tests.
struct TCatalogueEntry {
    const char* Chinese;
    const char* English;
};
const std::vector<TCatalogueEntry>& CatalogueEntries();

} // namespace lanternix
