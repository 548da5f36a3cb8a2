#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server/net/PushSink.h"
#include "server/push/PushRouter.h"
#include "server/store/ServerStore.h"
#include "wire/Bytes.h"

// One console connection as the handlers see it.
struct TServerConnection {
  std::uint64_t ID = 0;
  std::string Peer;  // address for the log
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

  // Who gets which push: changes made outside a request (the player simulator) are told
  // to it under the store's mutex and sent by its SendQueued once they are durable; it
  // also hears the changes other instances made to a shared store.
  TPushRouter& Pushes() { return FPushes; }

  std::size_t SessionCount();
  // Where the line about a failed sign-in goes (default: the log, each on its own).
  void SetFailedSignInLog(std::function<void(const TServerConnection&, const std::string&)> aLog) {
    FFailedSignInLog = std::move(aLog);
  }
  // The address settings files name, once the listener knows its port.
  void SetPublicAddress(const std::string& aHost, std::int32_t aPort, const std::string& aProxyHost = {},
                        std::int32_t aProxyPort = 0);

 private:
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

  TServerStore& FStore;
  TServerConfig FConfig;
  std::function<void(const TServerConnection&, const std::string&)> FFailedSignInLog;
  std::unique_ptr<THistoryReads> FHistory;  // reads beside the writer; null: in place
  // The line index, the shop state cache and the queue of pushes (last: its pacing thread stops first).
  TPushRouter FPushes;
};
