#include "frmCashierWithdraw.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfrmCashierWithdraw::TfrmCashierWithdraw(QWidget* aOwner) : QDialog(aOwner) {
  setObjectName(QStringLiteral("frmCashierWithdraw"));
  setWindowTitle(QStringLiteral("Withdraw"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(13);
  setFont(font);
  setFixedSize(390, 114);

  lblWithdraw = new QLabel(this);
  lblWithdraw->setObjectName(QStringLiteral("lblWithdraw"));
  QFont labelFont(QStringLiteral("Tahoma"));
  labelFont.setPixelSize(19);
  lblWithdraw->setFont(labelFont);
  lblWithdraw->setAlignment(Qt::AlignCenter);

  AL_OK = new QAction(QStringLiteral("OK"), this);
  AL_OK->setObjectName(QStringLiteral("AL_OK"));
  AL_OK->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
  AL_Cancel = new QAction(QStringLiteral("Cancel"), this);
  AL_Cancel->setObjectName(QStringLiteral("AL_Cancel"));
  AL_Cancel->setShortcut(QKeySequence(Qt::Key_Escape));
  addAction(AL_OK);
  addAction(AL_Cancel);
  connect(AL_OK, &QAction::triggered, this, &QDialog::accept);
  connect(AL_Cancel, &QAction::triggered, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QAction* action : {AL_OK, AL_Cancel}) {
    auto* button = new QPushButton(action->text(), this);
    button->setObjectName(QStringLiteral("btn") + action->objectName().mid(3));
    button->setFixedSize(90, 30);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, action, &QAction::trigger);
    buttons->addWidget(button);
  }
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblWithdraw, 1);
  layout->addLayout(buttons);
}
