/*
 * Builds the shop dialog with owner, package and RTP-level boxes, each cleared together with its
 * own ID vector by ClearBoxes. OK runs AL_OkExecute under RunGuarded. AL_OkExecute reads the three
 * selected IDs and the typed name and hands ValidationError's message to AcceptUnlessError.
 */
#include "frmEditShop.h"

#include <QCoreApplication>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include "DialogLayout.h"
#include "Platform.h"

TfrmEditShop::TfrmEditShop(QWidget* aOwner) : QDialog(aOwner) {
  setWindowTitle(QString());
  // No caption; a screen reader still names the dialog.
  setAccessibleName(QCoreApplication::translate("TfrmEditShop", "Shop"));
  setAccessibleDescription(QCoreApplication::translate(
      "TfrmEditShop", "The shop's owner, name, password, package, return to player and balance limit"));
  cbOwner = new QComboBox(this);
  edName = new QLineEdit(this);
  edPassword = new QLineEdit(this);
  edPassword->setEchoMode(QLineEdit::Password);
  cbPackage = new QComboBox(this);
  cbRTPLevel = new QComboBox(this);
  cbUnlimit = new QCheckBox(QCoreApplication::translate("TfrmEditShop", "Unlimit"), this);
  CreateOkCancelButtons(this, btnOK, btnCancel);

  auto* form = new QFormLayout;
  form->addRow(QCoreApplication::translate("TfrmEditShop", "Owner:"), cbOwner);
  form->addRow(QCoreApplication::translate("TfrmEditShop", "Name:"), edName);
  form->addRow(QCoreApplication::translate("TfrmEditShop", "Password:"), edPassword);
  form->addRow(QCoreApplication::translate("TfrmEditShop", "Package:"), cbPackage);
  form->addRow(QCoreApplication::translate("TfrmEditShop", "RTP Level:"), cbRTPLevel);
  // The empty label keeps the checkbox in the field column, and its own text names it.
  form->addRow(QString(), cbUnlimit);
  LayOutDialog(this, form, btnOK, btnCancel);
  edName->setMinimumWidth(240);
  // Typing goes into the name, never into the owner box, where a letter would pick another manager.
  edName->setFocus();

  connect(btnOK, &QPushButton::clicked, this, [this] { RunGuarded([this] { AL_OkExecute(); }); });
}

// Each box is emptied together with the ID vector passed alongside it, so no entries or IDs from
// an earlier fill are left behind.
void TfrmEditShop::ClearBoxes() {
  ClearIDBox(cbOwner, OwnerIDs);
  ClearIDBox(cbPackage, PackageIDs);
  ClearIDBox(cbRTPLevel, RTPLevelIDs);
}

// Checks run in field order and the first failure wins, so owner -1 is reported even when the name
// is also empty. For all three boxes, -1 stands for no selection. Unlike the manager dialog, the
// name only has to be non-empty, and the password is not checked at all.
QString TfrmEditShop::ValidationError(int32_t aOwnerID, const QString& aName, int32_t aPackageID, int32_t aRTPLevelID) {
  if (aOwnerID == -1) return QCoreApplication::translate("TfrmEditShop", "Shop owner not selected!");
  if (aName.isEmpty()) return QCoreApplication::translate("TfrmEditShop", "Shop must have name!");
  if (aPackageID == -1) return QCoreApplication::translate("TfrmEditShop", "Shop package not selected!");
  if (aRTPLevelID == -1) return QCoreApplication::translate("TfrmEditShop", "Shop RTP Level not selected!");
  return QString();
}

// The Unlimit checkbox takes no part in the check; only the owner, name, package and RTP level are
// validated.
void TfrmEditShop::AL_OkExecute() {
  AcceptUnlessError(this,
                    ValidationError(SelectedOwnerID(), edName->text(), SelectedPackageID(), SelectedRTPLevelID()));
}
