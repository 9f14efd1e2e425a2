// One browser that we start for several views at once, each of them on a
// thread of its own: a batch keeps one browser busy on several pages.
//
// The browser is reached over its pipe, as a view's own browser is (no
// debugging port that anyone else on the machine could use). Each view gets
// a connection of its own (Connect): a TTransport that carries its commands
// over the one pipe and brings back its replies and the events of its own
// sessions. Command ids are numbered afresh on the pipe, so views count
// theirs as they like; a reply goes to the view that sent the command, an
// event of a session to the view that attached to it, and an event of the
// browser itself (a target made, closed or crashed) to every view, each
// view telling its own targets from the others'.
//
// A view on such a connection works as it does on a browser elsewhere: in a
// browser context of its own, closed with the view, the browser staying.
// When the browser dies every connection closes, and Alive() says so.
#pragma once

#include "capture/devtools/Transport.h"

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>

namespace lanternix {

class TSharedBrowser {
public:
    using Clock = std::chrono::steady_clock;

    // Starts the browser (program empty: TBrowserProcess::FindBrowser) with
    // a fresh profile in a temporary folder. Fails with EBrowserError.
    explicit TSharedBrowser(const std::string& program = {});
    // Closes every connection, ends the browser with all of its helpers and
    // removes its folders.
    ~TSharedBrowser();
    TSharedBrowser(const TSharedBrowser&) = delete;
    TSharedBrowser& operator=(const TSharedBrowser&) = delete;

    // A connection of its own for one view. May be called from any thread;
    // the connection itself belongs to one thread at a time. A connection
    // made after the browser died is closed from the start.
    std::unique_ptr<TTransport> Connect();

    bool Alive() const;
    // "exited with status 1", "was killed by signal 9 (Killed)"; empty while
    // the browser runs.
    std::string ExitReason() const;
    // The browser's process, which leads the process group of its helpers.
    pid_t Pid() const;
    const std::string& Program() const;

    class TImpl;

private:
    std::shared_ptr<TImpl> impl_;
};

} // namespace lanternix
