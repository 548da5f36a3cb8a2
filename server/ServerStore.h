#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Bytes.h"
#include "Exception.h"
#include "Records.h"
#include "SessionLimits.h"
#include "SqlDatabase.h"
#include "StoreChanges.h"

class TSqlDatabase;
class TAuditJournal;
class TWalCheckpointer;

// A request the caller may not make, or that breaks a rule of the network
// (unknown object, a tree that would fall apart). Answered as an error text.
class ERefused : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "ERefused"; }
};

// What kind of account signed in; the value is also the login list's lType
// (2 opens the manager console, every other value the cashier console).
enum TAccountKind : std::int32_t { akPlayer = 0, akCashier = 1, akManager = 2, akShop = 3 };

// A signed-in account and what it may see: a manager its subtree, a cashier or a
// shop login its one shop.
struct TAccountRef {
  std::int32_t AccountID = 0;
  TAccountKind Kind = akPlayer;
  std::int32_t RefID = 0;      // manager, cashier, shop or player ID by Kind
  std::int32_t ManagerID = 0;  // akManager: the manager
  std::int32_t ShopID = 0;     // akCashier / akShop: the shop
  std::string Login;
};

// A stored session: its account and the line that holds it: the server instance
// and its line number there (0: no line holds it).
struct TStoredSession {
  std::int32_t AccountID = 0;
  std::uint64_t ConnectionID = 0;
  std::string Instance;
  bool HeldBy(const std::string& aInstance, std::uint64_t aConnectionID) const {
    return ConnectionID != 0 && ConnectionID == aConnectionID && Instance == aInstance;
  }
};

// The outcome codes of a deposit or withdrawal (iResponse).
constexpr std::int32_t cResponseOk = 0;
constexpr std::int32_t cResponseRefused = 2;

// The salted form a password digest is kept in: SHA-256(salt || digest).
TBytes SaltedDigest(const TBytes& aSalt, const TBytes& aDigest);
// SHA-256 of the UTF-8 bytes of a password, as a console sends it at login.
TBytes PasswordDigest(const std::string& aPasswordUtf8);
// aCount bytes from the system's random source.
TBytes RandomBytes(std::size_t aCount);
// aCount random bytes as lower-case hex text (twice as many characters).
std::string RandomHex(std::size_t aCount);
// Current local time as days since 30 December 1899.
TDateTime NowDateTime();

// The exit code of a server whose store could not sync its log.
constexpr int cExitStoreSyncFailed = 74;

// The store's schema version (PRAGMA user_version) this server writes; an older
// store is upgraded when opened, a newer one refused.
extern const int cStoreVersion;
// The same for a PostgreSQL store (its table schema_version).
extern const int cPostgresStoreVersion;

// The server's store: one SQLite file in WAL mode, or a PostgreSQL database
// (aName a postgresql:// URL) that several servers may share. Every method
// expects the caller to hold Mutex() (one request, one consistent view); every
// money movement is one transaction.
class TServerStore {
 public:
  explicit TServerStore(const std::string& aName);
  ~TServerStore();

  std::mutex& Mutex() { return FMutex; }
  // Raises an error naming the store when it cannot be written (a read-only
  // file or folder; a PostgreSQL standby or read-only database): checked before
  // a server takes requests.
  void RequireWritable();

  // Durability with a shared sync. A commit writes its log frames without
  // waiting for the disk; before a request is answered, WaitDurable syncs the
  // log, and requests that wait together share one sync. MarkCommitted (under
  // Mutex) returns the store's change count after the request's commits.
  // A failed sync ends the process (fail-stop, exit code cExitStoreSyncFailed):
  // nothing that was not synced is ever confirmed. A PostgreSQL commit is
  // durable when it returns: there both do nothing.
  std::uint64_t MarkCommitted();
  void WaitDurable(std::uint64_t aChangeCount);
  TSqlDatabase& Db() { return *FDb; }
  // The name the store was opened by (file name or postgresql:// URL): for a connection beside this one.
  const std::string& OpenedAs() const { return FOpenedAs; }
  // Every change below appends its line here in its own transaction.
  TAuditJournal& Journal() { return *FJournal; }

