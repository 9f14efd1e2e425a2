// TAdvSpinEdit: a box for a whole number, typed or stepped with the arrows.
//
// Its value is the whole number of its text, or MinValue when the text is
// not one (an empty box of a box without range reads 0). A value set by the
// program, a step of the arrows, and the text when the box loses the focus
// are clamped into MinValue..MaxValue, except when both are 0, which means
// no range at all.
#pragma once

#include <QAbstractSpinBox>

#include <cstdint>

namespace lanternix {

class TAdvSpinEdit : public QAbstractSpinBox {
    Q_OBJECT
    Q_PROPERTY(int minValue READ MinValue WRITE SetMinValue)
    Q_PROPERTY(int maxValue READ MaxValue WRITE SetMaxValue)
    Q_PROPERTY(int value READ Value WRITE SetValue NOTIFY Changed USER true)

public:
    explicit TAdvSpinEdit(QWidget* parent = nullptr);

    int MinValue() const { return min_; }
    int MaxValue() const { return max_; }
    void SetMinValue(int value);
    void SetMaxValue(int value);
    bool HasRange() const { return min_ != 0 || max_ != 0; }

    int Value() const;
    void SetValue(int value);

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;

signals:
    // Every change of the text: typing, the arrows, and values the program
    // sets.
    void Changed();

protected:
    StepEnabled stepEnabled() const override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int Clamp(std::int64_t value) const;

    int min_ = 0;
    int max_ = 0;
};

} // namespace lanternix
