#pragma once
#include <QString>

#include "AdminGridModel.h"
#include "Records.h"

// The downloadable settings files (cxSettingsFiles): hidden account ID and object type, "Name"
// ("Player: ", "Cashier: " or "Manager: " and the account's login or name) and the "Download"
// button column.
class TSettingsFilesModel : public TAdminGridModel {
 public:
  enum TColumn { colID, colObjectType, colName, colDownload };
  explicit TSettingsFilesModel(QObject* aParent = nullptr);

  // aLogin: the account's login or name, which the "Name" column shows after its kind.
  void FillRow(int aRow, int32_t aID, TObjectType aType, const QString& aLogin);
  int32_t AccountID(int aRow) const { return Value(aRow, colID).toInt(); }
  TObjectType ObjectType(int aRow) const { return TObjectType(Value(aRow, colObjectType).toInt()); }
  QString Login(int aRow) const { return FLogins.value(aRow); }

 private:
  QStringList FLogins;
};
