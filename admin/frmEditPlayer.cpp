/*
 * Builds the player-name dialog. OK runs AL_OkExecute under RunGuarded, which hands
 * ValidationError's message for the typed name to AcceptUnlessError.
 */
#include "frmEditPlayer.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include "DialogLayout.h"
#include "Platform.h"

TfrmEditPlayer::TfrmEditPlayer(QWidget* aOwner) : QDialog(aOwner) {
  setWindowTitle(QString());
  // No caption; a screen reader still names the dialog.
  setAccessibleName(QCoreApplication::translate("TfrmEditPlayer", "Player"));
  setAccessibleDescription(QCoreApplication::translate("TfrmEditPlayer", "The player's name"));
  edName = new QLineEdit(this);
  CreateOkCancelButtons(this, btnOK, btnCancel);

  auto* form = new QFormLayout;
  form->addRow(QCoreApplication::translate("TfrmEditPlayer", "Name:"), edName);
  LayOutDialog(this, form, btnOK, btnCancel);
  edName->setMinimumWidth(240);
  edName->setFocus();  // typing goes into the name at once

  connect(btnOK, &QPushButton::clicked, this, [this] { RunGuarded([this] { AL_OkExecute(); }); });
}

QString TfrmEditPlayer::ValidationError(const QString& aName) {
  // Both bounds are inclusive: "Anna" (4) fails, "Alice" (5) passes, 30 units pass and 31 fail. An
  // empty name fails the lower bound.
  if (aName.size() < 5 || aName.size() > 30)
    return QCoreApplication::translate("TfrmEditPlayer", "Player name must have 5 to 30 length!");
  return QString();
}

void TfrmEditPlayer::AL_OkExecute() { AcceptUnlessError(this, ValidationError(edName->text())); }
