/*
 * Handles console requests against the server store. HandleCommand takes the store's mutex and
 * runs Dispatch, which answers the sign-in-free commands itself and passes the rest to SignedIn,
 * inside one SQLite transaction where the store uses SQLite. SignedIn checks the token and the
 * rights (the Require* methods), changes the store and queues pushes into FQueued. Once the mutex
 * is released, the queued pushes wait until the change is durable; then Release sends them in
 * batch order. The line indexes (FLines, FShopLines, FManagerLines) map connections to signed-in
 * accounts, so pushes reach a shop's cashiers and the managers on its chain.
 */
#include "ServerHandlers.h"

#include <algorithm>
#include <chrono>

#include "AuditJournal.h"
#include "Commands.h"
#include "HistoryReads.h"
#include "Records.h"
#include "Serializer.h"
#include "ServerLog.h"
#include "SqlDatabase.h"

namespace {
std::string NameOf(std::int32_t aCmd) {
  const char* n = CommandName(aCmd);
  // When CommandName gives no name, the log shows the number, as "command 42".
  return n && *n ? std::string(n) : "command " + std::to_string(aCmd);
}

template <class T>
T Decode(const TBytes& aData) {
  return TSerializer::FromBytes<T>(aData);
}

template <class T>
TBytes Encode(const T& aRecord) {
  return TSerializer::ToBytes(aRecord);
}

// A refused attempt goes into the journal; a journal that cannot take it does not
// change the answer (the log has the attempt).
void JournalRefused(TAuditJournal& aJournal, const std::string& aLogin, const std::string& aPeer,
                    const std::string& aWhat, std::chrono::steady_clock::time_point aNow) {
  try {
    // Only std::exception is caught here; anything else the journal throws propagates.
    aJournal.Refused(aLogin, aPeer, aWhat, aNow);
  } catch (const std::exception& e) {
    ServerLog("cannot journal a refused attempt: " + std::string(e.what()));
  }
}

// The token of a request that is a bare TConnectionSecurity.
std::string TokenOf(const TBytes& aData) { return Decode<TConnectionSecurity>(aData).sSecurityToken; }

// Requests that carry nothing but the token send it bare; all others lead with
// it as a nested record (its byte count, then the record).
bool HasBareToken(std::int32_t aCmd) {
  switch (aCmd) {
    case cmdGetPlayersInfo:
    case cmdGetManagerTree:
    case cmdGetCashiers:
    case cmdGetPackages:
    case cmdGetRTPLevels:
      return true;
    default:
      return false;
  }
}

// Where the history read of the request this thread runs goes, to run once the store's
// mutex is given back (null: read in place).
thread_local std::function<TBytes()>* tHistoryRead = nullptr;

std::string NestedTokenOf(const TBytes& aData) {
  // The record's byte count is four bytes, little-endian: bytes 05 00 00 00 give n = 5, and the
  // next five bytes are decoded as the TConnectionSecurity.
  if (aData.size() < 4) return {};
  std::uint32_t n = static_cast<std::uint32_t>(aData[0]) | static_cast<std::uint32_t>(aData[1]) << 8 |
                    static_cast<std::uint32_t>(aData[2]) << 16 | static_cast<std::uint32_t>(aData[3]) << 24;
  // A byte count larger than what follows yields an empty token rather than reading past the end.
  // The size check above keeps aData.size() - 4 from wrapping.
  if (n > aData.size() - 4) return {};
  return Decode<TConnectionSecurity>(TBytes(aData.begin() + 4, aData.begin() + 4 + n)).sSecurityToken;
}
}  // namespace

TServerHandlers::TServerHandlers(TServerStore& aStore, TServerConfig aConfig, IPushSink* aPushSink)
    : FStore(aStore), FConfig(std::move(aConfig)), FPushSink(aPushSink), FCache(aStore) {
  // An SQLite store in memory has no second connection: its history is read in place.
  if (!FStore.OpenedAs().empty() && FStore.OpenedAs() != ":memory:")
    FHistory = std::make_unique<THistoryReads>(FStore.OpenedAs());
  // Sessions outlive a restart; the lines of the run before do not.
  {
    std::lock_guard<std::mutex> lock(FStore.Mutex());
    // Every session is detached at start-up, because no connection of the earlier run still
    // exists.
    FStore.DetachAllSessions(NowDateTime());
  }
  // Without a sink or with a zero interval there is no watcher, and PushShopChanged queues the
  // manager's shop info directly.
  if (FPushSink && FConfig.WatcherPushInterval.count() > 0)
    FWatcherPushes = std::make_unique<TWatcherPushes>(FConfig.WatcherPushInterval,
                                                      [this](std::int32_t aShopID) { SendWatcherPush(aShopID); });
}

TServerHandlers::~TServerHandlers() {
  // The watcher, whose callback runs SendWatcherPush on this object, is destroyed before anything
  // else here.
  FWatcherPushes.reset();
  // The refused attempts still held back are counted in the journal before the server goes.
  try {
    std::lock_guard<std::mutex> lock(FStore.Mutex());
    FStore.Journal().FlushRefusals(std::chrono::steady_clock::now(), true);
  } catch (const std::exception& e) {
    ServerLog(std::string("cannot write the refused attempts to the journal: ") + e.what());
  }
}

