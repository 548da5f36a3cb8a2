#pragma once
#include <QAbstractSpinBox>
#include <cstdint>

// A text field with up and down buttons holding a whole amount (SpinEditVal of the deposit
// dialog). The text is the truth: the value is what EnteredAmount reads from it. The up and down
// buttons step by 1 within 0..999999999.
//
// The field takes digits only and holds at most nine significant digits: another typed character,
// or a digit beyond the ninth, is ignored. A paste may hold digits and the thousands separator the
// field shows; anything else (a decimal point, letters, more than nine digits) refuses the whole
// paste and shows a hint beside the field, so that no amount is silently changed.
class TAmountSpinEdit : public QAbstractSpinBox {
 public:
  explicit TAmountSpinEdit(QWidget* aParent = nullptr);
  std::int64_t Value() const;
  // Writes the amount as text; the owner's change rule then formats it.
  void SetValue(std::int64_t aValue);
  QLineEdit* Editor() const { return lineEdit(); }

  // The hint shown for the last refused paste (empty: none refused since the field was created).
  QString PasteHint() const { return FPasteHint; }

  void stepBy(int aSteps) override;
  QValidator::State validate(QString& aInput, int& aPos) const override;

 protected:
  StepEnabled stepEnabled() const override;
  void keyPressEvent(QKeyEvent* aEvent) override;
  void contextMenuEvent(QContextMenuEvent* aEvent) override;
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

 private:
  void RefusePaste(const QString& aHint) const;

  QString FAccepted;      // the text as it was before the change being validated
  bool FPasting = false;  // a paste (keys, context menu or middle button) is being applied
  mutable QString FPasteHint;
};
