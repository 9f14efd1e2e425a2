/*
 * Checks how the program picks its language (from a locale string, from the environment, or from a
 * --lang option) and how texts are worded once it is chosen. SetLanguage changes process-wide
 * state that Tr, Format and TranslateMessage read, so the fixture puts it back to Chinese after
 * each test. The environment test sets or unsets all four variables for every case, because setenv
 * lasts for the whole process. The last two tests check the catalogue: that each entry is complete
 * and consistent, and that every CJK string in the listed source folders and .ui forms has an
 * entry.
 */
#include "l10n/Language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace lanternix {
namespace {

namespace fs = std::filesystem;

// Every test starts in Chinese, the language of a process that sets none.
class LanguageTest : public ::testing::Test {
protected:
    // Runs after every test, even one that failed part-way after switching to English, so the next
    // test still starts in Chinese.
    void TearDown() override { SetLanguage(TLanguage::Chinese); }
};

// An empty, C, POSIX or C.UTF-8 locale falls back to Chinese, as does any zh_ locale whatever its
// region or encoding; any other language code gives English.
TEST_F(LanguageTest, LocaleChoosesTheLanguage) {
    const std::pair<const char*, TLanguage> cases[] = {
        {"", TLanguage::Chinese},           {"C", TLanguage::Chinese},
        {"POSIX", TLanguage::Chinese},      {"C.UTF-8", TLanguage::Chinese},
        {"zh_CN.UTF-8", TLanguage::Chinese}, {"zh_TW", TLanguage::Chinese},
        {"en_US.UTF-8", TLanguage::English}, {"de_DE.UTF-8", TLanguage::English},
        {"fr", TLanguage::English},          {"ja_JP.eucJP", TLanguage::English},
    };
    for (const auto& [locale, language] : cases) EXPECT_EQ(LanguageOfLocale(locale), language) << locale;
}

// The four variables are consulted in the order LANTERNIX_LANG, LC_ALL, LC_MESSAGES, LANG, and the
// first one that is set decides. A set LANTERNIX_LANG that is not recognised is skipped rather
// than chosen.
TEST_F(LanguageTest, EnvironmentOrder) {
    struct Case {
        const char* lanternixLang;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        TLanguage expected;
    };
    // Read row by row: in the seventh case LC_ALL zh_CN beats LC_MESSAGES and LANG en_US, giving
    // Chinese. In the sixth, klingon is passed over and LANG de_DE gives English.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, TLanguage::Chinese},
        {nullptr, nullptr, nullptr, "C", TLanguage::Chinese},
        {"en", nullptr, nullptr, nullptr, TLanguage::English}, // works with no locale at all
        {"en", nullptr, nullptr, "C", TLanguage::English},
        {"zh", "en_GB.UTF-8", nullptr, nullptr, TLanguage::Chinese},
        {"klingon", nullptr, nullptr, "de_DE.UTF-8", TLanguage::English}, // an unknown choice is passed over
        {nullptr, "zh_CN.UTF-8", "en_US.UTF-8", "en_US.UTF-8", TLanguage::Chinese},
        {nullptr, nullptr, "en_US.UTF-8", "zh_CN.UTF-8", TLanguage::English},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", TLanguage::English},
    };
    for (const Case& c : cases) {
        // All four names are listed for every case, so a variable that an earlier case set is
        // unset again rather than leaking into this one.
        const std::pair<const char*, const char*> vars[] = {
            {"LANTERNIX_LANG", c.lanternixLang}, {"LC_ALL", c.lcAll}, {"LC_MESSAGES", c.lcMessages}, {"LANG", c.lang}};
        for (const auto& [name, value] : vars) {
            if (value) ::setenv(name, value, 1);
            else ::unsetenv(name);
        }
        // The message prints "-" for an unset variable, so a failure shows the whole environment
        // that produced it.
        EXPECT_EQ(LanguageFromEnvironment(), c.expected)
            << (c.lanternixLang ? c.lanternixLang : "-") << " " << (c.lcAll ? c.lcAll : "-") << " "
            << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
    }
}

