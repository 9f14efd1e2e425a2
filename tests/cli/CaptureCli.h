// The fixture of the tests that run lanternix-cli capture as a user does:
// the real binary in a folder of its own, with only the environment given.
#pragma once

#include "RunProgram.h"
#include "TempDir.h"
#include "raster/Bitmap.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lanternix::testing {

namespace fs = std::filesystem;
using lanternix::TBitmap;

inline std::string Page(const std::string& style, const std::string& body, const std::string& script = "") {
    return "<!DOCTYPE html><html><head><meta charset=utf-8><style>html,body{margin:0}" + style +
           "</style></head><body>" + body + "<script>" + script + "</script></body></html>";
}

// A process that is running, neither gone nor a zombie waiting for its parent.
inline bool Running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// Browsers still running with a profile under folder.
inline std::vector<pid_t> BrowsersUnder(const fs::path& folder) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // Any process on the machine may end while it is read; then it
        // fails with ESRCH, and is no browser left running.
        try {
            if (ReadAll(entry.path() / "cmdline").find(folder.string()) != std::string::npos &&
                Running(std::stoi(name)))
                found.push_back(std::stoi(name));
        } catch (const std::exception&) {
        }
    }
    return found;
}

class CaptureCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = temp_.path();
        fs::create_directories(root_ / "work");
        fs::create_directories(root_ / "tmp");
        env_ = {{"PATH", "/usr/bin:/bin"},
                {"HOME", root_.string()},
                {"TMPDIR", (root_ / "tmp").string()},
                {"LANG", "C.UTF-8"},
                {"LANTERNIX_LANG", "en"}};
    }

    std::string Work(const std::string& name = "") const {
        return name.empty() ? (root_ / "work").string() : (root_ / "work" / name).string();
    }
    std::string File(const std::string& name) const { return (root_ / name).string(); }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(root_ / name, std::ios::binary) << text;
    }

    // capture of page with the extra options into the working folder: the
    // first line it printed and the wb.bmp it wrote. A run that fails is a
    // test failure, with an empty picture.
    struct TCaptured {
        std::string SizeLine;
        TBitmap Page;
    };
    TCaptured CaptureWith(const std::string& page, const std::vector<std::string>& extra) {
        std::vector<std::string> args{page, "--workdir", Work()};
        args.insert(args.end(), extra.begin(), extra.end());
        TRun run = Run(args);
        TCaptured captured;
        EXPECT_EQ(run.Exit, 0) << run.Err;
        if (run.Exit != 0) return captured;
        captured.SizeLine = run.Out.substr(0, run.Out.find('\n'));
        captured.Page.LoadFile(Work("wb.bmp"));
        return captured;
    }

    // Runs the binary in the test folder with only the environment given;
    // with signalAfter, sends it SIGINT that long after the start.
    TRun Run(std::vector<std::string> args, std::optional<std::chrono::milliseconds> signalAfter = {},
             const std::string& command = "capture") {
        args.insert(args.begin(), command);
        return lanternix::testing::RunProgram(LANTERNIX_CLI_PATH, std::move(args), {root_, env_, {}, signalAfter});
    }

    TempDir temp_;
    fs::path root_;
    std::map<std::string, std::string> env_;
};

} // namespace lanternix::testing
