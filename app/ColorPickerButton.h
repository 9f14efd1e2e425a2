// TColorPickerButton: a flat button that shows a colour and, when clicked,
// drops down a palette of plain colours (no system colours) with a way to
// any other colour.
#pragma once

#include "raster/Color.h"

#include <QAbstractButton>
#include <QFrame>

#include <vector>

class QGridLayout;

namespace lanternix {

class TColorPalettePopup;

class TColorPickerButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(int popupSpacing READ PopupSpacing WRITE SetPopupSpacing)

public:
    explicit TColorPickerButton(QWidget* parent = nullptr);

    TColor SelectionColor() const { return color_; }
    void SetSelectionColor(TColor color);

    int PopupSpacing() const { return spacing_; }
    void SetPopupSpacing(int spacing) { spacing_ = spacing; }

    // The colours the palette offers, in rows of eight.
    static const std::vector<TColor>& PaletteColors();

    // Opens the palette under the button (what a click does).
    void DropDown();
    TColorPalettePopup* Popup() const { return popup_; }

    QSize sizeHint() const override;

signals:
    void SelectionColorChanged(lanternix::TColor color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    TColor color_ = clBlack;
    int spacing_ = 8;
    bool hover_ = false;
    TColorPalettePopup* popup_ = nullptr;
};

// The drop-down palette: one cell per colour, then "其他颜色..." for the
// colour dialog. Picking a colour closes it.
class TColorPalettePopup : public QFrame {
    Q_OBJECT

public:
    TColorPalettePopup(TColorPickerButton* owner, int spacing);
    // The cell button of a palette colour (for keyboard use and tests).
    QAbstractButton* Cell(TColor color) const;

signals:
    void Picked(lanternix::TColor color);

private:
    std::vector<std::pair<TColor, QAbstractButton*>> cells_;
};

} // namespace lanternix