TEST_F(LanguageTest, LangOptionIsTakenOutOfTheArguments) {
    // Both forms are accepted: "--lang en" as two arguments and "--lang=zh" as one. Each form is
    // removed from args along with its value, and the other arguments keep their order.
    std::vector<std::string> args{"capture", "--lang", "en", "page.html", "--lang=zh", "-o", "x.png"};
    EXPECT_EQ(TakeLanguageOption(args), TLanguage::Chinese); // the last one wins
    EXPECT_EQ(args, (std::vector<std::string>{"capture", "page.html", "-o", "x.png"}));

    // Arguments after "--" are not options: nothing is taken out, and the result is nullopt,
    // meaning no language was given.
    std::vector<std::string> afterDashes{"export", "--", "--lang", "en"};
    EXPECT_EQ(TakeLanguageOption(afterDashes), std::nullopt);
    EXPECT_EQ(afterDashes.size(), 4u);

    // A --lang with no value, an empty value after "=", or a language it does not know all throw
    // invalid_argument instead of being ignored.
    for (std::vector<std::string> bad : {std::vector<std::string>{"--lang"}, {"--lang", "fr"}, {"--lang="}})
        EXPECT_THROW(TakeLanguageOption(bad), std::invalid_argument);
}

// Tr looks a text up in the catalogue and returns it unchanged when it has no entry. Lookup works
// from either form, as the last check shows.
TEST_F(LanguageTest, TextsAreWordedInTheChosenLanguage) {
    EXPECT_STREQ(Tr("开始"), "开始");
    SetLanguage(TLanguage::English);
    EXPECT_STREQ(Tr("开始"), "Start");
    EXPECT_STREQ(Tr("not in the catalogue"), "not in the catalogue");
    // Format translates the Chinese template first and then fills %1 and %2 in order, so the
    // inserted path and reason keep their own wording.
    EXPECT_EQ(Format("无法打开文件 \"%1\". %2", {"/tmp/a.bmp", "No such file"}),
              "Cannot open file \"/tmp/a.bmp\". No such file");
    SetLanguage(TLanguage::Chinese);
    EXPECT_STREQ(Tr("Start"), "开始"); // an English text finds its Chinese form
}

// TranslateMessage rewords a whole raised message, keeping the variable parts. In the second case
// the inserted path itself contains "无法" and a quote, and it still comes through untouched, so the
// path is not translated as catalogue text.
TEST_F(LanguageTest, MessagesFromBelowAreWordedAtTheTop) {
    SetLanguage(TLanguage::English);
    const std::pair<const char*, const char*> cases[] = {
        {"Bitmap 图像无效", "Bitmap image is not valid"},
        {"无法打开文件 \"/tmp/无法 \". x\". No such file or directory",
         "Cannot open file \"/tmp/无法 \". x\". No such file or directory"},
        {"无法写入 /home/u/setting.ini", "Unable to write to /home/u/setting.ini"},
        {"AVI 文件无效: 没有帧", "Invalid AVI file: no frames"},
        {"JPEG 错误 #42", "JPEG error #42"},
        {"图像过大, 无法保存为 GIF: 70000 × 10 像素 (GIF 的宽度和高度最多 65535 像素)",
         "Picture too large to save as GIF: 70000 × 10 pixels (a GIF is at most 65535 pixels wide and high)"},
        {"a message of nobody's", "a message of nobody's"},
    };
    // A message that matches no entry, like the last case, comes back as raised.
    for (const auto& [raised, shown] : cases) EXPECT_EQ(TranslateMessage(raised), shown);
    SetLanguage(TLanguage::Chinese);
    // In Chinese the raised text is already in the shown language and must not change.
    EXPECT_EQ(TranslateMessage("Bitmap 图像无效"), "Bitmap 图像无效");
}

// The catalogue itself: every entry has both forms, the same placeholders
// in each, no text left as a placeholder, and one English form per Chinese
// text.
TEST_F(LanguageTest, CatalogueEntriesAreComplete) {
    // Maps each Chinese text to the first English form seen, to catch a second entry that words it
    // differently.
    std::map<std::string, std::string> seen;
    // Placeholders are %1 to %9, one digit each; %10 would be read as %1 followed by 0.
    const std::regex slot("%[1-9]");
    for (const TCatalogueEntry& entry : CatalogueEntries()) {
        const std::string zh = entry.Chinese, en = entry.English;
        EXPECT_FALSE(zh.empty());
        EXPECT_FALSE(en.empty()) << zh;
        // An English form equal to the Chinese one counts as not translated.
        EXPECT_NE(zh, en) << "untranslated: " << zh;
        for (const char* placeholder : {"TODO", "FIXME", "XXX", "???"})
            EXPECT_EQ(en.find(placeholder), std::string::npos) << en;
        bool englishHasCjk = false;
        // UTF-8 lead bytes E4 to E9 start the three-byte sequences from U+4000 to U+9FFF, where
        // the common ideographs lie. Two-byte signs such as × (C3 97) are allowed, as the GIF
        // message above uses.
        for (unsigned char c : en) englishHasCjk |= c >= 0xE4 && c <= 0xE9; // lead bytes of CJK ideographs
        EXPECT_FALSE(englishHasCjk) << en;
        std::multiset<std::string> zhSlots, enSlots;
        for (std::sregex_iterator it(zh.begin(), zh.end(), slot), end; it != end; ++it) zhSlots.insert(it->str());
        for (std::sregex_iterator it(en.begin(), en.end(), slot), end; it != end; ++it) enSlots.insert(it->str());
        // Placeholders are compared as multisets, so order may differ between the languages but
        // each slot must appear the same number of times: "%1 … %2" matches "%2 … %1", while "%1
        // %1" does not match "%1".
        EXPECT_EQ(zhSlots, enSlots) << zh;
        // A repeated Chinese text passes only when its English form is the same as before.
        auto [at, fresh] = seen.emplace(zh, en);
        EXPECT_TRUE(fresh || at->second == en) << "two English forms for " << zh;
    }
}

