#include "server/handlers/ServerHandlers.h"

#include <chrono>

#include "server/common/ServerLog.h"
#include "server/handlers/HandlerRecords.h"
#include "server/store/AuditJournal.h"
#include "server/store/HistoryReads.h"
#include "server/store/SqlDatabase.h"
#include "wire/Commands.h"
#include "wire/Records.h"

using namespace handlers;

namespace {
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
  if (aData.size() < 4) return {};
  std::uint32_t n = static_cast<std::uint32_t>(aData[0]) | static_cast<std::uint32_t>(aData[1]) << 8 |
                    static_cast<std::uint32_t>(aData[2]) << 16 | static_cast<std::uint32_t>(aData[3]) << 24;
  if (n > aData.size() - 4) return {};
  return Decode<TConnectionSecurity>(TBytes(aData.begin() + 4, aData.begin() + 4 + n)).sSecurityToken;
}
}  // namespace

TServerHandlers::TServerHandlers(TServerStore& aStore, TServerConfig aConfig, IPushSink* aPushSink)
    : FStore(aStore), FConfig(std::move(aConfig)), FPushes(aStore, aPushSink, FConfig.WatcherPushInterval) {
  // An SQLite store in memory has no second connection: its history is read in place.
  if (!FStore.OpenedAs().empty() && FStore.OpenedAs() != ":memory:")
    FHistory = std::make_unique<THistoryReads>(FStore.OpenedAs());
  // Sessions outlive a restart; the lines of the run before do not.
  {
    std::lock_guard<std::mutex> lock(FStore.Mutex());
    FStore.DetachAllSessions(NowDateTime());
  }
}

TServerHandlers::~TServerHandlers() {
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
    TPushRouter::TBatch pushes;
    std::uint64_t committed;
    std::function<TBytes()> historyRead;
    {
      std::lock_guard<std::mutex> lock(FStore.Mutex());
      tHistoryRead = FHistory ? &historyRead : nullptr;
      TAuditJournal& journal = FStore.Journal();
      const auto now = std::chrono::steady_clock::now();
      // Until the request names its session, it is only its line that acts.
      journal.SetActor(TJournalActor{{}, 0, aConnection.Peer});
      try {
        journal.FlushRefusals(now);
        answer = Dispatch(aConnection, aCmd, aData);
      } catch (...) {
        failure = std::current_exception();
        FPushes.Discard();  // a refused or failed request pushes nothing
        try {
          std::rethrow_exception(failure);
        } catch (const ERefused& e) {
          JournalRefused(journal, journal.Actor().Login, aConnection.Peer, NameOf(aCmd) + ": " + e.what(), now);
        } catch (...) {
        }
      }
      tHistoryRead = nullptr;
      journal.SetActor({});
      pushes = FPushes.TakeBatch();
      committed = FStore.MarkCommitted();
    }
    // Neither the answer nor a push leaves before what this request changed, or
    // saw changed, is on disk. Requests that wait together share one sync; one
    // that finds everything synced waits for none. A failed sync stops the server.
    FStore.WaitDurable(committed);
    FPushes.Release(std::move(pushes));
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

void TServerHandlers::ConnectionClosed(std::uint64_t aConnectionID) {
  std::lock_guard<std::mutex> lock(FStore.Mutex());
  FPushes.DropLine(aConnectionID);
  FStore.DetachSessions(aConnectionID, NowDateTime());
}

std::size_t TServerHandlers::SessionCount() {
  std::lock_guard<std::mutex> lock(FStore.Mutex());
  return FStore.SessionCount();
}

void TServerHandlers::SetPublicAddress(const std::string& aHost, std::int32_t aPort, const std::string& aProxyHost,
                                       std::int32_t aProxyPort) {
  std::lock_guard<std::mutex> lock(FStore.Mutex());
  FConfig.PublicHost = aHost;
  FConfig.PublicPort = aPort;
  FConfig.PublicProxyHost = aProxyHost;
  FConfig.PublicProxyPort = aProxyPort;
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
      if (session && session->HeldBy(FStore.Instance(), aConnection.ID)) {
        ServerLog("logout of account " + std::to_string(session->AccountID) + " from " + aConnection.Peer);
        if (auto account = FStore.AccountByID(session->AccountID))
          FStore.Journal().SetActor(TJournalActor{account->Login, account->AccountID, aConnection.Peer});
        FStore.SignOut(token);
        FPushes.DropLine(aConnection.ID);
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
      FPushes.ShopChanged(shop);
      return {};
    }
    case cmdCloseShift: {
      auto r = Decode<TShiftClose>(aData);
      RequireShop(acc, r.ShopID);
      FStore.CloseShift(r.ShopID, r.Notes, NowDateTime());
      FPushes.ShopChanged(r.ShopID);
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
      FStore.DeleteManager(r.ManagerID);
      FPushes.TreeChanged();
      return {};
    }
    case cmdDeleteShop: {
      auto r = Decode<TDeleteShop>(aData);
      RequireManager(acc);
      RequireShop(acc, r.ShopID);
      FStore.DeleteShop(r.ShopID);
      FPushes.ShopDeleted(r.ShopID);
      return {};
    }
    case cmdDeletePlayer: {
      auto r = Decode<TDeletePlayer>(aData);
      RequireManager(acc);
      RequirePlayer(acc, r.PlayerID);
      FStore.DeletePlayer(r.PlayerID);
      return {};
    }
    default:
      throw ERefused("Unknown command " + std::to_string(aCmd));
  }
}
