/*
 * Counts, and optionally stops, what keeps a page moving before it is drawn, using two runs of one
 * page script. The first run, with given null, counts running carousels, endless animations and
 * playing videos. It stops them when Freeze is set, jumps finite animations to their end when
 * Finish is set, and lists shown images whose address looks like GIF, PNG or WebP. StopMotion then
 * reads each listed image's bytes, keeps those IsAnimatedImage finds animated, and runs the script
 * again with them. That second run only counts them and, when freezing, swaps each for a still of
 * its first frame. MotionNote turns the counts into one line for the user.
 */
#include "capture/Motion.h"

#include "capture/PngBand.h"
#include "capture/devtools/BrowserError.h"

#include <nlohmann/json.hpp>

#include <cstring>

namespace lanternix {

using nlohmann::json;

namespace {

// Counts, and with `freeze` stops, what moves for ever; with `finish` jumps
// what ends to its end. Carousels come first: stopping one ends the slide
// it was moving to, and that slide's transition is then one that ends.
// The addresses of images that may be animated are listed in "candidates";
// given those that are, with their bytes in base64, the script counts and
// stops those images alone.
const char* const kMotionScript = R"JS((async (finish, freeze, given) => {
  const moving = {animations: 0, videos: 0, carousels: 0, images: 0, candidates: []};
  if (given) {
    await Promise.all([...document.images].map(stillImage));
    return moving;
  }
  const frames = async (n) => { for (let i = 0; i < n; ++i) await new Promise((done) => requestAnimationFrame(done)); };
  for (const e of document.querySelectorAll('.swiper, .swiper-container')) {
    const swiper = e.swiper, turns = swiper && swiper.autoplay;
    // Caught between two slides, autoplay is paused rather than running.
    if (!turns || !(turns.running || turns.paused || (swiper.params.autoplay && swiper.params.autoplay.enabled))) continue;
    ++moving.carousels;
    if (!freeze) continue;
    swiper.autoplay.stop();
    if (swiper.params.loop) swiper.slideToLoop(0, 0); else swiper.slideTo(0, 0);
  }
  // Bootstrap's: paused, the slide under way let end (pausing does not end
  // it), then the first slide shown without a slide to it.
  const Carousel = window.bootstrap && window.bootstrap.Carousel;
  const slides = [];
  for (const e of Carousel ? document.querySelectorAll('.carousel') : []) {
    const carousel = Carousel.getInstance(e);
    if (!carousel || !(carousel._interval || e.getAttribute('data-bs-ride') === 'carousel')) continue;
    ++moving.carousels;
    if (!freeze) continue;
    carousel.pause();
    slides.push(new Promise((done) => {
      if (!carousel._isSliding) return done();
      e.addEventListener('slid.bs.carousel', done, {once: true});
      setTimeout(done, 2000);
    }).then(() => {
      const own = (x) => x.closest('.carousel') === e;
      [...e.querySelectorAll('.carousel-item')].filter(own).forEach((item, i) => {
        item.classList.remove('carousel-item-next', 'carousel-item-prev', 'carousel-item-start', 'carousel-item-end');
        item.classList.toggle('active', i === 0);
      });
      for (const dot of [...e.querySelectorAll('.carousel-indicators [data-bs-slide-to]')].filter(own)) {
        const first = dot.getAttribute('data-bs-slide-to') === '0';
        dot.classList.toggle('active', first);
        if (first) dot.setAttribute('aria-current', 'true'); else dot.removeAttribute('aria-current');
      }
    }));
  }
  await Promise.all(slides);
  // A slide that was stopped answers its transition's end a frame later;
  // that answer comes before the animations are looked at.
  if (moving.carousels && freeze) await frames(2);
  for (const a of document.getAnimations()) {
    if (a.playState !== 'running') continue;
    // One driven by scrolling (animation-timeline: scroll() or view()) is
    // where the page's top puts it and moves only with scrolling; it has no
    // end in time, and is neither finished nor stopped.
    if (a.timeline && !(a.timeline instanceof DocumentTimeline)) continue;
    const timing = a.effect && a.effect.getComputedTiming();
    if (!timing) continue;
    try {
      if (Number.isFinite(timing.endTime)) { if (finish) a.finish(); continue; }
      ++moving.animations;
      if (freeze) { a.pause(); a.currentTime = 0; }
    } catch (e) {}
  }
  const seeks = [];
  for (const v of document.querySelectorAll('video')) {
    if (v.paused) continue;
    ++moving.videos;
    if (!freeze) continue;
    v.pause();
    if (v.currentTime === 0 || !v.seekable.length) continue;
    seeks.push(new Promise((done) => { v.addEventListener('seeked', done, {once: true}); setTimeout(done, 1000); }));
    v.currentTime = 0;
  }
  for (const img of document.images)
    if (mayMove(img) && !moving.candidates.includes(img.currentSrc)) moving.candidates.push(img.currentSrc);
  await Promise.all(seeks);
  if (freeze) {
    const caret = document.createElement('style');
    caret.textContent = '*, *::before, *::after { caret-color: transparent !important; }';
    (document.head || document.documentElement).appendChild(caret);
  }
  scrollTo(0, 0);
  return moving;

