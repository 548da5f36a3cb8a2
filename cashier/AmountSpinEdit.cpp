/*
 * Wires the amount spin box's text to the amount helpers. Each text change is passed through
 * RegroupAfterEdit against the previous text, the result is written back only when it differs, and
 * OnChanged fires afterwards. Value, the step buttons and their enabling read the amount from the
 * current text on each call, so no amount is kept apart from the text.
 */
#include "cashier/AmountSpinEdit.h"

#include <QLineEdit>
#include <algorithm>

#include "base/NumberFormat.h"

TAmountSpinEdit::TAmountSpinEdit(QWidget* aParent) : QAbstractSpinBox(aParent) {
  setObjectName(QStringLiteral("SpinEditVal"));
  setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  setAccelerated(true);
  connect(lineEdit(), &QLineEdit::textChanged, this, [this](const QString& aText) { TextChanged(aText); });
}

TAmountEntry TAmountSpinEdit::Entry() const { return ReadAmount(text(), FormatSettings().ThousandSeparator); }

std::int64_t TAmountSpinEdit::Value() const {
  const TAmountEntry entry = Entry();
  return entry.Valid ? entry.Amount : -1;
}

void TAmountSpinEdit::SetValue(std::int64_t aValue) { lineEdit()->setText(AmountText(aValue)); }

void TAmountSpinEdit::TextChanged(const QString& aText) {
  // setText below fires textChanged again, and this flag makes that nested call return at once, so
  // the text is not regrouped twice and OnChanged runs once per edit.
  if (FRegrouping) return;
  int cursor = lineEdit()->cursorPosition();
  const QString grouped = RegroupAfterEdit(FPrevious, aText, FormatSettings().ThousandSeparator, cursor);
  if (grouped != aText) {
    FRegrouping = true;
    lineEdit()->setText(grouped);
    lineEdit()->setCursorPosition(cursor);
    FRegrouping = false;
  }
  // The grouped text is what the field shows, so the next edit is compared with it.
  FPrevious = grouped;
  if (OnChanged) OnChanged();
}

void TAmountSpinEdit::stepBy(int aSteps) {
  const std::int64_t value = Value();
  // While the text is no amount, the buttons do nothing rather than overwrite what the user typed.
  if (value < 0) return;
  SetValue(std::clamp<std::int64_t>(value + aSteps, 0, MaxEnteredAmount));
}

QAbstractSpinBox::StepEnabled TAmountSpinEdit::stepEnabled() const {
  const std::int64_t value = Value();
  StepEnabled result = StepNone;
  if (value < 0) return result;
  if (value < MaxEnteredAmount) result |= StepUpEnabled;
  if (value > 0) result |= StepDownEnabled;
  return result;
}

// Every text is taken as the user wrote it; whether it is an amount is the field's hint, not a
// filter on the keys.
QValidator::State TAmountSpinEdit::validate(QString&, int&) const { return QValidator::Acceptable; }

void TAmountSpinEdit::fixup(QString&) const {}
