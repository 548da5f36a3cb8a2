/*
 * Builds the manager dialog and checks its input. OK runs AL_OkExecute under RunGuarded.
 * AL_OkExecute passes the typed name and password to the static ValidationError and hands the
 * resulting message to AcceptUnlessError. ValidationError returns the text of the first failing
 * rule, or empty when all rules pass, so it can be tested without a dialog.
 */
#include "frmEditManager.h"

#include <QCoreApplication>

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include "DialogLayout.h"
#include "Platform.h"

TfrmEditManager::TfrmEditManager(QWidget* aOwner) : QDialog(aOwner) {
  setWindowTitle(QString());
  // No caption; a screen reader still names the dialog.
  setAccessibleName(QCoreApplication::translate("TfrmEditManager", "Manager"));
  setAccessibleDescription(QCoreApplication::translate("TfrmEditManager", "The manager's owner, name and password"));
  cbOwner = new QComboBox(this);
  edName = new QLineEdit(this);
  edPassword = new QLineEdit(this);
  edPassword->setEchoMode(QLineEdit::Password);
  CreateOkCancelButtons(this, btnOK, btnCancel);

  auto* form = new QFormLayout;
  form->addRow(QCoreApplication::translate("TfrmEditManager", "Owner:"), cbOwner);
  form->addRow(QCoreApplication::translate("TfrmEditManager", "Name:"), edName);
  form->addRow(QCoreApplication::translate("TfrmEditManager", "Password:"), edPassword);
  LayOutDialog(this, form, btnOK, btnCancel);
  edName->setMinimumWidth(240);
  // Typing goes into the name, never into the owner box, where a letter would pick another manager.
  edName->setFocus();

  connect(btnOK, &QPushButton::clicked, this, [this] { RunGuarded([this] { AL_OkExecute(); }); });
}

// Worked cases: the name "admin" (5 units) fails first, whatever the password. The name "manager1"
// with an empty password fails when creating but passes when aPasswordCanBeZero. With the password
// "abc" it fails in both modes.
QString TfrmEditManager::ValidationError(const QString& aName, const QString& aPassword, bool aPasswordCanBeZero) {
  if (aName.size() < 6)
    return QCoreApplication::translate("TfrmEditManager", "Manager name must be at least 6 letters length.");
  // In editing mode an empty password means keep the current one, so only a non-empty password
  // shorter than 6 is rejected.
  if (aPasswordCanBeZero) {
    if (!aPassword.isEmpty() && aPassword.size() < 6)
      return QCoreApplication::translate(
          "TfrmEditManager",
          "Manager password must be at least 6 letters length. Yo can leave field empty not to change it.");
    return QString();
  }
  // In creating mode an empty password fails like any other password under 6.
  if (aPassword.size() < 6)
    return QCoreApplication::translate("TfrmEditManager", "Manager password must be at least 6 letters length.");
  return QString();
}

void TfrmEditManager::AL_OkExecute() {
  AcceptUnlessError(this, ValidationError(edName->text(), edPassword->text(), bPasswordCanBeZero));
}
