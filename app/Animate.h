// TAnimate: plays the frames of an uncompressed AVI file in a loop, on a
// background colour, sizing itself to the frames. A file that is missing
// or cannot be read leaves it empty.
#pragma once

#include <QColor>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace lanternix {

class TAnimate : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int stopFrame READ StopFrame WRITE SetStopFrame)
    Q_PROPERTY(QColor color READ Color WRITE SetColor)

public:
    explicit TAnimate(QWidget* parent = nullptr);

    // Loads the clip, keeping its first StopFrame() frames. Returns whether
    // it could be read.
    bool SetFileName(const QString& path);
    const QString& FileName() const { return fileName_; }

    // Frames are counted from 1; 0 means all of them.
    int StopFrame() const { return stopFrame_; }
    void SetStopFrame(int frame) { stopFrame_ = frame; }
    QColor Color() const { return color_; }
    void SetColor(const QColor& color) {
        color_ = color;
        update();
    }

    void SetActive(bool on);
    bool Active() const { return active_; }
    int FrameCount() const { return static_cast<int>(frames_.size()); }
    int CurrentFrame() const { return current_; }
    int FrameInterval() const { return timer_.interval(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void UpdateTimer();

    QString fileName_;
    std::vector<QImage> frames_;
    int stopFrame_ = 0;
    int current_ = 0;
    bool active_ = false;
    QColor color_ = Qt::white;
    QTimer timer_;
};

} // namespace lanternix
