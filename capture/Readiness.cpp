#include "capture/Readiness.h"

#include "capture/devtools/BrowserError.h"
#include "capture/Motion.h"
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
  // Whether anything listens for scrolling: such a page changes as it is
  // scrolled, not only where an observer looks.
  let scrolls = false;
  const E = EventTarget.prototype, listen = E.addEventListener;
  E.addEventListener = function (type) {
    if (type === 'scroll') scrolls = true;
    return listen.apply(this, arguments);
  };
  Object.defineProperty(window, '__lanternixScrollDriven', {value: () =>
    scrolls || !!window.onscroll || !!document.onscroll});
  // The images asked for and not in yet, in the page or not (a loader
  // loads a background into an image of its own first); __lanternixLoading()
  // counts them.
  const loading = new Set();
  const track = (img) => {
    if (img.complete || loading.has(img)) return;
    loading.add(img);
    const done = () => loading.delete(img);
    img.addEventListener('load', done, {once: true});
    img.addEventListener('error', done, {once: true});
  };
  const Img = HTMLImageElement.prototype;
  for (const name of ['src', 'srcset']) {
    const own = Object.getOwnPropertyDescriptor(Img, name);
    if (own && own.set)
      Object.defineProperty(Img, name, {...own, set(value) { own.set.call(this, value); track(this); }});
  }
  const setAttribute = Element.prototype.setAttribute;
  Element.prototype.setAttribute = function (name) {
    const result = setAttribute.apply(this, arguments);
    if (this instanceof HTMLImageElement && /^src(set)?$/i.test(name)) track(this);
    return result;
  };
  Object.defineProperty(window, '__lanternixLoading', {value: () => {
    for (const img of loading) if (img.complete) loading.delete(img);
    return loading.size;
  }});
})();)JS";

// Whether a person could see the element, scrolling the page or any box
// that scrolls: it is laid out, not hidden, and not wholly cut off by a box
// that clips without scrolling (a carousel's track, say).
const char* const kShownFunction = R"JS(((e) => {
  if (!e.getClientRects().length || (e.checkVisibility && !e.checkVisibility())) return false;
  const r = e.getBoundingClientRect();
  for (let p = e.parentElement; p && p !== document.body; p = p.parentElement) {
    const style = getComputedStyle(p);
    if (!/hidden|clip/.test(style.overflowX + style.overflowY)) continue;
    const c = p.getBoundingClientRect();
    if (r.right <= c.left || r.left >= c.right || r.bottom <= c.top || r.top >= c.bottom) return false;
  }
  return true;
}))JS";

// The backgrounds that lazy loaders put in from data-bg or
// data-background-image, as [element, address] pairs.
const char* const kBackgroundsFunction = R"JS((() => {
  const all = [];
  for (const e of document.querySelectorAll('[data-bg], [data-background-image]'))
    for (const [, address] of getComputedStyle(e).backgroundImage.matchAll(/url\("?([^")]*)"?\)/g))
      all.push([e, address]);
  return all;
}))JS";

// "" once the document has loaded, every image on show is complete (the
// backgrounds lazy loaders put in too) and the fonts are in; else what is
// still going on. A lazy image that has not been asked for yet waits for
// the scroll-through, not for this; one that
// nobody can see (hidden, in a closed <details>, in a carousel's slide
// clipped away) the browser may never finish, and is no part of the picture.
const char* const kSettledScript = R"JS((() => {
  if (document.readyState !== 'complete') return 'the document is still loading';
  for (const img of document.images)
    if (!img.complete && !(img.loading === 'lazy' && !img.currentSrc) && %SHOWN%(img))
      return 'images are still loading';
  for (const [e, address] of %BACKGROUNDS%()) {
    const img = new Image();
    img.src = address;
    if (!img.complete && %SHOWN%(e)) return 'images are still loading';
  }
  if (document.fonts && document.fonts.status !== 'loaded') return 'fonts are still loading';
  return '';
})())JS";

