// lanternix-cli in both languages: the language follows --lang, then
// LANTERNIX_LANG, then the locale (Chinese for zh_* and for no locale), and
// every kind of text it prints follows it: the usage, its own messages and
// the messages of the layers below.
#include "RunProgram.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lanternix::testing::RunProgram;
using lanternix::testing::TRun;

class CliLanguageTest : public ::testing::Test {
protected:
    TRun Run(const std::vector<std::string>& args, std::map<std::string, std::string> env) {
        env["PATH"] = "/usr/bin:/bin";
        env["HOME"] = temp_.path().string();
        env["LANTERNIX_HOME"] = (temp_.path() / "work").string();
        return RunProgram(LANTERNIX_CLI_PATH, args, {temp_.path(), env, std::nullopt, {}});
    }
    lanternix::testing::TempDir temp_;
};

TEST_F(CliLanguageTest, TheLanguageIsChosenAsTheWindowChoosesIt) {
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        bool chinese;
    };
    const Case cases[] = {
        {{"--help"}, {}, true}, // no locale at all
        {{"--help"}, {{"LANG", "C"}}, true},
        {{"--help"}, {{"LANG", "zh_CN.UTF-8"}}, true},
        {{"--help"}, {{"LANG", "en_US.UTF-8"}}, false},
        {{"--help"}, {{"LANG", "de_DE.UTF-8"}}, false},
        {{"--help"}, {{"LANG", "zh_CN.UTF-8"}, {"LC_ALL", "fr_FR.UTF-8"}}, false},
        {{"--help"}, {{"LANTERNIX_LANG", "en"}}, false}, // with no locale: gettext would not manage this
        {{"--help"}, {{"LANG", "en_GB.UTF-8"}, {"LANTERNIX_LANG", "zh"}}, true},
        {{"--lang", "en", "--help"}, {{"LANTERNIX_LANG", "zh"}}, false},
        {{"--help", "--lang=zh"}, {{"LANG", "en_US.UTF-8"}}, true},
    };
    for (const Case& c : cases) {
        TRun run = Run(c.args, c.env);
        SCOPED_TRACE(run.Out);
        EXPECT_EQ(run.Exit, 0);
        EXPECT_EQ(run.Out.find("用法: lanternix-cli") != std::string::npos, c.chinese);
        EXPECT_EQ(run.Out.find("usage: lanternix-cli") != std::string::npos, !c.chinese);
    }
}

// Each kind of text, in each language: a command's usage, a wrong call, a
// message of the layers below (with a file name inside it), and one from
// below wrapped in the command's own words.
TEST_F(CliLanguageTest, EveryKindOfTextFollowsTheLanguage) {
    const std::string missing = (temp_.path() / "none.bmp").string();
    struct Case {
        std::vector<std::string> args;
        const char* chinese;
        const char* english;
    };
    const Case cases[] = {
        {{"thumb", "--help"}, "制作页面图片（工作文件夹中的 wb.bmp）的缩略图", "Makes a thumbnail of the page picture"},
        {{"capture", "--help"}, "无头 Chromium 中载入网址", "Loads URL in a headless Chromium"},
        {{"export"}, "lanternix-cli export: 没有给出输出文件", "lanternix-cli export: no output FILE given"},
        {{"export", "a.png", "--bogus"}, "未知选项 '--bogus'", "unknown option '--bogus'"},
        {{"export", "a.png", "-q", "500"}, "-q 必须是 1 到 100 之间的整数，而不是 '500'",
         "-q must be a whole number from 1 to 100, not '500'"},
        {{"paint"}, "lanternix-cli: 未知命令 'paint'", "lanternix-cli: unknown command 'paint'"},
        {{"export", "a.png", "--from", missing}, "无法打开文件 \"", "Cannot open file \""},
        {{"thumb", "t.png", "--size", "10x10", "--border", "clNoSuch"},
         "'clNoSuch' 不是一个有效的整数值（颜色名如 clRed", "'clNoSuch' is not a valid integer value (a colour name"},
        {{"export", "a.png", "--lang", "fr"}, "--lang 必须是 zh 或 en，而不是 'fr'", "--lang must be zh or en, not 'fr'"},
    };
    for (const Case& c : cases) {
        for (const char* language : {"zh", "en"}) {
            TRun run = Run(c.args, {{"LANTERNIX_LANG", language}, {"LANG", "C.UTF-8"}});
            const std::string said = run.Out + run.Err;
            const std::string expected = language == std::string("zh") ? c.chinese : c.english;
            EXPECT_NE(said.find(expected), std::string::npos) << language << ": " << said;
            EXPECT_EQ(run.Exit, c.args.back() == "--help" ? 0 : 1 + (run.Err.find("usage") != std::string::npos ||
                                                                      run.Err.find("用法") != std::string::npos));
        }
    }
}

} // namespace