  // Shown, and in a format that may animate.
  function mayMove(img) {
    return img.complete && img.naturalWidth && img.getClientRects().length &&
           /^data:image\/(gif|a?png|webp)[;,]|^[^?#]*\.(gif|a?png|webp)([?#]|$)/i.test(img.currentSrc);
  }

  // An image found animated is shown at its first frame, the one a browser
  // that does not animate images would show.
  async function stillImage(img) {
    const src = img.currentSrc;
    if (!mayMove(img) || !(src in given)) return;
    ++moving.images;
    if (!freeze) return;
    try {
      const bytes = Uint8Array.from(atob(given[src]), (c) => c.charCodeAt(0));
      const first = await createImageBitmap(new Blob([bytes]));
      const canvas = document.createElement('canvas');
      canvas.width = first.width;
      canvas.height = first.height;
      canvas.getContext('2d').drawImage(first, 0, 0);
      const still = URL.createObjectURL(await new Promise((done) => canvas.toBlob(done, 'image/png')));
      // Chosen from a srcset at a density other than 1, it keeps its size.
      const candidate = still + ' ' + first.width / img.naturalWidth + 'x';
      const picture = img.parentElement && img.parentElement.tagName === 'PICTURE' ? img.parentElement : null;
      for (const source of picture ? picture.querySelectorAll('source') : []) source.srcset = candidate;
      if (picture || img.hasAttribute('srcset')) {
        img.removeAttribute('sizes');
        img.srcset = candidate;
      }
      img.src = still;
      await img.decode();
    } catch (e) {}
  }
})(%FINISH%, %FREEZE%, %GIVEN%))JS";

// Each mark occurs once, in the call at the script's end. The given JSON goes in last, so its text
// is never searched for a mark. Given "null" makes the script's given falsy, which selects the
// first run; a JSON object is a valid script literal and selects the second.
std::string Script(const TMotionOptions& options, const std::string& given) {
    std::string script = kMotionScript;
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"%FINISH%", options.Finish ? "true" : "false"},
                                      {"%FREEZE%", options.Freeze ? "true" : "false"},
                                      {"%GIVEN%", given}})
        script.replace(script.find(mark), mark.size(), value);
    return script;
}

// Drops the query and fragment before the suffix test, so "a.gif?v=2" counts and "a.gif.png" does
// not; the test is case-sensitive, so ".GIF" fails.
bool IsGifAddress(const std::string& url) {
    const std::string path = url.substr(0, url.find_first_of("?#"));
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".gif") == 0;
}

} // namespace

// GIF counts as animated at a second image descriptor, PNG at an acTL chunk naming more than one
// frame, WebP at the animation flag of its VP8X header; anything else, or a truncated file, is
// still.
bool IsAnimatedImage(const std::vector<std::uint8_t>& b) {
    // Bounds-checked: a match that would run past the end is false rather than a read out of
    // range.
    auto text = [&](std::size_t at, const char* what) {
        const std::size_t n = std::strlen(what);
        return at + n <= b.size() && std::memcmp(b.data() + at, what, n) == 0;
    };
    // Big-endian 32-bit value at at, or 0 when fewer than four bytes remain.
    auto word = [&](std::size_t at) {
        return at + 4 <= b.size() ? std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 |
                                        std::uint32_t(b[at + 2]) << 8 | b[at + 3]
                                  : 0;
    };
    if (text(0, "GIF") && b.size() >= 13) {
        // A colour table exists when bit 0x80 is set and holds 3 << (n + 1) bytes for n in the low
        // three bits; flags 0x87 give 3 << 8 = 768 bytes.
        auto table = [](std::uint8_t flags) -> std::size_t { return flags & 0x80 ? 3u << ((flags & 7) + 1) : 0; };
        // The 6-byte signature and 7-byte screen descriptor take 13 bytes; the descriptor's flags
        // at byte 10 size the global table that follows.
        std::size_t at = 13 + table(b[10]);
        // Skips length-prefixed sub-blocks up to the zero terminator and past it; at may pass the
        // end, which ends the outer loop.
        auto subBlocks = [&] {
            while (at < b.size() && b[at]) at += b[at] + 1u;
            ++at;
        };
        for (int images = 0; at < b.size();) {
            // Extension: introducer and label are two bytes, then its sub-blocks.
            if (b[at] == 0x21) {
                at += 2;
                subBlocks();
            } else if (b[at] == 0x2c && at + 9 < b.size()) {
                if (++images > 1) return true;
                at += 10 + table(b[at + 9]) + 1;
                subBlocks();
            } else {
                return false;
            }
        }
        return false;
    }
    // Chunks start after the 8-byte signature; each spans length plus 12 (length, type, CRC), so a
    // 13-byte IHDR at 8 puts the next chunk at 33.
    if (text(1, "PNG")) {
        // The animation control chunk comes before the image data.
        for (std::size_t at = 8; at + 12 <= b.size(); at += std::size_t(word(at)) + 12) {
            if (text(at + 4, "acTL")) return word(at + 8) > 1;
            if (text(at + 4, "IDAT")) return false;
        }
        return false;
    }
    // b.size() > 20 guards the read of the VP8X flags byte at 20, whose bit 2 marks animation.
    return text(0, "RIFF") && text(8, "WEBP") && text(12, "VP8X") && b.size() > 20 && (b[20] & 2);
}