// An app shell: the document fills the window, and an element covering at
// least half of the window scrolls instead. The document may scroll a
// little, by less than half a window and less than the element hides (a banner put above a shell that
// was made as high as the window, as Eigen's documentation has). It grows,
// with every element around it, by as much as it hides, so that the
// document holds its whole content and whatever is laid out around it
// moves down by as much. Run again, it grows by whatever came in since.
// Returns the rows added.
const char* const kShellScript = R"JS((() => {
  let shell = window.__lanternixShell;
  if (!shell || !shell.isConnected) {
    const root = document.scrollingElement || document.documentElement;
    if (!root || !document.body) return 0;
    const scrolls = root.scrollHeight - innerHeight;
    if (scrolls > innerHeight / 2) return 0; // a document of its own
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
    if (scrolls > 1 && shell.scrollHeight - shell.clientHeight <= scrolls) return 0;
    Object.defineProperty(window, '__lanternixShell', {value: shell, writable: true, configurable: true});
  }
  const grow = shell.scrollHeight - shell.clientHeight;
  if (grow <= 0) return 0;
  shell.scrollTop = 0;
  // Every height is read before any is written: an ancestor whose height
  // follows its content would otherwise grow twice.
  const heights = [];
  let fixed = null; // the outermost fixed box around the shell
  for (let e = shell; e; e = e.parentElement) {
    const style = getComputedStyle(e);
    if (style.position === 'fixed') fixed = e;
    if (style.display !== 'contents' && style.display !== 'inline') heights.push([e, parseFloat(style.height)]);
  }
  for (const [e, height] of heights) {
    e.style.setProperty('height', (height + grow) + 'px', 'important');
    e.style.setProperty('min-height', '0', 'important');
    e.style.setProperty('max-height', 'none', 'important');
  }
  // A fixed box around the shell (Javadoc lays its bars and content out in
  // one) adds nothing to the height of what holds it: those grow to reach
  // its bottom, or the document would end short of the shell's last rows.
  if (fixed) {
    const bottom = fixed.getBoundingClientRect().bottom + scrollY;
    for (let e = fixed.parentElement; e; e = e.parentElement) {
      const short = bottom - (e.getBoundingClientRect().bottom + scrollY);
      if (short > 0) e.style.setProperty('height', (parseFloat(getComputedStyle(e).height) + short) + 'px', 'important');
    }
  }
  return grow;
})())JS";

