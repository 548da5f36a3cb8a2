#pragma once
// Wiring: the manager window's AL_CloseShift Execute handler calls
//   FShiftsTab->AL_CloseShiftExecute(lblShiftStart->text(), node->CurrentShift.TotalAmount);
// (TShiftsTab knows the link, the token and the current shop) or, without the tab,
//   TfrmCloseShift::CloseShift(exec, token, shopID, lblShiftStart->text(), total, this, runner).
#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "CommandExec.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

// Ends a shop's shift with a note. No validation: "OK" always closes with the OK result.
class TfrmCloseShift : public QDialog {
 public:
  explicit TfrmCloseShift(QWidget* aOwner = nullptr);

  QLabel* lblShiftStart;
  QLabel* lblShiftTotalBalance;
  QPlainTextEdit* mmNotes;
  QPushButton* btnOK;
  QPushButton* btnCancel;

  // Shows a dialog modally; true when it ended with OK.
  using TDialogRunner = std::function<bool(QDialog& aDialog)>;
  static bool RunModal(QDialog& aDialog) { return aDialog.exec() == QDialog::Accepted; }

  // "Close Shift": shows the Main tab's start text as displayed and the shift's total in the
  // amount label format followed by " credits"; on OK sends cmdCloseShift with the notes as typed
  // (possibly empty). Nothing is reloaded: the new shift arrives with the shop's next push.
  // With no current shop (aShopID -1) nothing happens.
  static void CloseShift(const TCommandExec& aExec, const std::string& aSecurityToken, int32_t aShopID,
                         const QString& aShiftStartText, double aTotalAmount, QWidget* aOwner,
                         const TDialogRunner& aRunDialog = RunModal);

 protected:
  void showEvent(QShowEvent* aEvent) override;
};
