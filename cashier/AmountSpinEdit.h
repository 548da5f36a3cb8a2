#pragma once
#include <QAbstractSpinBox>
#include <cstdint>
#include <functional>

#include "cashier/AmountField.h"

// A text field with up and down buttons holding a whole amount (SpinEditVal of the deposit
// dialog). It takes every character typed or pasted as it comes and reads the amount from its text
// (ReadAmount): a text that is no amount stays as the user wrote it, with a hint, until corrected.
// The only change it makes itself is the grouping of the digits of an amount. The up and down
// buttons step by 1 within 0..999999999 while the text is an amount.
class TAmountSpinEdit : public QAbstractSpinBox {
 public:
  explicit TAmountSpinEdit(QWidget* aParent = nullptr);

  // What the text says now.
  TAmountEntry Entry() const;
  // The amount, -1 while the text is none.
  std::int64_t Value() const;
  // Writes the amount as the field shows it.
  void SetValue(std::int64_t aValue);
  QLineEdit* Editor() const { return lineEdit(); }
  // Runs after every change of the text, once the field has grouped it.
  std::function<void()> OnChanged;

  void stepBy(int aSteps) override;
  QValidator::State validate(QString& aInput, int& aPos) const override;
  void fixup(QString& aInput) const override;

 protected:
  StepEnabled stepEnabled() const override;

 private:
  void TextChanged(const QString& aText);

  QString FPrevious;  // the text before the change being handled
  bool FRegrouping = false;
};
