/*
 * Keeps the cashier's cards in step with the server's player data. Each change to the list runs
 * through Change, which brackets it with the observer's CardsChanging and CardsChanged calls. A
 * pushed player is first planned into a TCardChange (add, refill or remove at an index) and then
 * applied, so the observer learns the index before the list changes.
 */
#include "cashier/PlayerCards.h"

#include "wire/Records.h"

void FillPlayerCard(TPlayerCard& aCard, const TAdminPlayersInfo& aInfo) {
  aCard.PlayerID = aInfo.PlayerID;
  aCard.Player = aInfo.AccountLogin;
  aCard.Shop = aInfo.ShopName;
  aCard.Balance = aInfo.PlayerMoney;
  aCard.Deposit = aInfo.Deposits;
  aCard.Withdraw = aInfo.Withdraws;
  aCard.PlayerSessionID = aInfo.PlayerSessionID;
  // Without a game session the card shows "-" and a spin count of 0, which a withdrawal then sends
  // as its Iteration.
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

template <class F>
void TPlayerCards::Change(const TCardChange& aChange, F&& aMake) {
  if (!FObserver) return aMake();
  FObserver->CardsChanging(aChange);
  try {
    aMake();
  } catch (...) {
    // CardsChanged runs even when making the change throws, so a change the observer began is
    // always ended.
    FObserver->CardsChanged(aChange);
    throw;
  }
  FObserver->CardsChanged(aChange);
}

void TPlayerCards::Clear() {
  Change(TCardChange{TCardChange::ckReset, -1}, [this] { FCards.clear(); });
}

void TPlayerCards::AppendOnline(const std::vector<TAdminPlayersInfo>& aItems) {
  // One reset covers the whole load. Items for player 7 (session 3), player 7 again and player 9
  // (session 0) add a single card, for player 7.
  Change(TCardChange{TCardChange::ckReset, -1}, [&] {
    for (const TAdminPlayersInfo& item : aItems)
      if (item.PlayerSessionID > 0 && IndexOf(item.PlayerID) < 0) AddCard(item);
  });
}

void TPlayerCards::Append(const TAdminPlayersInfo& aInfo) {
  Change(TCardChange{TCardChange::ckAdd, Count()}, [&] { AddCard(aInfo); });
}

void TPlayerCards::AddCard(const TAdminPlayersInfo& aInfo) {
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
    // A new card goes at the end, so its index is the count before the add.
    change.Index = Count();
  }
  // A player with neither a card nor a session leaves Kind at ckNone, and Apply then does nothing.
  return change;
}

void TPlayerCards::Apply(const TCardChange& aChange, const TAdminPlayersInfo& aInfo) {
  switch (aChange.Kind) {
    case TCardChange::ckAdd:
      Change(aChange, [&] { AddCard(aInfo); });
      break;
    case TCardChange::ckRefill:
      Change(aChange, [&] { FillPlayerCard(FCards[static_cast<size_t>(aChange.Index)], aInfo); });
      break;
    case TCardChange::ckRemove:
      // The plan's index must still point at the card, which holds because Push plans and applies
      // in one go.
      Change(aChange, [&] { FCards.erase(FCards.begin() + aChange.Index); });
      break;
    case TCardChange::ckNone:
    case TCardChange::ckReset:
      break;
  }
}

TCardChange TPlayerCards::Push(const TAdminPlayersInfo& aInfo) {
  const TCardChange change = PlanPlayerInfo(aInfo);
  Apply(change, aInfo);
  return change;
}

int TPlayerCards::SetBalance(std::int32_t aPlayerID, double aBalance) {
  const int index = IndexOf(aPlayerID);
  if (index >= 0)
    Change(TCardChange{TCardChange::ckRefill, index}, [&] { FCards[static_cast<size_t>(index)].Balance = aBalance; });
  return index;
}
