/*
 * Handles the cashier's money requests. Each decodes a TApplyTransactionData, uses
 * RequireCashierPlayer to check that the player belongs to the cashier's shop, asks the store to
 * apply the transaction, and encodes the store's code in a TBaseResponse. On success the player's
 * and the shop's watchers are pushed. Otherwise the refusal goes to the log and the journal,
 * naming the peer of the journal's current actor.
 */
#include <chrono>

#include "server/common/ServerLog.h"
#include "server/handlers/HandlerRecords.h"
#include "server/handlers/ServerHandlers.h"
#include "server/store/AuditJournal.h"
#include "wire/Records.h"

using namespace handlers;

// The cashier's money requests: a deposit to a player, a player's payout.
TBytes TServerHandlers::Deposit(const TAccountRef& aAccount, const TBytes& aData) {
  auto r = Decode<TApplyTransactionData>(aData);
  // The access check raises ERefused before the store is touched.
  std::int32_t shop = RequireCashierPlayer(aAccount, r.tdTransaction.ID);
  TBaseResponse answer;
  answer.iResponse = FStore.Deposit(shop, r.tdTransaction.ID, r.tdTransaction.Amount, aAccount.Login, NowDateTime());
  // Pushes go out only on cResponseOk; any other code is logged and journaled as not enough
  // credits.
  if (answer.iResponse == cResponseOk) {
    FPushes.PlayerChanged(r.tdTransaction.ID);
    FPushes.ShopChanged(shop);
  } else {
    ServerLog("refused cmdDeposit of " + std::to_string(r.tdTransaction.Amount) + " at shop " + std::to_string(shop) +
              ": not enough credits");
    JournalRefused(FStore.Journal(), aAccount.Login, FStore.Journal().Actor().Peer,
                   "cmdDeposit: not enough credits for " + std::to_string(r.tdTransaction.Amount) + " to player " +
                       std::to_string(r.tdTransaction.ID),
                   std::chrono::steady_clock::now());
  }
  return Encode(answer);
}

TBytes TServerHandlers::Withdraw(const TAccountRef& aAccount, const TBytes& aData) {
  auto r = Decode<TApplyTransactionData>(aData);
  std::int32_t shop = RequireCashierPlayer(aAccount, r.tdTransaction.ID);
  TBaseResponse answer;
  // Passes the transaction's Iteration where Deposit passes Amount; any code other than
  // cResponseOk is reported as the player spinning or changed.
  answer.iResponse =
      FStore.Withdraw(shop, r.tdTransaction.ID, r.tdTransaction.Iteration, aAccount.Login, NowDateTime());
  if (answer.iResponse == cResponseOk) {
    FPushes.PlayerChanged(r.tdTransaction.ID);
    FPushes.ShopChanged(shop);
  } else {
    ServerLog("refused cmdWithdraw of player " + std::to_string(r.tdTransaction.ID) + ": the player is spinning");
    JournalRefused(FStore.Journal(), aAccount.Login, FStore.Journal().Actor().Peer,
                   "cmdWithdraw: player " + std::to_string(r.tdTransaction.ID) + " is spinning or changed",
                   std::chrono::steady_clock::now());
  }
  return Encode(answer);
}
