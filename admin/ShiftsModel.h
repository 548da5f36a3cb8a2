#pragma once
#include <vector>

#include "Records.h"
#include "SortedRowsModel.h"

// The Shifts tab's shift list: one row per shift of ShiftsData, sortable by any column header.
class TShiftsModel : public TSortedRowsModel {
 public:
  enum TColumn { colID, colStartDate, colEndDate, colTotalAmount, colTransactionsCount, colNotes, colCount };

  explicit TShiftsModel(QObject* aParent = nullptr);

  // Replaces every row in one reset (the rows copy what the list shows, not the transactions).
  void Fill(const std::vector<TAdminShopsShift>& aShifts);
  void Clear() { Fill({}); }

  // The hidden ID and Notes columns of a row.
  int32_t ShiftID(int aRow) const { return FRows[SourceRow(aRow)].ShiftID; }
  QString Notes(int aRow) const { return FRows[SourceRow(aRow)].Notes; }

  QVariant data(const QModelIndex& aIndex, int aRole = Qt::DisplayRole) const override;
  void sort(int aColumn, Qt::SortOrder aOrder = Qt::AscendingOrder) override;

 private:
  struct TRow {
    int32_t ShiftID;
    TDateTime StartTime;
    TDateTime EndtimeTime;
    bool Open;  // still running: no end date
    double TotalAmount;
    int TransactionsCount;
    QString Notes;
  };
  std::vector<TRow> FRows;
};
