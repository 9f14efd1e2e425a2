// Draws the pictures of the window and its waiting animation into a data
// folder: make_artwork <folder>. Everything is drawn from code with fixed
// coordinates and colours, so the same fonts give the same files.
//
// The window's layout fixes where each picture sits; the coordinates below
// follow it, so that titles land above their buttons and frames around
// their boxes.
#include "encoders/Jpeg.h"
#include "l10n/Language.h"
#include "raster/Bitmap.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The output folder. main sets it and later appends "/en", so every Save after that point writes
// into the English folder.
QString g_folder;
// Set by any failed write or overflowing text. The run still draws everything, and main returns 1
// at the end.
bool g_failed = false;

// Colours of the whole set.
const QColor kNavy(27, 47, 94);
const QColor kBlue(47, 95, 176);
const QColor kSky(74, 134, 216);
const QColor kAmber(255, 178, 63);
const QColor kAmberDeep(232, 135, 30);
const QColor kInk(29, 47, 85);
// The outline of a plate that is not hot.
const QColor kPlateLine(176, 196, 224);

// A text of the pictures in the language being drawn.
QString T(const char* chinese) { return QString::fromUtf8(lanternix::Tr(chinese)); }

// Draws a text into its box, and fails the run when the text is wider than
// the box: every picture has room for its words in every language.
void DrawWords(QPainter& p, const QRectF& box, int flags, const QString& text) {
    // Measures with the painter's current font, so callers must set the font first. The text is
    // drawn either way, so the overflow shows in the file.
    if (p.fontMetrics().horizontalAdvance(text) > box.width()) {
        std::fprintf(stderr, "make_artwork: \"%s\" is wider than its %g pixels\n", qPrintable(text), box.width());
        g_failed = true;
    }
    p.drawText(box, flags, text);
}

// The first installed family of the list is used. Sizes are in pixels rather than points, so the
// offscreen output does not depend on a screen's resolution.
QFont Font(int pixels, bool bold = false) {
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// JPEG files go through our own writer, the rest (pictures with
// transparency) through Qt's PNG writer.
void Save(const QImage& image, const char* name) {
    // The suffix is the text after the last dot: "banner.jpg" gives "jpg".
    QString path = g_folder + u'/' + QString::fromLatin1(name);
    QString suffix = QString::fromLatin1(name).section(u'.', -1);
    try {
        if (suffix == u"jpg") {
            // RGB888 holds each pixel as red, green, blue. The loop below writes the bytes
            // reversed, blue first, into the bitmap rows.
            QImage rgb = image.convertToFormat(QImage::Format_RGB888);
            lanternix::TBitmap bitmap;
            bitmap.SetWidth(rgb.width());
            bitmap.SetHeight(rgb.height());
            bitmap.SetPixelDepth(lanternix::Depth24);
            for (int y = 0; y < rgb.height(); ++y) {
                const uchar* in = rgb.constScanLine(y);
                std::uint8_t* out = bitmap.RowAddress(y);
                for (int x = 0; x < rgb.width(); ++x) {
                    out[x * 3] = in[x * 3 + 2];
                    out[x * 3 + 1] = in[x * 3 + 1];
                    out[x * 3 + 2] = in[x * 3];
                }
            }
            lanternix::TJPEGImage jpeg;
            jpeg.CopyFrom(bitmap);
            // Quality is set after CopyFrom and before Encode, which uses it.
            jpeg.Quality = 92;
            jpeg.Encode();
            jpeg.SaveFile(path.toStdString());
            return;
        }
        // Any suffix other than jpg is written as PNG.
        if (image.save(path, "png")) return;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_artwork: %s\n", error.what());
    }
    std::fprintf(stderr, "make_artwork: cannot write %s\n", qPrintable(path));
    g_failed = true;
}

QImage Canvas(int w, int h, bool alpha) {
    // With alpha the canvas starts fully transparent. Without it the canvas is opaque white.
    QImage image(w, h, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    image.fill(alpha ? Qt::transparent : Qt::white);
    return image;
}

void Smooth(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

// ---------------------------------------------------------------- motifs

// The lantern of the name: handle ring, cap, glowing glass, frame bars,
// base. box is the lantern's bounding box.
void DrawLantern(QPainter& p, QRectF box, bool halo) {
    // Saved and restored so the pen and brush changes below do not reach the caller.
    p.save();
    // Every coordinate below is a fraction of the box, so one drawing serves every size. In the
    // 16-pixel icon the box is 8.32 wide.
    const qreal w = box.width(), h = box.height();
    const qreal x = box.left(), y = box.top();
    if (halo) {
        // The halo is centred slightly below the box centre, with a radius of 1.6 times the width.
        // For the banner's 44-wide lantern that is 70.4 pixels, well past the box.
        QRadialGradient glow(box.center() + QPointF(0, h * 0.08), w * 1.6);
        glow.setColorAt(0, QColor(255, 200, 90, 150));
        glow.setColorAt(0.45, QColor(255, 170, 60, 50));
        glow.setColorAt(1, QColor(255, 170, 60, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(box.center() + QPointF(0, h * 0.08), w * 1.6, w * 1.6);
    }
    const QColor metal(52, 40, 32);
    // Handle ring.
    p.setPen(QPen(metal, std::max(1.2, w * 0.07)));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(x + w * 0.36, y, w * 0.28, h * 0.16));
    // Cap.
    QPainterPath cap;
    cap.moveTo(x + w * 0.22, y + h * 0.26);
    cap.lineTo(x + w * 0.78, y + h * 0.26);
    cap.lineTo(x + w * 0.64, y + h * 0.13);
    cap.lineTo(x + w * 0.36, y + h * 0.13);
    cap.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(metal);
    p.drawPath(cap);
    // Glass.
    QRectF glass(x + w * 0.16, y + h * 0.25, w * 0.68, h * 0.58);
    // The brightest point sits a tenth of the glass height above its centre.
    QRadialGradient light(glass.center() - QPointF(0, glass.height() * 0.1), glass.width() * 0.75);
    light.setColorAt(0, QColor(255, 247, 214));
    light.setColorAt(0.35, QColor(255, 214, 120));
    light.setColorAt(1, kAmberDeep);
    p.setBrush(light);
    p.setPen(QPen(metal, std::max(1.0, w * 0.05)));
    p.drawRoundedRect(glass, w * 0.16, w * 0.16);
    // Frame bars.
    p.setPen(QPen(QColor(92, 62, 30, 170), std::max(1.0, w * 0.035)));
    // The bars stop 1 or 2 pixels short of the glass's top and bottom, inside its rounded outline.
    p.drawLine(QPointF(glass.center().x(), glass.top() + 1), QPointF(glass.center().x(), glass.bottom() - 1));
    p.drawLine(QPointF(glass.left() + glass.width() * 0.25, glass.top() + 2),
               QPointF(glass.left() + glass.width() * 0.25, glass.bottom() - 2));
    p.drawLine(QPointF(glass.right() - glass.width() * 0.25, glass.top() + 2),
               QPointF(glass.right() - glass.width() * 0.25, glass.bottom() - 2));
    // Flame.
    QPainterPath flame;
    // The flame is two cubic curves mirrored about the vertical through f. Its tip is 0.28 of the
    // glass height above f and its foot 0.12 below.
    QPointF f = glass.center() + QPointF(0, glass.height() * 0.12);
    flame.moveTo(f + QPointF(0, -glass.height() * 0.28));
    flame.cubicTo(f + QPointF(w * 0.12, -glass.height() * 0.05), f + QPointF(w * 0.08, glass.height() * 0.1),
                  f + QPointF(0, glass.height() * 0.12));
    flame.cubicTo(f + QPointF(-w * 0.08, glass.height() * 0.1), f + QPointF(-w * 0.12, -glass.height() * 0.05),
                  f + QPointF(0, -glass.height() * 0.28));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 240, 230));
    p.drawPath(flame);
    // Base.
    p.setBrush(metal);
    p.drawRoundedRect(QRectF(x + w * 0.2, y + h * 0.82, w * 0.6, h * 0.1), w * 0.04, w * 0.04);
    p.drawRect(QRectF(x + w * 0.3, y + h * 0.91, w * 0.4, h * 0.07));
    p.restore();
}

// A rounded white plate with a title line: the ground behind a group of
// controls.
void DrawPlate(QPainter& p, QRectF box, const QString& title, bool hot = false) {
    p.save();
    // The shadow is the same rounded rectangle 1.5 pixels lower, drawn first. The plate then hides
    // all of it but the lower edge.
    QRectF shadow = box.translated(0, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 80, 120, 28));
    p.drawRoundedRect(shadow, 7, 7);
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0, hot ? QColor(255, 252, 240) : QColor(255, 255, 255));
    fill.setColorAt(1, hot ? QColor(255, 243, 214) : QColor(240, 245, 252));
    p.setBrush(fill);
    // A hot plate gets a 2-pixel amber outline instead of the 1-pixel blue-grey one.
    p.setPen(QPen(hot ? kAmber : kPlateLine, hot ? 2 : 1));
    p.drawRoundedRect(box, 7, 7);
    if (!title.isEmpty()) {
        QRectF marker(box.left() + 10, box.top() + 9, 4, 13);
        p.setPen(Qt::NoPen);
        p.setBrush(hot ? kAmberDeep : kAmber);
        p.drawRoundedRect(marker, 2, 2);
        p.setFont(Font(13, true));
        p.setPen(kInk);
        // The title box starts 20 pixels in and ends 10 short of the right edge. The title must
        // fit that width or the run fails.
        DrawWords(p, QRectF(box.left() + 20, box.top() + 4, box.width() - 30, 22), Qt::AlignVCenter | Qt::AlignLeft,
                   title);
    }
    p.restore();
}

