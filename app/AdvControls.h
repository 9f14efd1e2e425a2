// The panels and picture boxes the windows are built from.
#pragma once

#include <QColor>
#include <QFrame>
#include <QImage>
#include <QWidget>

namespace lanternix {

// A panel with a background colour, or a vertical shade from one colour to
// another, and an optional background picture drawn from its top-left.
class TAdvPanel : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QColor color READ Color WRITE SetColor)
    Q_PROPERTY(QColor colorTo READ ColorTo WRITE SetColorTo)
    Q_PROPERTY(QColor borderColor READ BorderColor WRITE SetBorderColor)

public:
    explicit TAdvPanel(QWidget* parent = nullptr);

    QColor Color() const { return color_; }
    void SetColor(const QColor& color);
    // An invalid colour means a plain background of Color().
    QColor ColorTo() const { return colorTo_; }
    void SetColorTo(const QColor& color);

    // An invalid colour means no border line.
    QColor BorderColor() const { return borderColor_; }
    void SetBorderColor(const QColor& color);

    // A picture that cannot be read leaves the panel without one.
    void SetBackgroundFile(const QString& path);
    const QImage& Background() const { return background_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_ = QColor(247, 255, 231);
    QColor colorTo_;
    QColor borderColor_;
    QImage background_;
};

// A picture box: shows a picture file from its top-left corner, stretched
// to the box when Stretch is on, or sizing the box to the picture when
// AutoSize is on. Picture files that cannot be read leave it empty.
class TAdvPicture : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool autoSize READ AutoSize WRITE SetAutoSize)
    Q_PROPERTY(bool stretch READ Stretch WRITE SetStretch)

public:
    explicit TAdvPicture(QWidget* parent = nullptr);

    // Returns whether the file could be read.
    bool LoadFile(const QString& path);
    void SetPicture(QImage picture);
    void Clear() { SetPicture({}); }
    const QImage& Picture() const { return picture_; }
    bool Empty() const { return picture_.isNull(); }

    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool on);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool on);

    QSize sizeHint() const override;

signals:
    void Clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage picture_;
    bool autoSize_ = false;
    bool stretch_ = false;
};

} // namespace lanternix
