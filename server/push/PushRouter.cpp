/*
 * Routes store changes to the lines that watch them. SetLine and DropLine keep FLines with two
 * reverse indexes: by shop for cashier and shop accounts, and by manager for manager accounts. The
 * change calls run under the store's mutex; they take encoded state from FCache and Queue it for
 * each set of lines. SendQueued numbers the queue together with MarkCommitted under the mutex,
 * waits for durability outside it, and Release hands batches to the sink strictly by number. Paced
 * manager shop pushes bypass the queue through TWatcherPushes and SendWatcherPush.
 */
#include "server/push/PushRouter.h"

#include "wire/Commands.h"
#include "wire/Records.h"
#include "wire/Serializer.h"

TPushRouter::TPushRouter(TServerStore& aStore, IPushSink* aSink, std::chrono::milliseconds aWatcherInterval)
    : FStore(aStore), FSink(aSink), FCache(aStore) {
  // Pacing exists only when there is a sink and a positive interval; otherwise ShopChanged queues
  // the manager copy with every change.
  if (FSink && aWatcherInterval.count() > 0)
    FWatcherPushes =
        std::make_unique<TWatcherPushes>(aWatcherInterval, [this](std::int32_t aShopID) { SendWatcherPush(aShopID); });
}

// Resetting it first ends TWatcherPushes before the cache and indexes that its SendWatcherPush
// callback uses are destroyed.
TPushRouter::~TPushRouter() { FWatcherPushes.reset(); }

void TPushRouter::SetLine(std::uint64_t aLineID, const TAccountRef& aAccount) {
  auto it = FLines.find(aLineID);
  if (it != FLines.end()) {
    const TAccountRef& was = it->second;
    // For the same account only the stored ref is refreshed and the indexes stay as they are. Any
    // other account first drops the old index entries, so a line never sits under two shops or two
    // managers.
    if (was.AccountID == aAccount.AccountID && was.Kind == aAccount.Kind && was.ShopID == aAccount.ShopID &&
        was.ManagerID == aAccount.ManagerID) {
      it->second = aAccount;
      return;
    }
    DropLine(aLineID);
  }
  FLines[aLineID] = aAccount;
  // Accounts of other kinds are kept in FLines only and are not indexed.
  if (aAccount.Kind == akCashier || aAccount.Kind == akShop) FShopLines[aAccount.ShopID].insert(aLineID);
  if (aAccount.Kind == akManager) FManagerLines[aAccount.ManagerID].insert(aLineID);
}

void TPushRouter::DropLine(std::uint64_t aLineID) {
  auto it = FLines.find(aLineID);
  if (it == FLines.end()) return;
  // Empty sets are erased, so FShopLines holds only shops that have at least one line;
  // RefreshWatched relies on this when it walks the index.
  auto unindex = [&](auto& aIndex, std::int32_t aKey) {
    auto at = aIndex.find(aKey);
    if (at == aIndex.end()) return;
    at->second.erase(aLineID);
    if (at->second.empty()) aIndex.erase(at);
  };
  if (it->second.Kind == akCashier || it->second.Kind == akShop) unindex(FShopLines, it->second.ShopID);
  if (it->second.Kind == akManager) unindex(FManagerLines, it->second.ManagerID);
  FLines.erase(it);
}

// Returns a copy because callers move the vector into a queued push.
std::vector<std::uint64_t> TPushRouter::ShopLines(std::int32_t aShopID) const {
  auto it = FShopLines.find(aShopID);
  return it == FShopLines.end() ? std::vector<std::uint64_t>()
                                : std::vector<std::uint64_t>(it->second.begin(), it->second.end());
}

std::vector<std::uint64_t> TPushRouter::ManagerLines(std::int32_t aManagerID) const {
  auto it = FManagerLines.find(aManagerID);
  return it == FManagerLines.end() ? std::vector<std::uint64_t>()
                                   : std::vector<std::uint64_t>(it->second.begin(), it->second.end());
}

std::vector<std::uint64_t> TPushRouter::ManagerLinesAbove(std::int32_t aManagerID) {
  std::vector<std::uint64_t> out;
  // Concatenates the lines of every manager in the chain the store returns for aManagerID.
  for (auto m : FStore.ManagerChain(aManagerID)) {
    auto lines = ManagerLines(m);
    out.insert(out.end(), lines.begin(), lines.end());
  }
  return out;
}

void TPushRouter::Queue(std::vector<std::uint64_t> aLineIDs, std::int32_t aCmd, std::shared_ptr<const TBytes> aData) {
  // A push is dropped without a sink, without data (the cache returns null for a shop it cannot
  // find) or without receivers.
  if (FSink && aData && !aLineIDs.empty())
    FQueued.push_back(TBatch::TPush{std::move(aLineIDs), aCmd, std::move(aData)});
}

