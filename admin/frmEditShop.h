#pragma once
// Wiring: TAccountActions creates this dialog for "Add Shop" and "Edit" of a shop node; the host
// window never builds it itself.
#include <QDialog>
#include <QString>
#include <cstdint>
#include <vector>

#include "AccountIDBox.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

// Add or edit a shop: owner, name, password, package, RTP level and the "Unlimit" flag.
class TfrmEditShop : public QDialog {
 public:
  explicit TfrmEditShop(QWidget* aOwner);

  int32_t ShopID = -1;               // -1 for a new shop
  std::vector<int32_t> OwnerIDs;     // manager ID behind each entry of the owner box
  std::vector<int32_t> PackageIDs;   // package ID behind each entry of the package box
  std::vector<int32_t> RTPLevelIDs;  // RTP-level ID behind each entry of the RTP-level box

  QComboBox* cbOwner;
  QLineEdit* edName;
  QLineEdit* edPassword;
  QComboBox* cbPackage;
  QComboBox* cbRTPLevel;
  QCheckBox* cbUnlimit;
  QPushButton* btnOK;
  QPushButton* btnCancel;

  int32_t SelectedOwnerID() const { return SelectedBoxID(cbOwner, OwnerIDs); }
  int32_t SelectedPackageID() const { return SelectedBoxID(cbPackage, PackageIDs); }
  int32_t SelectedRTPLevelID() const { return SelectedBoxID(cbRTPLevel, RTPLevelIDs); }

  // Empties the three boxes and their ID lists.
  void ClearBoxes();

  // The first failing check's message, empty when acceptable. The password is not checked.
  static QString ValidationError(int32_t aOwnerID, const QString& aName, int32_t aPackageID, int32_t aRTPLevelID);

  // "OK": shows the failing check in an "Error" box and stays open, otherwise accepts.
  void AL_OkExecute();
};
