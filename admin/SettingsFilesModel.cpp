/*
 * Fills the settings-files grid rows and keeps each row's bare login beside them.
 */
#include "SettingsFilesModel.h"

#include <QCoreApplication>

// The fourth, empty caption belongs to the download button column.
TSettingsFilesModel::TSettingsFilesModel(QObject* aParent)
    : TAdminGridModel({QT_TRANSLATE_NOOP("Columns", "ID"), QT_TRANSLATE_NOOP("Columns", "ObjectType"),
                       QT_TRANSLATE_NOOP("Columns", "Name"), ""},
                      aParent) {}

// Any type other than player or cashier is labeled "Manager: ". The bare login is also kept in
// FLogins, so Login() returns it without the prefix.
void TSettingsFilesModel::FillRow(int aRow, int32_t aID, TObjectType aType, const QString& aLogin) {
  QString kind;
  switch (aType) {
    case otPlayer:
      kind = QCoreApplication::translate("Texts", "Player: ");
      break;
    case otCashier:
      kind = QCoreApplication::translate("Texts", "Cashier: ");
      break;
    default:
      kind = QCoreApplication::translate("Texts", "Manager: ");
      break;
  }
  SetValue(aRow, colID, aID);
  SetValue(aRow, colObjectType, int(aType));
  SetValue(aRow, colName, kind + aLogin);
  // Grows the list to reach aRow; rows skipped over hold empty strings, and Login() also gives an
  // empty string beyond the end.
  if (FLogins.size() <= aRow) FLogins.resize(aRow + 1);
  FLogins[aRow] = aLogin;
}
