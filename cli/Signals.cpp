/*
 * Installs one handler for SIGINT, SIGTERM and SIGHUP that records the signal and kills the
 * browser's process group. Whichever of the destructor or RaiseIfCaught runs puts the saved
 * handlers back.
 */
#include "cli/Signals.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace lanternix::cli {
namespace {

volatile std::sig_atomic_t gSignal = 0;
volatile std::sig_atomic_t gBrowserGroup = 0;

void OnSignal(int sig) {
    gSignal = sig;
    // A negative pid sends SIGKILL to the whole group, not one process.
    if (gBrowserGroup > 0) ::kill(-static_cast<pid_t>(gBrowserGroup), SIGKILL);
}

} // namespace

TSignalGuard::TSignalGuard() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // The old actions are kept in old_ so they can be restored later.
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &action, &old_[i]);
}

TSignalGuard::~TSignalGuard() {
    gBrowserGroup = 0;
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &old_[i], nullptr);
}

void TSignalGuard::SetBrowserGroup(pid_t group) {
    gBrowserGroup = group;
    // A signal that came while the browser was starting finds it now.
    if (gSignal && group > 0) ::kill(-group, SIGKILL);
}

int TSignalGuard::Caught() { return gSignal; }

void TSignalGuard::StopIfSignalled() {
    if (gSignal) throw std::runtime_error(std::string("stopped by ") + strsignal(gSignal));
}

void TSignalGuard::RaiseIfCaught() {
    if (!gSignal) return;
    const int sig = gSignal;
    gBrowserGroup = 0;
    // Restoring before raise makes the signal take its earlier action, not OnSignal again.
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &old_[i], nullptr);
    // Output is flushed because raise may end the process.
    std::fflush(nullptr);
    ::raise(sig);
    throw std::runtime_error(std::string("stopped by ") + strsignal(sig));
}

} // namespace lanternix::cli
