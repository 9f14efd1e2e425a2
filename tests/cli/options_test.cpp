// The commands' options read in-process: what each asks of a capture, the
// error that names the option when it cannot work, and the definitions held
// against the bash completion and the manual page, so neither can drift.
#include "cli/CaptureOptions.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "l10n/Language.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

namespace lanternix::cli {
namespace {

// Reads a file under LANTERNIX_SOURCE_DIR whole; a missing file yields an empty string, which the
// tests below then fail on when the text they look for is absent.
std::string ReadSource(const std::string& path) {
    std::ifstream in(std::string(LANTERNIX_SOURCE_DIR) + "/" + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The five commands the completion, manual and usage tests walk; a command left out of this list
// goes unchecked by all three.
const TCommand* const kCommands[] = {&CaptureCommand, &BatchCommand, &ExportCommand, &ThumbCommand, &DiffCommand};

// Parses against the capture command's own definitions, then converts; a usage error from either
// step reaches the caller as TUsageError.
TCaptureOptions OptionsOf(const std::vector<std::string>& arguments) {
    return CaptureOptionsOf(ParseArgs(arguments, CaptureCommand.Options()));
}

TEST(CliOptions, CaptureOptionsReadIntoTheRequest) {
    struct Case {
        std::vector<std::string> args;
        // One predicate per case, checked by a single EXPECT_TRUE, so a failure names the
        // arguments through SCOPED_TRACE but not the field that differed.
        std::function<bool(const TCaptureOptions&)> holds;
    } cases[] = {
        {{}, [](const auto& o) {
             // With no arguments the width is the 1024 choice, no free page width is set, and both
             // settle and freeze are on.
             return o.Width == TPageWidth::Radio1024 && o.PageWidth == 0 && o.Ready.Settle && o.Ready.Freeze;
         }},
        {{"-w", "800"}, [](const auto& o) { return o.Width == TPageWidth::Radio800 && o.PageWidth == 0; }},
        {{"--width=375"}, [](const auto& o) { return o.PageWidth == 375; }},
        {{"--scale", "1.25"}, [](const auto& o) { return o.Scale == 1.25; }},
        {{"--timeout", "7", "--wait", "250"},
         [](const auto& o) { return o.Timeout.count() == 7 && o.Ready.Delay.count() == 250; }},
        {{"--selector", "main", "--padding", "12"}, [](const auto& o) { return o.Selector == "main" && o.Padding == 12; }},
        {{"--clip", "1,2,30,40"},
         [](const auto& o) { return o.Clip && o.Clip->X == 1 && o.Clip->Y == 2 && o.Clip->Width == 30 && o.Clip->Height == 40; }},
        {{"--hide", ".a", "--hide", ".b", "--remove", "#c"},
         [](const auto& o) { return o.Shaping.Hide == std::vector<std::string>{".a", ".b"} && o.Shaping.Remove.size() == 1; }},
        {{"--no-settle", "--dark", "--print"},
         [](const auto& o) {
             // --no-settle turns off settle alone: freeze stays on, and --dark with --print leaves
             // reduced motion off.
             return !o.Ready.Settle && o.Ready.Freeze && o.Access.Dark && o.Access.Print && !o.Access.ReducedMotion;
         }},
        {{"--no-freeze"}, [](const auto& o) { return o.Ready.Settle && !o.Ready.Freeze; }},
        {{"--wait-for", "#done", "--user-agent", "Bot/1"},
         [](const auto& o) { return o.Ready.WaitFor == "#done" && o.Access.UserAgent == "Bot/1"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_TRUE(c.holds(OptionsOf(c.args)));
    }
}

// Every rule of the capture options is checked once, below the command
// line, and its error names the option that broke it.
TEST(CliOptions, ABrokenRuleNamesItsOption) {
    // Each text is the start of the message, not just a part of it: rfind(says, 0) == 0 holds only
    // when the message begins with it.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--selector", " "}, "--selector needs a selector"},
        {{"--selector="}, "--selector needs a selector"},
        {{"--padding", "5"}, "--padding goes with --selector"},
        {{"--selector", "p", "--clip", "0,0,5,5"}, "--clip and --selector cannot go together"},
        {{"--wait-for", "\t"}, "--wait-for needs a selector"},
        {{"--hide", ".a", "--hide", " "}, "--hide needs a selector"},
        {{"--remove", ""}, "--remove needs a selector"},
        {{"--clip", "0,0,80000,5"}, "--clip: the area to capture can be at most"},
        {{"--scale", "5"}, "--scale must be a number from 1 to 4"},
        {{"--view-height", "0"}, "--view-height must be a whole number from 1"},
        {{"--user-agent", "a\nb"}, "--user-agent needs one line of text"},
    };
    for (const auto& [args, says] : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        try {
            OptionsOf(args);
            // Reached only when nothing was thrown; an exception of another type is not caught
            // here and fails the test on its own.
            ADD_FAILURE() << "accepted";
        } catch (const TUsageError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(says, 0), 0u) << error.what();
        }
    }
}

// The page picture's quality goes from 1, as the window's spin box for it
// does; the thumbnail's from 0, as the thumbnail panel's does.
TEST(CliOptions, QualityFollowsThePanelTheCommandStandsFor) {
    // Export with no -q takes the default of 85 under a floor of 1.
    const TParsedArgs none = ParseArgs({}, ExportCommand.Options());
    EXPECT_EQ(QualityOf(none, 1), 85);
    // -q0 is read with the thumbnail's floor of 0 and accepted, and the same parse is refused
    // under the floor of 1.
    const TParsedArgs zero = ParseArgs({"-q0"}, ThumbCommand.Options());
    EXPECT_EQ(QualityOf(zero, 0), 0);
    EXPECT_THROW(QualityOf(zero, 1), TUsageError);
    // An empty --workdir value is a usage error, while a non-empty one is returned as given.
    EXPECT_THROW(WorkdirOf(ParseArgs({"--workdir="}, ExportCommand.Options())), TUsageError);
    EXPECT_EQ(WorkdirOf(ParseArgs({"--workdir", "w"}, ExportCommand.Options())), "w");
    EXPECT_THROW(FromOf(ParseArgs({"--from", ""}, ThumbCommand.Options())), TUsageError);
}

TEST(AreaRules, ClipIsFourWholeNumbers) {
    EXPECT_EQ(ParseClip("0,10,200,30"), (TPageArea{0, 10, 200, 30}));
    // Empty text, three or five fields, a zero size, a negative origin, a space, a unit suffix and
    // letters each give nullopt.
    for (const char* bad : {"", "1,2,3", "1,2,3,4,5", "1,2,0,4", "-1,2,3,4", "1, 2,3,4", "1,2,3,4px", "a,b,c,d"})
        EXPECT_EQ(ParseClip(bad), std::nullopt) << bad;
}

TEST(CliOptions, NumbersAreTheWholeTextInDecimal) {
    EXPECT_EQ(ReadNumber<std::int32_t>("-12"), -12);
    EXPECT_EQ(ReadNumber<std::uint64_t>("18446744073709551615"), 18446744073709551615ull);
    EXPECT_EQ(ReadNumber<double>("0.25"), 0.25);
    // The number must be the whole text: no surrounding space, no plus sign, no trailing letters,
    // no hex prefix; 2147483648 is one past the int32 maximum and so out of range.
    for (const char* bad : {"", " 1", "1 ", "+1", "1x", "0x10", "2147483648"})
        EXPECT_EQ(ReadNumber<std::int32_t>(bad), std::nullopt) << bad;
    // A negative text read into an unsigned type is refused rather than wrapped to a large value.
    EXPECT_EQ(ReadNumber<std::uint64_t>("-1"), std::nullopt);
    EXPECT_EQ(ReadNumbers<std::int32_t>("1,-2,3", 3), (std::vector<std::int32_t>{1, -2, 3}));
    // ReadNumbers needs exactly the count asked for, with no empty field and no leading or
    // trailing comma.
    for (const char* bad : {"1,2", "1,2,3,", ",1,2", "1,,3", "1,2,3,4"})
        EXPECT_EQ(ReadNumbers<std::int32_t>(bad, 3), std::nullopt) << bad;
}

TEST(CliOptions, ABrowserUrlThatIsNoBrowsersAddressIsAWrongCall) {
    auto never = []() -> std::shared_ptr<TBrowserSource> { throw std::logic_error("no fallback expected"); };
    EXPECT_TRUE(BrowserSourceOf({"ws://127.0.0.1:9222/devtools/browser/x"}, never));
    // An ftp scheme, http with no host and a bare host:port are each refused with a message
    // beginning "--browser-url: ".
    for (const std::string url : {"ftp://host/", "http://", "localhost:9222"}) {
        SCOPED_TRACE(url);
        try {
            BrowserSourceOf({url}, never);
            ADD_FAILURE() << "accepted";
        } catch (const TUsageError& error) {
            EXPECT_EQ(std::string(error.what()).rfind("--browser-url: ", 0), 0u) << error.what();
        }
    }
}

// Every long and short name a command defines, with --help and --lang always added; Short is
// tested before insertion since a definition may have none.
std::set<std::string> Names(const TCommand& command) {
    std::set<std::string> names = {"--help", "--lang"};
    for (const TOptionDef& option : command.Options()) {
        names.insert(option.Long);
        if (option.Short) names.insert(option.Short);
    }
    return names;
}

TEST(CliOptions, TheCompletionOffersEveryOptionOfEachCommandAndNoOther) {
    const std::string script = ReadSource("cli/completion/lanternix-cli.bash");
    for (const TCommand* command : kCommands) {
        SCOPED_TRACE(command->Name);
        // Finds the command's branch "name) options=\"...\"" in the script; \b keeps a name from
        // matching as the tail of a longer word.
        const std::regex entry(std::string("\\b") + command->Name + "\\) options=\"([^\"]*)\"");
        std::smatch found;
        ASSERT_TRUE(std::regex_search(script, found, entry));
        std::istringstream words(found[1].str());
        std::set<std::string> offered;
        // Words are split on whitespace, and comparing whole sets catches an option missing from
        // the script as well as one the script offers in excess.
        for (std::string word; words >> word;) offered.insert(word);
        EXPECT_EQ(offered, Names(*command));
    }
}

TEST(CliOptions, TheManualPageDescribesEveryOption) {
    const std::string page = ReadSource("docs/man/lanternix-cli.1");
    const auto start = page.find(".SH OPTIONS");
    ASSERT_NE(start, std::string::npos);
    // The section runs from its header to the next "\n.SH "; if there is none, find gives npos and
    // substr takes the rest of the page.
    const std::string options = page.substr(start, page.find("\n.SH ", start + 1) - start);
    auto escaped = [](std::string name) {
        std::string out;
        // Roff writes each hyphen as "\-", so "--wait" is searched for as "\-\-wait".
        for (char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
        return out;
    };
    // The name as a word of its own: "\-\-wait" is not found in "\-\-wait\-for".
    auto described = [&](const std::string& name) {
        const std::string word = escaped(name);
        for (auto at = options.find(word); at != std::string::npos; at = options.find(word, at + 1)) {
            const char after = at + word.size() < options.size() ? options[at + word.size()] : '\n';
            // The match must follow a space and be followed by a space or a newline, the end of
            // the text counting as a newline; at is never 0 because the section starts with ".SH".
            if (options[at - 1] == ' ' && (after == ' ' || after == '\n')) return true;
        }
        return false;
    };
    for (const TCommand* command : kCommands)
        for (const std::string& name : Names(*command)) EXPECT_TRUE(described(name)) << command->Name << " " << name;
}

// The usage lists what the definitions hold, and the catalogue has each
// listed option's help in Chinese, so a new option cannot go untranslated.
TEST(CliOptions, EveryListedOptionIsInTheUsageInBothLanguages) {
    // Texts that read the same in both languages.
    const std::set<std::string> neutral = {"prefers-color-scheme: dark", "prefers-reduced-motion: reduce"};
    // Each command's usage is rendered once per language by switching the global language before
    // the call.
    for (const TCommand* command : kCommands) {
        SCOPED_TRACE(command->Name);
        SetLanguage(TLanguage::English);
        const std::string english = command->Usage();
        SetLanguage(TLanguage::Chinese);
        const std::string chinese = command->Usage();
        for (const TOptionDef& option : command->Options()) {
            if (!option.Help) continue;
            SCOPED_TRACE(option.Long);
            // Only the help's first line is sought, wrapped as " line\n", so it must stand on a
            // line of its own in the English usage.
            const std::string firstLine = std::string(option.Help).substr(0, std::string(option.Help).find('\n'));
            EXPECT_NE(english.find(" " + firstLine + "\n"), std::string::npos);
            EXPECT_NE(english.find(option.Long), std::string::npos);
            EXPECT_NE(chinese.find(option.Long), std::string::npos);
            // Any help outside the neutral set must translate to different text, which fails when
            // the catalogue has no entry for it.
            if (!neutral.count(option.Help)) {
                EXPECT_STRNE(Tr(option.Help), option.Help);
            }
        }
        EXPECT_EQ(english.rfind("usage: lanternix-cli ", 0), 0u);
        EXPECT_EQ(chinese.rfind("用法: lanternix-cli ", 0), 0u);
    }
    // Puts the language back to English for the tests that run after this one.
    SetLanguage(TLanguage::English);
}

} // namespace
} // namespace lanternix::cli
