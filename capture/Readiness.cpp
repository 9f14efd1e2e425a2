#include "capture/Readiness.h"

#include "capture/devtools/BrowserError.h"
#include "capture/WholePage.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace lanternix {

using nlohmann::json;

namespace {

// Every IntersectionObserver's targets, kept per observer so that unobserve
// and disconnect take them off again; __lanternixWatched() lists them.
const char* const kWatchScript = R"JS((() => {
  const I = window.IntersectionObserver;
  if (!I || window.__lanternixWatched) return;
  const watched = new Map();
  Object.defineProperty(window, '__lanternixWatched', {value: () => {
    const all = new Set();
    for (const targets of watched.values()) for (const t of targets) all.add(t);
    return [...all];
  }});
  const p = I.prototype, observe = p.observe, unobserve = p.unobserve, disconnect = p.disconnect;
  p.observe = function (target) {
    let targets = watched.get(this);
    if (!targets) watched.set(this, targets = new Set());
    targets.add(target);
    return observe.apply(this, arguments);
  };
  p.unobserve = function (target) {
    const targets = watched.get(this);
    if (targets) targets.delete(target);
    return unobserve.apply(this, arguments);
  };
  p.disconnect = function () {
    watched.delete(this);
    return disconnect.apply(this, arguments);
  };
})();)JS";

// "" once the document has loaded, every image on show is complete and the
// fonts are in; else what is still going on. A lazy image that has not
// been asked for yet waits for the scroll-through, not for this.
const char* const kSettledScript = R"JS((() => {
  if (document.readyState !== 'complete') return 'the document is still loading';
  for (const img of document.images)
    if (!img.complete && img.getClientRects().length && !(img.loading === 'lazy' && !img.currentSrc))
      return 'images are still loading';
  if (document.fonts && document.fonts.status !== 'loaded') return 'fonts are still loading';
  return '';
})())JS";

// An app shell: the document fills the window without scrolling, and an
// element covering at least half of the window scrolls instead. It grows,
// with every element around it, by as much as it hides, so that the
// document holds its whole content and whatever is laid out around it
// moves down by as much. Run again, it grows by whatever came in since.
// Returns the rows added.
const char* const kShellScript = R"JS((() => {
  let shell = window.__lanternixShell;
  if (!shell || !shell.isConnected) {
    const root = document.scrollingElement || document.documentElement;
    if (!root || !document.body || root.scrollHeight > innerHeight + 1) return 0;
    const area = (r) => Math.max(0, Math.min(r.right, innerWidth) - Math.max(r.left, 0)) *
                        Math.max(0, Math.min(r.bottom, innerHeight) - Math.max(r.top, 0));
    let best = 0;
    for (const e of document.body.querySelectorAll('*')) {
      if (e.scrollHeight <= e.clientHeight + 1) continue;
      const overflow = getComputedStyle(e).overflowY;
      if (overflow !== 'auto' && overflow !== 'scroll' && overflow !== 'overlay') continue;
      const covered = area(e.getBoundingClientRect());
      if (covered > best) { best = covered; shell = e; }
    }
    if (!shell || best < innerWidth * innerHeight / 2) return 0;
    Object.defineProperty(window, '__lanternixShell', {value: shell, writable: true, configurable: true});
  }
  const grow = shell.scrollHeight - shell.clientHeight;
  if (grow <= 0) return 0;
  shell.scrollTop = 0;
  // Every height is read before any is written: an ancestor whose height
  // follows its content would otherwise grow twice.
  const heights = [];
  for (let e = shell; e; e = e.parentElement) {
    const style = getComputedStyle(e);
    if (style.display !== 'contents' && style.display !== 'inline') heights.push([e, parseFloat(style.height)]);
  }
  for (const [e, height] of heights) {
    e.style.setProperty('height', (height + grow) + 'px', 'important');
    e.style.setProperty('min-height', '0', 'important');
    e.style.setProperty('max-height', 'none', 'important');
  }
  return grow;
})())JS";

// Scrolls to each element that waits to be seen (a lazy image or frame not
// loaded yet, an IntersectionObserver's target), nearest the top first, so
// that it is in the window for two frames: one for the browser to find it
// in view, one for the page to answer. Stops after `budget` milliseconds;
// the next call goes on from there. Returns true when every such element
// has been seen, the page then back at its top.
const char* const kScrollScript = R"JS((async (budget) => {
  const end = performance.now() + budget;
  const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
  const seen = window.__lanternixSeen || new WeakSet();
  const first = !window.__lanternixSeen;
  if (first) Object.defineProperty(window, '__lanternixSeen', {value: seen});
  const waiting = () => {
    const all = [...(window.__lanternixWatched ? window.__lanternixWatched() : []),
                 ...document.querySelectorAll('img[loading=lazy], iframe[loading=lazy]')];
    return all.filter((e) => e.isConnected && !seen.has(e) && e.getClientRects().length &&
                             !(e.tagName === 'IMG' && e.complete && e.currentSrc));
  };
  const inView = (e) => {
    const r = e.getBoundingClientRect();
    return (r.top >= -1 && r.bottom <= innerHeight + 1) || (r.top <= 1 && r.bottom >= innerHeight - 1);
  };
  let left = waiting();
  if (first) left = left.filter((e) => !(inView(e) && seen.add(e)));
  let moved = false;
  while (left.length && performance.now() < end) {
    const y = scrollY;
    let next = left[0], top = Infinity;
    for (const e of left) {
      const t = e.getBoundingClientRect().top + y;
      if (t < top) { top = t; next = e; }
    }
    const root = document.scrollingElement || document.documentElement;
    scrollTo(0, Math.max(0, Math.min(top, root.scrollHeight - innerHeight)));
    moved = true;
    await frame();
    await frame();
    seen.add(next);
    for (const e of left) if (inView(e)) seen.add(e);
    left = waiting();
  }
  if (left.length) return false;
  if (moved || scrollY !== 0) {
    scrollTo(0, 0);
    await frame();
    await frame();
  }
  return true;
})(%BUDGET%))JS";

