#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/push/ShopStateCache.h"
#include "server/push/WatcherPushes.h"
#include "server/store/ServerStore.h"
#include "wire/Bytes.h"

// One console connection as the handlers see it.
struct TServerConnection {
  std::uint64_t ID = 0;
  std::string Peer;  // address for the log
};

// Where pushes go. Push never blocks: a console that does not read its pushes
// must not hold up the request that caused them. One call carries one push for
// every line it goes to, so that it is encoded once.
class IPushSink {
 public:
  virtual ~IPushSink() = default;
  virtual void Push(const std::vector<std::uint64_t>& aConnectionIDs, std::int32_t aCmd, const TBytes& aData) = 0;
  // The pushes handed over since the last call belong together (one change, or several
  // released at once): a sink that holds pushes back sends them now, a line's together.
  virtual void PushesDone() {}
};

// What serve publishes and what settings files tell consoles.
struct TServerConfig {
  std::string PublicHost = "127.0.0.1";
  std::int32_t PublicPort = 17233;
  // The local SOCKS5 proxy (the consoles' own Tor) that settings files ask consoles to connect
  // through; empty: they connect directly.
  std::string PublicProxyHost;
  std::int32_t PublicProxyPort = 0;
  std::string Key;                // what consoles are given (settings files) and what the link uses
  std::string RetiringKey;        // the key consoles move away from, still read (empty: none)
  std::string PublishedFileName;  // file name only; empty when nothing is published
  std::string PublishedChecksum;  // Base64 SHA-256 of its content
  std::string UpdateURL;          // base address of the download server
  // A shop's push to the managers watching it carries the whole current shift: it leaves at
  // most once per this interval a shop (the newest state; the last change always goes out),
  // built on a thread of its own. Zero: with every change, built by the request that made it.
  std::chrono::milliseconds WatcherPushInterval{500};
};

// Every command of the link as a function (connection, request bytes) -> answer
// bytes, with the rights of the signed-in account. A refused or failed request
// raises an error (the link answers it with the error text) and is logged.
class THistoryReads;

class TServerHandlers {
 public:
  TServerHandlers(TServerStore& aStore, TServerConfig aConfig, IPushSink* aPushSink);
  ~TServerHandlers();

  TBytes HandleCommand(const TServerConnection& aConnection, std::int32_t aCmd, const TBytes& aData);
  // The connection is gone: its session stays restorable from another connection
  // (within the store's session limits).
  void ConnectionClosed(std::uint64_t aConnectionID);

  // Pushes for changes made outside a request (the player simulator): queued
  // by these under the store's mutex, sent by SendQueuedPushes (called without
  // it) once the changes are durable.
  void PushPlayerChanged(std::int32_t aPlayerID);
  void PushShopChanged(std::int32_t aShopID);
  void SendQueuedPushes();

  // Changes other instances made to a shared store, as their notices name them:
  // brought into the cache and pushed to this instance's consoles as a change made
  // here would be. Called without the store's mutex; pushes leave before it returns.
  void ApplyChanges(const std::set<TStoreChange>& aChanges);
  // Notices may have been missed (the line to the store's notices was lost, or too
  // many came at once): every shop a console here sees is read again and pushed
  // once, with its players, and the managers' totals read again.
  void RefreshWatched();

  std::size_t SessionCount();
  // Where the line about a failed sign-in goes (default: the log, each on its own).
  void SetFailedSignInLog(std::function<void(const TServerConnection&, const std::string&)> aLog) {
    FFailedSignInLog = std::move(aLog);
  }
  // The address settings files name, once the listener knows its port.
  void SetPublicAddress(const std::string& aHost, std::int32_t aPort, const std::string& aProxyHost = {},
                        std::int32_t aProxyPort = 0);

 private:
  struct TQueuedPush {
    std::vector<std::uint64_t> ConnectionIDs;
    std::int32_t Cmd = 0;
    std::shared_ptr<const TBytes> Data;
  };
  // Under the store's mutex: a push waits in FQueued until its change is durable.
  void Queue(std::vector<std::uint64_t> aConnectionIDs, std::int32_t aCmd, std::shared_ptr<const TBytes> aData);
  // Under the store's mutex: the pushes queued so far, numbered in commit order.
  std::uint64_t TakeBatch(std::vector<TQueuedPush>& aOut);
  // Once the batch's changes are durable: sends it and every later batch released before it.
  void Release(std::uint64_t aBatch, std::vector<TQueuedPush> aPushes);