void SaveDrawing(int w, int h, bool alpha, const char* name, const std::function<void(QPainter&)>& draw) {
    QImage image = Canvas(w, h, alpha);
    QPainter p(&image);
    Smooth(p);
    draw(p);
    // The painter is ended before saving, so everything drawn is in the image that Save reads.
    p.end();
    Save(image, name);
}

// ---------------------------------------------------------------- banner

void DrawBannerGround(QPainter& p, int w, int h) {
    // Horizontal colour gradient, left to right. The sheen below then darkens the bottom and
    // lightens the top.
    QLinearGradient sky(0, 0, w, 0);
    sky.setColorAt(0, kNavy);
    sky.setColorAt(0.55, kBlue);
    sky.setColorAt(1, kSky);
    p.fillRect(QRect(0, 0, w, h), sky);
    QLinearGradient sheen(0, 0, 0, h);
    sheen.setColorAt(0, QColor(255, 255, 255, 40));
    sheen.setColorAt(0.5, QColor(255, 255, 255, 0));
    sheen.setColorAt(1, QColor(0, 0, 0, 40));
    p.fillRect(QRect(0, 0, w, h), sheen);
    // Soft rays from the lantern.
    p.setPen(Qt::NoPen);
    // Seven thin wedges fan out from (52, 46), near the centre of the banner's lantern box. Their
    // angles run from -0.5 to 0.52 radians in steps of 0.17, each 0.06 wide and 700 long.
    for (int i = 0; i < 7; ++i) {
        QPainterPath ray;
        qreal a = -0.5 + i * 0.17;
        ray.moveTo(52, 46);
        ray.lineTo(52 + 700 * std::cos(a - 0.03), 46 + 700 * std::sin(a - 0.03));
        ray.lineTo(52 + 700 * std::cos(a + 0.03), 46 + 700 * std::sin(a + 0.03));
        ray.closeSubpath();
        // Alpha 10 makes each ray barely visible; where rays meet the tint adds up.
        p.setBrush(QColor(255, 230, 170, 10));
        p.drawPath(ray);
    }
    // A faint line along the bottom edge.
    p.setPen(QColor(255, 255, 255, 60));
    // h - 1 is the last pixel row.
    p.drawLine(0, h - 1, w, h - 1);
}

