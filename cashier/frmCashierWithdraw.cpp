/*
 * Builds the withdraw confirmation: a large centred label above OK and Cancel, where OK accepts
 * and Cancel or Escape rejects. No amount is entered or checked in the dialog itself.
 */
#include "cashier/frmCashierWithdraw.h"

#include <QCoreApplication>

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "cashier/FormSetup.h"

TfrmCashierWithdraw::TfrmCashierWithdraw(QWidget* aOwner) : QDialog(aOwner) {
  SetUpFixedDialog(this, QStringLiteral("frmCashierWithdraw"),
                   QCoreApplication::translate("TfrmCashierWithdraw", "Withdraw"), 13, 390, 114);
  setAccessibleDescription(
      QCoreApplication::translate("TfrmCashierWithdraw", "Pays credits out to the player; Escape cancels"));

  lblWithdraw = new QLabel(this);
  lblWithdraw->setObjectName(QStringLiteral("lblWithdraw"));
  lblWithdraw->setFont(TahomaFont(19));
  // Left empty by the constructor; the public label carries the text naming the withdrawal.
  lblWithdraw->setAlignment(Qt::AlignCenter);

  AL_OK = AddNamedAction(this, QStringLiteral("AL_OK"), QCoreApplication::translate("TfrmCashierWithdraw", "OK"));
  // Return and Enter accept at once: the dialog only confirms.
  AL_OK->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
  AL_Cancel =
      AddNamedAction(this, QStringLiteral("AL_Cancel"), QCoreApplication::translate("TfrmCashierWithdraw", "Cancel"));
  AL_Cancel->setShortcut(QKeySequence(Qt::Key_Escape));
  connect(AL_OK, &QAction::triggered, this, &QDialog::accept);
  connect(AL_Cancel, &QAction::triggered, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QAction* action : {AL_OK, AL_Cancel}) {
    auto* button = new QPushButton(action->text(), this);
    // "AL_OK" gives "btnOK" and "AL_Cancel" gives "btnCancel".
    button->setObjectName(QStringLiteral("btn") + action->objectName().mid(3));
    button->setFixedSize(90, 30);
    // No auto-default, so Enter does not press a focused button; it reaches AL_OK through its
    // shortcut.
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, action, &QAction::trigger);
    buttons->addWidget(button);
  }
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  // Stretch factor 1: the label takes the height the buttons leave.
  layout->addWidget(lblWithdraw, 1);
  layout->addLayout(buttons);
}
