#pragma once
#include <QString>
#include <vector>

#include "Records.h"
#include "SortedRowsModel.h"

// The games history's session list: one row per game session of the answer, in the answer's
// order until a column header sorts it. The end date is text, fixed when the row is filled.
class TGameSessionsModel : public TSortedRowsModel {
 public:
  enum TColumn { colID, colPlayer, colGame, colStartDate, colEndDate, colSpinsCount, colCount };

  explicit TGameSessionsModel(QObject* aParent = nullptr);

  // Replaces every row in one reset.
  void Fill(std::vector<TGameSessionInfoData> aSessions);
  void Clear();

  // The hidden ID column of a row.
  QString SessionID(int aRow) const;

  QVariant data(const QModelIndex& aIndex, int aRole = Qt::DisplayRole) const override;
  // Any column sorts; -1 restores the answer's order.
  void sort(int aColumn, Qt::SortOrder aOrder = Qt::AscendingOrder) override;

 private:
  struct TRow {
    TGameSessionInfoData Session;
    QString EndDate;
  };
  const TRow& RowAt(int aRow) const { return FRows[SourceRow(aRow)]; }

  std::vector<TRow> FRows;
};