TBytes TServerHandlers::HandleCommand(const TServerConnection& aConnection, std::int32_t aCmd, const TBytes& aData) {
  try {
    TBytes answer;
    std::exception_ptr failure;
    std::vector<TQueuedPush> pushes;
    std::uint64_t batch, committed;
    std::function<TBytes()> historyRead;
    {
      std::lock_guard<std::mutex> lock(FStore.Mutex());
      // The slot is set only while the mutex is held. SignedIn fills historyRead instead of
      // reading when FHistory exists.
      tHistoryRead = FHistory ? &historyRead : nullptr;
      TAuditJournal& journal = FStore.Journal();
      const auto now = std::chrono::steady_clock::now();
      // Until the request names its session, it is only its line that acts.
      journal.SetActor(TJournalActor{{}, 0, aConnection.Peer});
      try {
        // Refusals held back are flushed on every request, before its own work.
        journal.FlushRefusals(now);
        answer = Dispatch(aConnection, aCmd, aData);
      } catch (...) {
        // The failure is kept, not thrown, so the batch is still taken and released below. Release
        // sends batches strictly in number order, so a number never released would hold back every
        // later batch.
        failure = std::current_exception();
        FQueued.clear();  // a refused or failed request pushes nothing
        try {
          // Rethrown only to tell a refusal from other errors. The journal names the login
          // RequireSession set, or none if the request failed before that.
          std::rethrow_exception(failure);
        } catch (const ERefused& e) {
          JournalRefused(journal, journal.Actor().Login, aConnection.Peer, NameOf(aCmd) + ": " + e.what(), now);
        } catch (...) {
        }
      }
      // The actor is reset so the next request on this store starts as an anonymous line.
      tHistoryRead = nullptr;
      journal.SetActor({});
      batch = TakeBatch(pushes);
      // The position this request must see on disk; WaitDurable below blocks until it is synced.
      committed = FStore.MarkCommitted();
    }
    // Neither the answer nor a push leaves before what this request changed, or
    // saw changed, is on disk. Requests that wait together share one sync; one
    // that finds everything synced waits for none. A failed sync stops the server.
    FStore.WaitDurable(committed);
    // Released even when failed; the batch is then empty.
    Release(batch, std::move(pushes));
    // The error reaches the caller only after the batch has been released.
    if (failure) std::rethrow_exception(failure);
    // A history read runs on its own connection, the writer free meanwhile.
    if (historyRead) answer = historyRead();
    return answer;
  } catch (const ERefused& e) {
    ServerLog("refused " + NameOf(aCmd) + " from " + aConnection.Peer + ": " + e.what());
    throw;
  } catch (const std::exception& e) {
    ServerLog("failed " + NameOf(aCmd) + " from " + aConnection.Peer + ": " + e.what());
    throw;
  }
}

// For changes made outside HandleCommand: takes and releases a batch exactly as a request does.
void TServerHandlers::SendQueuedPushes() {
  std::vector<TQueuedPush> pushes;
  std::uint64_t batch, committed;
  {
    std::lock_guard<std::mutex> lock(FStore.Mutex());
    batch = TakeBatch(pushes);
    committed = FStore.MarkCommitted();
  }
  FStore.WaitDurable(committed);
  Release(batch, std::move(pushes));
}

void TServerHandlers::ApplyChanges(const std::set<TStoreChange>& aChanges) {
  {
    std::lock_guard<std::mutex> lock(FStore.Mutex());
    // In kind order: the tree first, then what hangs from it.
    for (const auto& c : aChanges) {
      switch (c.Kind) {
        case TChangeKind::Tree:
          FCache.TreeChanged();
          // A zero ID, or a manager that no longer exists, gets no push; the tree cache is renewed
          // either way.
          if (c.ID && FStore.ManagerExists(c.ID)) PushManagerChanged(c.ID);
          break;
        case TChangeKind::PlayerName:
          // The cache learns the new name before the push that reads it.
          FCache.PlayerRenamed(c.ID);
          PushPlayerChanged(c.ID);
          break;
        case TChangeKind::Shop:
          PushShopChanged(c.ID);
          break;
        case TChangeKind::Player:
          PushPlayerChanged(c.ID);
          break;
      }
    }
  }
  SendQueuedPushes();
}

void TServerHandlers::RefreshWatched() {
  {
    std::lock_guard<std::mutex> lock(FStore.Mutex());
    FCache.TreeChanged();
    std::set<std::int32_t> shops;
    // Shops with a cashier line, plus every cached shop: each is refreshed and pushed.
    for (const auto& [shop, lines] : FShopLines) shops.insert(shop);
    for (auto shop : FCache.ShopIDs()) shops.insert(shop);
    for (auto shop : shops) {
      PushShopChanged(shop);
      bool watched = FShopLines.count(shop) != 0;
      // A shop counts as watched when a cashier line is on it or any manager on its chain has a
      // line. Only then are its players pushed one by one.
      for (auto m : FCache.Chain(shop)) watched = watched || FManagerLines.count(m) != 0;
      if (!watched) continue;
      for (const auto& p : FStore.PlayersOfShop(shop).Items) PushPlayerChanged(p.PlayerID);
    }
  }
  SendQueuedPushes();
}

