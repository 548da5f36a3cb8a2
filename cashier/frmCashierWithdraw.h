#pragma once
#include <QDialog>

class QAction;
class QLabel;

// The withdraw dialog: confirm the withdrawal that its label names.
class TfrmCashierWithdraw : public QDialog {
 public:
  explicit TfrmCashierWithdraw(QWidget* aOwner = nullptr);

  QLabel* lblWithdraw;
  QAction* AL_OK;
  QAction* AL_Cancel;
};