void MakeBanner() {
    SaveDrawing(710, 93, false, "banner.jpg", [](QPainter& p) {
        DrawBannerGround(p, 710, 93);
        DrawLantern(p, QRectF(30, 14, 44, 66), true);
        p.setFont(Font(34, true));
        // The dark copy 2 pixels down and right, drawn first, is the white title's shadow.
        p.setPen(QColor(0, 0, 0, 70));
        p.drawText(QPointF(92, 53), QStringLiteral("Lanternix"));
        p.setPen(Qt::white);
        p.drawText(QPointF(90, 51), QStringLiteral("Lanternix"));
        p.setFont(Font(14));
        p.setPen(QColor(214, 228, 255));
        // Short of the loading panel that covers the banner's right end.
        DrawWords(p, QRectF(92, 61, 376, 20), Qt::AlignVCenter | Qt::AlignLeft, T("把整个网页变成一张图片 · 整页捕获 · 缩略图"));
        // A tall page being captured, on the right.
        p.save();
        // The stack is drawn in a system moved to (585, 8) and tilted 6 degrees anticlockwise.
        p.translate(585, 8);
        p.rotate(-6);
        // Counting down draws the back sheet first. Alpha 255 - 60i gives 135, 195 and 255, so the
        // front sheet is opaque.
        for (int i = 2; i >= 0; --i) {
            QRectF sheet(i * 7, i * 5, 58, 78);
            p.setPen(QPen(QColor(30, 50, 100, 120), 1));
            p.setBrush(QColor(255, 255, 255, 255 - i * 60));
            p.drawRoundedRect(sheet, 3, 3);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(74, 134, 216));
        p.drawRect(QRectF(6, 6, 46, 10));
        p.setBrush(QColor(180, 196, 224));
        // Rows 2 and 5 are shorter, ending a paragraph.
        for (int row = 0; row < 6; ++row) p.drawRect(QRectF(6, 22 + row * 8, row % 3 == 2 ? 28 : 46, 3));
        p.setBrush(QColor(255, 178, 63, 200));
        p.drawRect(QRectF(34, 46, 18, 14));
        p.restore();
    });
}

// The loading panel: a card on the banner's right end, so its corners show
// the banner around them.
void MakeLoadingPanel() {
    SaveDrawing(209, 89, false, "loading.jpg", [](QPainter& p) {
        p.save();
        // The banner's ground is drawn 472 pixels to the left, so the panel's pixel 0 holds the
        // ground's pixel 472. The banner's caption box ends at 92 + 376 = 468, before that. The
        // 93-row ground is cut to the panel's 89 rows.
        p.translate(-472, 0);
        DrawBannerGround(p, 710, 93);
        p.restore();
        // The 4-pixel inset leaves banner ground visible around the rounded corners.
        QRectF card(4, 4, 201, 81);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 30, 60));
        p.drawRoundedRect(card.translated(0, 2), 8, 8);
        QLinearGradient fill(0, card.top(), 0, card.bottom());
        fill.setColorAt(0, QColor(255, 255, 255));
        fill.setColorAt(1, QColor(236, 243, 255));
        p.setBrush(fill);
        p.setPen(QPen(QColor(150, 178, 226), 1));
        p.drawRoundedRect(card, 8, 8);
        DrawLantern(p, QRectF(14, 10, 14, 21), false);
        p.setFont(Font(13, true));
        p.setPen(kInk);
        DrawWords(p, QRectF(34, 10, 168, 22), Qt::AlignVCenter | Qt::AlignLeft, T("正在载入页面，请稍候…"));
        p.setPen(QColor(210, 220, 238));
        // A coordinate of .5 puts the 1-pixel antialiased line on one pixel row instead of
        // smearing it over two.
        p.drawLine(QPointF(14, 57.5), QPointF(195, 57.5));
    });
}

// ---------------------------------------------------------------- sidebar

QColor SidebarColor(qreal y) {
    // Maps a row of the 388-pixel sidebar to its colour, clamped to the ends. At y 194, t is 0.5
    // and the colour is (35, 63, 123).
    qreal t = std::clamp(y / 388.0, 0.0, 1.0);
    auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
    return QColor(mix(46, 24), mix(82, 44), mix(150, 96));
}

void DrawSidebarGround(QPainter& p, int top, int w, int h) {
    // Both colour formulas are linear in y, so a piece shaded from SidebarColor(top) to
    // SidebarColor(top + h) matches that stretch of the full sidebar exactly.
    QLinearGradient shade(0, 0, 0, h);
    shade.setColorAt(0, SidebarColor(top));
    shade.setColorAt(1, SidebarColor(top + h));
    p.fillRect(QRect(0, 0, w, h), shade);
    // The edge towards the work area.
    p.setPen(QColor(255, 255, 255, 50));
    // Two lines on the last two columns: a light one, then a dark one at the very edge.
    p.drawLine(w - 2, 0, w - 2, h);
    p.setPen(QColor(10, 20, 50, 120));
    p.drawLine(w - 1, 0, w - 1, h);
}

enum class Glyph { Snapshot, About, Help };

void DrawGlyph(QPainter& p, Glyph glyph, QPointF c, QColor color) {
    p.save();
    p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case Glyph::Snapshot: {
        // A page with a camera frame's corners around it.
        QRectF page(c.x() - 10, c.y() - 14, 20, 28);
        p.drawRoundedRect(page, 2, 2);
        p.setPen(QPen(color, 1.6));
        for (int i = 0; i < 4; ++i) p.drawLine(QPointF(page.left() + 4, page.top() + 7 + i * 5),
                                               QPointF(page.right() - (i == 3 ? 8 : 4), page.top() + 7 + i * 5));
        p.setPen(QPen(kAmber, 2.4, Qt::SolidLine, Qt::RoundCap));
        // Each corner sits 19 pixels from c on both axes. Its two strokes are 6 long and run back
        // towards c.
        const qreal r = 19, k = 6;
        for (int sx : {-1, 1})
            for (int sy : {-1, 1}) {
                QPointF corner(c.x() + sx * r, c.y() + sy * r);
                p.drawLine(corner, corner - QPointF(sx * k, 0));
                p.drawLine(corner, corner - QPointF(0, sy * k));
            }
        break;
    }
    case Glyph::About:
        p.drawEllipse(c, 15, 15);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // A dot above a rounded stem.
        p.drawEllipse(QPointF(c.x(), c.y() - 7), 2.2, 2.2);
        p.drawRoundedRect(QRectF(c.x() - 2, c.y() - 2, 4, 12), 1.5, 1.5);
        break;
    case Glyph::Help: {
        p.drawEllipse(c, 15, 15);
        QPainterPath hook;
        // The question mark's hook is two cubic curves from upper left over to the right and down
        // to c + (0, 4). The dot is drawn 5 pixels lower.
        hook.moveTo(c + QPointF(-5, -4));
        hook.cubicTo(c + QPointF(-5, -11), c + QPointF(6, -11), c + QPointF(5, -4));
        hook.cubicTo(c + QPointF(4.5, 0), c + QPointF(0, 0), c + QPointF(0, 4));
        p.drawPath(hook);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(c.x(), c.y() + 9), 1.8, 1.8);
        break;
    }
    }
    p.restore();
}

