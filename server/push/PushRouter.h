#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "server/net/PushSink.h"
#include "server/push/ShopStateCache.h"
#include "server/push/WatcherPushes.h"
#include "server/store/ServerStore.h"
#include "wire/Bytes.h"

// Who gets which push. The handlers tell it which line holds which account and what a request
// changed; it owns the index from accounts, shops and managers to their lines, the shop state
// cache the pushes carry, the queue of pushes waiting for their change to be durable and the
// release in commit order. The calls marked "under the store's mutex" run inside a request (or a
// change made outside one); the others take the mutex themselves.
class TPushRouter {
 public:
  // aWatcherInterval: a shop's push to its managers leaves at most once per interval (zero: with
  // every change). aSink null: nothing is pushed (the cache is still kept).
  TPushRouter(TServerStore& aStore, IPushSink* aSink, std::chrono::milliseconds aWatcherInterval);
  ~TPushRouter();

  // ---- under the store's mutex
  // Line aLineID holds aAccount's session (as of its last request); DropLine: it holds none.
  void SetLine(std::uint64_t aLineID, const TAccountRef& aAccount);
  void DropLine(std::uint64_t aLineID);
  // What changed: each queues the pushes its watchers get.
  void PlayerChanged(std::int32_t aPlayerID);
  void ShopChanged(std::int32_t aShopID);
  void ManagerChanged(std::int32_t aManagerID);
  void PlayerRenamed(std::int32_t aPlayerID);
  void TreeChanged();
  void ShopDeleted(std::int32_t aShopID);
  // A cashier console that just signed in gets its shop's state.
  void ShopStateTo(std::uint64_t aLineID, std::int32_t aShopID);
  // The request failed: what it queued is dropped.
  void Discard() { FQueued.clear(); }

  // The pushes queued so far, numbered in commit order (under the store's mutex), and their
  // release once the changes are durable (without it).
  struct TBatch {
    struct TPush {
      std::vector<std::uint64_t> LineIDs;
      std::int32_t Cmd = 0;
      std::shared_ptr<const TBytes> Data;
    };
    std::uint64_t Number = 0;
    std::vector<TPush> Pushes;
  };
  TBatch TakeBatch();
  void Release(TBatch aBatch);

  // ---- without the store's mutex
  // Sends what changes made outside a request queued, once they are durable.
  void SendQueued();
  // Changes other instances made to a shared store, as their notices name them: brought into the
  // cache and pushed to this instance's consoles as a change made here would be.
  void ApplyChanges(const std::set<TStoreChange>& aChanges);
  // Notices may have been missed: every shop a console here sees is read again and pushed once,
  // with its players, and the managers' totals read again.
  void RefreshWatched();

 private:
  void Queue(std::vector<std::uint64_t> aLineIDs, std::int32_t aCmd, std::shared_ptr<const TBytes> aData);
  std::vector<std::uint64_t> ShopLines(std::int32_t aShopID) const;
  std::vector<std::uint64_t> ManagerLines(std::int32_t aManagerID) const;
  // Every manager's line whose subtree holds manager aManagerID.
  std::vector<std::uint64_t> ManagerLinesAbove(std::int32_t aManagerID);
  // On the pacing thread: the shop's current state to every manager watching it.
  void SendWatcherPush(std::int32_t aShopID);

  TServerStore& FStore;
  IPushSink* FSink;
  // What the pushes carry, kept in step with the store (under the store's mutex).
  TShopStateCache FCache;
  // Line -> the account of the session it holds, indexed by shop and manager (under the store's mutex).
  std::map<std::uint64_t, TAccountRef> FLines;
  std::unordered_map<std::int32_t, std::set<std::uint64_t>> FShopLines;
  std::unordered_map<std::int32_t, std::set<std::uint64_t>> FManagerLines;
  std::vector<TBatch::TPush> FQueued;  // under the store's mutex
  std::uint64_t FNextBatch = 0;        // under the store's mutex
  std::mutex FReleaseLock;
  std::uint64_t FNextRelease = 0;
  std::map<std::uint64_t, std::vector<TBatch::TPush>> FReleased;
  // The managers' shop pushes when they are paced (last: it stops first).
  std::unique_ptr<TWatcherPushes> FWatcherPushes;
};
