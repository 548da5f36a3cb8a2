#include "AmountSpinEdit.h"

#include <QLineEdit>
#include <algorithm>

#include "AmountField.h"

TAmountSpinEdit::TAmountSpinEdit(QWidget* aParent) : QAbstractSpinBox(aParent) {
  setObjectName(QStringLiteral("SpinEditVal"));
  setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  setAccelerated(true);
}

std::int64_t TAmountSpinEdit::Value() const { return EnteredAmount(text()); }

void TAmountSpinEdit::SetValue(std::int64_t aValue) { lineEdit()->setText(QString::number(aValue)); }

void TAmountSpinEdit::stepBy(int aSteps) { SetValue(std::clamp<std::int64_t>(Value() + aSteps, 0, MaxEnteredAmount)); }

QAbstractSpinBox::StepEnabled TAmountSpinEdit::stepEnabled() const {
  const std::int64_t value = Value();
  StepEnabled result = StepNone;
  if (value < MaxEnteredAmount) result |= StepUpEnabled;
  if (value > 0) result |= StepDownEnabled;
  return result;
}
