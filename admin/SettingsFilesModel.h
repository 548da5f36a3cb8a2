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

  void FillRow(int aRow, int32_t aID, const QString& aName, TObjectType aType);
  int32_t AccountID(int aRow) const { return Value(aRow, colID).toInt(); }
  TObjectType ObjectType(int aRow) const { return TObjectType(Value(aRow, colObjectType).toInt()); }
};
