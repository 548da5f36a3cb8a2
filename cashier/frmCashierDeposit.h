#pragma once
#include <QDialog>

class QAction;
class QLabel;
class QPushButton;
class TAmountSpinEdit;

// The deposit dialog: choose an amount. Read Deposit after it closes (0 unless OK was used).
// While the field holds no amount, a hint under it says why and OK is refused.
class TfrmCashierDeposit : public QDialog {
 public:
  explicit TfrmCashierDeposit(QWidget* aOwner = nullptr);

  double Deposit = 0;

  TAmountSpinEdit* SpinEditVal;
  QLabel* lblHint;  // why the field holds no amount, or why a quick amount was refused; empty otherwise
  QAction* AL_100;
  QAction* AL_500;
  QAction* AL_1000;
  QAction* AL_5000;
  QAction* AL_OK;
  QAction* AL_Cancel;

  void reject() override;

 protected:
  void showEvent(QShowEvent* aEvent) override;

 private:
  void FormShow();
  void SpinEditValPropertiesChange();
  void ShowHint(const QString& aHint);
  void QuickAmountExecute(int aAmount);
  void AL_OKExecute();
  QPushButton* ActionButton(QAction* aAction, int aWidth, int aHeight);
};
