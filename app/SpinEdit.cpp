/*
 * Implements the whole-number spin box. The line edit's text is the only store of the value: Value
 * parses it on each call. SetValue, the arrows and losing the focus write a clamped number back,
 * and validate limits what typing can put there.
 */
#include "app/SpinEdit.h"

#include "raster/Color.h"

#include <QLineEdit>

#include <algorithm>
#include <limits>

namespace lanternix {

TAdvSpinEdit::TAdvSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setAccelerated(true);
    lineEdit()->setText(QStringLiteral("0"));
    // Every text change emits Changed. SetValue skips an unchanged text, so setting the same value
    // emits nothing.
    connect(lineEdit(), &QLineEdit::textChanged, this, &TAdvSpinEdit::Changed);
}

void TAdvSpinEdit::SetMinValue(int value) { min_ = value; }
void TAdvSpinEdit::SetMaxValue(int value) { max_ = value; }

int TAdvSpinEdit::Clamp(std::int64_t value) const {
    // std::max keeps the upper bound at least min_, so a max below min collapses to min_. With min
    // 5 and max 3, 9 clamps to 5.
    if (HasRange()) value = std::clamp<std::int64_t>(value, min_, std::max(min_, max_));
    // A second clamp narrows to int, since stepBy's sum can leave int's range. INT_MAX + 1 becomes
    // INT_MAX.
    return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

int TAdvSpinEdit::Value() const {
    auto value = TryStrToInt(lineEdit()->text().trimmed().toStdString());
    // Text that is not a number reads as min_, which is 0 in a box without range.
    return value ? *value : min_;
}

void TAdvSpinEdit::SetValue(int value) {
    QString text = QString::number(Clamp(value));
    if (text != lineEdit()->text()) lineEdit()->setText(text);
}

void TAdvSpinEdit::stepBy(int steps) {
    // The sum is widened to 64 bits before adding, so a step past INT_MAX cannot overflow.
    SetValue(Clamp(static_cast<std::int64_t>(Value()) + steps));
    selectAll();
}

QAbstractSpinBox::StepEnabled TAdvSpinEdit::stepEnabled() const {
    if (isReadOnly() || !HasRange()) return StepUpEnabled | StepDownEnabled;
    StepEnabled enabled = StepNone;
    int value = Value();
    if (value < max_) enabled |= StepUpEnabled;
    if (value > min_) enabled |= StepDownEnabled;
    return enabled;
}

QValidator::State TAdvSpinEdit::validate(QString& input, int&) const {
    // What can be typed: an optional sign and decimal digits.
    if (input.size() > 11) return QValidator::Invalid;
    for (int i = 0; i < input.size(); ++i) {
        QChar c = input[i];
        bool sign = i == 0 && (c == u'-' || c == u'+');
        if (!sign && (c < u'0' || c > u'9')) return QValidator::Invalid;
    }
    return QValidator::Acceptable;
}

void TAdvSpinEdit::focusOutEvent(QFocusEvent* event) {
    // A box without range keeps its typed text as it is.
    if (HasRange()) SetValue(Value());
    QAbstractSpinBox::focusOutEvent(event);
}

} // namespace lanternix
