#include "capture/Motion.h"

#include <nlohmann/json.hpp>

namespace lanternix {

using nlohmann::json;

namespace {

// Counts, and with `freeze` stops, what moves for ever; with `finish` jumps
// what ends to its end. Carousels come first: stopping one ends the slide
// it was moving to, and that slide's transition is then one that ends.
// Images the page may not read (from another site, or any file on a
// file:// page) are listed in "unread"; given their bytes, by address in
// base64, the script looks at those images alone.
const char* const kMotionScript = R"JS((async (finish, freeze, given) => {
  const moving = {animations: 0, videos: 0, carousels: 0, images: 0, unread: []};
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
  await Promise.all([...seeks, ...[...document.images].map(stillImage)]);
  if (freeze) {
    const caret = document.createElement('style');
    caret.textContent = '*, *::before, *::after { caret-color: transparent !important; }';
    (document.head || document.documentElement).appendChild(caret);
  }
  scrollTo(0, 0);
  return moving;

  // An image in a format that may animate is read again (from the cache)
  // to see whether it does; one that does is shown at its first frame, the
  // one a browser that does not animate would show.
  async function stillImage(img) {
    const src = img.currentSrc;
    if (!img.complete || !img.naturalWidth || !img.getClientRects().length ||
        !/^data:image\/(gif|a?png|webp)[;,]|^[^?#]*\.(gif|a?png|webp)([?#]|$)/i.test(src)) return;
    let bytes;
    if (given) {
      if (!(src in given)) return;
      bytes = Uint8Array.from(atob(given[src]), (c) => c.charCodeAt(0));
    } else {
      // Asked for again, an image the page may not read would leave the
      // engine's cache with the failed request in its place.
      const from = new URL(src, document.baseURI);
      if (!/^(data|blob):$/.test(from.protocol) && (from.origin !== location.origin || from.protocol === 'file:')) {
        if (!moving.unread.includes(src)) moving.unread.push(src);
        return;
      }
      try {
        const answer = await Promise.race([fetch(src, {cache: 'force-cache'}),
                                           new Promise((done, fail) => setTimeout(fail, 2000))]);
        bytes = new Uint8Array(await answer.arrayBuffer());
      } catch (e) {
        if (!moving.unread.includes(src)) moving.unread.push(src);
        return;
      }
    }
    if (!animated(bytes)) return;
    ++moving.images;
    if (!freeze) return;
    try {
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

  // Whether the bytes are a GIF of more than one frame, a PNG with an
  // animation control chunk of more than one frame, or an animated WebP.
  function animated(b) {
    const text = (at, n) => String.fromCharCode(...b.subarray(at, at + n));
    const word = (at) => ((b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]) >>> 0;
    const table = (flags) => (flags & 0x80 ? 3 << ((flags & 7) + 1) : 0);
    if (text(0, 3) === 'GIF') {
      let at = 13 + table(b[10]), images = 0;
      const subBlocks = () => { while (at < b.length && b[at]) at += b[at] + 1; ++at; };
      while (at < b.length) {
        if (b[at] === 0x21) { at += 2; subBlocks(); }
        else if (b[at] === 0x2c) {
          if (++images > 1) return true;
          at += 10 + table(b[at + 9]) + 1;
          subBlocks();
        } else return false;
      }
      return false;
    }
    if (text(1, 3) === 'PNG') {
      for (let at = 8; at + 12 <= b.length; at += word(at) + 12) {
        const type = text(at + 4, 4);
        if (type === 'acTL') return word(at + 8) > 1;
        if (type === 'IDAT') return false;
      }
      return false;
    }
    return text(0, 4) === 'RIFF' && text(8, 4) === 'WEBP' && text(12, 4) === 'VP8X' && !!(b[20] & 2);
  }
})(%FINISH%, %FREEZE%, %GIVEN%))JS";

std::string Script(const TMotionOptions& options, const std::string& given) {
    std::string script = kMotionScript;
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"%FINISH%", options.Finish ? "true" : "false"},
                                      {"%FREEZE%", options.Freeze ? "true" : "false"},
                                      {"%GIVEN%", given}})
        script.replace(script.find(mark), mark.size(), value);
    return script;
}

bool IsGifAddress(const std::string& url) {
    const std::string path = url.substr(0, url.find_first_of("?#"));
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".gif") == 0;
}

} // namespace

TMotion StopMotion(TReadyPage& page, const TMotionOptions& options) {
    const json answer = json::parse(page.RunScript(Script(options, "null")), nullptr, false);
    if (!answer.is_object()) return {};
    TMotion moving{answer.value("animations", 0), answer.value("videos", 0), answer.value("carousels", 0),
                   answer.value("images", 0)};
    json given = json::object();
    for (const json& address : answer.value("unread", json::array())) {
        if (!address.is_string()) continue;
        const std::string url = address.get<std::string>();
        if (auto bytes = page.ResourceBase64(url)) given[url] = std::move(*bytes);
        else if (IsGifAddress(url)) ++moving.Unread;
    }
    if (given.empty()) return moving;
    const json more = json::parse(
        page.RunScript(Script(options, given.dump(-1, ' ', false, json::error_handler_t::replace))), nullptr, false);
    if (more.is_object()) moving.Images += more.value("images", 0);
    return moving;
}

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
    if (moving.Unread > 0)
        note += (note.empty() ? "" : "; ") + std::to_string(moving.Unread) +
                (moving.Unread == 1 ? " GIF image" : " GIF images") + " could not be read and may move";
    return note;
}

} // namespace lanternix
