/*
 * Paints a deterministic, synthetic web-page picture into a bitmap, for use as test input.
 * MakePagePicture sizes a TBitmap and hands it to PagePainter, which lays out a header bar, a hero
 * band, a main column of random blocks, a sidebar and a footer. Each element draws through Canvas,
 * which writes BGR pixels with the fourth byte zeroed or blends anti-aliased glyph coverage over
 * what is already there. All choices come from one xorshift Random seeded from the page width plus
 * fixed-seed hash noise, so a given width and height yield the same picture on every run. Glyph
 * shapes are built once per painter by MakeFont.
 */
#include "PagePicture.h"

#include <algorithm>
#include <cmath>

namespace lanternix::bench {
namespace {

// Channels stay plain ints so that sums and mixes may leave 0..255; Canvas clamps them only when a
// pixel is written.
struct Rgb {
    int r, g, b;
};

// xorshift64*: the layout must not depend on the standard library's engines.
class Random {
public:
    // OR-ing in 1 keeps the state nonzero: the three shift-xor steps map zero to zero, so a zero
    // state would never change.
    explicit Random(std::uint64_t seed) : state_(seed | 1) {}
    std::uint64_t Next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 2685821657736338717ull;
    }
    // lo to hi inclusive
    int Range(int lo, int hi) { return lo + static_cast<int>((Next() >> 33) % static_cast<std::uint64_t>(hi - lo + 1)); }
    Rgb Pastel() { return {Range(170, 250), Range(170, 250), Range(170, 250)}; }

private:
    std::uint64_t state_;
};

// Mixes the coordinates and seed into 32 bits, so the same cell always gets the same value without
// any stored table.
std::uint32_t Hash(std::int32_t x, std::int32_t y, std::uint32_t seed) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8DA6B343u ^ static_cast<std::uint32_t>(y) * 0xD8163841u ^
                      seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return h;
}

// Smooth noise in 0..1 with features about `cell` pixels across.
float ValueNoise(int x, int y, int cell, std::uint32_t seed) {
    const int cx = x / cell, cy = y / cell;
    auto fade = [](float t) { return t * t * (3 - 2 * t); };
    const float tx = fade(static_cast<float>(x % cell) / cell), ty = fade(static_cast<float>(y % cell) / cell);
    // Keeps the hash's top 24 bits and divides by 2^24, so each corner value lies in [0, 1).
    auto at = [&](int i, int j) { return static_cast<float>(Hash(cx + i, cy + j, seed) >> 8) / 16777216.0f; };
    const float top = at(0, 0) + (at(1, 0) - at(0, 0)) * tx;
    const float bottom = at(0, 1) + (at(1, 1) - at(0, 1)) * tx;
    return top + (bottom - top) * ty;
}

// The four octave weights sum to 1, so the result stays within 0..1, like ValueNoise.
float Fractal(int x, int y, std::uint32_t seed) {
    return 0.5f * ValueNoise(x, y, 64, seed) + 0.25f * ValueNoise(x, y, 24, seed + 1) +
           0.15f * ValueNoise(x, y, 9, seed + 2) + 0.10f * ValueNoise(x, y, 3, seed + 3);
}

int Clamp(int v) { return std::clamp(v, 0, 255); }

Rgb Mix(Rgb a, Rgb b, float t) {
    return {static_cast<int>(a.r + (b.r - a.r) * t), static_cast<int>(a.g + (b.g - a.g) * t),
            static_cast<int>(a.b + (b.b - a.b) * t)};
}

// Anti-aliased glyph shapes: a few strokes each, like the letters of a
// small sans-serif font, so that text compresses as real text does (shapes
// repeat, edges carry grey levels).
constexpr int kGlyphWidth = 7, kGlyphHeight = 13, kGlyphCount = 52, kSub = 4;

struct Font {
    std::uint8_t coverage[kGlyphCount][kGlyphHeight][kGlyphWidth];
};

