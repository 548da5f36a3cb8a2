#include "CashierState.h"

#include "Records.h"
#include "Tick.h"

TConnectionSecurity TCashierState::Connection() const { return Session.Connection(); }

TBlockShop TCashierState::BlockShopRequest(bool aBlockAction) const {
  TBlockShop result;
  result.fConnection = Connection();
  result.Block = !aBlockAction;
  return result;
}

TApplyTransactionData TCashierState::DepositRequest(std::int32_t aPlayerID, double aAmount) const {
  TApplyTransactionData result;
  result.csConnection = Connection();
  result.tdTransaction.ID = aPlayerID;
  result.tdTransaction.Amount = aAmount;
  result.tdTransaction.Iteration = 0;
  return result;
}

TApplyTransactionData TCashierState::WithdrawRequest(std::int32_t aPlayerID, std::int32_t aCapturedSpin) const {
  TApplyTransactionData result;
  result.csConnection = Connection();
  result.tdTransaction.ID = aPlayerID;
  result.tdTransaction.Amount = -1;  // a withdrawal names no sum: the player's credits go out
  const int index = Cards.IndexOf(aPlayerID);
  result.tdTransaction.Iteration = index >= 0 ? Cards.At(index).Spin : aCapturedSpin;
  return result;
}

void TCashierState::ShopBlocked(bool aBlocked) {
  ResumeEnabled = aBlocked;
  AbortEnabled = !aBlocked;
  DepositEnabled = !aBlocked;
  Blocked = aBlocked;
}

void TCashierState::PushShopInfo(const TAdminShopsInfo& aInfo) {
  ShopBlocked(!aInfo.Enabled);
  if (aInfo.Unlimit) {
    BalanceKind = bkNoLimit;
  } else {
    BalanceKind = bkBalance;
    ShopBalance = aInfo.Balance;
  }
}

void TCashierState::PushShopBalance(double aBalance) {
  if (aBalance < 0) {
    BalanceKind = bkNoLimit;
  } else {
    BalanceKind = bkBalance;
    ShopBalance = aBalance;
  }
}

void TCashierState::Disconnected() {
  Cards.Clear();
  Online = false;
  Server.Reset();
  BalanceKind = bkEmpty;
}

void TCashierState::Reconnected() {
  Online = true;
  Server.Reset();
}

bool TCashierState::EscapeIdle(bool aEscapeDown, std::uint32_t aNow, bool aPressedSinceIdle) {
  const bool newPress = aPressedSinceIdle || (aEscapeDown && !FEscapeWasDown);
  FEscapeWasDown = aEscapeDown;
  if (!newPress) return false;
  if (TickDiff(aNow, FLastEscPress) >= 500) {
    FLastEscPress = aNow;
    return false;
  }
  return true;
}
