#pragma once
// Wiring: TAccountActions creates this dialog for "Add Manager" and "Edit" of a manager node; the
// host window never builds it itself. Tests drive it through AL_OkExecute / the public controls.
#include <QDialog>
#include <QString>
#include <cstdint>
#include <vector>

#include "AccountIDBox.h"

class QComboBox;
class QLineEdit;
class QPushButton;

// Add or edit a manager: owner, name and password. OK closes only when the input is valid.
class TfrmEditManager : public QDialog {
 public:
  explicit TfrmEditManager(QWidget* aOwner);

  int32_t ManagerID = -1;           // -1 for a new manager
  std::vector<int32_t> OwnerIDs;    // the manager ID behind each entry of the owner box
  bool bPasswordCanBeZero = false;  // editing: an empty password leaves it unchanged

  QComboBox* cbOwner;
  QLineEdit* edName;
  QLineEdit* edPassword;
  QPushButton* btnOK;
  QPushButton* btnCancel;

  int32_t SelectedOwnerID() const { return SelectedBoxID(cbOwner, OwnerIDs); }

  // The first failing check's message, empty when the input is acceptable. Lengths are UTF-16
  // code units of the text as typed, no trimming.
  static QString ValidationError(const QString& aName, const QString& aPassword, bool aPasswordCanBeZero);

  // "OK": shows the failing check in an "Error" box and stays open, otherwise accepts.
  void AL_OkExecute();
};