// Every Chinese text of the windows' forms and of the code that a person
// can see has its entry. Comments, font names and the tests are not shown.
TEST_F(LanguageTest, EveryChineseTextOfTheProgramHasAnEnglishForm) {
    // The source root comes from the environment, so the test needs it set by whoever runs it and
    // fails outright, not silently, without it.
    const char* root = std::getenv("LANTERNIX_SOURCE_DIR");
    ASSERT_NE(root, nullptr);
    std::set<std::string> known;
    for (const TCatalogueEntry& entry : CatalogueEntries()) known.insert(entry.Chinese);
    // Uses the same lead-byte test as the catalogue check, so "×" or accented Latin does not
    // trigger a lookup.
    auto hasCjk = [](const std::string& text) {
        for (unsigned char c : text)
            if (c >= 0xE4 && c <= 0xE9) return true;
        return false;
    };
    // Font family names are configuration, not shown text, so they need no entry.
    const std::set<std::string> notShown{"宋体"}; // a font family name
    const std::regex uiString("<string>([^<]*)</string>");
    // Matches a double-quoted C++ literal, allowing escaped characters such as \" inside; capture
    // group 1 is the text without its quotes.
    const std::regex literal("\"((?:[^\"\\\\]|\\\\.)*)\"");
    std::vector<std::string> missing;
    for (const char* folder : {"app", "cli", "capture", "raster", "encoders", "compare"}) {
        for (const auto& item : fs::recursive_directory_iterator(fs::path(root) / folder)) {
            const std::string ext = item.path().extension().string();
            if (ext != ".ui" && ext != ".cpp" && ext != ".h") continue;
            std::ifstream in(item.path());
            std::string line;
            while (std::getline(in, line)) {
                const auto comment = line.find("//");
                // Only .cpp and .h lines lose their // tail; .ui lines are scanned whole. A line
                // with no // gives npos, and substr keeps the whole line.
                const std::string code = ext == ".ui" ? line : line.substr(0, comment);
                const std::regex& pattern = ext == ".ui" ? uiString : literal;
                for (std::sregex_iterator it(code.begin(), code.end(), pattern), end; it != end; ++it) {
                    std::string text = (*it)[1].str();
                    // Literals with no CJK, and the names in notShown, are skipped before any
                    // lookup.
                    if (!hasCjk(text) || notShown.count(text)) continue;
                    if (ext != ".ui") {
                        // Unescape what the catalogue holds unescaped.
                        text = std::regex_replace(text, std::regex("\\\\\""), "\"");
                        text = std::regex_replace(text, std::regex("\\\\t"), "\t");
                        // A trailing \n escape is dropped, because the catalogue stores such texts
                        // without their final newline. A \n inside the text is left as written.
                        text = std::regex_replace(text, std::regex("\\\\n$"), "");
                    }
                    // An exact match first. Failing that, any entry with a placeholder that
                    // contains this piece also counts: a literal "无法打开文件 \"" followed in code by
                    // the path is found inside "无法打开文件 \"%1\". %2".
                    bool found = known.count(text) != 0;
                    // A piece of a text put together in code is found inside
                    // the entry that has %1... where the code puts the rest.
                    for (const std::string& k : known)
                        found = found || (k.find('%') != std::string::npos && k.find(text) != std::string::npos);
                    // Records the file name and the text, so one failure lists every missing text
                    // at once.
                    if (!found) missing.push_back(item.path().filename().string() + ": " + text);
                }
            }
        }
    }
    // The lambda builds the list only for the failure message; an empty list prints nothing.
    EXPECT_TRUE(missing.empty()) << [&] {
        std::ostringstream out;
        for (const std::string& m : missing) out << "  " << m << "\n";
        return "texts without an English form:\n" + out.str();
    }();
}

} // namespace
} // namespace lanternix
