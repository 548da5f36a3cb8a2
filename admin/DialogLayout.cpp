/*
 * Shared helpers for the console's dialogs: create the OK and Cancel buttons, stack the form over
 * a right-aligned button row, and end an OK press either with an error box or by accepting.
 */
#include "DialogLayout.h"

#include <QCoreApplication>

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ImageList.h"
#include "Platform.h"

void CreateOkCancelButtons(QDialog* aDialog, QPushButton*& aOK, QPushButton*& aCancel) {
  aOK = new QPushButton(ImageListIcon(iiOk), QCoreApplication::translate("Dialogs", "OK"), aDialog);
  aCancel = new QPushButton(ImageListIcon(iiCancel), QCoreApplication::translate("Dialogs", "Cancel"), aDialog);
  aOK->setDefault(true);  // Enter
  aOK->setAutoDefault(true);
  aCancel->setAutoDefault(false);
  // Only Cancel is wired here; what OK runs is connected by each dialog.
  QObject::connect(aCancel, &QPushButton::clicked, aDialog, &QDialog::reject);  // Esc rejects too
}

void LayOutDialog(QDialog* aDialog, QFormLayout* aForm, QPushButton* aOK, QPushButton* aCancel) {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(aOK);
  buttons->addWidget(aCancel);
  // Built with aDialog as parent, this layout becomes the dialog's layout and takes in the form
  // and button row added to it.
  auto* layout = new QVBoxLayout(aDialog);
  layout->addLayout(aForm);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // fixed dialog border
}

void AcceptUnlessError(QDialog* aDialog, const QString& aError) {
  if (!aError.isEmpty()) {
    MessageBox(aError, QCoreApplication::translate("Dialogs", "Error"), miError, mbOK, aDialog);
    return;
  }
  aDialog->accept();
}
