/*
 * Implements a colour panel and a picture box. The panel fills itself with a plain colour or a
 * top-to-bottom gradient, lays an optional picture over that from the top-left corner, and can
 * outline itself. The picture box draws its image clipped to the exposed area, or stretched to
 * fit, resizes itself when AutoSize is on, and emits Clicked on a left click. Each setter stores
 * its value and calls update() or resize(), so the next paint uses it. Both classes read pictures
 * through LoadPicture and turn any exception into an empty image.
 */
#include "app/AdvControls.h"

#include "app/QtBitmap.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace lanternix {

TAdvPanel::TAdvPanel(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
}

void TAdvPanel::SetColor(const QColor& color) {
    color_ = color;
    update();
}

void TAdvPanel::SetColorTo(const QColor& color) {
    colorTo_ = color;
    update();
}

void TAdvPanel::SetBorderColor(const QColor& color) {
    borderColor_ = color;
    update();
}

void TAdvPanel::SetBackgroundFile(const QString& path) {
    try {
        background_ = LoadPicture(path);
    } catch (...) {
        // Any exception leaves a null image, so paintEvent skips drawing the picture.
        background_ = QImage();
    }
    update();
}

void TAdvPanel::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    if (colorTo_.isValid()) {
        // The gradient runs from y 0 to the full height rather than over the event rect, so a
        // partial repaint matches the colours of a whole one.
        QLinearGradient shade(0, 0, 0, height());
        shade.setColorAt(0, color_);
        shade.setColorAt(1, colorTo_);
        p.fillRect(event->rect(), shade);
    } else {
        p.fillRect(event->rect(), color_);
    }
    if (!background_.isNull()) p.drawImage(QPoint(0, 0), background_);
    if (borderColor_.isValid()) {
        p.setPen(borderColor_);
        p.setBrush(Qt::NoBrush);
        // The one-pixel pen would put the right and bottom edges outside a full rect(). For a
        // width of 100 the line runs from x 0 to 99.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    // The painter is ended before QFrame::paintEvent, because that call paints the same widget and
    // two active painters on one device are not allowed.
    p.end();
    QFrame::paintEvent(event);
}

TAdvPicture::TAdvPicture(QWidget* parent) : QWidget(parent) {}

bool TAdvPicture::LoadFile(const QString& path) {
    try {
        SetPicture(LoadPicture(path));
        return true;
    } catch (...) {
        SetPicture({});
        return false;
    }
}

void TAdvPicture::SetPicture(QImage picture) {
    picture_ = std::move(picture);
    // Only a real picture resizes the box, so Clear keeps its current size.
    if (autoSize_ && !picture_.isNull()) resize(picture_.size());
    // sizeHint follows the picture, so layouts must be told it changed.
    updateGeometry();
    update();
}

void TAdvPicture::SetAutoSize(bool on) {
    autoSize_ = on;
    // Turning AutoSize off keeps the current size.
    if (on && !picture_.isNull()) resize(picture_.size());
}

void TAdvPicture::SetStretch(bool on) {
    stretch_ = on;
    update();
}

QSize TAdvPicture::sizeHint() const {
    return picture_.isNull() ? QSize(0, 0) : picture_.size();
}

void TAdvPicture::paintEvent(QPaintEvent* event) {
    if (picture_.isNull()) return;
    QPainter p(this);
    if (stretch_) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(rect(), picture_);
        return;
    }
    // Only the exposed part: a page picture can be far taller than any
    // surface the window system would take in one piece.
    QRect exposed = event->rect() & QRect(QPoint(0, 0), picture_.size());
    // The same rectangle serves as target point and source area. A 200×5000 picture exposed at
    // rows 4000 to 4100 draws only those rows; an exposure wholly outside the picture draws
    // nothing.
    if (!exposed.isEmpty()) p.drawImage(exposed.topLeft(), picture_, exposed);
}

void TAdvPicture::mouseReleaseEvent(QMouseEvent* event) {
    // A click counts only when the release falls inside the widget, so pressing and then dragging
    // out cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Clicked();
    QWidget::mouseReleaseEvent(event);
}

} // namespace lanternix