  // Key/value settings of the server (connection settings recorded by serve).
  void SetSetting(const std::string& aName, const std::string& aValue);
  std::optional<std::string> GetSetting(const std::string& aName);
  bool IsEmpty();

  // ---- changes other instances hear of
  // Every change notes, inside its transaction, each object whose pushes it alters.
  // On a store that several instances share, the note is published to them as a
  // notice and delivered when the transaction commits, never for one rolled back.
  // aObserver, when set, hears each note as it is made (in the transaction).
  void NoteChange(TChangeKind aKind, std::int32_t aID);
  void SetChangeObserver(std::function<void(const TStoreChange&)> aObserver) { FChangeObserver = std::move(aObserver); }
  // Other instances change this store too: what is kept beside it must not assume
  // that every change passes through this one. Set for a store several servers share.
  void SetShared(bool aShared) { FShared = aShared; }
  bool Shared() const { return FShared; }
  // Whether notes reach other instances (a shared store that carries notices: PostgreSQL).
  bool PublishesChanges() const;

  // ---- accounts and installations
  // The account whose login and 32-byte password digest match; compared in constant time.
  std::optional<TAccountRef> CheckLogin(const std::string& aLogin, const TBytes& aDigest);
  std::optional<TAccountRef> AccountByID(std::int32_t aAccountID);
  TAdminLoginInfos GetLogins(const std::string& aUserName);
  bool InstallationExists(const std::string& aUserName);
  // Creates (or finds) installation aUserName and offers the logins in it, in order.
  void SetInstallation(const std::string& aUserName, const std::vector<std::string>& aLogins);
  // The installation that offers exactly this account, created on first use.
  std::string InstallationForAccount(std::int32_t aAccountID);
  std::int32_t AccountFor(TAccountKind aKind, std::int32_t aRefID);
  std::int32_t AddAccount(const std::string& aLogin, TAccountKind aKind, std::int32_t aRefID,
                          const std::string& aPasswordUtf8);
  void SetAccountPassword(std::int32_t aAccountID, const std::string& aPasswordUtf8);

  // ---- sessions (the token is kept only as its SHA-256; see TSessionLimits)
  // Several servers may share one store: each names itself, and its line numbers
  // mean something only together with that name. Set before the first session call.
  void SetInstance(const std::string& aName) { FInstance = aName; }
  const std::string& Instance() const { return FInstance; }
  void SetSessionLimits(const TSessionLimits& aLimits);
  const TSessionLimits& SessionLimits() const { return FSessionLimits; }
  // A new session of aAccountID held by this instance's line aConnectionID, replacing
  // the one the line held before (a line holds one session); returns its token. aPeer:
  // where the line comes from, as the operator's list of sessions shows it.
  std::string OpenSession(std::int32_t aAccountID, std::uint64_t aConnectionID, TDateTime aNow,
                          const std::string& aPeer = std::string());
  // The session of aToken; none when unknown or expired.
  std::optional<TStoredSession> FindSession(const std::string& aToken, TDateTime aNow);
  // This instance's line aConnectionID takes over the session of aToken (replacing the
  // line's own), from whichever instance held it; returns the session as it was
  // before, none when unknown or expired. aPeer: where that line comes from.
  std::optional<TStoredSession> AttachSession(const std::string& aToken, std::uint64_t aConnectionID, TDateTime aNow,
                                              const std::string& aPeer = std::string());
  void CloseSession(const std::string& aToken);
  // The account of aToken signs out: its session ends and the journal says so.
  void SignOut(const std::string& aToken);
  // This instance's line aConnectionID went: its session becomes unattached,
  // restorable for a while.
  void DetachSessions(std::uint64_t aConnectionID, TDateTime aNow);
  // A new run of this instance: no line of its earlier run holds a session any
  // more. Sessions held on other instances stay as they are.
  void DetachAllSessions(TDateTime aNow);
  // The run of instance aInstance is over (found dead while another instance starts):
  // its lines hold no session any more, kept restorable as a restart keeps them.
  // aUnnamedToo: rows of runs before servers had names too.
  void DetachRunOf(const std::string& aInstance, TDateTime aNow, bool aUnnamedToo = false);
  // Other instances whose lines hold sessions in the store (their runs may be over).
  std::vector<std::string> InstancesHoldingLines();
  std::size_t SessionCount();

