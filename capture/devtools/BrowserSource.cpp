/*
 * Implements TBrowserSource by forwarding each public call to one TImpl picked by a factory:
 * TLaunch starts a new browser for every Connect, TRemote hands out its addresses in turn, and
 * TShared keeps one shared browser under a mutex. TShared replaces that browser when it has died
 * or has served recycleAfter views, and gives each view a TViewConnection whose shared_ptr keeps a
 * replaced browser alive until that view ends. Generation numbers and the lost_ map let callers
 * ask later why a given browser went.
 */
#include "capture/devtools/BrowserSource.h"

#include "capture/devtools/BrowserError.h"
#include "capture/devtools/BrowserProcess.h"
#include "capture/devtools/SharedBrowser.h"
#include "capture/devtools/WebDriverSession.h"
#include "capture/devtools/WebSocketTransport.h"

#include <atomic>
#include <map>
#include <mutex>

namespace lanternix {

// The defaults make Start, SetOnStarted and Close do nothing, Generation return 0 and Lost return
// nothing; only TShared overrides them.
class TBrowserSource::TImpl {
public:
    virtual ~TImpl() = default;
    virtual std::unique_ptr<TBrowserConnection> Connect(Clock::time_point deadline) = 0;
    virtual void SetOnStarted(std::function<void(pid_t)>) {}
    virtual void Start() {}
    virtual std::uint64_t Generation() const { return 0; }
    virtual std::optional<std::string> Lost(std::uint64_t) const { return std::nullopt; }
    virtual void Close() {}
};

namespace {

class TLaunch final : public TBrowserSource::TImpl {
public:
    explicit TLaunch(std::string program) : program_(std::move(program)) {}

    std::unique_ptr<TBrowserConnection> Connect(TBrowserSource::Clock::time_point) override {
        // The deadline is not used here: starting the browser does not wait on it.
        std::string name = program_.empty() ? TBrowserProcess::FindBrowser() : program_;
        auto browser = std::make_unique<TLaunchedBrowser>(name);
        return std::make_unique<TLaunchedConnection>(std::move(browser), std::move(name));
    }

private:
    std::string program_;
};

class TRemote final : public TBrowserSource::TImpl {
public:
    explicit TRemote(std::vector<TBrowserAddress> addresses) : addresses_(std::move(addresses)) {
        // Throwing here keeps the modulo in Connect from ever dividing by zero.
        if (addresses_.empty()) throw EBrowserError("no address of a browser that runs already");
    }

    std::unique_ptr<TBrowserConnection> Connect(TBrowserSource::Clock::time_point deadline) override {
        // The atomic increment gives concurrent callers distinct turns: with three addresses,
        // calls 0, 1, 2 and 3 use addresses 0, 1, 2 and 0 again.
        const TBrowserAddress& address = addresses_[next_++ % addresses_.size()];
        std::unique_ptr<TTransport> transport;
        if (address.WebDriver())
            transport = ConnectWebDriver(address, deadline);
        else
            transport = std::make_unique<TWebSocketTransport>(ResolveDevToolsAddress(address, deadline), deadline);
        return std::make_unique<TTransportConnection>(std::move(transport), address.Display());
    }

private:
    std::vector<TBrowserAddress> addresses_;
    std::atomic<std::size_t> next_{0};
};

// A view's connection to a shared browser, holding the browser for as long
// as the view needs it: one replaced after its share of views (recycling)
// ends only once its last view has.
class TViewConnection final : public TTransport {
public:
    // browser_ is declared before wire_, so it is set before browser_->Connect() runs and is
    // destroyed after wire_.
    explicit TViewConnection(std::shared_ptr<TSharedBrowser> browser)
        : browser_(std::move(browser)), wire_(browser_->Connect()) {}

    int ReadFd() const override { return wire_->ReadFd(); }
    void Send(std::string_view message, Clock::time_point deadline) override { wire_->Send(message, deadline); }
    bool Receive(std::vector<std::string>& out) override { return wire_->Receive(out); }
    std::string CloseReason() const override { return wire_->CloseReason(); }

private:
    std::shared_ptr<TSharedBrowser> browser_;
    std::unique_ptr<TTransport> wire_; // closed before the browser goes
};

// Views that still hold a browser that died fail on their own; the next
// connection is to a new one.
class TShared final : public TBrowserSource::TImpl {
public:
    TShared(bool isolate, int recycleAfter, std::string program)
        : isolate_(isolate), recycleAfter_(recycleAfter), program_(std::move(program)) {}
    ~TShared() override { Close(); }

    std::unique_ptr<TBrowserConnection> Connect(TBrowserSource::Clock::time_point) override {
        // The last argument is !isolate_, so that flag is set exactly when the views are not
        // isolated.
        return std::make_unique<TTransportConnection>(std::make_unique<TViewConnection>(Running(true)), std::string(),
                                                      !isolate_);
    }

