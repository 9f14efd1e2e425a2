// lanternix-cli: the window's commands without the window. One binary, one
// subcommand per file; this file only picks the subcommand and turns its
// outcome into an exit status:
//   0  done, or --help / --version answered on standard output
//   1  the command failed; its message is on standard error
//   2  a wrong call; the usage is printed on standard error
// Everything it prints is worded in the language of "--lang zh|en" (given
// anywhere before "--"), else of LANTERNIX_LANG and the locale, as the
// window chooses it.
#include "cli/Commands.h"
#include "cli/Options.h"
#include "capture/devtools/BrowserAddress.h"
#include "l10n/Language.h"

#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace lanternix::cli {
namespace {

// Every subcommand, in the order the usage lists them.
const TCommand* const kCommands[] = {
    &CaptureCommand,
    &BatchCommand,
    &ExportCommand,
    &ThumbCommand,
    &DiffCommand,
};

constexpr int kExitDone = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void PrintOverallUsage(std::FILE* to) {
    std::fputs(Tr("usage: lanternix-cli COMMAND [OPTIONS] ...\n\ncommands:\n"), to);
    for (const TCommand* command : kCommands) std::fprintf(to, "  %-9s %s\n", command->Name, Tr(command->Summary));
    std::fputs(Tr("\nRun 'lanternix-cli COMMAND --help' for the options of one command.\n"), to);
    std::fputs("\nlanternix-cli --help | --version\n", to);
}

const TCommand* FindCommand(const std::string& name) {
    for (const TCommand* command : kCommands)
        if (name == command->Name) return command;
    return nullptr;
}

int RunCommand(const TCommand& command, const std::vector<std::string>& args) {
    try {
        return command.Run(args);
    } catch (const THelpRequested&) {
        std::fputs(command.Usage().c_str(), stdout);
        return kExitDone;
    } catch (const TUsageError& error) {
        std::fprintf(stderr, "lanternix-cli %s: %s\n\n%s", command.Name, MaskTokens(TranslateMessage(error.what())).c_str(),
                     command.Usage().c_str());
        return kExitUsage;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s\n", Tr("内存不足")); // "Out of memory", as the run time says it
        return kExitFailure;
    } catch (const std::exception& error) {
        // The layers below raise their messages in their own words; they
        // are worded in the chosen language here.
        std::fprintf(stderr, "%s\n", MaskTokens(TranslateMessage(error.what())).c_str());
        return kExitFailure;
    }
}

} // namespace
} // namespace lanternix::cli

int main(int argc, char** argv) {
    using namespace lanternix::cli;
    using lanternix::Tr;
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        lanternix::SetLanguage(lanternix::TakeLanguageOption(args).value_or(lanternix::LanguageFromEnvironment()));
    } catch (const std::invalid_argument& error) {
        lanternix::SetLanguage(lanternix::LanguageFromEnvironment());
        std::fprintf(stderr, "lanternix-cli: %s\n\n", lanternix::TranslateMessage(error.what()).c_str());
        PrintOverallUsage(stderr);
        return kExitUsage;
    }
    if (args.empty()) {
        PrintOverallUsage(stderr);
        return kExitUsage;
    }
    const std::string name = args.front();
    if (name == "--help" || name == "-h" || name == "help") {
        PrintOverallUsage(stdout);
        return kExitDone;
    }
    if (name == "--version" || name == "-V") {
        std::fputs("lanternix-cli " LANTERNIX_VERSION "\n", stdout);
        return kExitDone;
    }
    const TCommand* command = FindCommand(name);
    if (!command) {
        std::fputs(lanternix::Format("lanternix-cli: unknown command '%1'\n\n", {name}).c_str(), stderr);
        PrintOverallUsage(stderr);
        return kExitUsage;
    }
    return RunCommand(*command, std::vector<std::string>(args.begin() + 1, args.end()));
}
