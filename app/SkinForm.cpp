/*
 * Draws a skinned window frame: a face fill, a gradient title bar with the window's icon and
 * elided title, two caption buttons, and a frame line on an overlay kept above all children.
 * Colour setters only repaint, while corner and title-height setters go through Relayout, which
 * places the buttons and overlay and may mask the top-level window to the rounded shape. Mouse
 * presses in the title bar open a small system menu or move the window, through the window manager
 * when possible and otherwise by following the mouse between press and release.
 */
#include "app/SkinForm.h"

#include "app/Language.h"

#include <QApplication>
#include <QChildEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QWindow>

namespace lanternix {
namespace {

// Both the frame line and the window mask use this path, so the drawn corners match the cut ones.
QPainterPath RoundedOutline(QRectF box, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    return path;
}

// The title bar's buttons: a glyph drawn in the title text colour on a
// faint plate that shows under the mouse.
class CaptionButton : public QToolButton {
public:
    enum Glyph { Minimize, Close };
    CaptionButton(Glyph glyph, QWidget* parent) : QToolButton(parent), glyph_(glyph) {
        // Without focus, a click on a caption button leaves keyboard focus in the form's fields.
        setFocusPolicy(Qt::NoFocus);
        setAutoRaise(true);
        setAttribute(Qt::WA_Hover);
        setFixedSize(21, 17);
        setCursor(Qt::ArrowCursor);
    }
    QColor glyphColor = Qt::white;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QRectF plate = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // The plate shows only on hover or press: red for close, translucent white for minimize,
        // and one fifth darker while pressed.
        if (underMouse() || isDown()) {
            QColor fill = glyph_ == Close ? QColor(214, 64, 52) : QColor(255, 255, 255, 70);
            if (isDown()) fill = fill.darker(125);
            p.setPen(QColor(255, 255, 255, 120));
            p.setBrush(fill);
            p.drawRoundedRect(plate, 3, 3);
        }
        QPen pen(glyphColor, 1.6);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        QPointF c = plate.center();
        // Both glyphs centre on the plate: the minimize bar is 8 px wide and 3 px below centre,
        // and the cross spans 7 px each way.
        if (glyph_ == Minimize) {
            p.drawLine(QPointF(c.x() - 4, c.y() + 3), QPointF(c.x() + 4, c.y() + 3));
        } else {
            p.drawLine(QPointF(c.x() - 3.5, c.y() - 3.5), QPointF(c.x() + 3.5, c.y() + 3.5));
            p.drawLine(QPointF(c.x() + 3.5, c.y() - 3.5), QPointF(c.x() - 3.5, c.y() + 3.5));
        }
    }

private:
    Glyph glyph_;
};

} // namespace

// The frame line around the window, drawn above every child so that the
// panels reaching the window's edge do not hide it.
class TsuiForm::Outline : public QWidget {
public:
    explicit Outline(TsuiForm* form) : QWidget(form), form_(form) {
        // Clicks pass through the overlay to the widgets under it, and only the line itself is
        // painted.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (form_->borderWidth_ <= 0) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset is half the pen width so the whole stroke stays inside the widget; a width of
        // 2 insets the path by 1 px on each side.
        qreal half = form_->borderWidth_ / 2.0;
        QPen pen(form_->frameColor_, form_->borderWidth_);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(RoundedOutline(QRectF(rect()).adjusted(half, half, -half, -half),
                                  form_->roundCorner_));
    }

private:
    TsuiForm* form_;
};

TsuiForm::TsuiForm(QWidget* parent) : QWidget(parent) {
    // The buttons and the overlay must all exist before Relayout, which moves and raises all
    // three.
    minimize_ = new CaptionButton(CaptionButton::Minimize, this);
    minimize_->setObjectName(QStringLiteral("suiMinimizeButton"));
    minimize_->setToolTip(Text("最小化"));
    close_ = new CaptionButton(CaptionButton::Close, this);
    close_->setObjectName(QStringLiteral("suiCloseButton"));
    close_->setToolTip(Text("关闭"));
    // The buttons act on the top-level window, not on the form itself.
    connect(minimize_, &QToolButton::clicked, this, [this] { window()->showMinimized(); });
    connect(close_, &QToolButton::clicked, this, [this] { window()->close(); });
    outline_ = new Outline(this);
    Relayout();
}

// The frame line is painted by the overlay, a separate widget, so it must be repainted too.
void TsuiForm::SetFrameColor(const QColor& c) { frameColor_ = c; update(); outline_->update(); }
void TsuiForm::SetFaceColor(const QColor& c) { faceColor_ = c; update(); }
void TsuiForm::SetTitleColor(const QColor& c) { titleColor_ = c; update(); }
void TsuiForm::SetTitleColorTo(const QColor& c) { titleColorTo_ = c; update(); }
void TsuiForm::SetTitleTextColor(const QColor& c) {
    titleTextColor_ = c;
    // Both pointers were made as CaptionButton in the constructor, so the casts hold.
    static_cast<CaptionButton*>(minimize_)->glyphColor = c;
    static_cast<CaptionButton*>(close_)->glyphColor = c;
    update();
}
void TsuiForm::SetBorderWidth(int width) { borderWidth_ = std::max(0, width); update(); outline_->update(); }
// The corner radius changes the window mask, so this goes through Relayout rather than a plain
// repaint.
void TsuiForm::SetRoundCorner(int radius) {
    roundCorner_ = std::max(0, radius);
    Relayout();
}
void TsuiForm::SetTitleBarHeight(int height) {
    titleBarHeight_ = std::max(0, height);
    Relayout();
}

