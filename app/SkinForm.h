// TsuiForm: the skinned frame of a window without a system frame. It fills
// its window, draws the title bar (icon, title, minimise and close buttons)
// across its top and a thin frame with rounded corners around everything,
// and lets the user drag the window by the title bar. The look comes from
// its properties, which a style sheet can set ("qproperty-frameColor").
#pragma once

#include <QColor>
#include <QIcon>
#include <QWidget>

class QToolButton;

namespace lanternix {

class TsuiForm : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor frameColor READ FrameColor WRITE SetFrameColor)
    Q_PROPERTY(QColor faceColor READ FaceColor WRITE SetFaceColor)
    Q_PROPERTY(QColor titleColor READ TitleColor WRITE SetTitleColor)
    Q_PROPERTY(QColor titleColorTo READ TitleColorTo WRITE SetTitleColorTo)
    Q_PROPERTY(QColor titleTextColor READ TitleTextColor WRITE SetTitleTextColor)
    Q_PROPERTY(int borderWidth READ BorderWidth WRITE SetBorderWidth)
    Q_PROPERTY(int roundCorner READ RoundCorner WRITE SetRoundCorner)
    Q_PROPERTY(int titleBarHeight READ TitleBarHeight WRITE SetTitleBarHeight)

public:
    explicit TsuiForm(QWidget* parent = nullptr);

    QColor FrameColor() const { return frameColor_; }
    void SetFrameColor(const QColor& c);
    QColor FaceColor() const { return faceColor_; }
    void SetFaceColor(const QColor& c);
    QColor TitleColor() const { return titleColor_; }
    void SetTitleColor(const QColor& c);
    QColor TitleColorTo() const { return titleColorTo_; }
    void SetTitleColorTo(const QColor& c);
    QColor TitleTextColor() const { return titleTextColor_; }
    void SetTitleTextColor(const QColor& c);
    int BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int width);
    int RoundCorner() const { return roundCorner_; }
    void SetRoundCorner(int radius);
    int TitleBarHeight() const { return titleBarHeight_; }
    void SetTitleBarHeight(int height);

    QToolButton* MinimizeButton() const { return minimize_; }
    QToolButton* CloseButton() const { return close_; }

    // The window's outline with its rounded corners.
    QRegion WindowShape() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    class Outline;
    void Relayout();
    void ShowSystemMenu(QPoint at);
    QRect IconRect() const;

    QColor frameColor_{168, 168, 168};
    QColor faceColor_{219, 219, 219};
    QColor titleColor_{92, 128, 200};
    QColor titleColorTo_{52, 84, 160};
    QColor titleTextColor_{Qt::white};
    int borderWidth_ = 1;
    int roundCorner_ = 11;
    int titleBarHeight_ = 23;

    QToolButton* minimize_ = nullptr;
    QToolButton* close_ = nullptr;
    Outline* outline_ = nullptr;
    bool dragging_ = false;
    QPoint dragOffset_;
};

} // namespace lanternix
