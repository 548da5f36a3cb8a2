#pragma once
#include <QString>
#include <cstdint>
#include <vector>

#include "Records.h"
#include "SortedRowsModel.h"

// The row styles of the spin list, by the kind of spin.
enum TSpinRowStyle {
  srNormal,            // the list's own style
  srWinRow,            // cxWinRowStyle: an ordinary spin that won
  srDouble,            // cxDoubleStyle
  srFreeSpin,          // cxFreeSpinStyle
  srFreeSpinTotalWin,  // cxFreeSpinTotalWinStyle (italic)
  srBonusWin           // cxBonusWinStyle
};

// The style of a row with this "Type" and "Won": the rules are tested in order and a later match
// replaces an earlier one; no match keeps the normal style.
TSpinRowStyle SpinRowStyle(int32_t aActionType, double aWon);

// The "Won" cell text of a free-spin total: "Total: " and FeatureWon with two decimals and the
// decimal separator in force now.
QString FreeSpinTotalText(double aFeatureWon);

// The rows of the spin list of the focused game session, without their look (TSpinsModel adds the
// styles' colours and fonts). Numbers are formatted when shown (with the separators then in
// force); a free-spin total's "Won" text is fixed when the row is filled.
class TSpinRowsModel : public TSortedRowsModel {
 public:
  enum TColumn { colID, colTime, colType, colBet, colLost, colWon, colBalance, colDescription, colCount };

  explicit TSpinRowsModel(QObject* aParent = nullptr);

  // Replaces every row in one reset.
  void Fill(std::vector<TGameSpinData> aSpins);
  void Clear();

  // The record shown at aRow, its row style and its "Won" value (text for a free-spin total).
  const TGameSpinData& Spin(int aRow) const { return FSpins[SourceRow(aRow)]; }
  TSpinRowStyle RowStyle(int aRow) const;
  QVariant WonValue(int aRow) const;

  // The cell texts and the right alignment of the amount columns.
  QVariant data(const QModelIndex& aIndex, int aRole = Qt::DisplayRole) const override;
  // Only "Date & Time" sorts; other columns leave the order as it is.
  void sort(int aColumn, Qt::SortOrder aOrder = Qt::AscendingOrder) override;
  static bool IsSortable(int aColumn) { return aColumn == colTime || aColumn < 0; }

 private:
  std::vector<TGameSpinData> FSpins;
  std::vector<QString> FWonTexts;  // non-null only for free-spin totals
};