// top is where the tab starts on the sidebar, so its ground continues the sidebar's gradient. The
// tabs cover 0–103, 103–187 and 187–271.
void MakeTab(const char* name, int top, int height, Glyph glyph, const QString& caption, bool selected) {
    SaveDrawing(106, height, false, name, [&](QPainter& p) {
        DrawSidebarGround(p, top, 106, height);
        if (selected) {
            // A selected tab gets a translucent highlight inset 6 pixels across and 5 pixels down.
            // An amber bar sits on its left side.
            QRectF lit(6, 5, 94, height - 10);
            QLinearGradient fill(0, lit.top(), 0, lit.bottom());
            fill.setColorAt(0, QColor(255, 255, 255, 70));
            fill.setColorAt(1, QColor(255, 255, 255, 30));
            p.setPen(QPen(QColor(255, 255, 255, 90), 1));
            p.setBrush(fill);
            p.drawRoundedRect(lit, 7, 7);
            p.setPen(Qt::NoPen);
            p.setBrush(kAmber);
            p.drawRoundedRect(QRectF(6, 14, 4, height - 28), 2, 2);
            // A notch pointing at the work area.
            QPainterPath notch;
            // A triangle whose base lies on the right edge and whose tip points left to x 98,
            // centred on the tab's middle.
            notch.moveTo(106, height / 2.0 - 8);
            notch.lineTo(98, height / 2.0);
            notch.lineTo(106, height / 2.0 + 8);
            p.setBrush(QColor(236, 242, 250));
            p.drawPath(notch);
        }
        QColor ink = selected ? QColor(255, 255, 255) : QColor(196, 212, 242);
        // The glyph's centre is at 42% of the height, and the caption 20 pixels below it. A
        // 103-tall tab puts the glyph at y 43.26.
        qreal glyphY = height * 0.42;
        DrawGlyph(p, glyph, QPointF(53, glyphY), ink);
        p.setFont(Font(13, selected));
        p.setPen(ink);
        // The caption box spans the tab's full 106 pixels, so a wider caption fails the run.
        DrawWords(p, QRectF(0, glyphY + 20, 106, 20), Qt::AlignCenter, caption);
        // The line between tabs.
        p.setPen(QColor(10, 20, 50, 90));
        // A dark line with a light one above it separates this tab from the next.
        p.drawLine(12, height - 1, 94, height - 1);
        p.setPen(QColor(255, 255, 255, 30));
        p.drawLine(12, height - 2, 94, height - 2);
    });
}

void MakeSidebar() {
    SaveDrawing(106, 388, false, "sidebar.jpg", [](QPainter& p) {
        DrawSidebarGround(p, 0, 106, 388);
        DrawLantern(p, QRectF(40, 300, 26, 39), false);
        p.setFont(Font(11));
        p.setPen(QColor(170, 190, 228));
        p.drawText(QRectF(0, 342, 106, 16), Qt::AlignCenter, QStringLiteral("Lanternix 1.2"));
    });
    // The _1 file is the plain tab and the _2 file the selected one. The third tab gets only a
    // plain picture.
    MakeTab("1_1.jpg", 0, 103, Glyph::Snapshot, T("网页快照"), false);
    MakeTab("1_2.jpg", 0, 103, Glyph::Snapshot, T("网页快照"), true);
    MakeTab("2_1.jpg", 103, 84, Glyph::About, T("关于"), false);
    MakeTab("2_2.jpg", 103, 84, Glyph::About, T("关于"), true);
    MakeTab("3_1.jpg", 187, 84, Glyph::Help, T("帮助"), false);
}

// ---------------------------------------------------------------- work area

void MakeWorkArea() {
    SaveDrawing(576, 372, false, "workarea.jpg", [](QPainter& p) {
        // The work-area pictures carry no words, so main draws them once, outside the English
        // pass.
        QLinearGradient shade(0, 0, 0, 372);
        shade.setColorAt(0, QColor(238, 243, 251));
        shade.setColorAt(1, QColor(203, 217, 241));
        p.fillRect(QRect(0, 0, 576, 372), shade);
        QRadialGradient light(QPointF(120, 0), 420);
        light.setColorAt(0, QColor(255, 255, 255, 120));
        light.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillRect(QRect(0, 0, 576, 372), light);
    });
    SaveDrawing(537, 337, false, "panel.jpg", [](QPainter& p) {
        QLinearGradient shade(0, 0, 0, 337);
        shade.setColorAt(0, QColor(255, 255, 253));
        shade.setColorAt(1, QColor(247, 255, 231));
        p.fillRect(QRect(0, 0, 537, 337), shade);
        // The strip of the bottom buttons.
        p.setPen(QColor(214, 226, 196));
        // A dark line above a white one gives a groove above the strip of bottom buttons.
        p.drawLine(8, 286, 528, 286);
        p.setPen(QColor(255, 255, 255));
        p.drawLine(8, 287, 528, 287);
    });
}

// ---------------------------------------------------------------- address panel

