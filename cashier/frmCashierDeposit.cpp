/*
 * Builds the deposit dialog, keeps its amount field, hint and OK action in step, and leaves the
 * booked amount in Deposit. Each change of the field runs SpinEditValPropertiesChange, which shows
 * the entry's hint and enables OK only for a valid amount. Each non-spontaneous show resets
 * Deposit and the field to 0, OK copies a valid amount into Deposit and accepts, and reject zeroes
 * Deposit.
 */
#include "cashier/frmCashierDeposit.h"

#include <QCoreApplication>

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include "cashier/AmountField.h"
#include "cashier/AmountSpinEdit.h"
#include "cashier/FormSetup.h"
#include "widgets/Platform.h"

TfrmCashierDeposit::TfrmCashierDeposit(QWidget* aOwner) : QDialog(aOwner) {
  // A line under the field for its hint: 22 pixels more than the amount alone needs.
  SetUpFixedDialog(this, QStringLiteral("frmCashierDeposit"),
                   QCoreApplication::translate("TfrmCashierDeposit", "Deposit"), 11, 339, 151);

  // The four quick-amount actions get no shortcut; only their buttons trigger them.
  AL_100 = AddNamedAction(this, QStringLiteral("AL_100"), QStringLiteral("100"));
  AL_500 = AddNamedAction(this, QStringLiteral("AL_500"), QStringLiteral("500"));
  AL_1000 = AddNamedAction(this, QStringLiteral("AL_1000"), QStringLiteral("1000"));
  AL_5000 = AddNamedAction(this, QStringLiteral("AL_5000"), QStringLiteral("5000"));
  AL_OK = AddNamedAction(this, QStringLiteral("AL_OK"), QCoreApplication::translate("TfrmCashierDeposit", "OK"));
  // Return and Enter both book, through the same validity check as the OK button.
  AL_OK->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
  AL_Cancel =
      AddNamedAction(this, QStringLiteral("AL_Cancel"), QCoreApplication::translate("TfrmCashierDeposit", "Cancel"));
  AL_Cancel->setShortcut(QKeySequence(Qt::Key_Escape));
  // Window context: these shortcuts fire only while this dialog's window is active.
  for (QAction* action : {AL_OK, AL_Cancel}) action->setShortcutContext(Qt::WindowShortcut);

  connect(AL_100, &QAction::triggered, this, [this] { QuickAmountExecute(100); });
  connect(AL_500, &QAction::triggered, this, [this] { QuickAmountExecute(500); });
  connect(AL_1000, &QAction::triggered, this, [this] { QuickAmountExecute(1000); });
  connect(AL_5000, &QAction::triggered, this, [this] { QuickAmountExecute(5000); });
  connect(AL_OK, &QAction::triggered, this, [this] { RunGuarded([this] { AL_OKExecute(); }); });
  connect(AL_Cancel, &QAction::triggered, this, &TfrmCashierDeposit::reject);

  SpinEditVal = new TAmountSpinEdit(this);
  SpinEditVal->setFont(TahomaFont(16));
  // Named for screen readers: the dialog has no label beside its amount.
  SpinEditVal->setAccessibleName(QCoreApplication::translate("TfrmCashierDeposit", "Amount"));
  SpinEditVal->setAccessibleDescription(
      QCoreApplication::translate("TfrmCashierDeposit", "The credits to deposit; Enter books them, Escape cancels"));
  setAccessibleDescription(QCoreApplication::translate(
      "TfrmCashierDeposit", "Deposits credits to the player: type the amount or pick 100, 500, 1000 or 5000"));
  // Runs on each change the field reports, so OK's enabled state follows the current entry.
  SpinEditVal->OnChanged = [this] { RunGuarded([this] { SpinEditValPropertiesChange(); }); };
  lblHint = new QLabel(this);
  lblHint->setObjectName(QStringLiteral("lblHint"));
  lblHint->setWordWrap(true);
  QPalette hintPalette = lblHint->palette();
  hintPalette.setColor(QPalette::WindowText, QColor(200, 0, 0));
  lblHint->setPalette(hintPalette);

  auto* quick = new QHBoxLayout;
  for (QAction* action : {AL_100, AL_500, AL_1000, AL_5000}) quick->addWidget(ActionButton(action, 75, 40));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ActionButton(AL_OK, 90, 30));
  buttons->addWidget(ActionButton(AL_Cancel, 90, 30));
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addLayout(quick);
  layout->addWidget(SpinEditVal);
  layout->addWidget(lblHint);
  layout->addLayout(buttons);
}

QPushButton* TfrmCashierDeposit::ActionButton(QAction* aAction, int aWidth, int aHeight) {
  auto* button = new QPushButton(aAction->text(), this);
  // "AL_100" becomes "btn100" and "AL_OK" becomes "btnOK": the first three characters are dropped.
  button->setObjectName(QStringLiteral("btn") + aAction->objectName().mid(3));
  button->setFixedSize(aWidth, aHeight);
  // No auto-default, so Enter does not press a focused button; it reaches AL_OK through its
  // shortcut.
  button->setAutoDefault(false);
  // Clicks do not take focus, so the amount field keeps it while quick amounts are picked.
  button->setFocusPolicy(Qt::TabFocus);
  connect(button, &QPushButton::clicked, aAction, &QAction::trigger);
  // Disabling AL_OK greys its button too.
  connect(aAction, &QAction::changed, button, [button, aAction] { button->setEnabled(aAction->isEnabled()); });
  return button;
}

void TfrmCashierDeposit::showEvent(QShowEvent* aEvent) {
  QDialog::showEvent(aEvent);
  // Spontaneous shows come from the window system, such as a restore after minimising; only a show
  // the program asked for resets the dialog.
  if (!aEvent->spontaneous()) RunGuarded([this] { FormShow(); });
}

void TfrmCashierDeposit::FormShow() {
  // Centred on the screen, not over the owner.
  if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  Deposit = 0;
  SpinEditVal->SetValue(0);
  SpinEditVal->setFocus();
  // Selected so the first key typed replaces the 0.
  SpinEditVal->selectAll();
}

void TfrmCashierDeposit::SpinEditValPropertiesChange() {
  const TAmountEntry entry = SpinEditVal->Entry();
  ShowHint(entry.Hint);
  AL_OK->setEnabled(entry.Valid);
}

void TfrmCashierDeposit::ShowHint(const QString& aHint) {
  lblHint->setText(aHint);
  lblHint->setToolTip(aHint);
}

void TfrmCashierDeposit::QuickAmountExecute(int aAmount) {
  RunGuarded([&] {
    // The Shift state goes to QuickAmount with the current entry; its result replaces the field
    // only when valid.
    const TAmountEntry quick = QuickAmount(SpinEditVal->Entry(), aAmount, IsShiftHeld());
    if (!quick.Valid) return ShowHint(quick.Hint);  // the field keeps what it holds
    SpinEditVal->SetValue(quick.Amount);
  });
}

void TfrmCashierDeposit::AL_OKExecute() {
  const TAmountEntry entry = SpinEditVal->Entry();
  // An invalid entry leaves the dialog open, with the hint saying why.
  if (!entry.Valid) return ShowHint(entry.Hint);
  // Only this path gives Deposit a value other than 0 before the dialog closes.
  Deposit = static_cast<double>(entry.Amount);
  accept();
}

void TfrmCashierDeposit::reject() {
  // Cancel, Escape and closing the window all end here, so Deposit reads 0 after any of them.
  Deposit = 0;
  QDialog::reject();
}
