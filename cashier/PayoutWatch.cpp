#include "cashier/PayoutWatch.h"

#include <cmath>

#include "wire/Records.h"

namespace {
// Money travels in hundredths of a credit.
double Cents(double aValue) { return std::round(aValue * 100) / 100; }
}  // namespace

void TPayoutWatch::Begin(std::int32_t aPlayerID, const TPlayerCard* aCard) {
  *this = TPayoutWatch();
  FPlayerID = aPlayerID;
  FKnownStart = aCard != nullptr && aCard->PlayerSessionID > 0;
  if (FKnownStart) {
    FSession = aCard->PlayerSessionID;
    FWithdraws = aCard->Withdraw;
  }
  FDone = !FKnownStart;
}

void TPayoutWatch::Pushed(const TAdminPlayersInfo& aInfo) {
  if (FDone || aInfo.PlayerID != FPlayerID) return;
  if (aInfo.PlayerSessionID != FSession) {
    FAmount.reset();  // another session: its Withdraws count from elsewhere
    FDone = true;
    return;
  }
  const double rise = Cents(aInfo.Withdraws - FWithdraws);
  if (FAnswered) {
    // The first push after the answer shows the state with the payout booked.
    if (rise >= 0) FAmount = rise;
    FDone = true;
  } else if (rise > 0) {
    FAmount = rise;  // booked already: the answer only confirms it
  }
}

void TPayoutWatch::Answered() {
  FAnswered = true;
  if (FAmount) FDone = true;
}
