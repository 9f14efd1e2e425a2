/*
 * Implements a colour button and its drop-down palette. The button paints its colour as a swatch
 * next to an arrow. A click calls DropDown, which builds a new popup each time, places it below
 * the button within the screen and focuses the cell of the current colour. The popup lays out one
 * cell per palette colour in rows of eight, plus a button that opens the colour dialog. Both emit
 * Picked, which the button turns into SetSelectionColor, and the popup deletes itself when closed.
 */
#include "app/ColorPickerButton.h"

#include "app/Language.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace lanternix {
namespace {

QColor ToQColor(TColor color) {
    // The colour goes through ColorToRGB before its channels are split.
    TColor rgb = ColorToRGB(color);
    return QColor(RedOf(rgb), GreenOf(rgb), BlueOf(rgb));
}

// Alpha is dropped; only red, green and blue reach the TColor.
TColor FromQColor(const QColor& color) { return RGBColor(color.red(), color.green(), color.blue()); }

// A palette cell: a swatch with a frame that lights up under the mouse.
class ColorCell : public QAbstractButton {
public:
    ColorCell(TColor color, QWidget* parent) : QAbstractButton(parent), color_(color) {
        setFixedSize(18, 18);
        setFocusPolicy(Qt::StrongFocus);
        setToolTip(QString::fromStdString(ColorToString(color)));
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QRect box = rect().adjusted(0, 0, -1, -1);
        // A focused cell lights up as a hovered one does, so keyboard movement through the grid
        // shows.
        bool lit = underMouse() || hasFocus();
        p.setPen(lit ? QColor(40, 80, 160) : QColor(128, 128, 128));
        p.setBrush(lit ? QColor(255, 255, 255) : Qt::NoBrush);
        p.drawRect(box);
        p.fillRect(box.adjusted(2, 2, -1, -1), ToQColor(color_));
    }

private:
    TColor color_;
};

} // namespace

const std::vector<TColor>& TColorPickerButton::PaletteColors() {
    // Built once on first use. The 40 entries fill five rows of eight, and some entries are raw
    // TColor values.
    static const std::vector<TColor> colors = {
        clBlack,               RGBColor(153, 51, 0),   RGBColor(51, 51, 0),    RGBColor(0, 51, 0),
        RGBColor(0, 51, 102),  clNavy,                 RGBColor(51, 51, 153),  RGBColor(51, 51, 51),
        clMaroon,              RGBColor(255, 102, 0),  clOlive,                clGreen,
        clTeal,                clBlue,                 RGBColor(102, 102, 153), clGray,
        clRed,                 RGBColor(255, 153, 0),  RGBColor(153, 204, 0),  RGBColor(51, 153, 102),
        RGBColor(51, 204, 204), RGBColor(51, 102, 255), clPurple,              0xA4A0A0, // clMedGray
        clFuchsia,             RGBColor(255, 204, 0),  clYellow,               clLime,
        clAqua,                RGBColor(0, 204, 255),  RGBColor(153, 51, 102), clSilver,
        RGBColor(255, 153, 204), RGBColor(255, 204, 153), RGBColor(255, 255, 153), 0xC0DCC0, // clMoneyGreen
        0xF0CAA6, /* clSkyBlue */ 0xF0FBFF, /* clCream */ RGBColor(204, 153, 255), clWhite,
    };
    return colors;
}

TColorPickerButton::TColorPickerButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, &TColorPickerButton::DropDown);
}

void TColorPickerButton::SetSelectionColor(TColor color) {
    // Setting the same colour returns early, so picking the current colour again emits no signal.
    if (color == color_) return;
    color_ = color;
    setToolTip(QString::fromStdString(ColorToString(color)));
    update();
    emit SelectionColorChanged(color);
}

QSize TColorPickerButton::sizeHint() const { return {73, 22}; }

