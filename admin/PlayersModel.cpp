#include "PlayersModel.h"

#include "NumberFormat.h"

namespace {
const QString cNone = QStringLiteral("-");
QString DateTimeText(TDateTime aValue) { return FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), aValue); }
}  // namespace

TPlayerRowTexts PlayerRowTexts(const TAdminPlayersInfo& aPlayer) {
  TPlayerRowTexts row;
  row.Name = QString::fromStdString(aPlayer.AccountLogin);
  row.Balance = FloatToStr(aPlayer.PlayerMoney);
  if (aPlayer.LastPlayerSessionID > 0 || aPlayer.PlayerSessionID > 0) {
    row.StartTime = DateTimeText(aPlayer.StartTime);
    row.EndTime = DateTimeText(aPlayer.EndTime);
    row.Deposit = FloatToStr(aPlayer.Deposits);
    row.Withdraw = FloatToStr(aPlayer.Withdraws);
  } else {
    row.StartTime = row.EndTime = row.Deposit = row.Withdraw = cNone;
  }
  if (aPlayer.PlayerSessionID > 0)
    row.EndTime = QStringLiteral("Онлайн");
  if (aPlayer.GameSessionID.empty()) {
    row.Game = row.Spin = cNone;
  } else {
    row.Game = QString::fromStdString(aPlayer.GameName);
    row.Spin = QString::number(aPlayer.GameSpins);
  }
  return row;
}

TPlayersModel::TPlayersModel(QObject* aParent)
    : TAdminGridModel({"Name", "Balance", "Game", "StartTime", "EndTime", "Deposit", "Withdraw", "Spin", "ID"},
                      aParent) {}

void TPlayersModel::FillPlayerRow(int aRow, const TAdminPlayersInfo& aPlayer) {
  const TPlayerRowTexts texts = PlayerRowTexts(aPlayer);
  SetValue(aRow, colID, aPlayer.PlayerID);
  SetValue(aRow, colName, texts.Name);
  SetValue(aRow, colBalance, texts.Balance);
  SetValue(aRow, colGame, texts.Game);
  SetValue(aRow, colStartTime, texts.StartTime);
  SetValue(aRow, colEndTime, texts.EndTime);
  SetValue(aRow, colDeposit, texts.Deposit);
  SetValue(aRow, colWithdraw, texts.Withdraw);
  SetValue(aRow, colSpin, texts.Spin);
}

int32_t TPlayersModel::PlayerID(int aRow) const {
  const QVariant id = Value(aRow, colID);
  return id.isValid() ? id.toInt() : -1;
}