    void SetOnStarted(std::function<void(pid_t)> handler) override {
        std::lock_guard hold(lock_);
        on_started_ = std::move(handler);
    }

    // Passing false starts a browser if none runs, but counts no view, so an early Start does not
    // bring recycling forward.
    void Start() override { Running(false); }

    std::uint64_t Generation() const override {
        std::lock_guard hold(lock_);
        return generation_;
    }

    std::optional<std::string> Lost(std::uint64_t generation) const override {
        std::lock_guard hold(lock_);
        if (generation == generation_) {
            // No browser started yet, or the current one still runs: nothing to report.
            if (!browser_ || browser_->Alive()) return std::nullopt;
            return browser_->ExitReason();
        }
        // An older generation has an entry only if it died while it was current; one replaced as
        // spent while alive has none, so it reports nothing even after it ends.
        auto found = lost_.find(generation);
        return found == lost_.end() ? std::nullopt : std::optional<std::string>(found->second);
    }

    void Close() override {
        std::lock_guard hold(lock_);
        // The handler runs while lock_ is held, so it must not call back into this source. It is
        // told 0 only when a browser was running.
        if (browser_ && on_started_) on_started_(0);
        browser_.reset();
    }

private:
    // The browser for the next view (forView) or for none yet.
    std::shared_ptr<TSharedBrowser> Running(bool forView) {
        std::lock_guard hold(lock_);
        // With recycleAfter 3, the first three views raise views_ to 3. The fourth Connect sees
        // spent, starts a new browser, resets views_ to 0 and counts itself as 1.
        const bool spent = forView && recycleAfter_ > 0 && views_ >= recycleAfter_;
        if (!browser_ || !browser_->Alive() || spent) {
            // A reason is kept only for a browser that died; a spent one that still runs gets no
            // entry.
            if (browser_ && !browser_->Alive()) lost_[generation_] = browser_->ExitReason();
            browser_.reset(); // a spent one lives on in its views' connections
            browser_ = std::make_shared<TSharedBrowser>(program_);
            ++generation_;
            views_ = 0;
            // The pid is reported while the lock is held, in the same order as the generations.
            if (on_started_) on_started_(browser_->Pid());
        }
        if (forView) ++views_;
        return browser_;
    }

    const bool isolate_;
    const int recycleAfter_;
    const std::string program_;
    mutable std::mutex lock_;
    std::shared_ptr<TSharedBrowser> browser_;
    int views_ = 0; // connected to browser_
    std::uint64_t generation_ = 0;
    std::map<std::uint64_t, std::string> lost_; // why each browser before this one went
    std::function<void(pid_t)> on_started_;
};

} // namespace

TBrowserSource::TBrowserSource(std::unique_ptr<TImpl> impl) : impl_(std::move(impl)) {}
TBrowserSource::~TBrowserSource() = default;

std::shared_ptr<TBrowserSource> TBrowserSource::Launch(std::string program) {
    // The constructor is private, so the factories use new rather than std::make_shared, which
    // could not reach it.
    return std::shared_ptr<TBrowserSource>(new TBrowserSource(std::make_unique<TLaunch>(std::move(program))));
}

std::shared_ptr<TBrowserSource> TBrowserSource::Remote(std::vector<TBrowserAddress> addresses) {
    return std::shared_ptr<TBrowserSource>(new TBrowserSource(std::make_unique<TRemote>(std::move(addresses))));
}

std::shared_ptr<TBrowserSource> TBrowserSource::Remote(const std::vector<std::string>& addresses) {
    std::vector<TBrowserAddress> parsed;
    // The addresses are parsed in order, and the first that fails to parse fails the whole call
    // before any source is made.
    for (const std::string& address : addresses) parsed.push_back(TBrowserAddress::Parse(address));
    return Remote(std::move(parsed));
}

std::shared_ptr<TBrowserSource> TBrowserSource::Shared(bool isolate, int recycleAfter, std::string program) {
    return std::shared_ptr<TBrowserSource>(
        new TBrowserSource(std::make_unique<TShared>(isolate, recycleAfter, std::move(program))));
}

std::unique_ptr<TBrowserConnection> TBrowserSource::Connect(Clock::time_point deadline) {
    return impl_->Connect(deadline);
}
void TBrowserSource::SetOnStarted(std::function<void(pid_t)> handler) { impl_->SetOnStarted(std::move(handler)); }
void TBrowserSource::Start() { impl_->Start(); }
std::uint64_t TBrowserSource::Generation() const { return impl_->Generation(); }
std::optional<std::string> TBrowserSource::Lost(std::uint64_t generation) const { return impl_->Lost(generation); }
void TBrowserSource::Close() { impl_->Close(); }

} // namespace lanternix
