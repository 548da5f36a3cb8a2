/*
 * Carries out a manager's edits of its tree and builds the settings files for the accounts below
 * it. Each handler decodes its request record, checks through the Require helpers that the caller
 * is a manager and that every object it names, and any new owner, lies within its reach, then
 * calls the store and tells the push router what changed. In update requests an object ID of -1
 * asks for a new object, and an owner of -1 means the caller for a new object or the current owner
 * for an existing one. Every check comes before the store call, so a refused request changes
 * nothing.
 */
#include "server/handlers/HandlerRecords.h"
#include "server/handlers/ServerHandlers.h"
#include "wire/Records.h"
#include "wire/Settings.h"

using namespace handlers;

// A manager's requests about its tree: managers, shops and players, and their settings files.
TBytes TServerHandlers::GetSettingsFile(const TAccountRef& aAccount, const TBytes& aData) {
  auto r = Decode<TSettingsFile>(aData);
  RequireManager(aAccount);
  std::int32_t accountID = 0;
  switch (r.ObjectType) {
    case otPlayer:
      RequirePlayer(aAccount, r.ID);
      accountID = FStore.AccountFor(akPlayer, r.ID);
      break;
    case otCashier: {
      // A cashier is reached through its shop: a cashier the store knows no shop for (0) is
      // refused before the shop check.
      std::int32_t shop = FStore.CashierShop(r.ID);
      if (!shop) throw ERefused("Unknown cashier " + std::to_string(r.ID));
      RequireShop(aAccount, shop);
      accountID = FStore.AccountFor(akCashier, r.ID);
      break;
    }
    case otManager:
      RequireManagerInSubtree(aAccount, r.ID);
      accountID = FStore.AccountFor(akManager, r.ID);
      break;
    default:
      throw ERefused("No settings file for object type " + std::to_string(static_cast<int>(r.ObjectType)));
  }
  // accountID stays 0 when the object has no account, so target stays empty and the request is
  // refused.
  auto target = accountID ? FStore.AccountByID(accountID) : std::nullopt;
  if (!target) throw ERefused("The account has no login");
  TSettings s;
  s.Configuration.ResourceFolder = target->Login;
  // The proxy port goes out only with a proxy host; with no host the console connects directly and
  // is given port 0.
  s.ConnectionSettings.fNeedProxy = !FConfig.PublicProxyHost.empty();
  s.ConnectionSettings.fProxyHost = FConfig.PublicProxyHost;
  s.ConnectionSettings.fProxyPort = FConfig.PublicProxyHost.empty() ? 0 : FConfig.PublicProxyPort;
  s.ConnectionSettings.fHostName = FConfig.PublicHost;
  s.ConnectionSettings.fPort = FConfig.PublicPort;
  s.ConnectionSettings.fConEncKey = FConfig.Key;
  // The installation here is the name an unsigned console passes to cmdGetLogins for its login
  // list.
  s.LoginSettings.UserName = FStore.InstallationForAccount(accountID);
  return Encode(s);
}

TBytes TServerHandlers::UpdateManager(const TAccountRef& aAccount, const TBytes& aData) {
  auto r = Decode<TUpdateManager>(aData);
  std::int32_t me = RequireManager(aAccount);
  // -1 asks for a new manager; an owner of -1 puts it straight under the caller, so caller 7
  // sending owner -1 adds a child of 7.
  if (r.ManagerID == -1) {
    std::int32_t owner = r.ManagerOwnerID == -1 ? me : r.ManagerOwnerID;
    RequireManagerInSubtree(aAccount, owner);
    FStore.AddManager(owner, r.ManagerName, r.ManagerPassword);
    FPushes.TreeChanged();
    return {};
  }
  RequireManagerInSubtree(aAccount, r.ManagerID);
  // An existing manager keeps its owner unless the request names a different one that is not -1.
  std::int32_t owner = FStore.ManagerOwner(r.ManagerID);
  if (r.ManagerOwnerID != -1 && r.ManagerOwnerID != owner) {
    // Only nodes below the caller move, and only within the caller's subtree.
    if (r.ManagerID == me) throw ERefused("A manager cannot move its own node");
    // The new owner must lie in the caller's subtree too, so no node is moved out of it.
    RequireManagerInSubtree(aAccount, r.ManagerOwnerID);
    owner = r.ManagerOwnerID;
  }
  FStore.ChangeManager(r.ManagerID, owner, r.ManagerName, r.ManagerPassword);
  // TreeChanged refreshes the trees; ManagerChanged reaches what concerns this one manager.
  FPushes.TreeChanged();
  FPushes.ManagerChanged(r.ManagerID);
  return {};
}

TBytes TServerHandlers::UpdateShop(const TAccountRef& aAccount, const TBytes& aData) {
  auto r = Decode<TUpdateShop>(aData);
  std::int32_t me = RequireManager(aAccount);
  if (r.ShopID == -1) {
    std::int32_t owner = r.ManagerOwnerID == -1 ? me : r.ManagerOwnerID;
    RequireManagerInSubtree(aAccount, owner);
    FStore.AddShop(owner, r.ShopName, r.PackageID, r.RTPLevelID, r.Unlimit, 0, NowDateTime(), r.ShopPassword);
    FPushes.TreeChanged();
    return {};
  }
  RequireShop(aAccount, r.ShopID);
  // Kept or new, the owner must lie in the caller's subtree, so a shop never moves out of it.
  std::int32_t owner = r.ManagerOwnerID == -1 ? FStore.ShopOwner(r.ShopID) : r.ManagerOwnerID;
  RequireManagerInSubtree(aAccount, owner);
  FStore.ChangeShop(r.ShopID, owner, r.ShopName, r.ShopPassword, r.PackageID, r.RTPLevelID);
  FPushes.TreeChanged();
  FPushes.ShopChanged(r.ShopID);
  return {};
}

TBytes TServerHandlers::UpdatePlayer(const TAccountRef& aAccount, const TBytes& aData) {
  auto r = Decode<TUpdatePlayer>(aData);
  RequireManager(aAccount);
  // Checked before branching: a new player and a changed one must both end up in a shop the caller
  // reaches; RequirePlayer then checks the existing player itself.
  RequireShop(aAccount, r.ShopID);
  if (r.PlayerID == -1) {
    std::int32_t id = FStore.AddPlayer(r.ShopID, r.PlayerName, 0);
    FPushes.PlayerChanged(id);
    return {};
  }
  RequirePlayer(aAccount, r.PlayerID);
  FStore.ChangePlayer(r.PlayerID, r.ShopID, r.PlayerName);
  FPushes.PlayerRenamed(r.PlayerID);
  FPushes.PlayerChanged(r.PlayerID);
  return {};
}
