// Runs a program the way a user's shell would, but with only the environment
// given, in a folder of the test's, and gives back what it said and how it
// ended.
#pragma once

#include "TempDir.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lanternix::testing {

struct TRun {
    int Exit = -1; // the exit status, or 128 + the signal that ended it
    std::string Out;
    std::string Err;
    std::chrono::steady_clock::duration Took{};
};

struct TRunOptions {
    std::filesystem::path Folder;                         // the working folder; stdout and stderr land here too
    std::map<std::string, std::string> Environment;       // the whole environment
    std::optional<uid_t> AsUser;                          // drop to this user (and its group) first
    std::optional<std::chrono::milliseconds> InterruptAfter; // send SIGINT this long after the start
};

inline TRun RunProgram(const std::string& program, std::vector<std::string> args, const TRunOptions& options) {
    namespace fs = std::filesystem;
    const fs::path out = options.Folder / ".stdout", err = options.Folder / ".stderr";
    std::vector<std::string> envText;
    for (const auto& [key, value] : options.Environment) envText.push_back(key + "=" + value);
    std::string exe = program;
    std::vector<char*> argv{exe.data()}, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& text : envText) envp.push_back(text.data());
    envp.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(options.Folder.c_str()) != 0) ::_exit(126);
        if (options.AsUser &&
            (::setgroups(0, nullptr) != 0 || ::setgid(*options.AsUser) != 0 || ::setuid(*options.AsUser) != 0))
            ::_exit(125);
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execve(exe.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    if (options.InterruptAfter) {
        std::this_thread::sleep_for(*options.InterruptAfter);
        ::kill(pid, SIGINT);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    TRun run;
    run.Took = std::chrono::steady_clock::now() - start;
    run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.Out = ReadAll(out);
    run.Err = ReadAll(err);
    fs::remove(out);
    fs::remove(err);
    return run;
}

} // namespace lanternix::testing
