// The readiness steps against a page that answers as told, on a clock the
// test moves: when they wait, for how long, and what they give up on.
#include "AnimatedImages.h"
#include "capture/HtmlView.h"
#include "capture/Motion.h"
#include "capture/Readiness.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace lanternix {
namespace {

using namespace std::chrono_literals;
using TimePoint = TReadyClock::time_point;

// A fixed start on the readiness clock; every poll time and deadline below is an offset from it.
const TimePoint t0 = TimePoint() + 1000s;

// Names each script by a piece of text it holds, checked in this order, so a script holding
// several pieces takes the first name; answers are JSON text, and every named run is logged for
// the tests to compare.
class FakePage : public TPage {
public:
    // No request in flight and the last ended at t0 - 1s, so any quiet period of up to a second is
    // already met at t0.
    TNetworkActivity network{0, t0 - 1s};
    // The empty JSON string means settled; any other string is a reason, which Unsettled() keeps
    // once the deadline passes.
    std::string settled = "\"\"";   // what the settled check answers
    // Each scroll script takes the front answer; once the list is empty every slice answers true,
    // scrolled through.
    std::vector<bool> scrolls;      // answers of the scroll-through slices, then true
    bool matches = true;            // whether the --wait-for selector matches
    std::vector<std::string> ran;   // which scripts ran, by name
    std::vector<std::string> scripts; // and their text
    std::string stopped = "{\"animations\":0,\"videos\":0,\"carousels\":0}"; // what the last step stopped
    std::vector<std::string> notes;
    std::map<std::string, std::string> resources; // in base64, by address

    std::string RunScript(const std::string& script) override {
        scripts.push_back(script);
        // Answered without a name, so the expected sequences of step names never show it.
        if (Has(script, "content-visibility")) return "0"; // shown with the shell, whatever the steps
        if (Has(script, "readyState")) return Ran("settled", settled);
        if (Has(script, "__lanternixShell")) return Ran("shell", "0");
        if (Has(script, "getAnimations")) return Ran("finish", stopped);
        if (Has(script, "requestAnimationFrame")) {
            // An empty list counts as done, which is why the other tests see a single scroll
            // slice.
            bool done = scrolls.empty() || scrolls.front();
            if (!scrolls.empty()) scrolls.erase(scrolls.begin());
            return Ran("scroll", done ? "true" : "false");
        }
        // Checked after the scroll piece, so a script holding requestAnimationFrame is never taken
        // for the wait-for check.
        if (Has(script, "querySelector(")) return Ran("wait-for", matches ? "true" : "false");
        // Whatever holds none of the pieces is taken for the step that brings the page back to its
        // top.
        return Ran("top", "true");
    }
    TNetworkActivity Network() const override { return network; }
    void Note(const std::string& text) override { notes.push_back(text); }
    std::optional<std::string> ResourceBase64(const std::string& url) override {
        const auto found = resources.find(url);
        return found == resources.end() ? std::nullopt : std::optional(found->second);
    }

private:
    static bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }
    std::string Ran(const char* name, const std::string& answer) {
        ran.push_back(name);
        return answer;
    }
};

// Poll answers nullopt once ready, otherwise the time to poll again; a page quiet and settled from
// the start runs every step in one poll: a settle check and the shell, the scroll-through, both
// again, then the finish.
TEST(Readiness, AQuietSettledPageIsReadyAtOnceAfterEveryStep) {
    FakePage page;
    TReadiness ready(page, {}, t0 + 60s);
    EXPECT_EQ(ready.Poll(t0), std::nullopt);
    EXPECT_EQ(page.ran,
              (std::vector<std::string>{"settled", "shell", "scroll", "settled", "shell", "finish"}));
    EXPECT_TRUE(ready.Unsettled().empty());
}