// Seed is fixed, so every painter gets the same 52 glyphs whatever the page size.
Font MakeFont() {
    Font font{};
    Random random(0xF0F7);
    for (auto& glyph : font.coverage) {
        const bool tall = random.Range(0, 3) == 0;
        const float stemX = random.Range(10, 45) / 10.0f, barY = random.Range(40, 95) / 10.0f;
        // Bits of strokes pick the parts: 1 a vertical stem, 2 a ring, 4 a bar; exactly 4 also
        // adds a diagonal. The range starts at 1, so no glyph is left blank.
        const int strokes = random.Range(1, 7);
        for (int y = 0; y < kGlyphHeight; ++y)
            for (int x = 0; x < kGlyphWidth; ++x) {
                int hits = 0;
                for (int sy = 0; sy < kSub; ++sy)
                    for (int sx = 0; sx < kSub; ++sx) {
                        // A 4×4 grid of sample points per pixel gives 16 tests; 8 hits give
                        // coverage 8 * 255 / 16 = 127.
                        const float px = x + (sx + 0.5f) / kSub, py = y + (sy + 0.5f) / kSub;
                        bool on = false;
                        // Tall glyphs start the stem at 1 instead of 4, giving ascenders.
                        if (strokes & 1) on |= std::fabs(px - stemX) < 0.65f && py > (tall ? 1.0f : 4.0f) && py < 11.0f;
                        if (strokes & 2) {
                            const float dx = (px - 3.5f) / 2.7f, dy = (py - 7.5f) / 3.4f;
                            on |= std::fabs(std::sqrt(dx * dx + dy * dy) - 1.0f) < 0.24f;
                        }
                        if (strokes & 4) on |= std::fabs(py - barY) < 0.6f && px > 0.8f && px < 6.2f;
                        if (strokes == 4) on |= std::fabs((px - 0.8f) * 1.3f - (11.0f - py) * 0.5f) < 0.6f && py > 4;
                        hits += on;
                    }
                glyph[y][x] = static_cast<std::uint8_t>(hits * 255 / (kSub * kSub));
            }
    }
    return font;
}

class Canvas {
public:
    explicit Canvas(TDrawContext dc) : dc_(dc) {}
    int Width() const { return dc_.Width; }
    int Height() const { return dc_.Height; }

    // A Paint whose colour does not vary, with the same clipping to the page.
    void Fill(int x0, int y0, int x1, int y1, Rgb c) {
        Paint(x0, y0, x1, y1, [c](int, int) { return c; });
    }
    // colorAt(x, y) for every pixel of [x0, x1) x [y0, y1) inside the page.
    template <typename ColorAt>
    void Paint(int x0, int y0, int x1, int y1, ColorAt colorAt) {
        // Clipping here lets callers draw shapes that run past the page edges.
        x0 = std::max(x0, 0), y0 = std::max(y0, 0);
        x1 = std::min(x1, dc_.Width), y1 = std::min(y1, dc_.Height);
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* p = dc_.Row(y) + 4 * x0;
            for (int x = x0; x < x1; ++x, p += 4) {
                const Rgb c = colorAt(x, y);
                // Bytes are written blue, green, red, then 0, the order the bitmap's rows hold.
                p[0] = static_cast<std::uint8_t>(Clamp(c.b));
                p[1] = static_cast<std::uint8_t>(Clamp(c.g));
                p[2] = static_cast<std::uint8_t>(Clamp(c.r));
                p[3] = 0;
            }
        }
    }
    // Alpha is the glyph coverage 0..255; white 255 under ink 34 at alpha 128 gives (255*127 +
    // 34*128 + 127) / 255 = 144.
    void Blend(int x, int y, Rgb c, int alpha) {
        // Out-of-page and zero-coverage pixels are skipped, so glyph boxes may overhang the page.
        if (x < 0 || y < 0 || x >= dc_.Width || y >= dc_.Height || alpha == 0) return;
        std::uint8_t* p = dc_.Row(y) + 4 * x;
        const int keep = 255 - alpha;
        p[0] = static_cast<std::uint8_t>((p[0] * keep + c.b * alpha + 127) / 255);
        p[1] = static_cast<std::uint8_t>((p[1] * keep + c.g * alpha + 127) / 255);
        p[2] = static_cast<std::uint8_t>((p[2] * keep + c.r * alpha + 127) / 255);
    }

