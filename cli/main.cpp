// lanternix-cli: the window's commands without the window. One binary, one
// subcommand per file; this file only picks the subcommand and turns its
// outcome into an exit status:
//   0  done, or --help / --version answered on standard output
//   1  the command failed; its message is on standard error
//   2  a wrong call; the usage is printed on standard error
#include "cli/Commands.h"
#include "cli/Options.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

namespace lanternix::cli {
namespace {

// Every subcommand, in the order the usage lists them.
const TCommand* const kCommands[] = {
    &CaptureCommand,
    &ExportCommand,
    &ThumbCommand,
};

constexpr int kExitDone = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void PrintOverallUsage(std::FILE* to) {
    std::fputs("usage: lanternix-cli COMMAND [OPTIONS] ...\n"
               "       lanternix-cli --help | --version\n\ncommands:\n",
               to);
    for (const TCommand* command : kCommands) std::fprintf(to, "  %-9s %s\n", command->Name, command->Summary);
    std::fputs("\nRun 'lanternix-cli COMMAND --help' for the options of one command.\n", to);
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
        std::fputs(command.Usage, stdout);
        return kExitDone;
    } catch (const TUsageError& error) {
        std::fprintf(stderr, "lanternix-cli %s: %s\n\n%s", command.Name, error.what(), command.Usage);
        return kExitUsage;
    } catch (const std::bad_alloc&) {
        std::fputs("内存不足\n", stderr); // "Out of memory", as the run time says it
        return kExitFailure;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return kExitFailure;
    }
}

} // namespace
} // namespace lanternix::cli

int main(int argc, char** argv) {
    using namespace lanternix::cli;
    if (argc < 2) {
        PrintOverallUsage(stderr);
        return kExitUsage;
    }
    const std::string name = argv[1];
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
        std::fprintf(stderr, "lanternix-cli: unknown command '%s'\n\n", name.c_str());
        PrintOverallUsage(stderr);
        return kExitUsage;
    }
    return RunCommand(*command, std::vector<std::string>(argv + 2, argv + argc));
}