void DrawAddressPlate(QPainter& p, bool hot) {
    // Half-pixel coordinates keep the plate's 1-pixel outline sharp.
    DrawPlate(p, QRectF(4.5, 0.5, 529, 79), T("请输入要截取的网页地址"), hot);
    // A globe before the address box.
    QPointF c(52, 46);
    // The globe is a circle, a narrower ellipse as a meridian and a horizontal line as the
    // equator. It is amber when hot, blue otherwise.
    p.setPen(QPen(hot ? kAmberDeep : kBlue, 1.6));
    p.setBrush(hot ? QColor(255, 236, 200) : QColor(226, 236, 252));
    p.drawEllipse(c, 10, 10);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 4.5, 10);
    p.drawLine(QPointF(c.x() - 10, c.y()), QPointF(c.x() + 10, c.y()));
    p.setFont(Font(12, true));
    p.setPen(kInk);
    // The label must fit 30 pixels.
    DrawWords(p, QRectF(14, 36, 30, 20), Qt::AlignVCenter | Qt::AlignLeft, T("网址"));
    // The address box's seat.
    p.setPen(hot ? kAmber : QColor(150, 172, 212));
    p.setBrush(Qt::white);
    // The white seat of the address box is 436 × 25. The hint line below it is checked against 440
    // pixels.
    p.drawRoundedRect(QRectF(81.5, 33.5, 436, 25), 4, 4);
    p.setFont(Font(11));
    p.setPen(QColor(120, 132, 156));
    DrawWords(p, QRectF(84, 60, 440, 16), Qt::AlignVCenter | Qt::AlignLeft,
               T("例如 https://www.example.org/ ，或本机的 HTML 文件"));
}

// A monitor showing a page as wide as the choice makes it.
void DrawWidthPicture(QPainter& p, int pixels, qreal share) {
    // share is the page's width as a fraction of the glass, pixels/1280: 1.0, 0.8 and 0.625 for
    // 1280, 1024 and 800. The glass is 88 wide, so 800 gives a 55-pixel page.
    QRectF screen(8.5, 6.5, 98, 66);
    p.setPen(QPen(QColor(60, 72, 96), 2));
    QLinearGradient bezel(0, screen.top(), 0, screen.bottom());
    bezel.setColorAt(0, QColor(84, 96, 122));
    bezel.setColorAt(1, QColor(44, 54, 76));
    p.setBrush(bezel);
    p.drawRoundedRect(screen, 5, 5);
    // The screen area sits 5 pixels inside the bezel on every side.
    QRectF glass = screen.adjusted(5, 5, -5, -5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(214, 226, 244));
    p.drawRect(glass);
    // The page, from the left edge.
    QRectF page(glass.left(), glass.top(), glass.width() * share, glass.height());
    p.setBrush(Qt::white);
    p.drawRect(page);
    p.setBrush(kSky);
    p.drawRect(QRectF(page.left(), page.top(), page.width(), 8));
    p.setBrush(QColor(190, 204, 228));
    for (int row = 0; row < 5; ++row)
        p.drawRect(QRectF(page.left() + 4, page.top() + 13 + row * 8, page.width() * (row == 4 ? 0.5 : 0.85), 3));
    p.setBrush(QColor(255, 178, 63, 210));
    // The amber block is placed from the page's right edge, so it moves with share.
    p.drawRect(QRectF(page.right() - page.width() * 0.32, page.top() + 13, page.width() * 0.26, 18));
    // Stand.
    p.setBrush(QColor(70, 82, 108));
    p.drawRect(QRectF(50, 72, 15, 12));
    p.drawRoundedRect(QRectF(35, 83, 45, 5), 2, 2);
    p.setFont(Font(14, true));
    p.setPen(kInk);
    // The number is not translated, so it is drawn without the width check.
    p.drawText(QRectF(0, 92, 115, 20), Qt::AlignCenter, QString::number(pixels));
    p.setFont(Font(11));
    p.setPen(QColor(100, 112, 136));
    DrawWords(p, QRectF(0, 110, 115, 14), Qt::AlignCenter, T("像素宽"));
}

void MakeAddressPanel() {
    // The plain plate and its hot variant, both transparent PNGs.
    SaveDrawing(539, 82, true, "address.png", [](QPainter& p) { DrawAddressPlate(p, false); });
    SaveDrawing(539, 82, true, "address_hot.png", [](QPainter& p) { DrawAddressPlate(p, true); });
    SaveDrawing(543, 181, true, "widths.png", [](QPainter& p) {
        DrawPlate(p, QRectF(8.5, 2.5, 529, 176), T("选择页面宽度"));
    });
    SaveDrawing(115, 132, true, "w1280.png", [](QPainter& p) { DrawWidthPicture(p, 1280, 1.0); });
    SaveDrawing(115, 132, true, "w1024.png", [](QPainter& p) { DrawWidthPicture(p, 1024, 0.8); });
    SaveDrawing(115, 132, true, "w800.png", [](QPainter& p) { DrawWidthPicture(p, 800, 0.625); });
}

// ---------------------------------------------------------------- results and thumbnail panels