private:
    TDrawContext dc_;
};

class PagePainter {
public:
    // Seeding with the width makes pages of different widths differ while each width repeats
    // exactly.
    explicit PagePainter(TBitmap& page) : canvas_(page.DrawContext()), random_(0x1A27E5 + page.Width()) {}

    void Paint();

private:
    // One line of words from x to at most x + width, glyphs `scale` times
    // their size; top is the top of the line.
    void TextLine(int x, int top, int width, Rgb color, int scale = 1);
    int Paragraph(int x, int top, int width, int lines, Rgb color);
    void Photo(int x0, int y0, int width, int height);
    int Block(int x, int top, int width);
    void Sidebar(int x, int top, int width, int bottom);

    Canvas canvas_;
    Random random_;
    // Built per painter; members initialise in declaration order, so this runs after canvas_ and
    // random_.
    Font font_ = MakeFont();
    std::uint32_t photoSeed_ = 1;
};

// Words are drawn while the whole word fits; a word that would cross end stops the line, so the
// line usually ends short of the width.
void PagePainter::TextLine(int x, int top, int width, Rgb color, int scale) {
    const int end = x + width;
    while (true) {
        const int letters = random_.Range(2, 9);
        // Each letter takes the 7-pixel glyph plus 1 pixel of spacing; a 9-letter word at scale 1
        // is 72 pixels.
        const int wordWidth = letters * (kGlyphWidth + 1) * scale;
        if (x + wordWidth > end) return;
        for (int i = 0; i < letters; ++i) {
            const auto& glyph = font_.coverage[random_.Range(0, kGlyphCount - 1)];
            // Scaling repeats each coverage sample scale times in each direction by integer
            // division.
            for (int gy = 0; gy < kGlyphHeight * scale; ++gy)
                for (int gx = 0; gx < kGlyphWidth * scale; ++gx)
                    canvas_.Blend(x + gx, top + gy, color, glyph[gy / scale][gx / scale]);
            x += (kGlyphWidth + 1) * scale;
        }
        x += 5 * scale;
    }
}

// Lines are 21 pixels apart; only the last is cut to 30–90% of the width, like a ragged paragraph
// end.
int PagePainter::Paragraph(int x, int top, int width, int lines, Rgb color) {
    for (int i = 0; i < lines; ++i)
        TextLine(x, top + i * 21, i + 1 == lines ? width * random_.Range(30, 90) / 100 : width, color);
    return lines * 21;
}

