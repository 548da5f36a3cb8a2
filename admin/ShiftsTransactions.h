#pragma once
// Wiring: TShiftsTab shows the focused shift's transactions in a TTransactionsList over a
// TTransactionsModel with the Shifts captions. The manager window can show its current-shift
// list (cxNoLimitTransactions) the same way: `new TTransactionsList(&FState.NoLimitTransactions, page)`.
#include <QWidget>

class QTableView;
class TTransactionsModel;

// A transaction list with its footer of sums under the amount columns. The "In / Out" cells are
// drawn empty (background only); that column shows only its footer sum.
class TTransactionsList : public QWidget {
 public:
  explicit TTransactionsList(TTransactionsModel* aModel, QWidget* aParent = nullptr);

  QTableView* View() const { return FView; }
  TTransactionsModel* Model() const { return FModel; }
  QWidget* Footer() const { return FFooter; }

 private:
  TTransactionsModel* FModel;
  QTableView* FView;
  QWidget* FFooter;
};
