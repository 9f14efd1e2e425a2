/*
 * Two kinds of connection are defined here. TLaunchedConnection owns a browser started for one
 * view and talks to it over that process's pipe. TTransportConnection wraps a wire that others may
 * share, so ending the view leaves that browser running.
 */
#include "capture/devtools/BrowserConnection.h"

#include "capture/devtools/BrowserProcess.h"

namespace lanternix {

TLaunchedConnection::TLaunchedConnection(std::unique_ptr<TLaunchedBrowser> browser, std::string name)
    : browser_(std::move(browser)), name_(std::move(name)) {}

TTransport& TLaunchedConnection::Wire() { return browser_->Process(); }

std::string TLaunchedConnection::Gone() {
    TBrowserProcess& process = browser_->Process();
    // The reason is read before Terminate, which kills the process group at once with no grace.
    std::string reason = process.ExitDescription();
    // The helpers go with it, and the pipe is closed, so the wire stops firing.
    process.Terminate(std::chrono::milliseconds(0));
    return reason;
}

std::string TLaunchedConnection::LogTail() const { return browser_->LogTail(); }

void TLaunchedConnection::End(std::chrono::milliseconds grace) { browser_->Process().Terminate(grace); }

pid_t TLaunchedConnection::Pid() const { return browser_->Process().Pid(); }

TTransportConnection::TTransportConnection(std::unique_ptr<TTransport> transport, std::string name, bool sharedContext)
    : transport_(std::move(transport)), name_(std::move(name)), shared_context_(sharedContext) {}

std::string TTransportConnection::Gone() {
    const std::string reason = transport_->CloseReason();
    // For example, "closed the connection (going away)". With no close reason, the parentheses are
    // left out.
    return "closed the connection" + (reason.empty() ? std::string() : " (" + reason + ")");
}

} // namespace lanternix