void TServerHandlers::Queue(std::vector<std::uint64_t> aConnectionIDs, std::int32_t aCmd,
                            std::shared_ptr<const TBytes> aData) {
  // Without a sink, without data or without recipients nothing is queued.
  if (FPushSink && aData && !aConnectionIDs.empty())
    FQueued.push_back(TQueuedPush{std::move(aConnectionIDs), aCmd, std::move(aData)});
}

std::uint64_t TServerHandlers::TakeBatch(std::vector<TQueuedPush>& aOut) {
  // Hands out what was queued and numbers it in the order taken under the store's mutex; the
  // number returned is the current one, and the counter advances.
  aOut.swap(FQueued);
  FQueued.clear();
  return FNextBatch++;
}

void TServerHandlers::Release(std::uint64_t aBatch, std::vector<TQueuedPush> aPushes) {
  // Batches leave in the order of their changes, whichever sync finished first:
  // a push carries whole state, so an older one arriving last would undo a newer.
  std::lock_guard<std::mutex> lock(FReleaseLock);
  FReleased.emplace(aBatch, std::move(aPushes));
  // Example: batch 7 syncs before batch 6 and is only stored. When 6 arrives, the loop sends 6,
  // then 7, and FNextRelease becomes 8.
  for (auto it = FReleased.begin(); it != FReleased.end() && it->first == FNextRelease; it = FReleased.erase(it)) {
    for (const auto& p : it->second) FPushSink->Push(p.ConnectionIDs, p.Cmd, *p.Data);
    ++FNextRelease;
  }
  // Called on every release, including when this batch only waited.
  if (FPushSink) FPushSink->PushesDone();
}

void TServerHandlers::ConnectionClosed(std::uint64_t aConnectionID) {
  std::lock_guard<std::mutex> lock(FStore.Mutex());
  DropLine(aConnectionID);
  // Sessions are detached, not closed, so RestoreSession can attach them to a new connection.
  FStore.DetachSessions(aConnectionID, NowDateTime());
}

std::size_t TServerHandlers::SessionCount() {
  std::lock_guard<std::mutex> lock(FStore.Mutex());
  return FStore.SessionCount();
}

void TServerHandlers::SetPublicAddress(const std::string& aHost, std::int32_t aPort, const std::string& aProxyHost,
                                       std::int32_t aProxyPort) {
  // Under the store's mutex because GetSettingsFile reads these fields while holding it.
  std::lock_guard<std::mutex> lock(FStore.Mutex());
  FConfig.PublicHost = aHost;
  FConfig.PublicPort = aPort;
  FConfig.PublicProxyHost = aProxyHost;
  FConfig.PublicProxyPort = aProxyPort;
}

TAccountRef TServerHandlers::RequireSession(const TServerConnection& aConnection, const std::string& aToken) {
  auto session = FStore.FindSession(aToken, NowDateTime());
  if (!session) throw ERefused("Not signed in");
  // A token works only on the connection it was given to or restored on.
  if (!session->HeldBy(FStore.Instance(), aConnection.ID)) throw ERefused("The session belongs to another connection");
  auto account = FStore.AccountByID(session->AccountID);
  if (!account) {
    // A session whose account is gone is closed and its line unindexed before the refusal.
    FStore.CloseSession(aToken);
    DropLine(aConnection.ID);
    throw ERefused("The account no longer exists");
  }
  // Keeps the push indexes in step with the account this line now acts as.
  SetLine(aConnection.ID, *account);
  FStore.Journal().SetActor(TJournalActor{account->Login, account->AccountID, aConnection.Peer});
  return *account;
}

std::int32_t TServerHandlers::RequireManager(const TAccountRef& aAccount) {
  if (aAccount.Kind != akManager) throw ERefused("Only a manager may do this");
  return aAccount.ManagerID;
}