  TBytes Dispatch(const TServerConnection& aConnection, std::int32_t aCmd, const TBytes& aData);
  // The requests of a signed-in console (Dispatch runs them in one transaction).
  TBytes SignedIn(const TServerConnection& aConnection, std::int32_t aCmd, const TBytes& aData);
  TAccountRef RequireSession(const TServerConnection& aConnection, const std::string& aToken);
  std::int32_t RequireManager(const TAccountRef& aAccount);
  void RequireShop(const TAccountRef& aAccount, std::int32_t aShopID);
  void RequireManagerInSubtree(const TAccountRef& aAccount, std::int32_t aManagerID);
  std::int32_t RequireCashierShop(const TAccountRef& aAccount);
  // A player of a shop the account may reach.
  void RequirePlayer(const TAccountRef& aAccount, std::int32_t aPlayerID);
  // The cashier's own shop, which the player must belong to.
  std::int32_t RequireCashierPlayer(const TAccountRef& aAccount, std::int32_t aPlayerID);

  TBytes Login(const TServerConnection& aConnection, const TBytes& aData);
  TBytes RestoreSession(const TServerConnection& aConnection, const TBytes& aData);
  TBytes GetUpdateFiles();
  TBytes GetBLOB(const TBytes& aData);
  TBytes Deposit(const TAccountRef& aAccount, const TBytes& aData);
  TBytes Withdraw(const TAccountRef& aAccount, const TBytes& aData);
  TBytes GetSettingsFile(const TAccountRef& aAccount, const TBytes& aData);
  TBytes UpdateManager(const TAccountRef& aAccount, const TBytes& aData);
  TBytes UpdateShop(const TAccountRef& aAccount, const TBytes& aData);
  TBytes UpdatePlayer(const TAccountRef& aAccount, const TBytes& aData);

  // Who holds which account, kept with an index from shops and managers to their lines.
  void SetLine(std::uint64_t aConnectionID, const TAccountRef& aAccount);
  void DropLine(std::uint64_t aConnectionID);
  // The signed-in cashier (and shop) consoles of aShopID; of manager aManagerID.
  std::vector<std::uint64_t> ShopLines(std::int32_t aShopID) const;
  std::vector<std::uint64_t> ManagerLines(std::int32_t aManagerID) const;
  // Every manager's line whose subtree holds manager aManagerID.
  std::vector<std::uint64_t> ManagerLinesAbove(std::int32_t aManagerID);
  void PushShopState(std::uint64_t aConnectionID, std::int32_t aShopID);
  // On the pacing thread: the shop's current state to every manager watching it.
  void SendWatcherPush(std::int32_t aShopID);
  void PushManagerChanged(std::int32_t aManagerID);

  TServerStore& FStore;
  TServerConfig FConfig;
  IPushSink* FPushSink;
  // What the pushes carry, kept in step with the store (under the store's mutex).
  TShopStateCache FCache;
  // Line -> the account of the session it holds, as of its last request: who
  // gets which pushes. The sessions themselves live in the store.
  std::map<std::uint64_t, TAccountRef> FLines;
  std::unordered_map<std::int32_t, std::set<std::uint64_t>> FShopLines;
  std::unordered_map<std::int32_t, std::set<std::uint64_t>> FManagerLines;
  std::vector<TQueuedPush> FQueued;  // under the store's mutex
  std::uint64_t FNextBatch = 0;      // under the store's mutex
  std::mutex FReleaseLock;
  std::uint64_t FNextRelease = 0;
  std::map<std::uint64_t, std::vector<TQueuedPush>> FReleased;
  std::function<void(const TServerConnection&, const std::string&)> FFailedSignInLog;
  std::unique_ptr<THistoryReads> FHistory;  // reads beside the writer; null: in place
  // The managers' shop pushes when they are paced (last: it stops first).
  std::unique_ptr<TWatcherPushes> FWatcherPushes;
};
