#pragma once
#include <QAbstractTableModel>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

#include "BulkUpdateModel.h"

// An unbound grid of the manager console: the code sets the row count and then each cell, inside
// one bulk update (BeginUpdate / EndUpdate). While an update is open the views see no rows, so a
// repaint or a push handled inside a request's wait never reads cells that are being rebuilt.
// Cells hold values; a column may have a display formatter (numbers shown in a format).
class TAdminGridModel : public TBulkUpdateModel<QAbstractTableModel> {
 public:
  explicit TAdminGridModel(const QStringList& aCaptions, QObject* aParent = nullptr);

  // Grows with empty cells or cuts; outside an update the views are told at once.
  void SetRowCount(int aCount);
  int RowCount() const { return FRowCount; }
  int ColumnCount() const { return int(FCaptions.size()); }
  void Clear() { SetRowCount(0); }

  // Outside an update a changed cell is repainted at once.
  void SetValue(int aRow, int aColumn, const QVariant& aValue);
  QVariant Value(int aRow, int aColumn) const;
  // The text the grid shows for a cell.
  QString DisplayText(int aRow, int aColumn) const;
  // The first row whose cell in aColumn equals aValue; -1 if none.
  int FindRow(int aColumn, const QVariant& aValue) const;
  // The sum of a column's numeric values (the footer of the transaction lists).
  double ColumnSum(int aColumn) const;

  void SetDisplayFormatter(int aColumn, std::function<QString(const QVariant&)> aFormatter);
  // A column whose values are date-times (TDateTime numbers): exported as date-times.
  void SetDateTimeColumn(int aColumn);
  QString Caption(int aColumn) const { return FCaptions.value(aColumn); }

  int rowCount(const QModelIndex& aParent = QModelIndex()) const override;
  int columnCount(const QModelIndex& aParent = QModelIndex()) const override;
  QVariant data(const QModelIndex& aIndex, int aRole = Qt::DisplayRole) const override;
  QVariant headerData(int aSection, Qt::Orientation aOrientation, int aRole = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& aIndex) const override;

 private:
  QStringList FCaptions;
  std::vector<QVariant> FCells;  // row-major
  std::vector<std::function<QString(const QVariant&)>> FFormatters;
  std::vector<bool> FDateTimeColumns;
  int FRowCount = 0;
};