TEST(Readiness, QuietPeriodCountsFromTheEndOfTheLastRequest) {
    struct Case {
        const char* what;
        std::chrono::milliseconds sinceEnd;
        std::optional<TimePoint> first; // what the first poll says
    } cases[] = {
        {"quiet for longer already", 300ms, std::nullopt},
        {"quiet for exactly the period", 100ms, std::nullopt},
        {"the last request ended 30 ms ago", 30ms, t0 + 70ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakePage page;
        page.network = {0, t0 - c.sinceEnd};
        TReadyOptions options;
        options.QuietPeriod = 100ms;
        TReadiness ready(page, options, t0 + 60s);
        // With 30 ms since the end and a 100 ms period, 70 ms remain, so the first poll asks for
        // t0 + 70ms; at exactly 100 ms the period counts as met.
        EXPECT_EQ(ready.Poll(t0), c.first);
        if (c.first) {
            EXPECT_EQ(ready.Poll(*c.first), std::nullopt);
        }
        EXPECT_TRUE(ready.Unsettled().empty());
    }
}

TEST(Readiness, WhatNeverSettlesIsGivenUpAtTheDeadline) {
    struct Case {
        const char* what;
        TNetworkActivity network;
        std::string settled;
        bool matches;
        // A count of one reads "a request", more read "N requests".
        std::vector<std::string> unsettled;
    } cases[] = {
        {"a request that never ends", {1, t0 - 1s}, "\"\"", true, {"a request is still in flight"}},
        {"three of them", {3, t0 - 1s}, "\"\"", true, {"3 requests are still in flight"}},
        {"an image that never loads", {0, t0 - 1s}, "\"images are still loading\"", true,
         {"images are still loading"}},
        {"an element that never comes", {0, t0 - 1s}, "\"\"", false, {"no element matches \"#late\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakePage page;
        page.network = c.network;
        page.settled = c.settled;
        page.matches = c.matches;
        TReadyOptions options;
        options.WaitFor = "#late";
        TReadiness ready(page, options, t0 + 2s);
        TimePoint now = t0;
        int polls = 0;
        // Each poll must ask for a time no earlier than now and no later than the deadline; the
        // loop ends when Poll gives nullopt.
        while (auto next = ready.Poll(now)) {
            ASSERT_GT(*next, now - 1ms);
            ASSERT_LE(*next, t0 + 2s);
            // Moving on by at least 1 ms lets a poll that asks for now still advance the clock
            // toward the deadline.
            now = std::max(*next, now + 1ms);
            // Bounds the loop so a readiness that never gives up fails instead of hanging.
            ASSERT_LT(++polls, 1000) << "no end";
        }
        EXPECT_GE(now, t0 + 2s);
        EXPECT_EQ(ready.Unsettled(), c.unsettled);
        EXPECT_EQ(page.ran.back(), "finish"); // animations end and the page is at its top all the same
    }
}

TEST(Readiness, ScrollThroughGoesOnSliceBySliceAndTheDelayComesLast) {
    FakePage page;
    page.scrolls = {false, false, true};
    TReadyOptions options;
    options.Delay = 500ms;
    TReadiness ready(page, options, t0 + 60s);
    // The first slice answers false, so the poll asks to be polled again at once.
    EXPECT_EQ(ready.Poll(t0), t0);          // after the first slice
    EXPECT_EQ(ready.Poll(t0 + 10ms), t0 + 10ms);
    // The third slice answers true; the 500 ms delay starts at this poll, t0 + 20ms, and ends at
    // t0 + 520ms.
    EXPECT_EQ(ready.Poll(t0 + 20ms), t0 + 520ms); // scrolled through; the delay starts
    EXPECT_EQ(ready.Poll(t0 + 520ms), std::nullopt);
    EXPECT_EQ(std::count(page.ran.begin(), page.ran.end(), "scroll"), 3);
}

TEST(Readiness, TheExtraDelayIsWaitedOutEvenPastTheDeadline) {
    FakePage page;
    TReadyOptions options;
    options.Delay = 5s;
    TReadiness ready(page, options, t0 + 1s);
    EXPECT_EQ(ready.Poll(t0), t0 + 5s);
    EXPECT_EQ(ready.Poll(t0 + 5s), std::nullopt);
    EXPECT_TRUE(ready.Unsettled().empty());
}

TEST(Readiness, WithoutSettlingOnlyTheShellTheElementAndWhatMovesAreTaken) {
    FakePage page;
    page.network = {5, t0}; // busy, and nobody waits for it
    page.settled = "\"the document is still loading\"";
    TReadyOptions options;
    options.Settle = false;
    options.WaitFor = "main";
    TReadiness ready(page, options, t0 + 60s);
    EXPECT_EQ(ready.Poll(t0), std::nullopt);
    // With Settle off, neither settle check nor scroll runs and the busy network and loading
    // document are ignored; only the shell, the selector check and the finish run, once each.
    EXPECT_EQ(page.ran, (std::vector<std::string>{"shell", "wait-for", "finish"}));
    EXPECT_NE(page.scripts.back().find("(false, true, null)"), std::string::npos) << "nothing jumped to its end, all frozen";
}

TEST(Readiness, WhatMovesForEverIsNotedStoppedOrNot) {
    struct Case {
        const char* stopped;
        std::vector<std::string> notes;
        bool freeze = true;
    } cases[] = {
        {"{\"animations\":0,\"videos\":0,\"carousels\":0}", {}},
        {"{\"animations\":0,\"videos\":0,\"carousels\":0}", {}, false},
        // The page lists the images that may move; the engine's copy of
        // x.gif has two frames, and the page then finds two images showing it.
        {"{\"animations\":1,\"images\":2,\"candidates\":[\"http://a/x.gif\",\"http://a/y.png\"]}",
         {"the page moves for ever (1 animation, 2 animated images); left moving, the picture may differ from one "
          "capture to the next"},
         false},
        // Images the page could not read, nor the engine: only a GIF most
        // likely moves.
        {"{\"candidates\":[\"http://a/z.gif?1\",\"http://a/z.png\",\"file:///z.gif\"]}",
         {"2 GIF images could not be read and may move"}},
        {"{\"animations\":3,\"videos\":1,\"carousels\":0}",
         {"the page moves for ever; stopped at their start for the picture: 3 animations, 1 video"}},
        {"{\"animations\":0,\"videos\":0,\"carousels\":2}",
         {"the page moves for ever; stopped at their start for the picture: 2 carousels"}},
    };
    // In the unread case none of the candidates is in resources; both z.gif addresses count, one
    // with a query and one a file address, while z.png does not.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stopped);
        FakePage page;
        page.stopped = c.stopped;
        // A GIF of two frames, and a PNG's signature alone.
        page.resources = {{"http://a/x.gif", "R0lGODlhAQABAIAAAAAA/wD/ACH/C05FVFNDQVBFMi4wAwEAAAAh+QQACgAAACwAAAAAAQABAAACAkQBACH5BAAKAAAALAAAAAABAAEAAAICTAEAOw=="},
                          {"http://a/y.png", "iVBORw0KGgo="}};
        TReadyOptions options;
        options.Freeze = c.freeze;
        TReadiness ready(page, options, t0 + 60s);
        EXPECT_EQ(ready.Poll(t0), std::nullopt);
        // Notes are compared whole, so zero counts, frozen or not, must leave no note.
        EXPECT_EQ(page.notes, c.notes);
    }
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(Readiness, AnimatedImagesAreToldByTheirBytes) {
    const std::string gif = testing::TwoFrameGif(0x0000ff, 0x00ff00);
    const std::string png = testing::TwoFramePng(0x0000ff, 0x00ff00);
    std::string oneFramePng = png;
    // Sets the last byte of the frame count that follows the acTL tag to 1, keeping the animation
    // chunk but declaring one frame.
    oneFramePng[oneFramePng.find("acTL") + 7] = 1;
    // The length 20 is given because the text holds NUL bytes that would end it early; each case
    // then adds the ten bytes its VP8X size field declares, the first being its flags.
    const std::string webp = std::string("RIFF\x1A\0\0\0WEBPVP8X\x0A\0\0\0", 20);
    // The one-frame GIF keeps the bytes before the separator found past offset 40 and closes with
    // ';'; the still PNG keeps its first 33 bytes and resumes at the length field 4 bytes before
    // IDAT, losing the chunks between.
    struct Case {
        const char* what;
        std::string bytes;
        bool animated;
    } cases[] = {
        {"a GIF of two frames", gif, true},
        {"a GIF of one frame", gif.substr(0, gif.find('\x2C', 40)) + ";", false},
        {"an animated PNG", png, true},
        {"a PNG whose animation has one frame", oneFramePng, false},
        {"a PNG without animation", png.substr(0, 33) + png.substr(png.find("IDAT") - 4), false},
        {"an animated WebP", webp + '\x02' + std::string(9, '\0'), true},
        {"a still WebP", webp + '\x10' + std::string(9, '\0'), false},
        {"neither", "<svg xmlns='http://www.w3.org/2000/svg'/>", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsAnimatedImage(Bytes(c.bytes)), c.animated) << c.what;
    // Cut anywhere, as a broken download is: no reading past the end, and
    // no second frame before there is one.
    for (std::size_t n = 0; n < gif.size(); ++n)
        EXPECT_EQ(IsAnimatedImage(Bytes(gif.substr(0, n))), n > gif.rfind('\x2C') + 9) << "GIF cut at " << n;
    // A cut PNG is only read, with no verdict asserted; the GIF loop above also requires a second
    // frame to count only once its separator and the nine bytes after it have arrived.
    for (std::size_t n = 0; n < png.size(); ++n) IsAnimatedImage(Bytes(png.substr(0, n)));
}

TEST(Readiness, ASelectorThatIsNoSelectorIsAnError) {
    struct BadSelectorPage : FakePage {
        std::string RunScript(const std::string& script) override {
            // Answers the wait-for check with the JSON string "invalid" and leaves every other
            // script to FakePage.
            return script.find("querySelector(") != std::string::npos ? "\"invalid\"" : FakePage::RunScript(script);
        }
    } page;
    TReadyOptions options;
    options.WaitFor = "a[";
    TReadiness ready(page, options, t0 + 60s);
    EXPECT_THROW(ready.Poll(t0), EBrowserError);
}

} // namespace
} // namespace lanternix