void MakeResultPanels() {
    SaveDrawing(179, 265, true, "frame.png", [](QPainter& p) {
        DrawPlate(p, QRectF(2.5, 2.5, 173, 259), T("页面预览"));
        // The sunken seat of the preview (137 × 171 from (22, 39)).
        QRectF seat(18.5, 35.5, 144, 178);
        p.setPen(QColor(150, 168, 200));
        p.setBrush(QColor(226, 233, 245));
        p.drawRect(seat);
        p.setPen(QColor(255, 255, 255));
        // A white line one pixel below the seat's bottom edge.
        p.drawLine(seat.bottomLeft() + QPointF(1, 1), seat.bottomRight() + QPointF(1, 1));
        // Pins at the seat's top corners.
        p.setPen(Qt::NoPen);
        p.setBrush(kAmber);
        p.drawEllipse(QPointF(seat.left() + 2, seat.top() + 2), 3, 3);
        p.drawEllipse(QPointF(seat.right() - 2, seat.top() + 2), 3, 3);
        p.setPen(QColor(214, 224, 240));
        p.drawLine(QPointF(14, 219.5), QPointF(165, 219.5));
    });
    // The lambdas capture title by reference. SaveDrawing calls them before returning, so the
    // reference is still valid.
    auto viewPlate = [](const char* name, const QString& title) {
        SaveDrawing(271, 65, true, name, [&](QPainter& p) { DrawPlate(p, QRectF(2.5, 2.5, 266, 59), title); });
    };
    auto savePlate = [](const char* name, const QString& title) {
        SaveDrawing(271, 200, true, name, [&](QPainter& p) {
            DrawPlate(p, QRectF(2.5, 2.5, 266, 194), title);
            p.setPen(QColor(214, 224, 240));
            p.drawLine(QPointF(14, 159.5), QPointF(258, 159.5));
        });
    };
    viewPlate("view_page.png", T("查看页面图片"));
    savePlate("save_page.png", T("保存页面图片"));
    viewPlate("view_thumb.png", T("查看缩略图"));
    savePlate("save_thumb.png", T("保存缩略图"));
    SaveDrawing(200, 74, true, "thumb_border.png", [](QPainter& p) {
        DrawPlate(p, QRectF(2.5, 2.5, 195, 68), T("边框"));
    });
    SaveDrawing(192, 115, true, "thumb_size.png", [](QPainter& p) {
        DrawPlate(p, QRectF(2.5, 2.5, 187, 109), T("缩略图尺寸"));
    });
    // The lock: a bracket joining the width and height rows, with a padlock.
    SaveDrawing(24, 40, true, "lock.png", [](QPainter& p) {
        p.setPen(QPen(QColor(96, 112, 140), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(2, 3), QPointF(8, 3), QPointF(8, 13)}));
        p.drawPolyline(QPolygonF({QPointF(2, 37), QPointF(8, 37), QPointF(8, 27)}));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kAmberDeep, 1.8));
        // Qt counts arc angles in sixteenths of a degree, so 180 × 16 is the upper half circle,
        // the shackle.
        p.drawArc(QRectF(11, 10, 9, 10), 0, 180 * 16);
        p.drawLine(QPointF(11, 15), QPointF(11, 17));
        p.drawLine(QPointF(20, 15), QPointF(20, 17));
        p.setPen(QPen(QColor(150, 90, 20), 1));
        p.setBrush(kAmber);
        p.drawRoundedRect(QRectF(8.5, 16.5, 15, 12), 2, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(120, 70, 10));
        p.drawEllipse(QPointF(16, 21.5), 1.6, 1.6);
        p.drawRect(QRectF(15.4, 22, 1.2, 3.5));
    });
}

// ---------------------------------------------------------------- about panel and icon

