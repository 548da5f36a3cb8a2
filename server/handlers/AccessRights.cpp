/*
 * Access checks shared by the command handlers. RequireSession turns a request's token into the
 * signed-in account. The other checks take that account and raise ERefused unless its kind,
 * together with its place in the manager tree or its shop, allows the request. A manager reaches
 * every shop whose owner lies in its subtree; cashier and shop accounts reach only their own shop.
 */
#include "server/handlers/ServerHandlers.h"

#include "server/store/AuditJournal.h"

// The rights of the signed-in account: each raises ERefused when the account may not.
TAccountRef TServerHandlers::RequireSession(const TServerConnection& aConnection, const std::string& aToken) {
  auto session = FStore.FindSession(aToken, NowDateTime());
  if (!session) throw ERefused("Not signed in");
  // A token works only on the connection it was given to or restored on.
  if (!session->HeldBy(FStore.Instance(), aConnection.ID)) throw ERefused("The session belongs to another connection");
  auto account = FStore.AccountByID(session->AccountID);
  // When the account is gone, the session is closed and the line is dropped from pushes before
  // refusing, so the line holds neither for a deleted account.
  if (!account) {
    FStore.CloseSession(aToken);
    FPushes.DropLine(aConnection.ID);
    throw ERefused("The account no longer exists");
  }
  // Only after every check passes is the line registered for this account's pushes and the account
  // made the journal's actor, so later journal entries of this request name this login and peer.
  FPushes.SetLine(aConnection.ID, *account);
  FStore.Journal().SetActor(TJournalActor{account->Login, account->AccountID, aConnection.Peer});
  return *account;
}

std::int32_t TServerHandlers::RequireManager(const TAccountRef& aAccount) {
  if (aAccount.Kind != akManager) throw ERefused("Only a manager may do this");
  return aAccount.ManagerID;
}

void TServerHandlers::RequireShop(const TAccountRef& aAccount, std::int32_t aShopID) {
  std::int32_t owner = FStore.ShopOwner(aShopID);
  if (aAccount.Kind == akManager) {
    // A zero owner stands for an unknown shop, which is refused for every kind.
    if (owner && FStore.ManagerInSubtree(aAccount.ManagerID, owner)) return;
  } else if (aAccount.Kind == akCashier || aAccount.Kind == akShop) {
    if (owner && aAccount.ShopID == aShopID) return;
  }
  throw ERefused("Access denied to shop " + std::to_string(aShopID));
}

void TServerHandlers::RequireManagerInSubtree(const TAccountRef& aAccount, std::int32_t aManagerID) {
  if (!FStore.ManagerInSubtree(RequireManager(aAccount), aManagerID))
    throw ERefused("Access denied to manager " + std::to_string(aManagerID));
}

std::int32_t TServerHandlers::RequireCashierShop(const TAccountRef& aAccount) {
  if (aAccount.Kind != akCashier && aAccount.Kind != akShop) throw ERefused("Only a cashier may do this");
  return aAccount.ShopID;
}

void TServerHandlers::RequirePlayer(const TAccountRef& aAccount, std::int32_t aPlayerID) {
  std::int32_t shop = FStore.PlayerShop(aPlayerID);
  // An unknown player (PlayerShop gives 0) is refused before the shop check.
  if (!shop) throw ERefused("Unknown player " + std::to_string(aPlayerID));
  RequireShop(aAccount, shop);
}

std::int32_t TServerHandlers::RequireCashierPlayer(const TAccountRef& aAccount, std::int32_t aPlayerID) {
  std::int32_t shop = RequireCashierShop(aAccount);
  // Only a player of the account's own shop passes; the shop is returned for the store call.
  if (FStore.PlayerShop(aPlayerID) != shop) throw ERefused("Access denied to player " + std::to_string(aPlayerID));
  return shop;
}