  // ---- the tree
  bool ManagerExists(std::int32_t aManagerID);
  std::int32_t ManagerOwner(std::int32_t aManagerID);
  // aManagerID, its owner, ..., the top manager.
  std::vector<std::int32_t> ManagerChain(std::int32_t aManagerID);
  bool ManagerInSubtree(std::int32_t aRoot, std::int32_t aManagerID);
  std::int32_t ShopOwner(std::int32_t aShopID);       // 0 when no such shop
  std::int32_t PlayerShop(std::int32_t aPlayerID);    // 0 when no such player
  std::int32_t CashierShop(std::int32_t aCashierID);  // 0 when no such cashier
  bool ShopUnlimited(std::int32_t aShopID);
  bool ShopEnabled(std::int32_t aShopID);

  // ---- queries, shaped as the console reads them
  TAdminPlayersInfo PlayerInfo(std::int32_t aPlayerID);
  TAdminPlayersInfos PlayersOfShop(std::int32_t aShopID);
  TAdminPlayersInfos PlayersOfSubtree(std::int32_t aManagerID);
  // Balance as the cashier sees it: the available balance (in / out total when unlimited).
  TAdminShopsInfo ShopInfo(std::int32_t aShopID);
  TAdminManagersInfo ManagerInfo(std::int32_t aManagerID);
  // The in / out total of every shop below aManagerID; with aShopsCount, how many shops that is.
  TCents ManagerBalance(std::int32_t aManagerID, std::int32_t* aShopsCount = nullptr);
  // The shop's available balance for a cashier: below 0 when it has no limit.
  double ShopCashierBalance(std::int32_t aShopID);
  TAdminManagerTree ManagerTree(std::int32_t aManagerID);
  TAdminCashierInfos CashiersOfShop(std::int32_t aShopID);
  TAdminCashierInfos CashiersOfSubtree(std::int32_t aManagerID);
  TAdminPackageInfos Packages();
  TAdminRTPLavelInfos RTPLevels();
  TAdminShopsShift CurrentShift(std::int32_t aShopID);
  TAdminShopsShifts Shifts(std::int32_t aShopID, TDateTime aFrom, TDateTime aTo);
  TGameSessionInfosData GameSessions(std::int32_t aShopID, TDateTime aFrom, TDateTime aTo);
  std::int32_t GameSessionShop(const std::string& aGameSessionID);  // 0 when unknown
  TGameSpinsData GameSpins(const std::string& aGameSessionID);

  // ---- money (each one transaction)
  std::int32_t Deposit(std::int32_t aShopID, std::int32_t aPlayerID, double aAmount, const std::string& aBy,
                       TDateTime aNow);
  std::int32_t Withdraw(std::int32_t aShopID, std::int32_t aPlayerID, std::int32_t aIteration, const std::string& aBy,
                        TDateTime aNow);
  void SetShopEnabled(std::int32_t aShopID, bool aEnabled);
  void CloseShift(std::int32_t aShopID, const std::string& aNotes, TDateTime aNow);

  // ---- maintenance; return the ID of the object. Each is one transaction, and
  // the checks that decide it are read inside it. Amounts are whole hundredths.
  std::int32_t AddManager(std::int32_t aOwnerID, const std::string& aName, const std::string& aPasswordUtf8);
  void ChangeManager(std::int32_t aManagerID, std::int32_t aOwnerID, const std::string& aName,
                     const std::string& aPasswordUtf8);
  void DeleteManager(std::int32_t aManagerID);
  // With a password the shop's own login is created too, in the same transaction.
  std::int32_t AddShop(std::int32_t aOwnerID, const std::string& aName, std::int32_t aPackageID,
                       std::int32_t aRTPLevelID, bool aUnlimit, double aCredit, TDateTime aNow,
                       const std::string& aPasswordUtf8 = "");
  void ChangeShop(std::int32_t aShopID, std::int32_t aOwnerID, const std::string& aName,
                  const std::string& aPasswordUtf8, std::int32_t aPackageID, std::int32_t aRTPLevelID);
  void DeleteShop(std::int32_t aShopID);
  std::int32_t AddCashier(std::int32_t aShopID, const std::string& aLogin, const std::string& aPasswordUtf8);
  std::int32_t AddPlayer(std::int32_t aShopID, const std::string& aName, double aOpeningMoney);
  void ChangePlayer(std::int32_t aPlayerID, std::int32_t aShopID, const std::string& aName);
  void DeletePlayer(std::int32_t aPlayerID);
  std::int32_t AddPackage(const std::string& aName, const std::string& aDescription);
  std::int32_t AddRTPLevel(const std::string& aName, const std::string& aDescription);