TPushRouter::TBatch TPushRouter::TakeBatch() {
  TBatch batch;
  batch.Pushes.swap(FQueued);
  FQueued.clear();
  // Numbers are taken under the store's mutex, so they rise in the order the changes were made.
  batch.Number = FNextBatch++;
  return batch;
}

void TPushRouter::Release(TBatch aBatch) {
  // Batches leave in the order of their changes, whichever sync finished first:
  // a push carries whole state, so an older one arriving last would undo a newer.
  std::lock_guard<std::mutex> lock(FReleaseLock);
  // Example: if batch 5 arrives before 4, it waits in FReleased. When 4 arrives, the loop sends 4
  // and then 5, and FNextRelease becomes 6.
  FReleased.emplace(aBatch.Number, std::move(aBatch.Pushes));
  for (auto it = FReleased.begin(); it != FReleased.end() && it->first == FNextRelease; it = FReleased.erase(it)) {
    for (const auto& p : it->second) FSink->Push(p.LineIDs, p.Cmd, *p.Data);
    ++FNextRelease;
  }
  // PushesDone is called once per Release, even when this batch only waits.
  if (FSink) FSink->PushesDone();
}

void TPushRouter::SendQueued() {
  TBatch batch;
  std::uint64_t committed;
  {
    std::lock_guard<std::mutex> lock(FStore.Mutex());
    batch = TakeBatch();
    // Taking the batch and marking the commit point under one lock ties each batch number to a
    // commit position.
    committed = FStore.MarkCommitted();
  }
  // The wait runs outside the store's mutex, so requests continue meanwhile.
  FStore.WaitDurable(committed);
  Release(std::move(batch));
}

void TPushRouter::ApplyChanges(const std::set<TStoreChange>& aChanges) {
  {
    std::lock_guard<std::mutex> lock(FStore.Mutex());
    // In kind order: the tree first, then what hangs from it.
    for (const auto& c : aChanges) {
      switch (c.Kind) {
        case TChangeKind::Tree:
          FCache.TreeChanged();
          // An ID of zero names no manager, and a manager that no longer exists gets no push.
          if (c.ID && FStore.ManagerExists(c.ID)) ManagerChanged(c.ID);
          break;
        case TChangeKind::PlayerName:
          // The cached name is dropped before the player push, so encoded rows naming this player
          // are rebuilt.
          FCache.PlayerRenamed(c.ID);
          PlayerChanged(c.ID);
          break;
        case TChangeKind::Shop:
          ShopChanged(c.ID);
          break;
        case TChangeKind::Player:
          PlayerChanged(c.ID);
          break;
      }
    }
  }
  SendQueued();
}

void TPushRouter::RefreshWatched() {
  {
    std::lock_guard<std::mutex> lock(FStore.Mutex());
    // Dropping every chain and manager figure makes the loop below read them afresh.
    FCache.TreeChanged();
    std::set<std::int32_t> shops;
    // The shops to refresh are the union of shops with a line here and shops in the cache.
    for (const auto& [shop, lines] : FShopLines) shops.insert(shop);
    for (auto shop : FCache.ShopIDs()) shops.insert(shop);
    for (auto shop : shops) {
      // Each shop is refreshed even when no one watches it, so the managers' totals are read from
      // current figures.
      ShopChanged(shop);
      bool watched = FShopLines.count(shop) != 0;
      // A shop is watched if a cashier line holds it or any manager in its chain has a line.
      for (auto m : FCache.Chain(shop)) watched = watched || FManagerLines.count(m) != 0;
      if (!watched) continue;
      // Players are pushed only for watched shops.
      for (const auto& p : FStore.PlayersOfShop(shop).Items) PlayerChanged(p.PlayerID);
    }
  }
  SendQueued();
}

void TPushRouter::PlayerRenamed(std::int32_t aPlayerID) { FCache.PlayerRenamed(aPlayerID); }

void TPushRouter::TreeChanged() { FCache.TreeChanged(); }

void TPushRouter::ShopDeleted(std::int32_t aShopID) {
  // Refresh finds no row for a deleted shop and erases it; TreeChanged then drops the chains and
  // manager figures that included it.
  FCache.Refresh(aShopID);
  FCache.TreeChanged();
}

void TPushRouter::PlayerChanged(std::int32_t aPlayerID) {
  std::int32_t shop = FStore.PlayerShop(aPlayerID);
  // A player with no shop, or a router with no sink, gets no push.
  if (!shop || !FSink) return;
  TAdminPlayersInfo info = FStore.PlayerInfo(aPlayerID);
  auto infoBytes = std::make_shared<const TBytes>(TSerializer::ToBytes(info));
  TBalanceInfo balance;
  balance.ID = aPlayerID;
  balance.Balance = info.PlayerMoney;
  auto balanceBytes = std::make_shared<const TBytes>(TSerializer::ToBytes(balance));
  // Cashier lines get both the full player info and the balance; manager lines over the shop get
  // only the info.
  std::vector<std::uint64_t> cashiers = ShopLines(shop);
  std::vector<std::uint64_t> viewers = cashiers;
  for (auto m : FCache.Chain(shop)) {
    auto lines = ManagerLines(m);
    viewers.insert(viewers.end(), lines.begin(), lines.end());
  }
  Queue(std::move(viewers), cmdPushPlayerInfo, infoBytes);
  Queue(std::move(cashiers), cmdPushPlayerBalance, balanceBytes);
}

