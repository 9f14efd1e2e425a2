// Feeds arbitrary replies and events to the view's DevTools message handling,
// through its real message loop, over a transport that plays a browser from
// the input.
//
// Input: messages separated by NUL bytes. A message whose first byte is 'r'
// is the reply to the next command the view sends, "$ID" in it standing for
// the command's id; 'd' drops the reply to the next command (the view then
// waits out its time limit); 'x' closes the connection; anything else is
// delivered as it is, as an event or as noise. Commands without a scripted
// reply get a plain success that names a target, a session and a context.
//
// Promises: whatever goes wrong is an EBrowserError (or another error of
// ours); no other exception and no crash leaves the view.
#include "capture/ChromiumView.h"
#include "capture/devtools/Transport.h"
#include "fuzz/FuzzCheck.h"

#include <nlohmann/json.hpp>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace lanternix;

class TPlayedBrowser final : public TTransport {
public:
    explicit TPlayedBrowser(std::deque<std::string> script) : script_(std::move(script)) {
        wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        FUZZ_CHECK(wake_ >= 0);
        Wake();
    }
    ~TPlayedBrowser() override { ::close(wake_); }

    int ReadFd() const override { return wake_; }

    void Send(std::string_view message, Clock::time_point) override {
        if (closed_) throw EBrowserError("the played browser is closed");
        // What the view sends is its own, well-formed JSON.
        const auto command = nlohmann::json::parse(message);
        FUZZ_CHECK(command.contains("id") && command["id"].is_number_integer());
        const std::string id = std::to_string(command["id"].get<int>());
        if (!script_.empty() && !script_.front().empty() && script_.front()[0] == 'd') {
            script_.pop_front();
            return;
        }
        std::string reply;
        if (!script_.empty() && !script_.front().empty() && script_.front()[0] == 'r') {
            reply = script_.front().substr(1);
            script_.pop_front();
            for (auto at = reply.find("$ID"); at != std::string::npos; at = reply.find("$ID", at + id.size()))
                reply.replace(at, 3, id);
        } else {
            reply = R"({"id":)" + id +
                    R"(,"result":{"targetId":"T","sessionId":"S","browserContextId":"C","result":{"value":7}}})";
        }
        inbox_.push_back(std::move(reply));
        Wake();
    }

    bool Receive(std::vector<std::string>& out) override {
        std::uint64_t count;
        [[maybe_unused]] auto ignored = ::read(wake_, &count, sizeof count);
        for (auto& message : inbox_) out.push_back(std::move(message));
        inbox_.clear();
        // One unsolicited message a round, so that events fall between
        // commands and their replies.
        while (!script_.empty() && !script_.front().empty() && script_.front()[0] != 'r' &&
               script_.front()[0] != 'd') {
            std::string next = std::move(script_.front());
            script_.pop_front();
            if (next == "x") {
                closed_ = true;
                break;
            }
            out.push_back(std::move(next));
            Wake();
            break;
        }
        if (!script_.empty() && script_.front().empty()) script_.pop_front();
        return !closed_;
    }

private:
    void Wake() {
        std::uint64_t one = 1;
        [[maybe_unused]] auto ignored = ::write(wake_, &one, sizeof one);
    }

    std::deque<std::string> script_;
    std::vector<std::string> inbox_;
    bool closed_ = false;
    int wake_ = -1;
};

template <class F>
void Try(F&& operation) {
    try {
        operation();
    } catch (const Exception&) {
        // One of ours: the promise holds.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::deque<std::string> script;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            script.push_back(std::move(current));
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    script.push_back(std::move(current));
    // Each dropped reply costs a time limit: keep a run short.
    std::size_t drops = 0;
    for (const auto& message : script) drops += !message.empty() && message[0] == 'd';
    if (drops > 3) return 0;

    TBrowserOptions options;
    options.CommandTimeout = std::chrono::milliseconds(5);
    options.BandHeight = 16;
    std::unique_ptr<TChromiumView> view;
    Try([&] {
        view = std::make_unique<TChromiumView>(
            std::make_unique<TTransportConnection>(std::make_unique<TPlayedBrowser>(std::move(script))), options,
            TDeadline::After(std::chrono::milliseconds(5)));
    });
    if (!view) return 0;

    int completions = 0;
    view->SetOnDocumentComplete([&](const TDocumentComplete&) { ++completions; });
    view->SetOnNavigateFailed([&](const std::string&) { ++completions; });
    view->SetOnNote([](const std::string& note) { FUZZ_CHECK(!note.empty()); });
    Try([&] { view->Navigate("about:blank"); });
    for (int round = 0; round < 4; ++round) Try([&] { view->PumpUntil(TChromiumView::Clock::now()); });
    Try([&] { view->SetWidth(8); });
    Try([&] { (void)view->BodyScrollHeight(); });
    Try([&] { view->WriteBodyStyle("borderStyle", "none"); });
    Try([&] { (void)view->DocumentPresent(); });
    Try([&] { (void)view->RunScript("1"); });
    Try([&] {
        view->SetHeight(20);
        TBitmap picture;
        picture.SetWidth(8);
        picture.SetHeight(20);
        view->Draw(picture.DrawContext());
    });
    Try([&] { view->Pump(); });
    Try([&] { view->Navigate("about:blank"); });
    Try([&] { view->Pump(); });
    return 0;
}
