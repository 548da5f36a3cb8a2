#pragma once
#include <QAbstractSpinBox>
#include <cstdint>

// A text field with up and down buttons holding a whole amount (SpinEditVal of the deposit
// dialog). The text is the truth: the value is what EnteredAmount reads from it. The up and down
// buttons step by 1 within 0..999999999.
class TAmountSpinEdit : public QAbstractSpinBox {
 public:
  explicit TAmountSpinEdit(QWidget* aParent = nullptr);
  std::int64_t Value() const;
  // Writes the amount as text; the owner's change rule then formats it.
  void SetValue(std::int64_t aValue);
  QLineEdit* Editor() const { return lineEdit(); }

  void stepBy(int aSteps) override;

 protected:
  StepEnabled stepEnabled() const override;
};