const char* const kFinishScript = R"JS((() => {
  for (const a of document.getAnimations()) {
    if (a.playState !== 'running') continue;
    const timing = a.effect && a.effect.getComputedTiming();
    if (timing && Number.isFinite(timing.endTime)) try { a.finish(); } catch (e) {}
  }
  scrollTo(0, 0);
  return true;
})())JS";

const char* const kTopScript = "scrollTo(0, 0), true";

// Each call of the scroll-through runs this long at most, so that a window
// waiting on it keeps its event loop going and the deadline is looked at.
constexpr std::chrono::milliseconds kScrollSlice{250};
// How often a page that is not settled yet is looked at again.
constexpr std::chrono::milliseconds kRecheck{25};

} // namespace

const std::string& PageScriptBeforeLoad() {
    static const std::string script = kWatchScript;
    return script;
}

TReadiness::TReadiness(TReadyPage& page, TReadyOptions options, TimePoint deadline)
    : page_(page), options_(std::move(options)), deadline_(deadline),
      step_(options_.Settle ? TStep::Settle : TStep::Shell) {}

std::optional<TReadiness::TimePoint> TReadiness::Poll(TimePoint now) {
    for (;;) {
        std::optional<TimePoint> later;
        switch (step_) {
        case TStep::Settle:
        case TStep::Resettle: later = SettleWait(now); break;
        case TStep::Shell:
        case TStep::GrowShell:
            page_.RunScript(ShowSkippedContentScript());
            page_.RunScript(kShellScript);
            break;
        case TStep::ScrollThrough: later = ScrollWait(now); break;
        case TStep::WaitFor: later = WaitForWait(now); break;
        case TStep::Delay:
            // Asked for in so many words: the deadline does not cut it short.
            if (!delay_) delay_ = now + options_.Delay;
            if (now < *delay_) later = *delay_;
            break;
        case TStep::Finish: page_.RunScript(options_.Settle ? kFinishScript : kTopScript); break;
        case TStep::Done: return std::nullopt;
        }
        if (later) return later;
        Next();
    }
}

void TReadiness::Next() {
    step_ = static_cast<TStep>(static_cast<int>(step_) + 1);
    if (!options_.Settle)
        while (step_ == TStep::ScrollThrough || step_ == TStep::Resettle || step_ == TStep::GrowShell)
            step_ = static_cast<TStep>(static_cast<int>(step_) + 1);
    if (step_ == TStep::WaitFor && options_.WaitFor.empty()) step_ = TStep::Delay;
}

void TReadiness::GiveUp(const std::string& what) {
    if (std::find(unsettled_.begin(), unsettled_.end(), what) == unsettled_.end()) unsettled_.push_back(what);
}

std::optional<TReadiness::TimePoint> TReadiness::SettleWait(TimePoint now) {
    const TNetworkActivity network = page_.Network();
    std::string waiting;
    TimePoint again = now + kRecheck;
    if (network.InFlight > 0) {
        waiting = network.InFlight == 1 ? "a request is still in flight"
                                        : std::to_string(network.InFlight) + " requests are still in flight";
    } else if (now < network.LastEnd + options_.QuietPeriod) {
        waiting = "the network is not quiet yet";
        again = network.LastEnd + options_.QuietPeriod;
    } else {
        const json answer = json::parse(page_.RunScript(kSettledScript), nullptr, false);
        if (answer.is_string()) waiting = answer.get<std::string>();
    }
    if (waiting.empty()) return std::nullopt;
    if (now >= deadline_) {
        GiveUp(waiting);
        return std::nullopt;
    }
    return std::min(again, deadline_);
}

std::optional<TReadiness::TimePoint> TReadiness::ScrollWait(TimePoint now) {
    // At the deadline a slice of no time still says whether anything was
    // left unseen.
    const auto left = std::max(std::chrono::milliseconds(0),
                               std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now));
    std::string script = kScrollScript;
    script.replace(script.find("%BUDGET%"), 8, std::to_string(std::min(left, kScrollSlice).count()));
    const json done = json::parse(page_.RunScript(script), nullptr, false);
    if (done.is_boolean() && done.get<bool>()) return std::nullopt;
    if (now >= deadline_) {
        GiveUp("the page was not scrolled through");
        return std::nullopt;
    }
    return now; // another slice, once the caller has looked at its events
}

std::optional<TReadiness::TimePoint> TReadiness::WaitForWait(TimePoint now) {
    const std::string script = "(() => { try { return document.querySelector(" + json(options_.WaitFor).dump(-1, ' ', false, json::error_handler_t::replace) +
                               ") !== null; } catch (e) { return 'invalid'; } })()";
    const json found = json::parse(page_.RunScript(script), nullptr, false);
    if (found.is_string()) throw EBrowserError("\"" + options_.WaitFor + "\" is not a valid CSS selector");
    if (found.is_boolean() && found.get<bool>()) return std::nullopt;
    if (now >= deadline_) {
        GiveUp("no element matches \"" + options_.WaitFor + "\"");
        return std::nullopt;
    }
    return std::min(now + kRecheck * 2, deadline_);
}

} // namespace lanternix