// Sky over textured land, with the grain of a camera sensor.
void PagePainter::Photo(int x0, int y0, int width, int height) {
    // The counter makes each photo on the page use different noise.
    const std::uint32_t seed = photoSeed_++ * 7919;
    const Rgb skyTop{random_.Range(40, 90), random_.Range(100, 150), random_.Range(170, 230)};
    const Rgb skyLow{random_.Range(190, 230), random_.Range(205, 235), random_.Range(225, 250)};
    const Rgb land[3] = {{random_.Range(30, 60), random_.Range(60, 90), random_.Range(20, 40)},
                         {random_.Range(100, 130), random_.Range(110, 130), random_.Range(50, 70)},
                         {random_.Range(110, 150), random_.Range(80, 100), random_.Range(50, 70)}};
    canvas_.Paint(x0, y0, x0 + width, y0 + height, [&](int x, int y) {
        const float fy = static_cast<float>(y - y0) / height;
        // The horizon is noise along x only, so it sits between 30% and 55% of the height and
        // varies smoothly by column.
        const float horizon = 0.3f + 0.25f * ValueNoise(x, 0, 90, seed + 9);
        Rgb c;
        if (fy < horizon) {
            c = Mix(skyTop, skyLow, fy / horizon);
            const float cloud = ValueNoise(x, y, 40, seed + 5) * 0.7f + ValueNoise(x, y, 12, seed + 6) * 0.3f;
            // Cloud noise above 0.6 whitens the sky; from about 0.93 up ((0.93 - 0.6) * 3 ≈ 1) the
            // pixel is fully cloud.
            if (cloud > 0.6f) c = Mix(c, {250, 250, 252}, std::min(1.0f, (cloud - 0.6f) * 3));
        } else {
            const float n = Fractal(x, y, seed);
            c = n < 0.5f ? Mix(land[0], land[1], n * 2) : Mix(land[1], land[2], n * 2 - 1);
            // Land darkens toward the bottom, by at most half of the distance below the horizon.
            c = Mix(c, {10, 15, 5}, (fy - horizon) * 0.5f);
        }
        const std::uint32_t h = Hash(x, y, seed);
        // The hash's low bits give grain from -8 to 7 on all channels, plus a separate -1..2 on
        // red and blue.
        const int grain = static_cast<int>(h & 15) - 8;
        return Rgb{c.r + grain + static_cast<int>((h >> 4) & 3) - 1, c.g + grain,
                   c.b + grain + static_cast<int>((h >> 6) & 3) - 1};
    });
}

// One block of the main column; gives its height.
int PagePainter::Block(int x, int top, int width) {
    const Rgb ink{34, 34, 38};
    // Of 100 outcomes: 35 paragraph, 12 heading, 18 photo, 11 cards, 12 banner, 12 quote.
    const int kind = random_.Range(0, 99);
    if (kind < 35) return Paragraph(x, top, width, random_.Range(3, 12), ink);
    if (kind < 47) {
        TextLine(x, top, width * random_.Range(40, 90) / 100, {18, 18, 22}, 2);
        canvas_.Fill(x, top + 34, x + width, top + 35, {222, 222, 226});
        // A heading is 40 tall: doubled text of 26 pixels, then a 1-pixel rule at 34.
        return 40;
    }
    if (kind < 65) {
        const int w = width * random_.Range(55, 100) / 100, h = random_.Range(160, 380);
        const int left = x + (width - w) / 2;
        Photo(left, top, w, h);
        TextLine(left, top + h + 6, w * 3 / 4, {110, 110, 118});
        // The caption starts 6 below the photo and is 13 high; the rest is spacing.
        return h + 26;
    }
    if (kind < 76) {
        // Card height is a 110-pixel photo, three 21-pixel lines and 16 of padding, 189 in all.
        const int gap = 14, cardWidth = (width - 2 * gap) / 3, h = 110 + 3 * 21 + 16;
        for (int i = 0; i < 3; ++i) {
            const int cx = x + i * (cardWidth + gap);
            canvas_.Fill(cx, top, cx + cardWidth, top + h, {225, 225, 230});
            canvas_.Fill(cx + 1, top + 1, cx + cardWidth - 1, top + h - 1, {250, 250, 251});
            Photo(cx + 1, top + 1, cardWidth - 2, 110);
            Paragraph(cx + 8, top + 118, cardWidth - 16, 3, ink);
        }
        return h;
    }
    if (kind < 88) {
        const Rgb from = random_.Pastel(), to = random_.Pastel();
        const int h = random_.Range(80, 140);
        // The gradient runs 60% top to bottom and 40% left to right.
        canvas_.Paint(x, top, x + width, top + h, [&](int px, int py) {
            return Mix(from, to, 0.6f * (py - top) / h + 0.4f * (px - x) / width);
        });
        TextLine(x + 16, top + 14, width - 32, {30, 30, 40}, 2);
        const Rgb button{random_.Range(20, 200), random_.Range(60, 140), random_.Range(120, 220)};
        canvas_.Fill(x + 16, top + h - 40, x + 146, top + h - 10, button);
        TextLine(x + 26, top + h - 32, 110, {255, 255, 255});
        return h;
    }
    // Quote boxes have 8 pixels of padding above and below the lines.
    const int lines = random_.Range(4, 10), h = lines * 21 + 16;
    canvas_.Fill(x, top, x + width, top + h, {246, 248, 250});
    canvas_.Fill(x, top, x + 4, top + h, {200, 204, 210});
    Paragraph(x + 16, top + 8, width - 32, lines, {60, 60, 130});
    return h;
}

