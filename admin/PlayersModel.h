#pragma once
#include <QString>
#include <array>

#include "AdminGridModel.h"
#include "Records.h"

// The cells of one players-list row, as text in the number and date format in force when the
// row is filled. "-" stands for what the player does not have: no session (neither a current
// nor a last one) or no game session; a player online shows "Онлайн" as its end time.
struct TPlayerRowTexts {
  QString Name, Balance, Game, StartTime, EndTime, Deposit, Withdraw, Spin;
};
TPlayerRowTexts PlayerRowTexts(const TAdminPlayersInfo& aPlayer);

// The players list of the current shop (cxPlayers): "Name", "Balance", "Game", "StartTime",
// "EndTime", "Deposit", "Withdraw", "Spin" and the hidden player ID.
class TPlayersModel : public TAdminGridModel {
public:
  enum TColumn { colName, colBalance, colGame, colStartTime, colEndTime, colDeposit, colWithdraw, colSpin, colID };
  explicit TPlayersModel(QObject* aParent = nullptr);

  // Writes one player into row aRow.
  void FillPlayerRow(int aRow, const TAdminPlayersInfo& aPlayer);
  // The hidden ID of a row; -1 outside the rows.
  int32_t PlayerID(int aRow) const;
};
