/*
 * A flat table model that stores its cells row-major in FCells: a cell sits at row × column count
 * + column. The column count is fixed by the captions at construction, and so are the per-column
 * formatter and date-time flag vectors. SetRowCount and SetValue notify views only outside a bulk
 * update; while IsHidden, rowCount is 0 and data returns nothing. Views get the formatted text for
 * DisplayRole and the raw value for EditRole and UserRole. ExportRole returns the raw value, or a
 * date-time string for date-time columns.
 */
#include "AdminGridModel.h"

#include <QCoreApplication>

#include "ListExport.h"

TAdminGridModel::TAdminGridModel(const QStringList& aCaptions, QObject* aParent)
    : TBulkUpdateModel(aParent),
      FCaptions(aCaptions),
      FFormatters(aCaptions.size()),
      FDateTimeColumns(aCaptions.size(), false) {}

// Negative counts become 0, and an unchanged count does nothing. Because storage is row-major,
// resizing adds or drops whole rows at the end and keeps the others; for example, 3 columns going
// from 2 to 4 rows resize 6 cells to 12.
void TAdminGridModel::SetRowCount(int aCount) {
  aCount = std::max(aCount, 0);
  if (aCount == FRowCount) return;
  ResetRows([&] {
    FCells.resize(size_t(aCount) * FCaptions.size());
    FRowCount = aCount;
  });
}

// Out-of-range cells are ignored without an error. For example, with 3 columns, row 1 and column 2
// is cell 5.
void TAdminGridModel::SetValue(int aRow, int aColumn, const QVariant& aValue) {
  if (aRow < 0 || aRow >= FRowCount || aColumn < 0 || aColumn >= ColumnCount()) return;
  FCells[size_t(aRow) * FCaptions.size() + aColumn] = aValue;
  if (!IsUpdating()) {
    const QModelIndex cell = index(aRow, aColumn);
    emit dataChanged(cell, cell);
  }
}

QVariant TAdminGridModel::Value(int aRow, int aColumn) const {
  if (aRow < 0 || aRow >= FRowCount || aColumn < 0 || aColumn >= ColumnCount()) return {};
  return FCells[size_t(aRow) * FCaptions.size() + aColumn];
}

// The formatter is used only for a valid value, so an empty cell shows an empty string.
QString TAdminGridModel::DisplayText(int aRow, int aColumn) const {
  const QVariant value = Value(aRow, aColumn);
  if (aColumn >= 0 && aColumn < ColumnCount() && FFormatters[aColumn] && value.isValid())
    return FFormatters[aColumn](value);
  return value.toString();
}

// A linear scan from row 0 using QVariant equality.
int TAdminGridModel::FindRow(int aColumn, const QVariant& aValue) const {
  for (int row = 0; row < FRowCount; ++row)
    if (Value(row, aColumn) == aValue) return row;
  return -1;
}

double TAdminGridModel::ColumnSum(int aColumn) const {
  double sum = 0;
  for (int row = 0; row < FRowCount; ++row) sum += Value(row, aColumn).toDouble();
  return sum;
}

void TAdminGridModel::SetDisplayFormatter(int aColumn, std::function<QString(const QVariant&)> aFormatter) {
  if (aColumn >= 0 && aColumn < ColumnCount()) FFormatters[aColumn] = std::move(aFormatter);
}

void TAdminGridModel::SetDateTimeColumn(int aColumn) {
  if (aColumn >= 0 && aColumn < ColumnCount()) FDateTimeColumns[aColumn] = true;
}

int TAdminGridModel::rowCount(const QModelIndex& aParent) const {
  return aParent.isValid() || IsHidden() ? 0 : FRowCount;
}

int TAdminGridModel::columnCount(const QModelIndex& aParent) const { return aParent.isValid() ? 0 : ColumnCount(); }

QVariant TAdminGridModel::data(const QModelIndex& aIndex, int aRole) const {
  if (IsHidden() || !aIndex.isValid()) return {};
  if (aRole == Qt::DisplayRole) return DisplayText(aIndex.row(), aIndex.column());
  if (aRole == Qt::EditRole || aRole == Qt::UserRole) return Value(aIndex.row(), aIndex.column());
  // Empty cells export as an empty string. Date-time columns turn the stored number into text
  // through ExportDateTime, and other columns export the raw value.
  if (aRole == ExportRole) {
    const QVariant value = Value(aIndex.row(), aIndex.column());
    if (!value.isValid()) return QString();
    return FDateTimeColumns[aIndex.column()] ? ExportDateTime(value.toDouble()) : value;
  }
  return {};
}

QVariant TAdminGridModel::headerData(int aSection, Qt::Orientation aOrientation, int aRole) const {
  if (aOrientation == Qt::Horizontal && aRole == Qt::DisplayRole)
    return QCoreApplication::translate("Columns", FCaptions.value(aSection).toUtf8().constData());
  return QAbstractTableModel::headerData(aSection, aOrientation, aRole);
}

Qt::ItemFlags TAdminGridModel::flags(const QModelIndex& aIndex) const {
  if (!aIndex.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
