// TBrowserConnection: one view's way to its browser, of whichever kind the
// source handed out (BrowserSource.h): the wire the view's messages travel,
// and what the view may ask of the browser when its page opens and when it
// ends. A test may play a browser of its own behind one.
#pragma once

#include "capture/devtools/LaunchedBrowser.h"
#include "capture/devtools/Transport.h"

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>

namespace lanternix {

class TBrowserConnection {
public:
    virtual ~TBrowserConnection() = default;

    // The messages' way.
    virtual TTransport& Wire() = 0;
    // The browser's program or address, for messages; empty when unknown.
    virtual const std::string& BrowserName() const = 0;
    // Whether the browser was started for this view alone: the view then
    // closes the browser when it ends, rather than only its page.
    virtual bool OwnBrowser() const = 0;
    // Whether the page is made in a browser context of its own, which keeps
    // its cookies, storage and cache to itself and is removed with it: not
    // in a browser of the view's own, nor in one whose pages all share the
    // browser's context, as the tabs of one browser do.
    virtual bool ContextOfItsOwn() const = 0;
    // Why the other end went away, worded to follow "the browser ": asked
    // once, when the wire closes. A browser of the view's own is ended
    // then, with its helpers, so that the wire stops firing.
    virtual std::string Gone() = 0;
    // The last few lines the browser wrote (after it died, usually why);
    // empty when it is not ours to read.
    virtual std::string LogTail() const { return {}; }
    // Ends a browser of the view's own, which the view has asked to close:
    // waits up to grace for it to exit, then kills it. Nothing for the
    // others, which stay.
    virtual void End(std::chrono::milliseconds grace) { (void)grace; }
    // The browser's process; -1 when it is not ours.
    virtual pid_t Pid() const { return -1; }
};

// A browser started for one view alone, over its pipe.
class TLaunchedConnection final : public TBrowserConnection {
public:
    TLaunchedConnection(std::unique_ptr<TLaunchedBrowser> browser, std::string name);

    TTransport& Wire() override;
    const std::string& BrowserName() const override { return name_; }
    bool OwnBrowser() const override { return true; }
    bool ContextOfItsOwn() const override { return false; }
    std::string Gone() override;
    std::string LogTail() const override;
    void End(std::chrono::milliseconds grace) override;
    pid_t Pid() const override;

private:
    std::unique_ptr<TLaunchedBrowser> browser_;
    std::string name_;
};

// A wire to a browser that others may use too: a tab of a browser shared
// by many views, or a browser that runs elsewhere.
class TTransportConnection final : public TBrowserConnection {
public:
    // sharedContext: the page in the browser's own context, which all of
    // its pages share, rather than in a context of its own.
    explicit TTransportConnection(std::unique_ptr<TTransport> transport, std::string name = {},
                                  bool sharedContext = false);

    TTransport& Wire() override { return *transport_; }
    const std::string& BrowserName() const override { return name_; }
    bool OwnBrowser() const override { return false; }
    bool ContextOfItsOwn() const override { return !shared_context_; }
    std::string Gone() override;

private:
    std::unique_ptr<TTransport> transport_;
    std::string name_;
    bool shared_context_;
};

} // namespace lanternix
