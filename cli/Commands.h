// The subcommands of lanternix-cli. Each lives in a file of its own and is
// listed once in main.cpp's table.
#pragma once

#include <string>
#include <vector>

namespace lanternix::cli {

struct TCommand {
    const char* Name;
    const char* Summary; // one line for the overall usage
    const char* Usage;   // the command's own usage and options
    // Runs the command on its arguments (those after its name). Returns the
    // exit status; errors leave as exceptions (see main.cpp).
    int (*Run)(const std::vector<std::string>& Args);
};

extern const TCommand CaptureCommand;
extern const TCommand BatchCommand;
extern const TCommand ExportCommand;
extern const TCommand ThumbCommand;
extern const TCommand DiffCommand;

} // namespace lanternix::cli