void TColorPickerButton::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TColorPickerButton::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void TColorPickerButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    QRect r = rect().adjusted(0, 0, -1, -1);
    // Flat: a frame shows only under the mouse, while pressed or focused.
    if (hover_ || isDown() || hasFocus()) {
        p.setPen(isDown() ? QColor(60, 90, 160) : QColor(110, 140, 200));
        p.setBrush(isDown() ? QColor(200, 215, 240) : QColor(228, 236, 250));
        p.drawRect(r);
    }
    const int arrowWidth = 12;
    // The swatch is inset 3 px on each side and also leaves arrowWidth pixels at the right for the
    // arrow.
    QRect swatch = r.adjusted(3, 3, -3 - arrowWidth, -3);
    p.setPen(QColor(90, 90, 90));
    p.setBrush(ToQColor(color_));
    p.drawRect(swatch);
    // clNone gets a red diagonal across its swatch.
    if (color_ == clNone) {
        p.setPen(QColor(200, 0, 0));
        p.drawLine(swatch.topLeft(), swatch.bottomRight());
    }
    // The drop-down arrow.
    QPoint c(r.right() - arrowWidth / 2 - 1, r.center().y() + 1);
    QPolygon arrow;
    arrow << QPoint(c.x() - 3, c.y() - 2) << QPoint(c.x() + 3, c.y() - 2) << QPoint(c.x(), c.y() + 1);
    p.setPen(Qt::NoPen);
    p.setBrush(isEnabled() ? QColor(40, 40, 40) : QColor(150, 150, 150));
    p.drawPolygon(arrow);
}

void TColorPickerButton::DropDown() {
    // Deleting an open popup fires its destroyed handler, which clears popup_ before the new one
    // is assigned.
    delete popup_;
    popup_ = new TColorPalettePopup(this, spacing_);
    popup_->setAttribute(Qt::WA_DeleteOnClose);
    connect(popup_, &QObject::destroyed, this, [this](QObject* gone) {
        // The comparison stops an older popup's destruction from clearing the pointer to a newer
        // one.
        if (gone == popup_) popup_ = nullptr;
    });
    connect(popup_, &TColorPalettePopup::Picked, this, [this](TColor color) {
        SetSelectionColor(color);
    });
    popup_->adjustSize();
    // Starts at the button's bottom-left corner in screen coordinates.
    QPoint at = mapToGlobal(QPoint(0, height()));
    if (QScreen* screen = this->screen()) {
        QRect area = screen->availableGeometry();
        // Moves the popup left when it would run past the screen's right edge.
        if (at.x() + popup_->width() > area.right()) at.setX(area.right() - popup_->width());
        // Flips the popup above the button when it would run past the screen's bottom.
        if (at.y() + popup_->height() > area.bottom())
            at.setY(mapToGlobal(QPoint(0, 0)).y() - popup_->height());
    }
    popup_->move(at);
    popup_->show();
    // Only a colour in the palette has a cell to focus; any other colour leaves the focus alone.
    if (QAbstractButton* current = popup_->Cell(color_)) current->setFocus();
}

TColorPalettePopup::TColorPalettePopup(TColorPickerButton* owner, int spacing)
    : QFrame(owner, Qt::Popup) {
    setObjectName(QStringLiteral("ColorPalettePopup"));
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(250, 250, 250));
    setPalette(pal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(spacing, spacing, spacing, spacing);
    column->setSpacing(spacing);
    auto* grid = new QGridLayout;
    grid->setSpacing(spacing / 2);
    const auto& colors = TColorPickerButton::PaletteColors();
    for (int i = 0; i < static_cast<int>(colors.size()); ++i) {
        TColor color = colors[static_cast<std::size_t>(i)];
        auto* cell = new ColorCell(color, this);
        // Index i goes to row i/8, column i%8: index 9 sits at row 1, column 1.
        grid->addWidget(cell, i / 8, i % 8);
        cells_.emplace_back(color, cell);
        connect(cell, &QAbstractButton::clicked, this, [this, color] {
            emit Picked(color);
            close();
        });
    }
    column->addLayout(grid);

    auto* more = new QPushButton(Text("其他颜色..."), this);
    more->setObjectName(QStringLiteral("MoreColorsButton"));
    more->setFlat(true);
    column->addWidget(more);
    connect(more, &QPushButton::clicked, this, [this, owner] {
        // The popup is hidden while the modal dialog runs, and the close afterwards deletes it
        // through WA_DeleteOnClose.
        hide();
        QColor start = ToQColor(owner->SelectionColor());
        QColor chosen = QColorDialog::getColor(start, owner->window(), Text("颜色"));
        // A cancelled dialog gives an invalid colour, so nothing is picked.
        if (chosen.isValid()) emit Picked(FromQColor(chosen));
        close();
    });
}

QAbstractButton* TColorPalettePopup::Cell(TColor color) const {
    // Linear search; the first cell with an equal colour wins.
    for (const auto& [value, cell] : cells_) {
        if (value == color) return cell;
    }
    return nullptr;
}

} // namespace lanternix
