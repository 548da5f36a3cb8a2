#include "frmCashierDeposit.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include "AmountField.h"
#include "AmountSpinEdit.h"
#include "FormSetup.h"
#include "Platform.h"

TfrmCashierDeposit::TfrmCashierDeposit(QWidget* aOwner) : QDialog(aOwner) {
  SetUpFixedDialog(this, QStringLiteral("frmCashierDeposit"), QStringLiteral("Deposit"), 11, 339, 129);

  AL_100 = AddNamedAction(this, QStringLiteral("AL_100"), QStringLiteral("100"));
  AL_500 = AddNamedAction(this, QStringLiteral("AL_500"), QStringLiteral("500"));
  AL_1000 = AddNamedAction(this, QStringLiteral("AL_1000"), QStringLiteral("1000"));
  AL_5000 = AddNamedAction(this, QStringLiteral("AL_5000"), QStringLiteral("5000"));
  AL_OK = AddNamedAction(this, QStringLiteral("AL_OK"), QStringLiteral("OK"));
  AL_OK->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
  AL_Cancel = AddNamedAction(this, QStringLiteral("AL_Cancel"), QStringLiteral("Cancel"));
  AL_Cancel->setShortcut(QKeySequence(Qt::Key_Escape));
  for (QAction* action : {AL_OK, AL_Cancel}) action->setShortcutContext(Qt::WindowShortcut);

  connect(AL_100, &QAction::triggered, this, [this] { QuickAmountExecute(100); });
  connect(AL_500, &QAction::triggered, this, [this] { QuickAmountExecute(500); });
  connect(AL_1000, &QAction::triggered, this, [this] { QuickAmountExecute(1000); });
  connect(AL_5000, &QAction::triggered, this, [this] { QuickAmountExecute(5000); });
  connect(AL_OK, &QAction::triggered, this, [this] { RunGuarded([this] { AL_OKExecute(); }); });
  connect(AL_Cancel, &QAction::triggered, this, &TfrmCashierDeposit::reject);

  SpinEditVal = new TAmountSpinEdit(this);
  SpinEditVal->setFont(TahomaFont(16));
  connect(SpinEditVal->Editor(), &QLineEdit::textChanged, this,
          [this] { RunGuarded([this] { SpinEditValPropertiesChange(); }); });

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
  layout->addLayout(buttons);
}

QPushButton* TfrmCashierDeposit::ActionButton(QAction* aAction, int aWidth, int aHeight) {
  auto* button = new QPushButton(aAction->text(), this);
  button->setObjectName(QStringLiteral("btn") + aAction->objectName().mid(3));
  button->setFixedSize(aWidth, aHeight);
  button->setAutoDefault(false);
  button->setFocusPolicy(Qt::TabFocus);
  connect(button, &QPushButton::clicked, aAction, &QAction::trigger);
  return button;
}

void TfrmCashierDeposit::showEvent(QShowEvent* aEvent) {
  QDialog::showEvent(aEvent);
  if (!aEvent->spontaneous()) RunGuarded([this] { FormShow(); });
}

void TfrmCashierDeposit::FormShow() {
  // Centred on the screen, not over the owner.
  if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  Deposit = 0;
  SpinEditVal->SetValue(0);
  SpinEditVal->setFocus();
  SpinEditVal->selectAll();
}

void TfrmCashierDeposit::SpinEditValPropertiesChange() {
  // Rewriting the text below changes it again: the rule must not run for its own change.
  if (FInChange) return;
  FInChange = true;
  struct TReattach {
    bool& Flag;
    ~TReattach() { Flag = false; }
  } reattach{FInChange};
  QLineEdit* editor = SpinEditVal->Editor();
  editor->setText(AmountText(EnteredAmount(editor->text())));
  editor->deselect();
  editor->setCursorPosition(editor->text().size());
}

void TfrmCashierDeposit::QuickAmountExecute(int aAmount) {
  RunGuarded([&] { SpinEditVal->SetValue(QuickAmount(SpinEditVal->Value(), aAmount, IsShiftHeld())); });
}

void TfrmCashierDeposit::AL_OKExecute() {
  Deposit = static_cast<double>(SpinEditVal->Value());
  accept();
}

void TfrmCashierDeposit::reject() {
  Deposit = 0;
  QDialog::reject();
}