  // ---- play (the player terminals; used by the demo and the simulator)
  bool PlayerInSession(std::int32_t aPlayerID);
  void StartPlayerSession(std::int32_t aPlayerID, TDateTime aNow);
  void EndPlayerSession(std::int32_t aPlayerID, TDateTime aNow);
  std::string StartGame(std::int32_t aPlayerID, const std::string& aGameName, TDateTime aNow);
  void EndGame(std::int32_t aPlayerID, TDateTime aNow);
  void SetSpinning(std::int32_t aPlayerID, bool aSpinning);
  // Books one spin of the running game: the balance moves by aWon - aLost.
  // Refused (false) when the player's balance cannot cover aLost.
  bool Spin(std::int32_t aPlayerID, std::int32_t aActionType, double aBet, double aLost, double aWon,
            double aFeatureWon, const std::string& aBetText, TDateTime aNow);
  std::vector<std::int32_t> PlayerIDs(bool aInSessionOnly);
  double PlayerMoney(std::int32_t aPlayerID);

 private:
  void CreateSchema();
  bool Unpublished(const TStoreChange& aChange);
  void CreatePostgresSchema();
  // Writers on a PostgreSQL database shared by several servers take their turn
  // here, first thing in their transaction (SQLite's BEGIN IMMEDIATE already
  // admits one writer at a time). LockShop: a money or play movement of the
  // shop; LockShopOfPlayer the same for the player's shop, which it returns;
  // LockTree: a change of managers, shops, cashiers or players, which waits for
  // every movement and holds them off.
  void LockShop(std::int32_t aShopID);
  std::int32_t LockShopOfPlayer(std::int32_t aPlayerID);
  void LockTree();
  [[noreturn]] void StopOnFailedSync(int aErrno);
  TDateTime SessionExpiry(TDateTime aNow) const;
  void DropLineSession(std::uint64_t aConnectionID);
  void TrimSessions(std::int32_t aAccountID, TDateTime aNow);
  std::int32_t CurrentShiftID(std::int32_t aShopID, TDateTime aNow);
  // PostgreSQL outside a larger unit: a movement is one statement, its own transaction,
  // running the store's function aFunction (deposit or withdrawal) with aArgument (the
  // amount or the spin count). Returns the function's outcome code.
  template <typename T>
  std::int32_t MoveInOneStatement(const char* aSql, std::int32_t aShopID, std::int32_t aPlayerID, const T& aArgument,
                                  const std::string& aBy, TDateTime aNow);
  void RequireUniqueLogin(const std::string& aLogin, std::int32_t aExceptAccountID);

  std::mutex FMutex;
  std::unique_ptr<TSqlDatabase> FDb;
  std::unique_ptr<TAuditJournal> FJournal;
  std::string FFileName;
  std::string FOpenedAs;
  TSessionLimits FSessionLimits;
  std::string FInstance = "local";
  bool FShared = false;
  // What the running outermost transaction has published already: published once each.
  std::uint64_t FNotedIn = 0;
  std::set<TStoreChange> FNoted;
  std::function<void(const TStoreChange&)> FChangeObserver;
  std::atomic<std::uint64_t> FCommitted{0};
  std::mutex FSyncLock;
  std::condition_variable FSyncDone;
  std::uint64_t FSynced = 0;
  bool FSyncing = false;
  int FLogHandle = -1;
  std::unique_ptr<TWalCheckpointer> FCheckpointer;
};
