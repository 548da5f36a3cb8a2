#include "SettingsFilesModel.h"

TSettingsFilesModel::TSettingsFilesModel(QObject* aParent)
    : TAdminGridModel({"ID", "ObjectType", "Name", ""}, aParent) {}

void TSettingsFilesModel::FillRow(int aRow, int32_t aID, const QString& aName, TObjectType aType) {
  SetValue(aRow, colID, aID);
  SetValue(aRow, colObjectType, int(aType));
  SetValue(aRow, colName, aName);
}
