#include "frmEditManager.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ImageList.h"
#include "Platform.h"

TfrmEditManager::TfrmEditManager(QWidget* aOwner) : QDialog(aOwner) {
  setWindowTitle(QString());
  cbOwner = new QComboBox(this);
  edName = new QLineEdit(this);
  edPassword = new QLineEdit(this);
  edPassword->setEchoMode(QLineEdit::Password);
  btnOK = new QPushButton(ImageListIcon(iiOk), "OK", this);
  btnCancel = new QPushButton(ImageListIcon(iiCancel), "Cancel", this);
  btnOK->setDefault(true);  // Enter
  btnOK->setAutoDefault(true);
  btnCancel->setAutoDefault(false);

  auto* form = new QFormLayout;
  form->addRow("Owner:", cbOwner);
  form->addRow("Name:", edName);
  form->addRow("Password:", edPassword);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // fixed dialog border
  edName->setMinimumWidth(240);

  connect(btnOK, &QPushButton::clicked, this, [this] { RunGuarded([this] { AL_OkExecute(); }); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);  // Esc rejects too
}

QString TfrmEditManager::ValidationError(const QString& aName, const QString& aPassword, bool aPasswordCanBeZero) {
  if (aName.size() < 6)
    return "Manager name must be at least 6 letters length.";
  if (aPasswordCanBeZero) {
    if (!aPassword.isEmpty() && aPassword.size() < 6)
      return "Manager password must be at least 6 letters length. Yo can leave field empty not to change it.";
    return QString();
  }
  if (aPassword.size() < 6)
    return "Manager password must be at least 6 letters length.";
  return QString();
}

void TfrmEditManager::AL_OkExecute() {
  const QString error = ValidationError(edName->text(), edPassword->text(), bPasswordCanBeZero);
  if (!error.isEmpty()) {
    MessageBox(error, "Error", miError, mbOK, this);
    return;
  }
  accept();
}
