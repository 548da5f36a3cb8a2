/*
 * Keeps a copy of each shift's listed fields in FRows in load order and leaves the view order to
 * TSortedRowsModel. data() and the accessors map view rows through SourceRow, Fill resets the
 * order for the new row count, and sort passes ApplySort a comparator over source indices. The
 * display role gives formatted text, ExportRole the raw numbers and date-times, and the alignment
 * role right-aligns the two count columns.
 */
#include "ShiftsModel.h"

#include <QCoreApplication>

#include "ListExport.h"
#include "MainTab.h"
#include "NumberFormat.h"

// In TColumn order.
TShiftsModel::TShiftsModel(QObject* aParent)
    : TSortedRowsModel({QT_TRANSLATE_NOOP("Columns", "ID"), QT_TRANSLATE_NOOP("Columns", "Shift start date"),
                        QT_TRANSLATE_NOOP("Columns", "Shift end date"), QT_TRANSLATE_NOOP("Columns", "Total amount"),
                        QT_TRANSLATE_NOOP("Columns", "Transactions count"), QT_TRANSLATE_NOOP("Columns", "Notes")},
                       aParent) {}

// A shift counts as open when it is flagged current or its end time is zero. Only the number of
// transactions is kept, not the transactions themselves.
void TShiftsModel::Fill(const std::vector<TAdminShopsShift>& aShifts) {
  beginResetModel();
  FRows.clear();
  FRows.reserve(aShifts.size());
  for (const TAdminShopsShift& shift : aShifts)
    FRows.push_back({shift.ShiftID, shift.StartTime, shift.EndtimeTime, shift.Current || shift.EndtimeTime == 0,
                     shift.TotalAmount, static_cast<int>(shift.Transactions.size()),
                     QString::fromStdString(shift.Notes)});
  ResetOrder(FRows.size());
  endResetModel();
}

QVariant TShiftsModel::data(const QModelIndex& aIndex, int aRole) const {
  // Row indexes past the current row count are rejected before SourceRow is called.
  if (!aIndex.isValid() || aIndex.row() >= rowCount()) return QVariant();
  const TRow& row = FRows[SourceRow(aIndex.row())];
  // Columns not listed in a switch fall through to an empty QVariant.
  if (aRole == Qt::DisplayRole) {
    switch (aIndex.column()) {
      case colID:
        return QString::number(row.ShiftID);
      case colStartDate:
        return FormatDateTimeLabel(row.StartTime);
      case colEndDate:
        // An open shift has not ended: no date (its zero time would read 30.12.1899).
        return row.Open ? QString() : FormatDateTimeLabel(row.EndtimeTime);
      case colTotalAmount:
        return FloatToStr(row.TotalAmount);
      case colTransactionsCount:
        return QString::number(row.TransactionsCount);
      case colNotes:
        return row.Notes;
    }
  } else if (aRole == ExportRole) {
    switch (aIndex.column()) {
      case colID:
        return row.ShiftID;
      case colStartDate:
        return ExportDateTime(row.StartTime);
      case colEndDate:
        // An open shift exports an empty string, matching its blank display cell.
        return row.Open ? QVariant(QString()) : ExportDateTime(row.EndtimeTime);
      case colTotalAmount:
        return row.TotalAmount;
      case colTransactionsCount:
        return row.TransactionsCount;
      case colNotes:
        return row.Notes;
    }
  } else if (aRole == Qt::TextAlignmentRole &&
             (aIndex.column() == colTotalAmount || aIndex.column() == colTransactionsCount)) {
    // Only the amount and count columns are right-aligned; every other column uses the view's
    // default.
    return int(Qt::AlignRight | Qt::AlignVCenter);
  }
  return QVariant();
}

// The comparators compare source indices into FRows, so ApplySort can reorder the view without
// moving the rows.
void TShiftsModel::sort(int aColumn, Qt::SortOrder aOrder) {
  std::function<bool(size_t, size_t)> less;
  switch (aColumn) {
    case colID:
      less = [this](size_t a, size_t b) { return FRows[a].ShiftID < FRows[b].ShiftID; };
      break;
    case colStartDate:
      less = [this](size_t a, size_t b) { return FRows[a].StartTime < FRows[b].StartTime; };
      break;
    case colEndDate:
      // An open shift has no end yet: it comes after the closed ones.
      less = [this](size_t a, size_t b) {
        // Traced: a closed and b open gives true, so closed sorts first; a open and b closed gives
        // false; two open shifts compare equal, since the second line is false for them.
        if (FRows[a].Open != FRows[b].Open) return FRows[b].Open;
        return !FRows[a].Open && FRows[a].EndtimeTime < FRows[b].EndtimeTime;
      };
      break;
    case colTotalAmount:
      less = [this](size_t a, size_t b) { return FRows[a].TotalAmount < FRows[b].TotalAmount; };
      break;
    case colTransactionsCount:
      less = [this](size_t a, size_t b) { return FRows[a].TransactionsCount < FRows[b].TransactionsCount; };
      break;
    case colNotes:
      // QString's operator< compares code units, not locale order.
      less = [this](size_t a, size_t b) { return FRows[a].Notes < FRows[b].Notes; };
      break;
  }
  ApplySort(less, aOrder);
}
