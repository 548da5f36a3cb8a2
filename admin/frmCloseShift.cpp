/*
 * Builds the close-shift dialog and sends the close request. CloseShift fills the start and total
 * labels and clears the notes. It then lets the injected runner show the dialog. Only when the
 * runner returns true does it serialize a TShiftClose with the token, shop and notes and pass it
 * to aExec. The runner can be swapped, so callers can show the dialog modally or script its
 * result. The dialog lives on the stack for the length of the call.
 */
#include "frmCloseShift.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include "Commands.h"
#include "DialogLayout.h"
#include "MainTab.h"
#include "Records.h"
#include "Serializer.h"

TfrmCloseShift::TfrmCloseShift(QWidget* aOwner) : QDialog(aOwner) {
  setWindowTitle(QCoreApplication::translate("TfrmCloseShift", "Close shift"));
  setAccessibleDescription(
      QCoreApplication::translate("TfrmCloseShift", "Closes the shop's current shift with a note"));
  QFont large(QStringLiteral("Tahoma"));
  large.setPixelSize(21);
  lblShiftStart = new QLabel(this);
  lblShiftStart->setFont(large);
  lblShiftTotalBalance = new QLabel(this);
  lblShiftTotalBalance->setFont(large);
  mmNotes = new QPlainTextEdit(this);
  mmNotes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mmNotes->setTabChangesFocus(true);
  CreateOkCancelButtons(this, btnOK, btnCancel);

  auto* form = new QFormLayout;
  form->addRow(QCoreApplication::translate("TfrmCloseShift", "Shift Start"), lblShiftStart);
  form->addRow(QCoreApplication::translate("TfrmCloseShift", "Shift Total Balance"), lblShiftTotalBalance);
  form->addRow(QCoreApplication::translate("TfrmCloseShift", "Notes"), mmNotes);
  LayOutDialog(this, form, btnOK, btnCancel);
  mmNotes->setMinimumSize(360, 120);

  // Only OK is connected here, and it goes straight to accept, so no input check stands between OK
  // and closing.
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

void TfrmCloseShift::showEvent(QShowEvent* aEvent) {
  // The base handler runs first. The screen falls back to the primary screen when the widget
  // reports none, and the move is skipped if both are null.
  QDialog::showEvent(aEvent);
  // Centred on the screen, not on the window that opened it.
  if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

void TfrmCloseShift::CloseShift(const TCommandExec& aExec, const std::string& aSecurityToken, int32_t aShopID,
                                const QString& aShiftStartText, double aTotalAmount, QWidget* aOwner,
                                const TDialogRunner& aRunDialog) {
  // -1 marks no current shop, so the call returns before any dialog is built: nothing is shown and
  // nothing is sent.
  if (aShopID == -1) return;
  TfrmCloseShift dialog(aOwner);
  dialog.lblShiftStart->setText(aShiftStartText);
  dialog.lblShiftTotalBalance->setText(FormatAmountLabel(aTotalAmount) +
                                       QCoreApplication::translate("TfrmCloseShift", " credits"));
  dialog.mmNotes->clear();
  // A false result from the runner, such as Cancel or closing the window, ends the call here
  // without sending anything.
  if (!aRunDialog(dialog)) return;

  TShiftClose request;
  request.fConnection.sSecurityToken = aSecurityToken;
  request.ShopID = aShopID;
  // The notes go as typed, untrimmed and possibly empty, converted to a UTF-8 std::string.
  request.Notes = dialog.mmNotes->toPlainText().toStdString();
  aExec(cmdCloseShift, TSerializer::ToBytes(request));  // the answer is not examined
}
