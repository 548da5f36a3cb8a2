#pragma once
// Wiring (TfrmAdministrator): create one TShiftsTab as the "Shifts" page; call
// SetContext(FncClient, FSecurityToken) whenever the link or token changes; in the selection
// handler call Clear() and then SetShopID(node is a shop ? node->ID : -1); on a disconnect
// SetShopID(-1). The tab owns its "Get Info" action (AL_Shifts). The window's AL_CloseShift
// Execute handler calls AL_CloseShiftExecute(lblShiftStart->text(), node->CurrentShift.TotalAmount).
#include "Records.h"
#include "ShopPeriodTab.h"
#include "frmCloseShift.h"

class QAction;
class QModelIndex;
class QPlainTextEdit;
class QTableView;
class TShiftsModel;
class TTransactionsList;
class TTransactionsModel;

class TShiftsTab : public TShopPeriodTab {
 public:
  explicit TShiftsTab(QWidget* aParent = nullptr);

  void SetDialogRunner(TfrmCloseShift::TDialogRunner aRunner) { FRunDialog = std::move(aRunner); }
  // Empties the shift list, the shift-transaction list and the notes box.
  void Clear();

  // "Get Info": the shop's shifts between "From:" and "To:" into ShiftsData and the shift list.
  void AL_ShiftsExecute();
  // A shift row became focused: its notes and transactions are shown.
  void cxHistoryShiftsFocusedRecordChanged(const QModelIndex& aCurrent);
  // "Close Shift" of the Main tab, for the current shop.
  void AL_CloseShiftExecute(const QString& aShiftStartText, double aTotalAmount);

  TAdminShopsShifts ShiftsData;  // the shift history last loaded

  QAction* AL_Shifts;
  QTableView* cxHistoryShifts;
  TTransactionsModel* ShiftTransactions;  // cxGridTableView1
  TTransactionsList* cxShiftTransactions;
  QPlainTextEdit* mmNotes;
  TShiftsModel* Shifts() const { return FShifts; }

 private:
  TShiftsModel* FShifts;
  TfrmCloseShift::TDialogRunner FRunDialog = TfrmCloseShift::RunModal;
};