// Rows step 22 pixels; about one in twelve becomes a heading, 20 pixels taller and underlined.
void PagePainter::Sidebar(int x, int top, int width, int bottom) {
    canvas_.Fill(x, top, x + width, bottom, {244, 244, 246});
    for (int y = top + 16; y + 21 < bottom; y += 22) {
        if (random_.Range(0, 11) == 0) {
            y += 10;
            TextLine(x + 12, y, width - 24, {40, 40, 44});
            canvas_.Fill(x + 12, y + 17, x + width - 12, y + 18, {210, 210, 214});
            y += 10;
            continue;
        }
        canvas_.Fill(x + 12, y + 2, x + 22, y + 12, {random_.Range(0, 255), random_.Range(0, 255), 200});
        TextLine(x + 28, y, (width - 40) * random_.Range(50, 100) / 100, {30, 90, 200});
    }
}

void PagePainter::Paint() {
    const int width = canvas_.Width(), height = canvas_.Height();
    // At width 1200 the margin is 50, the sidebar 300 and the main column 800.
    const int margin = std::max(8, width / 24), sidebarWidth = width / 4, footer = 160;
    const int columnWidth = width - sidebarWidth - 2 * margin;

    canvas_.Fill(0, 0, width, height, {255, 255, 255});
    canvas_.Paint(0, 0, width, 56, [&](int x, int) { return Mix({20, 40, 80}, {40, 80, 140}, float(x) / width); });
    TextLine(margin, 22, width - 2 * margin, {235, 240, 250});

    const int heroHeight = 240;
    canvas_.Paint(0, 56, width, 56 + heroHeight, [&](int x, int y) {
        return Mix({230, 90, 60}, {250, 180, 80}, 0.5f * x / width + 0.5f * (y - 56) / heroHeight);
    });
    TextLine(margin, 56 + 60, width / 2 - margin, {255, 255, 255}, 2);
    Paragraph(margin, 56 + 110, width / 2 - margin, 3, {255, 245, 235});
    Photo(width / 2 + margin, 56 + 20, width / 2 - 2 * margin, heroHeight - 40);

    const int contentTop = 56 + heroHeight + 24, contentBottom = height - footer;
    // Half a margin from the right edge; at width 1200 the sidebar starts at 875 while the column
    // ends at 850.
    Sidebar(width - sidebarWidth - margin / 2, contentTop, sidebarWidth, contentBottom);
    // Each block adds its own height plus an 18-pixel gap; the last may cross contentBottom.
    for (int y = contentTop; y < contentBottom;) y += Block(margin, y, columnWidth) + 18;
    // Blocks may run past the content; the footer covers their ends.
    canvas_.Fill(0, contentBottom, width, height, {40, 40, 48});
    // Footer lines are drawn only while a whole 21-pixel line fits above the page bottom.
    for (int y = contentBottom + 24; y + 21 < height; y += 24)
        TextLine(margin, y, width / 2, {170, 170, 180});
}

} // namespace

TBitmap MakePagePicture(std::int32_t width, std::int32_t height) {
    TBitmap page;
    page.SetHeight(height);
    page.SetWidth(width);
    // A zero-sized page is returned unpainted.
    if (!page.Empty()) PagePainter(page).Paint();
    return page;
}

} // namespace lanternix::bench
