#pragma once
// Wiring: TAccountActions creates this dialog for "Add Player" and "Edit Player"; the host window
// never builds it itself.
#include <QDialog>
#include <QString>
#include <cstdint>

class QLineEdit;
class QPushButton;

// Add or edit a player: its name only.
class TfrmEditPlayer : public QDialog {
 public:
  explicit TfrmEditPlayer(QWidget* aOwner);

  int32_t PlayerID = -1;  // -1 for a new player

  QLineEdit* edName;
  QPushButton* btnOK;
  QPushButton* btnCancel;

  // Empty when the name is acceptable (5 to 30 UTF-16 code units as typed).
  static QString ValidationError(const QString& aName);

  void AL_OkExecute();
};
