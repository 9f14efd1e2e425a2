// The browser as a child process, driven over a pair of pipes.
//
// The browser reads commands on its descriptor 3 and writes replies and
// events on its descriptor 4, each message a JSON text followed by a NUL
// byte. There is no debugging port: nobody else on the machine can reach
// the browser.
#pragma once

#include "capture/devtools/Transport.h"

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace lanternix {

class TBrowserProcess final : public TTransport {
public:

    // The program to run: $LANTERNIX_BROWSER when set, else the first of
    // chromium, chromium-browser and google-chrome found on PATH. Fails with
    // EBrowserError naming everything that was tried.
    static std::string FindBrowser();

    // Starts program with args (program is not repeated in args) in our
    // environment plus the NAME=value entries of extraEnv. The browser's
    // standard output and error go to stderrPath, so that a browser that
    // dies at once can say why. Fails with EBrowserError.
    TBrowserProcess(const std::string& program, const std::vector<std::string>& args,
                    const std::string& stderrPath, const std::vector<std::string>& extraEnv = {});
    // Kills the browser and its helpers if they are still running.
    ~TBrowserProcess() override;
    TBrowserProcess(const TBrowserProcess&) = delete;
    TBrowserProcess& operator=(const TBrowserProcess&) = delete;

    // The descriptor that becomes readable when the browser has written.
    int ReadFd() const override { return read_fd_; }
    pid_t Pid() const { return pid_; }
    const std::string& Program() const { return program_; }

    // Sends one message (the NUL is added here). Fails with EBrowserError
    // when the browser is gone or takes no input until the deadline.
    void Send(std::string_view message, Clock::time_point deadline) override;

    // Takes what the browser has written so far without blocking and appends
    // every complete message to out. Returns false once the browser has
    // closed its end (it has exited or is exiting).
    bool Receive(std::vector<std::string>& out) override;

    // Ends the browser: waits up to grace for it to exit by itself (after a
    // close command, say), then kills it with all of its helpers. Safe to
    // call more than once.
    void Terminate(std::chrono::milliseconds grace);

    // "exited with status 1", "was killed by signal 9", or "is running".
    std::string ExitDescription();

private:
    bool Reap(bool wait);

    std::string program_;
    pid_t pid_ = -1;
    int write_fd_ = -1;
    int read_fd_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::string in_;
    std::size_t scanned_ = 0;
};

} // namespace lanternix
