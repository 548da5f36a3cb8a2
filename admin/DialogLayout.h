#pragma once
class QDialog;
class QFormLayout;
class QPushButton;
class QString;

// The OK / Cancel pair of the manager console's dialogs: image-list icons OK and Cancel, Enter
// presses OK, Cancel (and Esc) rejects. What OK does is left to the dialog.
void CreateOkCancelButtons(QDialog* aDialog, QPushButton*& aOK, QPushButton*& aCancel);

// The dialog's layout: the form above a right-aligned OK / Cancel row; the dialog keeps the size
// of its content (a fixed border).
void LayOutDialog(QDialog* aDialog, QFormLayout* aForm, QPushButton* aOK, QPushButton* aCancel);

// The end of an "OK" press: a failing check's message (non-empty aError) is shown in an "Error"
// box and the dialog stays open; otherwise it is accepted.
void AcceptUnlessError(QDialog* aDialog, const QString& aError);