QRegion TsuiForm::WindowShape() const {
    QPainterPath path = RoundedOutline(QRectF(rect()), roundCorner_);
    return QRegion(path.toFillPolygon().toPolygon());
}

QRect TsuiForm::IconRect() const {
    int side = 16;
    // With a 24 px title bar the 16 px icon sits at (6, 4); painting and the icon click both use
    // this box.
    return {6, (titleBarHeight_ - side) / 2, side, side};
}

void TsuiForm::Relayout() {
    // With a 400 px wide form and a 24 px bar, close lands at (373, 3) and minimize at (350, 3).
    int y = (titleBarHeight_ - close_->height()) / 2;
    close_->move(width() - close_->width() - 6, y);
    minimize_->move(close_->x() - minimize_->width() - 2, y);
    outline_->setGeometry(rect());
    outline_->raise();
    // A frame that covers a window of its own gives that window its shape.
    QWidget* win = window();
    // The mask is set only when the form exactly fills a frameless top-level window other than
    // itself; a radius of 0 clears the mask.
    if (win != this && win->windowFlags().testFlag(Qt::FramelessWindowHint) &&
        geometry() == win->rect())
        win->setMask(roundCorner_ > 0 ? WindowShape() : QRegion());
    update();
}

void TsuiForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Relayout();
}

// Children added later (by the form's layout code) must stay under the
// frame line and the caption buttons.
void TsuiForm::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    // ChildPolished can arrive while the constructor is still making children, before outline_
    // exists, hence the null checks.
    if (event->type() == QEvent::ChildPolished && outline_ && close_) {
        minimize_->raise();
        close_->raise();
        outline_->raise();
    }
}

bool TsuiForm::event(QEvent* event) {
    if (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::WindowIconChange)
        update();
    // After a parent change or a show, window() and its flags may differ, so the mask and the
    // layout are redone.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) Relayout();
    return QWidget::event(event);
}

void TsuiForm::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), faceColor_);
    // With no title bar, only the face is painted.
    if (titleBarHeight_ <= 0) return;

    QRect bar(0, 0, width(), titleBarHeight_);
    QLinearGradient shade(0, 0, 0, bar.height());
    // The top is 18% lighter than the title colour, and the bar ends in a dark line at its bottom
    // and a faint white line one pixel below its top.
    shade.setColorAt(0, titleColor_.lighter(118));
    shade.setColorAt(0.5, titleColor_);
    shade.setColorAt(1, titleColorTo_);
    p.fillRect(bar, shade);
    p.setPen(titleColorTo_.darker(130));
    p.drawLine(0, bar.bottom(), width(), bar.bottom());
    p.setPen(QColor(255, 255, 255, 60));
    p.drawLine(0, 1, width(), 1);

    QIcon icon = window()->windowIcon();
    QRect iconBox = IconRect();
    if (!icon.isNull()) icon.paint(&p, iconBox);

    QFont font = this->font();
    font.setBold(true);
    p.setFont(font);
    // The title box runs from 6 px right of the icon to 6 px left of the minimize button, and a
    // title too long for it ends in an ellipsis.
    QRect textBox(iconBox.right() + 6, 0, minimize_->x() - iconBox.right() - 12, titleBarHeight_);
    QString title = fontMetrics().elidedText(window()->windowTitle(), Qt::ElideRight, textBox.width());
    // A translucent copy offset by one pixel gives the text a shadow.
    p.setPen(QColor(0, 0, 0, 70));
    p.drawText(textBox.translated(1, 1), Qt::AlignVCenter | Qt::AlignLeft, title);
    p.setPen(titleTextColor_);
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, title);
}

void TsuiForm::ShowSystemMenu(QPoint at) {
    QWidget* win = window();
    QMenu menu(this);
    QAction* minimize = menu.addAction(Text("最小化(&N)"));
    menu.addSeparator();
    QAction* close = menu.addAction(Text("关闭(&C)\tAlt+F4"));
    // A dismissed menu returns null here, so neither action runs.
    QAction* chosen = menu.exec(at);
    if (chosen == minimize) win->showMinimized();
    if (chosen == close) win->close();
}

void TsuiForm::mousePressEvent(QMouseEvent* event) {
    QPoint pos = event->position().toPoint();
    // Presses below the title bar are handled normally; a left press on the icon opens the menu
    // under it, and a right press anywhere in the bar opens it at the cursor.
    if (pos.y() >= titleBarHeight_) return QWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && IconRect().contains(pos)) {
        ShowSystemMenu(mapToGlobal(QPoint(IconRect().left(), titleBarHeight_)));
        return;
    }
    if (event->button() == Qt::RightButton) {
        ShowSystemMenu(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // The window manager moves the window when it can; otherwise we follow
    // the mouse ourselves.
    QWindow* handle = window()->windowHandle();
    // When the platform cannot start the move, the press instead records the cursor's offset from
    // the frame's top-left corner, which mouseMoveEvent keeps constant.
    if (handle && handle->startSystemMove()) return;
    dragging_ = true;
    dragOffset_ = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
}

void TsuiForm::mouseMoveEvent(QMouseEvent* event) {
    // While the press lasts, the form keeps getting move events even when the cursor leaves it.
    if (dragging_) window()->move(event->globalPosition().toPoint() - dragOffset_);
    QWidget::mouseMoveEvent(event);
}

void TsuiForm::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

} // namespace lanternix