// The scroll-through, a slice of `budget` milliseconds at a time; the next
// call goes on from where this one stopped. Returns true once done, the
// page then at rest at its top.
//
// A page that listens for scrolling is first moved through from top to
// bottom, a window at a time, each position held for two frames: one for
// the browser to find what is in view, one for the page to answer. Then
// every element still waiting to be seen is scrolled to, nearest the top
// first: a lazy image or frame not loaded yet, an IntersectionObserver's
// target, and an element whose real address waits in data-src,
// data-srcset or data-bg for a script to put it in place. For the last
// kind the visit waits for that swap, since loaders often answer on a
// timer rather than the next frame, and some hold back while many of their
// loads are under way: until the swap, or until the page's loads have been
// quiet for a moment. Last the page is brought back to
// its top as a person would scroll there, and left until its document
// stops changing, so that whatever the scrolling changed (a header pinned
// in its compact form) is back as it was.
const char* const kScrollScript = R"JS((async (budget) => {
  const end = performance.now() + budget;
  const shown = %SHOWN%;
  const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
  const frames = async (n) => { for (let i = 0; i < n; ++i) await frame(); };
  const root = document.scrollingElement || document.documentElement;
  const bottom = () => Math.max(0, root.scrollHeight - innerHeight);
  let s = window.__lanternixScroll;
  const first = !s;
  if (first) {
    s = {seen: new WeakSet(), sweep: window.__lanternixScrollDriven && window.__lanternixScrollDriven() ? 0 : -1,
         moved: false, patience: 3, rounds: 2};
    Object.defineProperty(window, '__lanternixScroll', {value: s});
    // When a load last ended, anywhere on the page: a loader that holds
    // back while its loads are under way looks again as they end.
    s.loaded = performance.now();
    if (window.PerformanceObserver)
      new PerformanceObserver(() => { s.loaded = performance.now(); }).observe({type: 'resource'});
  }
  const url = (v) => { try { return new URL(v, document.baseURI).href; } catch (e) { return v; } };
  const unswapped = (e) => {
    const src = e.getAttribute('data-src'), srcset = e.getAttribute('data-srcset');
    const bg = e.getAttribute('data-bg') || e.getAttribute('data-background-image');
    if (src && /^(IMG|IFRAME|VIDEO|AUDIO|SOURCE)$/.test(e.tagName) && url(e.getAttribute('src') || '') !== url(src)) return true;
    if (srcset && e.getAttribute('srcset') !== srcset) return true;
    return !!bg && !getComputedStyle(e).backgroundImage.includes(url(bg.replace(/^url\(['"]?|['"]?\)$/g, '')));
  };
  const waiting = () => {
    const all = new Set(window.__lanternixWatched ? window.__lanternixWatched() : []);
    for (const e of document.querySelectorAll('img[loading=lazy], iframe[loading=lazy]'))
      if (!(e.tagName === 'IMG' && e.complete && e.currentSrc)) all.add(e);
    for (const e of document.querySelectorAll('[data-src], [data-srcset], [data-bg], [data-background-image]'))
      if (unswapped(e)) all.add(e);
    return [...all].filter((e) => e.isConnected && !s.seen.has(e) && e.getClientRects().length);
  };
  const inView = (e) => {
    const r = e.getBoundingClientRect();
    return (r.top >= -1 && r.bottom <= innerHeight + 1) || (r.top <= 1 && r.bottom >= innerHeight - 1);
  };
  const look = (list) => { for (const e of list) if (inView(e)) s.seen.add(e); };
  // What the window's position started loading, in images and in the
  // backgrounds of elements a loader has given theirs.
  const loads = () => {
    const near = (e) => { const r = e.getBoundingClientRect(); return r.bottom > 0 && r.top < innerHeight; };
    const all = [];
    for (const img of document.images)
      if (!img.complete && near(img) && shown(img)) all.push(img.decode());
    for (const [e, address] of %BACKGROUNDS%()) {
      if (!near(e)) continue;
      const img = new Image();
      img.src = address;
      if (!img.complete) all.push(img.decode());
    }
    return all.map((p) => p.catch(() => {}));
  };
  // Stays at a position until what it started has loaded, as a person
  // waits for what comes into view (some loaders cancel a load that
  // leaves the window); resumed by the next slice when the slice ends.
  const hold = async () => {
    if (!s.hold) {
      const started = loads();
      if (!started.length) return true;
      s.hold = {done: false, until: performance.now() + 3000};
      Promise.all(started).then(() => { s.hold.done = true; });
    }
    while (!s.hold.done && performance.now() < Math.min(end, s.hold.until)) await frame();
    if (!s.hold.done && performance.now() < s.hold.until) return false;
    s.hold = null;
    return true;
  };
  if (first) look(waiting());
  if (s.hold && !(await hold())) return false;
  while (s.sweep >= 0 && performance.now() < end) {
    if (!s.changes) {
      s.changed = new Set();
      s.changes = new MutationObserver((records) => { for (const r of records) s.changed.add(r.target); });
      s.changes.observe(document, {subtree: true, attributes: true, attributeFilter: ['class']});
    }
    scrollTo(0, s.sweep);
    s.moved = true;
    await frames(2);
    look(waiting());
    s.sweep = s.sweep >= bottom() ? -1 : Math.min(s.sweep + innerHeight, bottom());
    if (!(await hold())) return false;
  }
  if (s.sweep < 0 && s.changes) await revealed();
  // A loader that has swapped elements is at work on the page, and one it
  // left as they were when visited was busy rather than absent (lazysizes
  // holds back while many of its loads are under way): those are visited
  // again, in a round or two more.
  const again = () => {
    if (!(s.rounds > 0)) return false;
    const all = [...document.querySelectorAll('[data-src], [data-srcset], [data-bg], [data-background-image]')];
    const late = all.filter((e) => s.seen.has(e) && e.getClientRects().length && unswapped(e) && shown(e));
    if (!late.length || late.length === all.length) return false;
    --s.rounds;
    s.patience = 3;
    for (const e of late) s.seen.delete(e);
    return true;
  };
  let left = s.sweep >= 0 ? [] : waiting();
  for (;;) {
    while (left.length && performance.now() < end) {
      let next = left[0], top = Infinity;
      for (const e of left) {
        const t = e.getBoundingClientRect().top + scrollY;
        if (t < top) { top = t; next = e; }
      }
      scrollTo(0, Math.max(0, Math.min(top, bottom())));
      s.moved = true;
      await frames(2);
      // The element waits for its swap while the page's images are coming
      // in and for a moment after, three seconds at most.
      if (s.patience > 0 && unswapped(next) && shown(next)) {
        if (!s.visit || s.visit.e !== next) s.visit = {e: next, since: performance.now(), until: performance.now() + 3000};
        const busy = () => (window.__lanternixLoading && window.__lanternixLoading() > 0) ||
                           performance.now() - Math.max(s.loaded, s.visit.since) < 400;
        while (unswapped(next) && busy() && performance.now() < Math.min(end, s.visit.until)) await frame();
        if (unswapped(next) && busy() && performance.now() < s.visit.until) return false;
        if (unswapped(next)) --s.patience; // a page that never swaps is not waited on again and again
      }
      s.visit = null;
      s.seen.add(next);
      look(left);
      if (!(await hold())) return false;
      left = waiting();
    }
    if (left.length || s.sweep >= 0 || !again()) break;
    left = waiting();
  }
  if (left.length || s.sweep >= 0) return false;
  if (s.moved) {
    s.moved = false;
    await rest(end);
  }
  // What the page hid again on the way back up (an element revealed while
  // in view and hidden once it is below the window again, as AOS does
  // unless told `once`) is shown as it was revealed, where a person sees it
  // only by scrolling to it: not wholly in the window at the top.
  for (const [e, classes] of s.revealed || [])
    if (e.isConnected && e.getBoundingClientRect().bottom > innerHeight + 1 && e.getAttribute('class') !== classes)
      e.setAttribute('class', classes);
  s.revealed = null;
  return true;

  async function revealed() {
    // Scroll handlers are often throttled by about 100 ms: the last one
    // answers the bottom of the page only after it.
    await new Promise((done) => setTimeout(done, 120));
    s.changes.disconnect();
    s.changes = null;
    s.revealed = [...s.changed].map((e) => [e, e.getAttribute('class')]);
  }

  async function rest(until) {
    // From one row down to the top, so that the page sees a scroll that
    // ends at the top after whatever it ignores for a moment after a change.
    scrollTo(0, Math.min(1, bottom()));
    await frames(2);
    await new Promise((done) => setTimeout(done, 120));
    scrollTo(0, 0);
    await frames(2);
    let changed = performance.now();
    const changes = new MutationObserver(() => { changed = performance.now(); });
    changes.observe(document, {subtree: true, childList: true, attributes: true, characterData: true});
    const give = Math.max(until, performance.now() + 100 * 2);
    while (performance.now() - changed < 100 && performance.now() < give) await frame();
    changes.disconnect();
  }
})(%BUDGET%))JS";

// Each call of the scroll-through runs this long at most, so that a window
// waiting on it keeps its event loop going and the deadline is looked at.
constexpr std::chrono::milliseconds kScrollSlice{250};
// How often a page that is not settled yet is looked at again.
constexpr std::chrono::milliseconds kRecheck{25};

// A script with the functions it shares with others in place.
std::string WithShared(std::string script) {
    for (const auto& [mark, function] : {std::pair<std::string, const char*>{"%SHOWN%", kShownFunction},
                                         std::pair<std::string, const char*>{"%BACKGROUNDS%", kBackgroundsFunction}})
        for (auto at = script.find(mark); at != std::string::npos; at = script.find(mark, at))
            script.replace(at, mark.size(), function);
    return script;
}

} // namespace

const std::string& PageScriptBeforeLoad() {
    static const std::string script = kWatchScript;
    return script;
}

TReadiness::TReadiness(TPage& page, TReadyOptions options, const TDeadline& deadline)
    : page_(page), options_(std::move(options)), deadline_(deadline.StepsEnd()),
      step_(options_.Settle ? TStep::Settle : TStep::Shell) {}

std::optional<TReadiness::TimePoint> TReadiness::Poll(TimePoint now) {
    for (;;) {
        std::optional<TimePoint> later;
        const TPhaseTimer timer(Phase());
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
        case TStep::Finish: {
            const std::string note =
                MotionNote(StopMotion(page_, {.Finish = options_.Settle, .Freeze = options_.Freeze}), options_.Freeze);
            if (!note.empty()) page_.Note(note);
            break;
        }
        case TStep::Done: return std::nullopt;
        }
        if (later) return later;
        Next();
    }
}

TPhase TReadiness::Phase() const {
    switch (step_) {
    case TStep::ScrollThrough: return TPhase::Scroll;
    case TStep::WaitFor:
    case TStep::Delay: return TPhase::WaitFor;
    case TStep::Finish:
    case TStep::Done: return TPhase::Finish;
    default: return TPhase::Settle;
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
        static const std::string settled = WithShared(kSettledScript);
        const json answer = json::parse(page_.RunScript(settled), nullptr, false);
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
    static const std::string scroll = WithShared(kScrollScript);
    std::string script = scroll;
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