void MakeAbout() {
    SaveDrawing(509, 76, true, "logo.png", [](QPainter& p) {
        DrawLantern(p, QRectF(14, 6, 42, 64), false);
        p.setFont(Font(34, true));
        p.setPen(kInk);
        p.drawText(QPointF(72, 44), QStringLiteral("Lanternix"));
        p.setFont(Font(14));
        p.setPen(QColor(84, 100, 134));
        DrawWords(p, QRectF(74, 52, 430, 20), Qt::AlignVCenter | Qt::AlignLeft,
                  T("网页整页快照工具 — 整页捕获，缩略图，四种图片格式"));
    });
    SaveDrawing(500, 50, true, "about.png", [](QPainter& p) {
        struct Step {
            const char* text;
            QColor color;
        };
        const Step steps[] = {{"输入网址", kBlue}, {"整页捕获", kSky}, {"制作缩略图", kAmberDeep},
                              {"BMP · JPG · PNG · GIF", QColor(64, 140, 96)}};
        qreal x = 4;
        p.setFont(Font(12, true));
        for (int i = 0; i < 4; ++i) {
            QString text = T(steps[i].text);
            // Each chip is its text's width plus 24: 12 pixels of padding each side. The text is
            // translated first, so widths differ by language.
            qreal w = p.fontMetrics().horizontalAdvance(text) + 24;
            QRectF chip(x, 12.5, w, 25);
            p.setPen(Qt::NoPen);
            p.setBrush(steps[i].color);
            p.drawRoundedRect(chip, 12.5, 12.5);
            p.setPen(Qt::white);
            p.drawText(chip, Qt::AlignCenter, text);
            x += w;
            // The check follows each chip; the 26-pixel arrows are counted through the next chip's
            // check.
            if (x > 500) {
                std::fprintf(stderr, "make_artwork: the steps of about.png are wider than 500 pixels\n");
                g_failed = true;
            }
            if (i < 3) {
                p.setPen(QPen(QColor(130, 146, 176), 2, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(QPointF(x + 7, 25), QPointF(x + 19, 25));
                p.drawLine(QPointF(x + 15, 21), QPointF(x + 19, 25));
                p.drawLine(QPointF(x + 15, 29), QPointF(x + 19, 25));
                x += 26;
            }
        }
    });
}

void MakeIcons() {
    // Every size the desktop's icon theme asks for; 48 is also the window's
    // own icon.
    for (int side : {16, 24, 32, 48, 64, 128, 256}) {
        QImage icon = Canvas(side, side, true);
        QPainter p(&icon);
        Smooth(p);
        // The tile is inset 3% on each side, with corners 20% of the side.
        QRectF tile(side * 0.03, side * 0.03, side * 0.94, side * 0.94);
        QLinearGradient ground(0, 0, 0, side);
        ground.setColorAt(0, kBlue);
        ground.setColorAt(1, kNavy);
        p.setPen(Qt::NoPen);
        p.setBrush(ground);
        p.drawRoundedRect(tile, side * 0.2, side * 0.2);
        // The halo is drawn only at 32 pixels and above.
        DrawLantern(p, QRectF(side * 0.24, side * 0.1, side * 0.52, side * 0.8), side >= 32);
        p.end();
        Save(icon, qPrintable(QStringLiteral("lanternix-%1.png").arg(side)));
        // The 48-pixel icon is also written as lanternix.png.
        if (side == 48) Save(icon, "lanternix.png");
    }
}

// ---------------------------------------------------------------- radio buttons and check boxes

enum class Mark { Radio, Check };

void DrawMark(QPainter& p, Mark mark, bool on, bool hot, bool disabled) {
    // The 12-pixel box starts at 1.5, so its outline lands on whole pixels inside the 15-pixel
    // canvas.
    QRectF box(1.5, 1.5, 12, 12);
    // Disabled wins over hot; otherwise the line is blue-grey.
    QColor line = disabled ? QColor(176, 184, 198) : hot ? kAmberDeep : QColor(96, 124, 176);
    QLinearGradient fill(0, box.top(), 0, box.bottom());
    fill.setColorAt(0, disabled ? QColor(236, 238, 242) : Qt::white);
    fill.setColorAt(1, disabled ? QColor(226, 229, 235) : hot ? QColor(255, 236, 200) : QColor(220, 230, 248));
    p.setPen(QPen(line, 1.2));
    p.setBrush(fill);
    if (mark == Mark::Radio) {
        p.drawEllipse(box);
        if (on) {
            QRadialGradient dot(box.center() - QPointF(1, 1), 4);
            dot.setColorAt(0, disabled ? QColor(170, 176, 190) : QColor(120, 170, 240));
            dot.setColorAt(1, disabled ? QColor(140, 146, 160) : kBlue);
            p.setPen(Qt::NoPen);
            p.setBrush(dot);
            p.drawEllipse(box.center(), 3.4, 3.4);
        }
    } else {
        p.drawRoundedRect(box, 2.5, 2.5);
        if (on) {
            p.setPen(QPen(disabled ? QColor(140, 146, 160) : kBlue, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            // A tick from left to a low point, then up to the right.
            p.drawPolyline(QPolygonF({QPointF(4.3, 7.8), QPointF(6.6, 10.2), QPointF(11, 4.8)}));
        }
    }
}

void MakeMarks() {
    for (Mark mark : {Mark::Radio, Mark::Check}) {
        const char* kind = mark == Mark::Radio ? "radio" : "check";
        for (bool on : {false, true}) {
            struct Look {
                const char* suffix;
                bool hot, disabled;
            };
            // Two kinds, on and off, and three looks make twelve files, such as radio_on_hot.png
            // or check_off_disabled.png.
            for (Look look : {Look{"", false, false}, Look{"_hot", true, false}, Look{"_disabled", false, true}}) {
                QByteArray name = QByteArray(kind) + (on ? "_on" : "_off") + look.suffix + ".png";
                SaveDrawing(15, 15, true, name.constData(),
                            [&](QPainter& p) { DrawMark(p, mark, on, look.hot, look.disabled); });
            }
        }
    }
}

// ---------------------------------------------------------------- waiting animation

// Twelve frames of a row of dots with a light running along it, written as
// an uncompressed AVI of 24-bit bottom-up frames.
QImage WaitFrame(int frame) {
    // WaitFrameBits reads TWaitMovie::Width × Height pixels from this image, so 150 and 16 must
    // stay equal to those constants.
    QImage image = Canvas(150, 16, false);
    QPainter p(&image);
    Smooth(p);
    const int dots = 10;
    for (int i = 0; i < dots; ++i) {
        // The light stands at frame - 1 and trails off behind it.
        int behind = (frame - 1 - i + 12) % 12;
        // Heat is 1, 0.72, 0.44 and 0.16 for 0 to 3 places behind; further back it is 0.
        qreal heat = behind < 4 ? 1.0 - behind * 0.28 : 0.0;
        QColor cold(214, 224, 242), hot = kAmber;
        QColor fill(static_cast<int>(cold.red() + (hot.red() - cold.red()) * heat),
                    static_cast<int>(cold.green() + (hot.green() - cold.green()) * heat),
                    static_cast<int>(cold.blue() + (hot.blue() - cold.blue()) * heat));
        // The dots are spaced 14.6 apart; the last spans 134.4 to 144.4, inside the 150-pixel
        // width.
        QRectF dot(3 + i * 14.6, 3, 10, 10);
        p.setPen(QPen(heat > 0 ? kAmberDeep : QColor(176, 192, 222), 1));
        p.setBrush(fill);
        p.drawRoundedRect(dot, 3, 3);
    }
    p.end();
    return image;
}

void Put32(QByteArray& out, quint32 v) {
    // Least significant byte first, the byte order RIFF files use.
    for (int i = 0; i < 4; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put16(QByteArray& out, quint16 v) {
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>(v >> 8));
}

// A chunk: four-character code, size, data, padding to an even size.
QByteArray Chunk(const char* id, const QByteArray& data) {
    // The size counts only the data, not the padding byte that follows odd-sized data.
    QByteArray out(id, 4);
    Put32(out, static_cast<quint32>(data.size()));
    out += data;
    if (data.size() & 1) out.append('\0');
    return out;
}
QByteArray List(const char* type, const QByteArray& content) {
    // The LIST chunk's size covers its four-character type plus the content.
    return Chunk("LIST", QByteArray(type, 4) + content);
}

// The wait animation's frames as an AVI stream holds them.
struct TWaitMovie {
    static constexpr int Frames = 12, Width = 150, Height = 16, Fps = 12;
    // 150 × 3 is 450 bytes, rounded up to 452. FrameBytes is 452 × 16 = 7232.
    static constexpr int Stride = (Width * 3 + 3) / 4 * 4; // a row, padded to 4 bytes
    static constexpr int FrameBytes = Stride * Height;
};

// One frame as a DIB holds it: rows bottom-up, each pixel blue, green, red.
QByteArray WaitFrameBits(int frame) {
    const int w = TWaitMovie::Width, h = TWaitMovie::Height, stride = TWaitMovie::Stride;
    QImage image = WaitFrame(frame).convertToFormat(QImage::Format_RGB888);
    // Zero-filled, so the two padding bytes at the end of each row stay zero.
    QByteArray bits(TWaitMovie::FrameBytes, '\0');
    for (int y = 0; y < h; ++y) {
        // DIB rows run bottom-up: output row y takes image row h - 1 - y.
        const uchar* in = image.constScanLine(h - 1 - y);
        char* out = bits.data() + y * stride;
        for (int x = 0; x < w; ++x) {
            // RGB888 is red, green, blue; the DIB wants blue first.
            out[x * 3] = static_cast<char>(in[x * 3 + 2]);
            out[x * 3 + 1] = static_cast<char>(in[x * 3 + 1]);
            out[x * 3 + 2] = static_cast<char>(in[x * 3]);
        }
    }
    return bits;
}

// avih: the main header.
QByteArray WaitMainHeader() {
    const int frameBytes = TWaitMovie::FrameBytes, fps = TWaitMovie::Fps;
    QByteArray avih;
    // Microseconds per frame, 1000000 / 12 = 83333. Next comes the maximum bytes per second, 7232
    // × 12 = 86784.
    Put32(avih, 1000000 / fps);
    Put32(avih, frameBytes * fps);
    Put32(avih, 0);
    Put32(avih, 0x10); // has index
    Put32(avih, TWaitMovie::Frames);
    Put32(avih, 0);
    // One stream. The suggested buffer holds one frame, followed by the frame size and four
    // reserved zeros.
    Put32(avih, 1);
    Put32(avih, frameBytes);
    Put32(avih, TWaitMovie::Width);
    Put32(avih, TWaitMovie::Height);
    for (int i = 0; i < 4; ++i) Put32(avih, 0);
    return avih;
}

// strh: the video stream's header.
QByteArray WaitStreamHeader() {
    // The stream type "vids" and handler "DIB " together fill the first 8 bytes.
    QByteArray strh("vidsDIB ", 8);
    Put32(strh, 0);                  // flags
    Put16(strh, 0);                  // priority
    Put16(strh, 0);                  // language
    Put32(strh, 0);                  // initial frames
    Put32(strh, 1);                  // scale
    Put32(strh, TWaitMovie::Fps);    // rate
    Put32(strh, 0);                  // start
    Put32(strh, TWaitMovie::Frames); // length
    // The suggested buffer size is one frame.
    Put32(strh, TWaitMovie::FrameBytes);
    Put32(strh, 0xFFFFFFFF); // quality
    Put32(strh, 0);          // sample size
    // The frame rectangle as 16-bit left, top, right, bottom: 0, 0, 150, 16.
    Put16(strh, 0);
    Put16(strh, 0);
    Put16(strh, static_cast<quint16>(TWaitMovie::Width));
    Put16(strh, static_cast<quint16>(TWaitMovie::Height));
    return strh;
}

// strf: the frames' format, a BITMAPINFOHEADER.
QByteArray WaitStreamFormat() {
    QByteArray strf;
    // The header size is 40. A positive height means the rows are bottom-up, as WaitFrameBits
    // writes them. Then come 1 plane and 24 bits per pixel.
    Put32(strf, 40);
    Put32(strf, TWaitMovie::Width);
    Put32(strf, TWaitMovie::Height);
    Put16(strf, 1);
    Put16(strf, 24);
    Put32(strf, 0); // BI_RGB
    Put32(strf, TWaitMovie::FrameBytes);
    // Resolution and colour-table counts, all zero.
    for (int i = 0; i < 4; ++i) Put32(strf, 0);
    return strf;
}

// RIFF AVI: the headers, the frames (movi) and their index (idx1).
void MakeWaitAvi() {
    QByteArray movi;
    QByteArray index;
    for (int f = 0; f < TWaitMovie::Frames; ++f) {
        const QByteArray bits = WaitFrameBits(f);
        QByteArray entry("00db", 4);
        Put32(entry, 0x10); // key frame
        // Each offset counts from the movi list's type code, so the first frame is at 4. The next
        // is at 4 + 8 + 7232 = 7244; the size is even, so there is no padding.
        Put32(entry, static_cast<quint32>(4 + movi.size()));
        Put32(entry, static_cast<quint32>(bits.size()));
        index += entry;
        movi += Chunk("00db", bits);
    }
    QByteArray hdrl = List("hdrl", Chunk("avih", WaitMainHeader()) +
                                       List("strl", Chunk("strh", WaitStreamHeader()) + Chunk("strf", WaitStreamFormat())));
    // The RIFF body begins with the form type "AVI ". The size written before it counts the body
    // only.
    QByteArray body = QByteArray("AVI ", 4) + hdrl + List("movi", movi) + Chunk("idx1", index);
    QByteArray file("RIFF", 4);
    Put32(file, static_cast<quint32>(body.size()));
    file += body;

    QFile out(g_folder + QStringLiteral("/wait.avi"));
    // A short write counts as a failure too.
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size()) {
        std::fprintf(stderr, "make_artwork: cannot write wait.avi\n");
        g_failed = true;
    }
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_artwork <folder>\n");
        return 2;
    }
    // Set before QGuiApplication is built, so drawing and fonts work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    g_folder = QString::fromLocal8Bit(argv[1]);
    // mkpath creates nested folders and also succeeds when the folder already exists.
    if (!QDir().mkpath(g_folder)) {
        std::fprintf(stderr, "make_artwork: cannot create %s\n", argv[1]);
        return 1;
    }
    // Only the pictures with words. They are drawn once in the current language and again in
    // English.
    auto makeWorded = [] {
        MakeBanner();
        MakeLoadingPanel();
        MakeSidebar();
        MakeAddressPanel();
        MakeResultPanels();
        MakeAbout();
    };
    makeWorded();
    // Pictures without words, drawn once into the main folder.
    MakeWorkArea();
    MakeIcons();
    MakeMarks();
    MakeWaitAvi();
    // The pictures that carry words again, in English, in "en" beside them.
    lanternix::SetLanguage(lanternix::TLanguage::English);
    g_folder += QStringLiteral("/en");
    if (!QDir().mkpath(g_folder)) {
        std::fprintf(stderr, "make_artwork: cannot create %s\n", qPrintable(g_folder));
        return 1;
    }
    makeWorded();
    // Exit code 1 if anything failed in either pass, 0 otherwise; a wrong argument count returns
    // 2.
    return g_failed ? 1 : 0;
}
