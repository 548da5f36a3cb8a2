#include "frmEditPlayer.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ImageList.h"
#include "Platform.h"

TfrmEditPlayer::TfrmEditPlayer(QWidget* aOwner) : QDialog(aOwner) {
  setWindowTitle(QString());
  edName = new QLineEdit(this);
  btnOK = new QPushButton(ImageListIcon(iiOk), "OK", this);
  btnCancel = new QPushButton(ImageListIcon(iiCancel), "Cancel", this);
  btnOK->setDefault(true);
  btnOK->setAutoDefault(true);
  btnCancel->setAutoDefault(false);

  auto* form = new QFormLayout;
  form->addRow("Name:", edName);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  edName->setMinimumWidth(240);

  connect(btnOK, &QPushButton::clicked, this, [this] { RunGuarded([this] { AL_OkExecute(); }); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TfrmEditPlayer::ValidationError(const QString& aName) {
  if (aName.size() < 5 || aName.size() > 30)
    return "Player name must have 5 to 30 length!";
  return QString();
}

void TfrmEditPlayer::AL_OkExecute() {
  const QString error = ValidationError(edName->text());
  if (!error.isEmpty()) {
    MessageBox(error, "Error", miError, mbOK, this);
    return;
  }
  accept();
}