void TServerHandlers::RequireShop(const TAccountRef& aAccount, std::int32_t aShopID) {
  // An owner of zero (an unknown shop) is refused for every kind. Account kinds other than
  // manager, cashier and shop are always refused.
  std::int32_t owner = FStore.ShopOwner(aShopID);
  if (aAccount.Kind == akManager) {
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
  if (!shop) throw ERefused("Unknown player " + std::to_string(aPlayerID));
  RequireShop(aAccount, shop);
}

std::int32_t TServerHandlers::RequireCashierPlayer(const TAccountRef& aAccount, std::int32_t aPlayerID) {
  std::int32_t shop = RequireCashierShop(aAccount);
  // The player's shop must be the cashier's own shop.
  if (FStore.PlayerShop(aPlayerID) != shop) throw ERefused("Access denied to player " + std::to_string(aPlayerID));
  return shop;
}

TBytes TServerHandlers::Dispatch(const TServerConnection& aConnection, std::int32_t aCmd, const TBytes& aData) {
  // What a console may ask before anybody signed in.
  switch (aCmd) {
    case cmdPing:
      return {};
    case cmdGetUpdateFiles:
      return GetUpdateFiles();
    case cmdGetBLOB:
      return GetBLOB(aData);
    case cmdGetLogins: {
      // The token field of this request carries the installation name.
      const std::string installation = TokenOf(aData);
      const TAdminLoginInfos logins = FStore.GetLogins(installation);
      ServerLog("login list of installation \"" + LogText(installation) + "\" (" + std::to_string(logins.Items.size()) +
                " logins) for " + aConnection.Peer);
      return Encode(logins);
    }
    case cmdLogin:
      return Login(aConnection, aData);
    case cmdRestoreSession:
      return RestoreSession(aConnection, aData);
    case cmdLogout: {
      std::string token = TokenOf(aData);
      auto session = FStore.FindSession(token, NowDateTime());
      // A token that is unknown or held by another line is ignored; the answer is empty either
      // way.
      if (session && session->HeldBy(FStore.Instance(), aConnection.ID)) {
        ServerLog("logout of account " + std::to_string(session->AccountID) + " from " + aConnection.Peer);
        // The actor is set so the journal records the sign-out under the account.
        if (auto account = FStore.AccountByID(session->AccountID))
          FStore.Journal().SetActor(TJournalActor{account->Login, account->AccountID, aConnection.Peer});
        FStore.SignOut(token);
        DropLine(aConnection.ID);
      }
      return {};
    }
    default:
      break;
  }

  // On SQLite every other request reads its session, its rights, what it changes and
  // what its pushes carry in one transaction of the store: one look at the file (its
  // locks taken and given back once) for the whole request rather than once per
  // statement. PostgreSQL takes no file locks, and a transaction around a request
  // would only add its round trips. What a request changed stays changed when it fails
  // later on, as when each change was a transaction of its own.
  if (FStore.Db().IsPostgres()) return SignedIn(aConnection, aCmd, aData);
  // The transaction begins before the session check, so that check is inside it too.
  TSqlTransaction request(FStore.Db());
  TBytes answer;
  try {
    answer = SignedIn(aConnection, aCmd, aData);
  } catch (...) {
    // The request's own error is the one to report; a store that cannot commit now
    // rolls back in the transaction's destructor.
    try {
      request.Commit();
    } catch (...) {
    }
    throw;
  }
  request.Commit();
  return answer;
}

TBytes TServerHandlers::SignedIn(const TServerConnection& aConnection, std::int32_t aCmd, const TBytes& aData) {
  // A valid token of this connection first, then the account's rights. The token
  // leads every request record.
  TAccountRef acc = RequireSession(aConnection, HasBareToken(aCmd) ? TokenOf(aData) : NestedTokenOf(aData));
  switch (aCmd) {
    case cmdGetPlayersInfo:
      // A manager sees its whole subtree; any other kind must be a cashier or a shop account and
      // sees its own shop.
      if (acc.Kind == akManager) return Encode(FStore.PlayersOfSubtree(acc.ManagerID));
      return Encode(FStore.PlayersOfShop(RequireCashierShop(acc)));
    case cmdDeposit:
      return Deposit(acc, aData);
    case cmdWithdraw:
      return Withdraw(acc, aData);
    case cmdGetGameSessions: {
      auto r = Decode<TGetGameSessions>(aData);
      RequireShop(acc, r.ShopID);
      if (tHistoryRead) {
        *tHistoryRead = [this, r] { return Encode(FHistory->GameSessions(r.ShopID, r.StartTime, r.EndTime)); };
        return {};
      }
      return Encode(FStore.GameSessions(r.ShopID, r.StartTime, r.EndTime));
    }
    case cmdGetShifts: {
      auto r = Decode<TGetGameSessions>(aData);
      RequireShop(acc, r.ShopID);
      if (tHistoryRead) {
        *tHistoryRead = [this, r] { return Encode(FHistory->Shifts(r.ShopID, r.StartTime, r.EndTime)); };
        return {};
      }
      return Encode(FStore.Shifts(r.ShopID, r.StartTime, r.EndTime));
    }
    case cmdGetGameSpins: {
      auto r = Decode<TGetGameSpins>(aData);
      // The shop is found from the game session, and the caller's rights are checked against it.
      std::int32_t shop = FStore.GameSessionShop(r.GameSessionID);
      if (!shop) throw ERefused("Unknown game session");
      RequireShop(acc, shop);
      if (tHistoryRead) {
        *tHistoryRead = [this, r] { return Encode(FHistory->GameSpins(r.GameSessionID)); };
        return {};
      }
      return Encode(FStore.GameSpins(r.GameSessionID));
    }
    case cmdGetManagerTree:
      return Encode(FStore.ManagerTree(RequireManager(acc)));
    case cmdGetSettingsFile:
      return GetSettingsFile(acc, aData);
    case cmdGetCashiers:
      if (acc.Kind == akManager) return Encode(FStore.CashiersOfSubtree(acc.ManagerID));
      return Encode(FStore.CashiersOfShop(RequireCashierShop(acc)));
    case cmdGetPackages:
      return Encode(FStore.Packages());
    case cmdGetRTPLevels:
      return Encode(FStore.RTPLevels());
    case cmdBlockShop: {
      auto r = Decode<TBlockShop>(aData);
      std::int32_t shop = RequireCashierShop(acc);
      // Block false asks to block the shop, true to unblock it.
      FStore.SetShopEnabled(shop, r.Block);
      ServerLog(std::string(r.Block ? "unblock" : "block") + " of shop " + std::to_string(shop) + " by " +
                LogText(acc.Login));
      PushShopChanged(shop);
      return {};
    }
    case cmdCloseShift: {
      auto r = Decode<TShiftClose>(aData);
      RequireShop(acc, r.ShopID);
      FStore.CloseShift(r.ShopID, r.Notes, NowDateTime());
      PushShopChanged(r.ShopID);
      return {};
    }
    case cmdGetCurrentShift: {
      auto r = Decode<TCurShiftReq>(aData);
      RequireShop(acc, r.ShopID);
      return Encode(FStore.CurrentShift(r.ShopID));
    }
    case cmdUpdateManager:
      return UpdateManager(acc, aData);
    case cmdUpdateShop:
      return UpdateShop(acc, aData);
    case cmdUpdatePlayer:
      return UpdatePlayer(acc, aData);
    case cmdDeleteManager: {
      auto r = Decode<TDeleteManager>(aData);
      RequireManagerInSubtree(acc, r.ManagerID);
      if (r.ManagerID == acc.ManagerID) throw ERefused("A manager cannot delete itself");
      // Only the tree cache is renewed; no push is queued.
      FStore.DeleteManager(r.ManagerID);
      FCache.TreeChanged();
      return {};
    }
    case cmdDeleteShop: {
      auto r = Decode<TDeleteShop>(aData);
      // Only managers pass, and only for shops in their subtree.
      RequireManager(acc);
      RequireShop(acc, r.ShopID);
      FStore.DeleteShop(r.ShopID);
      // The shop's cache entry is refreshed before the tree is rebuilt.
      FCache.Refresh(r.ShopID);
      FCache.TreeChanged();
      return {};
    }
    case cmdDeletePlayer: {
      auto r = Decode<TDeletePlayer>(aData);
      RequireManager(acc);
      // The player's current shop must lie in the manager's subtree.
      RequirePlayer(acc, r.PlayerID);
      FStore.DeletePlayer(r.PlayerID);
      return {};
    }
    default:
      throw ERefused("Unknown command " + std::to_string(aCmd));
  }
}

TBytes TServerHandlers::Login(const TServerConnection& aConnection, const TBytes& aData) {
  auto r = Decode<TAccount>(aData);
  TConnectionSecurity answer;
  // A wrong login is answered, not thrown: the refusal is logged through FFailedSignInLog when set
  // (else the server log), journalled, and returned with an empty token.
  auto acc = FStore.CheckLogin(r.sLogin, r.bPassword);
  if (!acc) {
    // An empty token is the refusal the console understands.
    const std::string line = "refused cmdLogin: wrong login or password for \"" + LogText(r.sLogin) + "\"";
    if (FFailedSignInLog)
      FFailedSignInLog(aConnection, line);
    else
      ServerLog(aConnection.Peer, line);
    JournalRefused(FStore.Journal(), r.sLogin, aConnection.Peer, "cmdLogin: wrong login or password",
                   std::chrono::steady_clock::now());
    return Encode(answer);
  }
  FStore.Journal().SetActor(TJournalActor{acc->Login, acc->AccountID, aConnection.Peer});
  // A line holds one session: a new sign-in replaces the one it held.
  answer.sSecurityToken = FStore.OpenSession(acc->AccountID, aConnection.ID, NowDateTime(), aConnection.Peer);
  SetLine(aConnection.ID, *acc);
  ServerLog("login of \"" + LogText(acc->Login) + "\" from " + aConnection.Peer);
  // The cashier console never asks for its shop's state: it arrives as pushes.
  if (acc->Kind == akCashier || acc->Kind == akShop) PushShopState(aConnection.ID, acc->ShopID);
  return Encode(answer);
}

TBytes TServerHandlers::RestoreSession(const TServerConnection& aConnection, const TBytes& aData) {
  std::string token = TokenOf(aData);
  // AttachSession reports who held the session before; no result means the token is unknown.
  auto before = FStore.AttachSession(token, aConnection.ID, NowDateTime(), aConnection.Peer);
  if (!before) throw ERefused("Unknown session");
  // The line of this instance that held it (if another) loses it; this line's own session is replaced.
  if (before->ConnectionID != 0 && before->Instance == FStore.Instance() && before->ConnectionID != aConnection.ID)
    DropLine(before->ConnectionID);
  auto acc = FStore.AccountByID(before->AccountID);
  if (!acc) {
    FStore.CloseSession(token);
    DropLine(aConnection.ID);
    throw ERefused("The account no longer exists");
  }
  SetLine(aConnection.ID, *acc);
  ServerLog("session of \"" + LogText(acc->Login) + "\" restored from " + aConnection.Peer);
  if (acc->Kind == akCashier || acc->Kind == akShop) PushShopState(aConnection.ID, acc->ShopID);
  // The console already has the token; only success or a refusal is answered.
  return {};
}

TBytes TServerHandlers::GetUpdateFiles() {
  TGameFileInfos files;
  // At most one file is listed, always with ID 1, and only when a file name is configured.
  if (!FConfig.PublishedFileName.empty()) {
    TGameFileInfo f;
    f.ID = 1;
    f.FileType = 0;
    f.FileName = FConfig.PublishedFileName;
    f.Checksum = FConfig.PublishedChecksum;
    files.Items.push_back(f);
  }
  return Encode(files);
}

TBytes TServerHandlers::GetBLOB(const TBytes& aData) {
  auto r = Decode<TBLOBRequest>(aData);
  // Only the fixed update token is accepted here; no session is involved.
  if (r.csConnection.sSecurityToken != "Steward") throw ERefused("Unknown update request");
  if (FConfig.PublishedFileName.empty() || r.blobData.iID != 1) throw ERefused("Unknown file");
  TGameBLOBData d;
  d.iID = r.blobData.iID;
  d.UpdateServer = FConfig.UpdateURL;
  d.Filename = FConfig.PublishedFileName;
  d.Checksum = FConfig.PublishedChecksum;
  return Encode(d);
}

TBytes TServerHandlers::Deposit(const TAccountRef& aAccount, const TBytes& aData) {
  auto r = Decode<TApplyTransactionData>(aData);
  // The player must belong to the caller's shop; that shop is returned.
  std::int32_t shop = RequireCashierPlayer(aAccount, r.tdTransaction.ID);
  TBaseResponse answer;
  // The store decides the outcome. Pushes go out only on cResponseOk; any other code is logged and
  // journalled, and the code is still returned.
  answer.iResponse = FStore.Deposit(shop, r.tdTransaction.ID, r.tdTransaction.Amount, aAccount.Login, NowDateTime());
  if (answer.iResponse == cResponseOk) {
    PushPlayerChanged(r.tdTransaction.ID);
    PushShopChanged(shop);
  } else {
    ServerLog("refused cmdDeposit of " + std::to_string(r.tdTransaction.Amount) + " at shop " + std::to_string(shop) +
              ": not enough credits");
    // The peer comes from the journal actor RequireSession set for this request.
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
  answer.iResponse =
      FStore.Withdraw(shop, r.tdTransaction.ID, r.tdTransaction.Iteration, aAccount.Login, NowDateTime());
  if (answer.iResponse == cResponseOk) {
    PushPlayerChanged(r.tdTransaction.ID);
    PushShopChanged(shop);
  } else {
    ServerLog("refused cmdWithdraw of player " + std::to_string(r.tdTransaction.ID) + ": the player is spinning");
    JournalRefused(FStore.Journal(), aAccount.Login, FStore.Journal().Actor().Peer,
                   "cmdWithdraw: player " + std::to_string(r.tdTransaction.ID) + " is spinning or changed",
                   std::chrono::steady_clock::now());
  }
  return Encode(answer);
}

TBytes TServerHandlers::GetSettingsFile(const TAccountRef& aAccount, const TBytes& aData) {
  auto r = Decode<TSettingsFile>(aData);
  RequireManager(aAccount);
  // Zero means no account; it is refused below, as is an object with no account.
  std::int32_t accountID = 0;
  switch (r.ObjectType) {
    case otPlayer:
      RequirePlayer(aAccount, r.ID);
      // Each object type has its own rights check before its account is looked up.
      accountID = FStore.AccountFor(akPlayer, r.ID);
      break;
    case otCashier: {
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
  auto target = accountID ? FStore.AccountByID(accountID) : std::nullopt;
  if (!target) throw ERefused("The account has no login");
  TSettings s;
  s.Configuration.ResourceFolder = target->Login;
  s.ConnectionSettings.fNeedProxy = !FConfig.PublicProxyHost.empty();
  s.ConnectionSettings.fProxyHost = FConfig.PublicProxyHost;
  // Without a proxy host the port is 0, whatever port is configured.
  s.ConnectionSettings.fProxyPort = FConfig.PublicProxyHost.empty() ? 0 : FConfig.PublicProxyPort;
  s.ConnectionSettings.fHostName = FConfig.PublicHost;
  s.ConnectionSettings.fPort = FConfig.PublicPort;
  s.ConnectionSettings.fConEncKey = FConfig.Key;
  // The installation of the target account goes out as the user name.
  s.LoginSettings.UserName = FStore.InstallationForAccount(accountID);
  return Encode(s);
}

TBytes TServerHandlers::UpdateManager(const TAccountRef& aAccount, const TBytes& aData) {
  auto r = Decode<TUpdateManager>(aData);
  std::int32_t me = RequireManager(aAccount);
  // A ManagerID of -1 adds a manager; an owner of -1 means under the caller. The new owner must
  // lie in the caller's subtree.
  if (r.ManagerID == -1) {
    std::int32_t owner = r.ManagerOwnerID == -1 ? me : r.ManagerOwnerID;
    RequireManagerInSubtree(aAccount, owner);
    FStore.AddManager(owner, r.ManagerName, r.ManagerPassword);
    FCache.TreeChanged();
    return {};
  }
  RequireManagerInSubtree(aAccount, r.ManagerID);
  std::int32_t owner = FStore.ManagerOwner(r.ManagerID);
  // A move happens only when an owner other than -1 and other than the current one is given; the
  // new owner must lie in the caller's subtree.
  if (r.ManagerOwnerID != -1 && r.ManagerOwnerID != owner) {
    // Only nodes below the caller move, and only within the caller's subtree.
    if (r.ManagerID == me) throw ERefused("A manager cannot move its own node");
    RequireManagerInSubtree(aAccount, r.ManagerOwnerID);
    owner = r.ManagerOwnerID;
  }
  FStore.ChangeManager(r.ManagerID, owner, r.ManagerName, r.ManagerPassword);
  FCache.TreeChanged();
  // Pushed along the manager's chain, after the tree cache is renewed.
  PushManagerChanged(r.ManagerID);
  return {};
}

TBytes TServerHandlers::UpdateShop(const TAccountRef& aAccount, const TBytes& aData) {
  auto r = Decode<TUpdateShop>(aData);
  std::int32_t me = RequireManager(aAccount);
  if (r.ShopID == -1) {
    std::int32_t owner = r.ManagerOwnerID == -1 ? me : r.ManagerOwnerID;
    RequireManagerInSubtree(aAccount, owner);
    // A new shop is created under the caller, or under a given owner in the caller's subtree.
    FStore.AddShop(owner, r.ShopName, r.PackageID, r.RTPLevelID, r.Unlimit, 0, NowDateTime(), r.ShopPassword);
    FCache.TreeChanged();
    return {};
  }
  RequireShop(aAccount, r.ShopID);
  // An owner of -1 keeps the current one. Either way, both the shop and its resulting owner must
  // lie in the caller's subtree.
  std::int32_t owner = r.ManagerOwnerID == -1 ? FStore.ShopOwner(r.ShopID) : r.ManagerOwnerID;
  RequireManagerInSubtree(aAccount, owner);
  FStore.ChangeShop(r.ShopID, owner, r.ShopName, r.ShopPassword, r.PackageID, r.RTPLevelID);
  FCache.TreeChanged();
  PushShopChanged(r.ShopID);
  return {};
}

TBytes TServerHandlers::UpdatePlayer(const TAccountRef& aAccount, const TBytes& aData) {
  auto r = Decode<TUpdatePlayer>(aData);
  RequireManager(aAccount);
  // The shop given must be in the caller's subtree, for a new player and for a change alike.
  RequireShop(aAccount, r.ShopID);
  if (r.PlayerID == -1) {
    std::int32_t id = FStore.AddPlayer(r.ShopID, r.PlayerName, 0);
    PushPlayerChanged(id);
    return {};
  }
  // The player's current shop is checked too, so a move needs rights over both shops.
  RequirePlayer(aAccount, r.PlayerID);
  FStore.ChangePlayer(r.PlayerID, r.ShopID, r.PlayerName);
  FCache.PlayerRenamed(r.PlayerID);
  PushPlayerChanged(r.PlayerID);
  return {};
}

// ---------------------------------------------------------------- pushes

void TServerHandlers::SetLine(std::uint64_t aConnectionID, const TAccountRef& aAccount) {
  // The same account, kind, shop and manager only refresh the stored copy. Anything else unindexes
  // the old role first: a line that was cashier of shop 3 and becomes manager 5 leaves
  // FShopLines[3] and enters FManagerLines[5].
  auto it = FLines.find(aConnectionID);
  if (it != FLines.end()) {
    const TAccountRef& was = it->second;
    if (was.AccountID == aAccount.AccountID && was.Kind == aAccount.Kind && was.ShopID == aAccount.ShopID &&
        was.ManagerID == aAccount.ManagerID) {
      it->second = aAccount;
      return;
    }
    DropLine(aConnectionID);
  }
  FLines[aConnectionID] = aAccount;
  if (aAccount.Kind == akCashier || aAccount.Kind == akShop) FShopLines[aAccount.ShopID].insert(aConnectionID);
  if (aAccount.Kind == akManager) FManagerLines[aAccount.ManagerID].insert(aConnectionID);
}

void TServerHandlers::DropLine(std::uint64_t aConnectionID) {
  auto it = FLines.find(aConnectionID);
  if (it == FLines.end()) return;
  auto unindex = [&](auto& aIndex, std::int32_t aKey) {
    auto at = aIndex.find(aKey);
    if (at == aIndex.end()) return;
    at->second.erase(aConnectionID);
    // Empty sets are erased, so the indexes hold only watched shops and managers; RefreshWatched
    // relies on this.
    if (at->second.empty()) aIndex.erase(at);
  };
  if (it->second.Kind == akCashier || it->second.Kind == akShop) unindex(FShopLines, it->second.ShopID);
  if (it->second.Kind == akManager) unindex(FManagerLines, it->second.ManagerID);
  FLines.erase(it);
}

std::vector<std::uint64_t> TServerHandlers::ShopLines(std::int32_t aShopID) const {
  // Returns a copy, so the caller may move it into a push.
  auto it = FShopLines.find(aShopID);
  return it == FShopLines.end() ? std::vector<std::uint64_t>()
                                : std::vector<std::uint64_t>(it->second.begin(), it->second.end());
}

std::vector<std::uint64_t> TServerHandlers::ManagerLines(std::int32_t aManagerID) const {
  auto it = FManagerLines.find(aManagerID);
  return it == FManagerLines.end() ? std::vector<std::uint64_t>()
                                   : std::vector<std::uint64_t>(it->second.begin(), it->second.end());
}

std::vector<std::uint64_t> TServerHandlers::ManagerLinesAbove(std::int32_t aManagerID) {
  std::vector<std::uint64_t> out;
  // Collects the lines of every manager on aManagerID's chain, in the order ManagerChain gives.
  for (auto m : FStore.ManagerChain(aManagerID)) {
    auto lines = ManagerLines(m);
    out.insert(out.end(), lines.begin(), lines.end());
  }
  return out;
}

void TServerHandlers::PushPlayerChanged(std::int32_t aPlayerID) {
  std::int32_t shop = FStore.PlayerShop(aPlayerID);
  // An unknown player (shop 0), or no sink, queues nothing.
  if (!shop || !FPushSink) return;
  TAdminPlayersInfo info = FStore.PlayerInfo(aPlayerID);
  // Each record is encoded once and shared by every push that carries it.
  auto infoBytes = std::make_shared<const TBytes>(Encode(info));
  TBalanceInfo balance;
  balance.ID = aPlayerID;
  balance.Balance = info.PlayerMoney;
  auto balanceBytes = std::make_shared<const TBytes>(Encode(balance));
  std::vector<std::uint64_t> cashiers = ShopLines(shop);
  // Cashiers and the managers on the shop's chain get the full info; only cashiers get the
  // balance.
  std::vector<std::uint64_t> viewers = cashiers;
  for (auto m : FCache.Chain(shop)) {
    auto lines = ManagerLines(m);
    viewers.insert(viewers.end(), lines.begin(), lines.end());
  }
  Queue(std::move(viewers), cmdPushPlayerInfo, infoBytes);
  Queue(std::move(cashiers), cmdPushPlayerBalance, balanceBytes);
}

void TServerHandlers::PushShopChanged(std::int32_t aShopID) {
  // Always brought up to date, watched or not: the managers' totals follow each shop's.
  if (!FCache.Refresh(aShopID) || !FPushSink) return;
  // The cashier console reads the shop's state and available balance, never
  // its shift: its copy leaves out the shift's transactions, which grow with
  // every booking. A manager's copy carries the in / out total as its balance
  // and the whole current shift; each is encoded once per change.
  std::vector<std::uint64_t> cashiers = ShopLines(aShopID);
  if (!cashiers.empty()) {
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
  if (managers.empty()) return;
  // With a watcher, the manager's shop image is coalesced and sent later by SendWatcherPush.
  if (FWatcherPushes)
    FWatcherPushes->Changed(aShopID);
  else
    Queue(managers, cmdPushShopInfo, FCache.ManagerShopInfo(aShopID));
  std::vector<std::uint64_t> above;  // lines of managers at this level or higher
  std::vector<std::vector<std::uint64_t>> from(chain.size());
  // Builds suffixes from the top. For a chain [A, B, C] with lines a, b, c: from[2] = {c}, from[1]
  // = {c, b}, from[0] = {c, b, a}. So A's info reaches A, B and C, and C's reaches only C.
  for (std::size_t k = chain.size(); k-- > 0;) {
    above.insert(above.end(), atLevel[k].begin(), atLevel[k].end());
    from[k] = above;
  }
  for (std::size_t k = 0; k < chain.size(); ++k)
    if (!from[k].empty()) Queue(std::move(from[k]), cmdPushManagerInfo, FCache.ManagerInfo(chain[k]));
}

void TServerHandlers::PushManagerChanged(std::int32_t aManagerID) {
  // For each manager on the chain, its info goes to the lines ManagerLinesAbove finds for it.
  for (auto m : FStore.ManagerChain(aManagerID)) Queue(ManagerLinesAbove(m), cmdPushManagerInfo, FCache.ManagerInfo(m));
}

void TServerHandlers::SendWatcherPush(std::int32_t aShopID) {
  std::vector<std::uint64_t> managers;
  TManagerShopPush push;
  std::uint64_t committed;
  {
    // Only the snapshot is taken under the store's mutex; the costly part (the whole image,
    // its compression and encipherment in the sink) runs after.
    std::lock_guard<std::mutex> lock(FStore.Mutex());
    for (auto m : FCache.Chain(aShopID)) {
      auto lines = ManagerLines(m);
      managers.insert(managers.end(), lines.begin(), lines.end());
    }
    // Nothing is sent when no manager watches the shop or the cache gives no snapshot.
    if (managers.empty() || !FCache.ManagerShopPush(aShopID, push)) return;
    committed = FStore.MarkCommitted();
  }
  // Like every push, it shows nothing that is not yet durable.
  FStore.WaitDurable(committed);
  // Goes to the sink directly, outside the batch numbering that Release keeps.
  FPushSink->Push(managers, cmdPushShopInfo, push.Build());
  FPushSink->PushesDone();
}

void TServerHandlers::PushShopState(std::uint64_t aConnectionID, std::int32_t aShopID) {
  if (!FPushSink) return;
  // Sent only to the one connection that signed in or restored its session.
  Queue({aConnectionID}, cmdPushShopInfo, FCache.CashierShopInfo(aShopID));
  Queue({aConnectionID}, cmdPushShopBalance, FCache.ShopBalance(aShopID));
}
