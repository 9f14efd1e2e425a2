/*
 * Loads an AVI clip through ReadAviFile and converts each frame with ToQImage, then shows the
 * frames in a loop on a QTimer. Each tick moves to the next frame and repaints it over the
 * background colour. SetFileName resets the frames and the position. UpdateTimer is called after
 * every change to the frames, the Active flag or visibility, so the timer runs only for a visible,
 * active clip with more than one frame.
 */
#include "app/Animate.h"

#include "app/AviReader.h"
#include "app/QtBitmap.h"

#include <QPainter>

#include <limits>

namespace lanternix {

TAnimate::TAnimate(QWidget* parent) : QWidget(parent) {
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (frames_.empty()) return;
        // Wraps around: with three frames the index runs 0, 1, 2, 0.
        current_ = (current_ + 1) % static_cast<int>(frames_.size());
        update();
    });
}

bool TAnimate::SetFileName(const QString& path) {
    fileName_ = path;
    frames_.clear();
    current_ = 0;
    try {
        // A stop frame of zero or less means no limit.
        std::size_t limit = stopFrame_ > 0 ? static_cast<std::size_t>(stopFrame_)
                                           : std::numeric_limits<std::size_t>::max();
        TAviClip clip = ReadAviFile(path.toStdString(), limit);
        for (const TBitmap& frame : clip.Frames) frames_.push_back(ToQImage(frame));
        // FrameMicroseconds is clamped by the reader to 10000–10000000, so the interval is 10 ms
        // to 10 s.
        timer_.setInterval(clip.FrameMicroseconds / 1000);
        resize(clip.Width, clip.Height);
    } catch (...) {
        // On failure the interval and size of the previous clip stay as they were.
        frames_.clear();
    }
    UpdateTimer();
    update();
    return !frames_.empty();
}

void TAnimate::SetActive(bool on) {
    active_ = on;
    UpdateTimer();
}

// The clock runs only while the frames can be seen; the animation still
// counts as playing in between.
void TAnimate::UpdateTimer() {
    if (active_ && frames_.size() > 1 && isVisible())
        timer_.start();
    else
        timer_.stop();
}

void TAnimate::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    UpdateTimer();
}

void TAnimate::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    UpdateTimer();
}

void TAnimate::paintEvent(QPaintEvent*) {
    if (frames_.empty()) return;
    QPainter p(this);
    p.fillRect(rect(), color_);
    // current_ stays in range because it is reset on each load and wrapped by the frame count.
    p.drawImage(QPoint(0, 0), frames_[static_cast<std::size_t>(current_)]);
}

} // namespace lanternix
