// TBrowserSource: where the views' browsers come from, chosen once. Three
// kinds:
//
//   Launch   a browser started for each view alone, gone with the view;
//   Remote   browsers that run already, reached over their DevTools
//            WebSocket, the views taking them in turn; they stay;
//   Shared   one browser started for many views at once (a batch), each
//            view a tab in it; started again when it dies, and, if asked,
//            after every so many views, as a long batch's browser grows.
//
// A source hands out connections (Connect), one a view; it may be used from
// several threads at once.
#pragma once

#include "capture/devtools/BrowserAddress.h"
#include "capture/devtools/BrowserConnection.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lanternix {

class TBrowserSource {
public:
    using Clock = std::chrono::steady_clock;

    // A browser started for every view (program empty:
    // TBrowserProcess::FindBrowser, looked up at each start).
    static std::shared_ptr<TBrowserSource> Launch(std::string program = {});
    // The browsers at these addresses (ws://, wss://, http(s)://host:port
    // for its /json/version, or webdriver+http(s)://host:port for a session
    // of a Selenium Grid, WebDriverSession.h), one view after another in
    // turn; every view in a browser context of its own. EBrowserError naming an address that
    // is none of these.
    static std::shared_ptr<TBrowserSource> Remote(std::vector<TBrowserAddress> addresses);
    // The same from the addresses' text (TBrowserAddress::Parse).
    static std::shared_ptr<TBrowserSource> Remote(const std::vector<std::string>& addresses);
    // One browser started for all the views, each in a browser context of
    // its own when isolate, else all in the browser's own.
    // With recycleAfter > 0, a new browser takes over after that many
    // views: the views that hold the old one keep it until they end, and
    // it ends after the last of them.
    static std::shared_ptr<TBrowserSource> Shared(bool isolate, int recycleAfter = 0, std::string program = {});

    ~TBrowserSource();
    TBrowserSource(const TBrowserSource&) = delete;
    TBrowserSource& operator=(const TBrowserSource&) = delete;

    // A connection for one view, by the deadline; a shared browser that
    // died is started again first. Fails with EBrowserError.
    std::unique_ptr<TBrowserConnection> Connect(Clock::time_point deadline);

    // Told of each browser started for many views (its process leads the
    // group of its helpers), and with 0 when the source closes it.
    void SetOnStarted(std::function<void(pid_t browserGroup)> handler);

    // Starts the shared browser now, so that one that cannot start fails
    // here rather than at each view; nothing for the other kinds.
    void Start();
    // Which browser Connect hands out now: a number that grows by one with
    // each shared browser started; 0 for the other kinds.
    std::uint64_t Generation() const;
    // Why that browser has gone, once it has (it exited, or was killed);
    // nothing while it runs, and always nothing for the other kinds.
    std::optional<std::string> Lost(std::uint64_t generation) const;
    // Ends the shared browser, if one runs.
    void Close();

    class TImpl;

private:
    explicit TBrowserSource(std::unique_ptr<TImpl> impl);
    std::unique_ptr<TImpl> impl_;
};

} // namespace lanternix