void TPushRouter::ShopChanged(std::int32_t aShopID) {
  // Always brought up to date, watched or not: the managers' totals follow each shop's.
  if (!FCache.Refresh(aShopID) || !FSink) return;
  // The cashier console reads the shop's state and available balance, never
  // its shift: its copy leaves out the shift's transactions, which grow with
  // every booking. A manager's copy carries the in / out total as its balance
  // and the whole current shift; each is encoded once per change.
  std::vector<std::uint64_t> cashiers = ShopLines(aShopID);
  if (!cashiers.empty()) {
    // The line list is copied here because it is moved into the second push.
    Queue(cashiers, cmdPushShopInfo, FCache.CashierShopInfo(aShopID));
    Queue(std::move(cashiers), cmdPushShopBalance, FCache.ShopBalance(aShopID));
  }
  // A manager's line gets the shop, then every manager from the shop's owner up to its own.
  const std::vector<std::int32_t> chain = FCache.Chain(aShopID);
  std::vector<std::vector<std::uint64_t>> atLevel;
  std::vector<std::uint64_t> managers;
  for (auto m : chain) {
    atLevel.push_back(ManagerLines(m));
    managers.insert(managers.end(), atLevel.back().begin(), atLevel.back().end());
  }
  // With no manager line over the shop there are no manager copies and nothing to pace.
  if (managers.empty()) return;
  // When pushes are paced, this only marks the shop; SendWatcherPush builds the push later.
  if (FWatcherPushes)
    FWatcherPushes->Changed(aShopID);
  else
    Queue(managers, cmdPushShopInfo, FCache.ManagerShopInfo(aShopID));
  std::vector<std::uint64_t> above;  // lines of managers at this level or higher
  std::vector<std::vector<std::uint64_t>> from(chain.size());
  // Walks the chain from its top down. Example: for chain [A, B, C] with lines a, b, c, from[0] =
  // {c, b, a}, from[1] = {c, b}, from[2] = {c}, so A's figures reach the lines of A, B and C.
  for (std::size_t k = chain.size(); k-- > 0;) {
    above.insert(above.end(), atLevel[k].begin(), atLevel[k].end());
    from[k] = above;
  }
  for (std::size_t k = 0; k < chain.size(); ++k)
    if (!from[k].empty()) Queue(std::move(from[k]), cmdPushManagerInfo, FCache.ManagerInfo(chain[k]));
}

void TPushRouter::ManagerChanged(std::int32_t aManagerID) {
  // For each manager m in the chain, m's info goes to the lines of m and of every manager above
  // it.
  for (auto m : FStore.ManagerChain(aManagerID)) Queue(ManagerLinesAbove(m), cmdPushManagerInfo, FCache.ManagerInfo(m));
}

void TPushRouter::SendWatcherPush(std::int32_t aShopID) {
  std::vector<std::uint64_t> managers;
  TManagerShopPush push;
  std::uint64_t committed;
  {
    // Only the snapshot is taken under the store's mutex; the costly part (the whole image,
    // its compression and encipherment in the sink) runs after.
    std::lock_guard<std::mutex> lock(FStore.Mutex());
    // The indexes and the cache share the store's mutex, so they are read here under it.
    for (auto m : FCache.Chain(aShopID)) {
      auto lines = ManagerLines(m);
      managers.insert(managers.end(), lines.begin(), lines.end());
    }
    // Returns without pushing when no manager watches or the shop is gone.
    if (managers.empty() || !FCache.ManagerShopPush(aShopID, push)) return;
    committed = FStore.MarkCommitted();
  }
  // Like every push, it shows nothing that is not yet durable.
  FStore.WaitDurable(committed);
  // The push goes straight to the sink, outside batch numbering; the wait above keeps it from
  // showing anything not yet durable.
  FSink->Push(managers, cmdPushShopInfo, push.Build());
  FSink->PushesDone();
}

void TPushRouter::ShopStateTo(std::uint64_t aLineID, std::int32_t aShopID) {
  if (!FSink) return;
  // Two queued pushes for this one line; they leave with the next batch.
  Queue({aLineID}, cmdPushShopInfo, FCache.CashierShopInfo(aShopID));
  Queue({aLineID}, cmdPushShopBalance, FCache.ShopBalance(aShopID));
}
