#include "PlayerCards.h"

#include "Records.h"

void FillPlayerCard(TPlayerCard& aCard, const TAdminPlayersInfo& aInfo) {
  aCard.PlayerID = aInfo.PlayerID;
  aCard.Player = aInfo.AccountLogin;
  aCard.Shop = aInfo.ShopName;
  aCard.Balance = aInfo.PlayerMoney;
  aCard.Deposit = aInfo.Deposits;
  aCard.Withdraw = aInfo.Withdraws;
  aCard.PlayerSessionID = aInfo.PlayerSessionID;
  if (!aInfo.GameSessionID.empty()) {
    aCard.Game = aInfo.GameName;
    aCard.Spin = aInfo.GameSpins;
  } else {
    aCard.Game = "-";
    aCard.Spin = 0;
  }
}

int TPlayerCards::IndexOf(std::int32_t aPlayerID) const {
  for (size_t i = 0; i < FCards.size(); ++i)
    if (FCards[i].PlayerID == aPlayerID) return static_cast<int>(i);
  return -1;
}

void TPlayerCards::AppendOnline(const std::vector<TAdminPlayersInfo>& aItems) {
  for (const TAdminPlayersInfo& item : aItems)
    if (item.PlayerSessionID > 0 && IndexOf(item.PlayerID) < 0) Append(item);
}

void TPlayerCards::Append(const TAdminPlayersInfo& aInfo) {
  FCards.emplace_back();
  FillPlayerCard(FCards.back(), aInfo);
}

TCardChange TPlayerCards::PlanPlayerInfo(const TAdminPlayersInfo& aInfo) const {
  TCardChange change;
  change.Index = IndexOf(aInfo.PlayerID);
  if (change.Index >= 0)
    // A finished session removes the card even when LastPlayerSessionID is set.
    change.Kind = aInfo.PlayerSessionID > 0 ? TCardChange::ckRefill : TCardChange::ckRemove;
  else if (aInfo.PlayerSessionID > 0) {
    change.Kind = TCardChange::ckAdd;
    change.Index = Count();
  }
  return change;
}

void TPlayerCards::Apply(const TCardChange& aChange, const TAdminPlayersInfo& aInfo) {
  switch (aChange.Kind) {
    case TCardChange::ckAdd:
      Append(aInfo);
      break;
    case TCardChange::ckRefill:
      FillPlayerCard(FCards[static_cast<size_t>(aChange.Index)], aInfo);
      break;
    case TCardChange::ckRemove:
      FCards.erase(FCards.begin() + aChange.Index);
      break;
    case TCardChange::ckNone:
      break;
  }
}

int TPlayerCards::SetBalance(std::int32_t aPlayerID, double aBalance) {
  const int index = IndexOf(aPlayerID);
  if (index >= 0) FCards[static_cast<size_t>(index)].Balance = aBalance;
  return index;
}