TMotion StopMotion(TPage& page, const TMotionOptions& options) {
    // Parsed without exceptions: a result that is not JSON becomes a discarded value, fails
    // is_object, and gives an all-zero TMotion.
    const json answer = json::parse(page.RunScript(Script(options, "null")), nullptr, false);
    if (!answer.is_object()) return {};
    // Images and Unread keep their defaults here; only the second run and the reads below set
    // them.
    TMotion moving{answer.value("animations", 0), answer.value("videos", 0), answer.value("carousels", 0)};
    // Read from the engine's cache, which has every image the page shows,
    // from whatever site or file; the page itself may read only its own.
    json given = json::object();
    for (const json& address : answer.value("candidates", json::array())) {
        if (!address.is_string()) continue;
        const std::string url = address.get<std::string>();
        std::optional<std::string> body;
        // A data address is taken from the text after ";base64," (8 characters); one without
        // base64 is skipped uncounted.
        if (!url.starts_with("data:")) body = page.ResourceBase64(url);
        else if (const auto comma = url.find(";base64,"); comma != std::string::npos) body = url.substr(comma + 8);
        else continue;
        // Only a GIF address that cannot be read is counted as Unread; an unreadable PNG or WebP
        // is dropped without a count.
        if (!body) {
            if (IsGifAddress(url)) ++moving.Unread;
            continue;
        }
        try {
            // Keyed by the same currentSrc the script listed, so its `src in given` lookup finds
            // it; a still image is left out and is never touched by the second run.
            if (IsAnimatedImage(DecodeBase64(*body))) given[url] = std::move(*body);
        } catch (const EBrowserError&) {
            // not base64 after all: not an image we can look into
        }
    }
    // Nothing animated: no second run, and Images stays at its default.
    if (given.empty()) return moving;
    // With error_handler_t::replace, invalid UTF-8 in an address is replaced instead of making the
    // dump throw.
    const json more = json::parse(
        page.RunScript(Script(options, given.dump(-1, ' ', false, json::error_handler_t::replace))), nullptr, false);
    if (more.is_object()) moving.Images = more.value("images", 0);
    return moving;
}

// Joins the non-zero counts in a fixed order, singular at 1: Animations 2 and Videos 1 give "2
// animations, 1 video"; with no counts and no Unread the note is empty.
std::string MotionNote(const TMotion& moving, bool frozen) {
    std::string what;
    auto count = [&](int n, const char* one, const char* many) {
        if (n <= 0) return;
        what += (what.empty() ? "" : ", ") + std::to_string(n) + " " + (n == 1 ? one : many);
    };
    count(moving.Animations, "animation", "animations");
    count(moving.Videos, "video", "videos");
    count(moving.Carousels, "carousel", "carousels");
    count(moving.Images, "animated image", "animated images");
    std::string note;
    if (!what.empty())
        note = frozen ? "the page moves for ever; stopped at their start for the picture: " + what
                      : "the page moves for ever (" + what + "); left moving, the picture may differ from one capture to the next";
    // Appended whether or not the page was frozen, after "; " when a note precedes it.
    if (moving.Unread > 0)
        note += (note.empty() ? "" : "; ") + std::to_string(moving.Unread) +
                (moving.Unread == 1 ? " GIF image" : " GIF images") + " could not be read and may move";
    return note;
}

} // namespace lanternix
