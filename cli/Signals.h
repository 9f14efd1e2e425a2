// Ctrl-C, a hang-up or a kill request while a browser works for us: the
// browser's process group is killed at once, so that the work in progress
// fails quickly and everything is cleaned up on the way out; the signal is
// then raised again for whoever started us, so that our exit says how we
// ended.
#pragma once

#include <csignal>
#include <sys/types.h>

namespace lanternix::cli {

class TSignalGuard {
public:
    // Catches SIGINT, SIGTERM and SIGHUP until destroyed.
    TSignalGuard();
    ~TSignalGuard();
    TSignalGuard(const TSignalGuard&) = delete;
    TSignalGuard& operator=(const TSignalGuard&) = delete;

    // The process group to kill when a signal comes (the browser's); 0: none.
    static void SetBrowserGroup(pid_t group);
    // The signal caught, or 0.
    static int Caught();
    // Throws, naming the signal, once one was caught: a way out of a capture
    // that cleans up as it goes.
    static void StopIfSignalled();
    // Once a signal was caught: restores the old handling, raises it again
    // and, should we live on, throws naming it.
    void RaiseIfCaught();

private:
    static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction old_[3];
};

} // namespace lanternix::cli
