#pragma once
#include <QAbstractTableModel>
#include <QString>
#include <memory>
#include <vector>

#include "BulkUpdateModel.h"
#include "NumberFormat.h"
#include "Records.h"

// The cells of one players-list row, as text in the number and date format in force when the
// row is filled. "-" stands for what the player does not have: no session (neither a current
// nor a last one) or no game session; a player online shows "Онлайн" as its end time.
struct TPlayerRowTexts {
  QString Name, Balance, Game, StartTime, EndTime, Deposit, Withdraw, Spin;
};
TPlayerRowTexts PlayerRowTexts(const TAdminPlayersInfo& aPlayer);

// The players list of the current shop (cxPlayers): "Name", "Balance", "Game", "StartTime",
// "EndTime", "Deposit", "Withdraw", "Spin" and the hidden player ID. Filled by code between
// BeginUpdate and EndUpdate (the views see no rows meanwhile).
//
// A row keeps its player and the separators in force when it was filled; its texts are made
// when the row is first shown, with those separators, so they read exactly as if they had been
// made at the fill, and 100 000 rows fill without formatting 800 000 numbers and dates.
class TPlayersModel : public TBulkUpdateModel<QAbstractTableModel> {
 public:
  enum TColumn { colName, colBalance, colGame, colStartTime, colEndTime, colDeposit, colWithdraw, colSpin, colID };
  explicit TPlayersModel(QObject* aParent = nullptr);
  ~TPlayersModel() override;

  void SetRowCount(int aCount);
  int RowCount() const { return int(FRows.size()); }
  void Clear() { SetRowCount(0); }

  // Writes one player into row aRow; outside an update the row is repainted.
  void FillPlayerRow(int aRow, const TAdminPlayersInfo& aPlayer);
  // The hidden ID of a row; -1 outside the rows.
  int32_t PlayerID(int aRow) const;
  // The first row showing that player; -1 if none.
  int FindPlayerRow(int32_t aPlayerID) const;
  // A cell: the text shown, or the player ID for the hidden column.
  QVariant Value(int aRow, int aColumn) const;
  // A cell's value for copying and export (ExportRole): numbers and date-times as such, an empty
  // text where the list shows "-".
  QVariant ExportValue(int aRow, int aColumn) const;
  QString DisplayText(int aRow, int aColumn) const { return Value(aRow, aColumn).toString(); }

  int rowCount(const QModelIndex& aParent = QModelIndex()) const override;
  int columnCount(const QModelIndex& aParent = QModelIndex()) const override;
  QVariant data(const QModelIndex& aIndex, int aRole = Qt::DisplayRole) const override;
  QVariant headerData(int aSection, Qt::Orientation aOrientation, int aRole = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& aIndex) const override;

 private:
  struct TRow {
    TAdminPlayersInfo Player;
    bool Filled = false;
    TFormatSettings Format{};                        // the separators in force at the fill
    mutable std::unique_ptr<TPlayerRowTexts> Texts;  // made when first asked for
  };
  const TPlayerRowTexts* Texts(int aRow) const;

  std::vector<TRow> FRows;
};
