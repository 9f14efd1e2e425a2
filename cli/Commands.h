// The subcommands of lanternix-cli. Each lives in a file of its own and is
// listed once in main.cpp's table.
#pragma once

#include "cli/Options.h"

#include <string>
#include <vector>

namespace lanternix::cli {

struct TCommand {
    const char* Name;
    const char* Summary; // one line for the overall usage
    std::string (*Usage)(); // the command's own usage and options, in the current language
    // Runs the command on its arguments (those after its name). Returns the
    // exit status; errors leave as exceptions (see main.cpp).
    int (*Run)(const std::vector<std::string>& Args);
    // Every option the command takes (--help and --lang aside).
    const std::vector<TOptionDef>& (*Options)();
};

extern const TCommand CaptureCommand;
extern const TCommand BatchCommand;
extern const TCommand ExportCommand;
extern const TCommand ThumbCommand;

} // namespace lanternix::cli
