#include "ServerStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>

#include "Digest.h"
#include "SqlDatabase.h"

TBytes SaltedDigest(const TBytes& aSalt, const TBytes& aDigest) {
  TBytes data(aSalt);
  data.insert(data.end(), aDigest.begin(), aDigest.end());
  return Sha256(data);
}

TBytes PasswordDigest(const std::string& aPasswordUtf8) {
  return Sha256(TBytes(aPasswordUtf8.begin(), aPasswordUtf8.end()));
}

TBytes RandomBytes(std::size_t aCount) {
  TBytes out(aCount);
  std::size_t got = 0;
  while (got < aCount) {
    ssize_t n = getrandom(out.data() + got, aCount - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Exception("The system's random source failed");
    }
    got += static_cast<std::size_t>(n);
  }
  return out;
}

std::string RandomHex(std::size_t aCount) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (auto b : RandomBytes(aCount)) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

TDateTime NowDateTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  double secs = static_cast<double>(ts.tv_sec + local.tm_gmtoff) + ts.tv_nsec / 1e9;
  return secs / 86400.0 + 25569.0;
}

namespace {
// Time-independent comparison of two digests: every byte is looked at whatever
// the first difference, so the answer time says nothing about the stored value.
bool SameBytes(const TBytes& a, const TBytes& b) {
  if (a.size() != b.size()) return false;
  unsigned diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned>(a[i] ^ b[i]);
  return diff == 0;
}

const char* cSchema = R"SQL(
CREATE TABLE IF NOT EXISTS settings(name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS managers(
  id INTEGER PRIMARY KEY, owner_id INTEGER NOT NULL DEFAULT 0, name TEXT NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS packages(id INTEGER PRIMARY KEY, name TEXT NOT NULL, description TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS rtp_levels(id INTEGER PRIMARY KEY, name TEXT NOT NULL, description TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS shops(
  id INTEGER PRIMARY KEY, owner_id INTEGER NOT NULL, name TEXT NOT NULL,
  package_id INTEGER NOT NULL, rtp_level_id INTEGER NOT NULL,
  unlimited INTEGER NOT NULL DEFAULT 0, enabled INTEGER NOT NULL DEFAULT 1,
  opening_credit REAL NOT NULL DEFAULT 0, credit REAL NOT NULL DEFAULT 0,
  balance_in REAL NOT NULL DEFAULT 0, balance_out REAL NOT NULL DEFAULT 0,
  deleted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS cashiers(
  id INTEGER PRIMARY KEY, shop_id INTEGER NOT NULL, name TEXT NOT NULL, deleted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS players(
  id INTEGER PRIMARY KEY, shop_id INTEGER NOT NULL, name TEXT NOT NULL,
  opening_money REAL NOT NULL DEFAULT 0, money REAL NOT NULL DEFAULT 0,
  session_id INTEGER NOT NULL DEFAULT 0, last_session_id INTEGER NOT NULL DEFAULT 0,
  game_session_id TEXT NOT NULL DEFAULT '', spinning INTEGER NOT NULL DEFAULT 0,
  deleted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS accounts(
  id INTEGER PRIMARY KEY, login TEXT NOT NULL UNIQUE, kind INTEGER NOT NULL, ref_id INTEGER NOT NULL,
  salt BLOB, digest BLOB);
CREATE INDEX IF NOT EXISTS accounts_ref ON accounts(kind, ref_id);
CREATE TABLE IF NOT EXISTS installations(id INTEGER PRIMARY KEY, user_name TEXT NOT NULL UNIQUE,
  account_id INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS installation_accounts(
  installation_id INTEGER NOT NULL, account_id INTEGER NOT NULL, position INTEGER NOT NULL,
  PRIMARY KEY(installation_id, account_id));
CREATE TABLE IF NOT EXISTS player_sessions(
  id INTEGER PRIMARY KEY, player_id INTEGER NOT NULL, shop_id INTEGER NOT NULL,
  start_time REAL NOT NULL, end_time REAL NOT NULL DEFAULT 0,
  initial_balance REAL NOT NULL DEFAULT 0, final_balance REAL NOT NULL DEFAULT 0,
  won REAL NOT NULL DEFAULT 0, lost REAL NOT NULL DEFAULT 0,
  deposits REAL NOT NULL DEFAULT 0, withdraws REAL NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS game_sessions(
  num INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, player_id INTEGER NOT NULL, shop_id INTEGER NOT NULL,
  game_name TEXT NOT NULL, start_time REAL NOT NULL, update_time REAL NOT NULL, end_time REAL NOT NULL DEFAULT 0,
  spins INTEGER NOT NULL DEFAULT 0, won REAL NOT NULL DEFAULT 0, lost REAL NOT NULL DEFAULT 0,
  online INTEGER NOT NULL DEFAULT 1);
CREATE INDEX IF NOT EXISTS game_sessions_shop ON game_sessions(shop_id, start_time);
CREATE TABLE IF NOT EXISTS spins(
  id INTEGER PRIMARY KEY, game_session_id TEXT NOT NULL, player_id INTEGER NOT NULL, time REAL NOT NULL,
  action_type INTEGER NOT NULL, balance REAL NOT NULL, bet REAL NOT NULL, lost REAL NOT NULL, won REAL NOT NULL,
  feature_won REAL NOT NULL, bet_text TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS spins_game ON spins(game_session_id, id);
CREATE INDEX IF NOT EXISTS spins_player ON spins(player_id);
CREATE TABLE IF NOT EXISTS shifts(
  id INTEGER PRIMARY KEY, shop_id INTEGER NOT NULL, start_time REAL NOT NULL, end_time REAL NOT NULL DEFAULT 0,
  current INTEGER NOT NULL DEFAULT 1, notes TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS shifts_shop ON shifts(shop_id, current);
CREATE TABLE IF NOT EXISTS transactions(
  id INTEGER PRIMARY KEY, shift_id INTEGER NOT NULL, shop_id INTEGER NOT NULL, player_id INTEGER NOT NULL,
  time REAL NOT NULL, manager TEXT NOT NULL DEFAULT '', string1 TEXT NOT NULL DEFAULT '',
  deposit REAL NOT NULL DEFAULT 0, withdraw REAL NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS transactions_shift ON transactions(shift_id, id);
CREATE INDEX IF NOT EXISTS transactions_player ON transactions(player_id);
)SQL";

// The subtree of manager ?1 (itself included), as a common table expression.
#define SUBTREE_CTE                                                                   \
  "WITH RECURSIVE sub(id) AS (SELECT id FROM managers WHERE id = ?1 AND deleted = 0 " \
  "UNION ALL SELECT m.id FROM managers m JOIN sub ON m.owner_id = sub.id WHERE m.deleted = 0) "

#define PLAYER_COLUMNS                                                                                    \
  "SELECT p.id, p.shop_id, p.session_id, p.last_session_id, p.game_session_id, s.name, p.name, p.money, " \
  "ps.start_time, ps.end_time, ps.initial_balance, ps.final_balance, ps.won, ps.lost, ps.deposits, "      \
  "ps.withdraws, g.game_name, g.start_time, g.update_time, g.won, g.lost, g.spins, a.id "                 \
  "FROM players p JOIN shops s ON s.id = p.shop_id "                                                      \
  "LEFT JOIN player_sessions ps ON ps.id = CASE WHEN p.session_id > 0 THEN p.session_id "                 \
  "ELSE p.last_session_id END "                                                                           \
  "LEFT JOIN game_sessions g ON p.game_session_id <> '' AND g.id = p.game_session_id "                    \
  "LEFT JOIN accounts a ON a.kind = 0 AND a.ref_id = p.id "

TAdminPlayersInfo ReadPlayer(TSqlStatement& st) {
  TAdminPlayersInfo r;
  r.PlayerID = st.Int(0);
  r.ShopID = st.Int(1);
  r.PlayerSessionID = st.Int(2);
  r.LastPlayerSessionID = st.Int(3);
  r.GameSessionID = st.Text(4);
  r.Enabled = true;
  r.ShopName = st.Text(5);
  r.AccountLogin = st.Text(6);
  r.PlayerMoney = st.Double(7);
  r.StartTime = st.Double(8);
  r.EndTime = st.Double(9);
  r.InitialBalance = st.Double(10);
  r.FinalBalance = st.Double(11);
  r.Won = st.Double(12);
  r.Lost = st.Double(13);
  r.Deposits = st.Double(14);
  r.Withdraws = st.Double(15);
  if (!r.GameSessionID.empty()) {
    r.GameName = st.Text(16);
    r.GameStartTime = st.Double(17);
    r.GameUpdateTime = st.Double(18);
    r.GameWon = st.Double(19);
    r.GameLost = st.Double(20);
    r.GameSpins = st.Int(21);
  }
  r.AccountID = st.Int(22);
  return r;
}

struct TShopRow {
  std::int32_t ID = 0, Owner = 0, Package = 0, RTPLevel = 0;
  std::string Name;
  bool Unlimited = false, Enabled = true;
  double Credit = 0, In = 0, Out = 0;
  double Reported() const { return Unlimited ? In - Out : Credit; }
};

const char* cShopColumns =
    "SELECT id, owner_id, name, package_id, rtp_level_id, unlimited, enabled, credit, balance_in, balance_out "
    "FROM shops ";

TShopRow ReadShop(TSqlStatement& st) {
  TShopRow s;
  s.ID = st.Int(0);
  s.Owner = st.Int(1);
  s.Name = st.Text(2);
  s.Package = st.Int(3);
  s.RTPLevel = st.Int(4);
  s.Unlimited = st.Int(5) != 0;
  s.Enabled = st.Int(6) != 0;
  s.Credit = st.Double(7);
  s.In = st.Double(8);
  s.Out = st.Double(9);
  return s;
}

// The first column of the first row as a number, 0 when there is no row.
template <typename... A>
std::int32_t IntOrZero(TSqlDatabase& aDb, const char* aSql, const A&... aArgs) {
  TSqlStatement st(aDb.Handle(), aSql);
  st.BindAll(aArgs...);
  return st.Step() ? st.Int(0) : 0;
}

template <typename... A>
bool HasRow(TSqlDatabase& aDb, const char* aSql, const A&... aArgs) {
  TSqlStatement st(aDb.Handle(), aSql);
  st.BindAll(aArgs...);
  return st.Step();
}

void RequirePackageAndRTPLevel(TSqlDatabase& aDb, std::int32_t aPackageID, std::int32_t aRTPLevelID) {
  TSqlStatement st(
      aDb.Handle(),
      "SELECT (SELECT COUNT(*) FROM packages WHERE id = ?1), (SELECT COUNT(*) FROM rtp_levels WHERE id = ?2)");
  st.BindAll(aPackageID, aRTPLevelID);
  st.Step();
  if (st.Int(0) == 0) throw ERefused("Unknown package " + std::to_string(aPackageID));
  if (st.Int(1) == 0) throw ERefused("Unknown RTP level " + std::to_string(aRTPLevelID));
}

// Removes the login of a manager or player and its place in every installation.
void DeleteAccountOf(TSqlDatabase& aDb, TAccountKind aKind, std::int32_t aRefID) {
  aDb.Exec(
      "DELETE FROM installation_accounts WHERE account_id IN (SELECT id FROM accounts WHERE kind = ?1 AND ref_id = ?2)",
      static_cast<int>(aKind), aRefID);
  aDb.Exec("DELETE FROM accounts WHERE kind = ?1 AND ref_id = ?2", static_cast<int>(aKind), aRefID);
}

void RequireText(const std::string& aText, const char* aWhat) {
  if (aText.empty()) throw ERefused(std::string(aWhat) + " must not be empty");
  if (aText.size() > 200) throw ERefused(std::string(aWhat) + " is too long");
}
}  // namespace

TServerStore::TServerStore(const std::string& aFileName)
    : FDb(std::make_unique<TSqlDatabase>(aFileName)), FFileName(aFileName) {
  // WAL: readers never block the writer and a crash never leaves half a
  // transaction. NORMAL: SQLite syncs the log only at checkpoints; every
  // answer waits for WaitDurable, so a movement a console saw is on disk.
  FDb->ExecScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
  CreateSchema();
}

TServerStore::~TServerStore() {
  if (FLogHandle >= 0) close(FLogHandle);
}

std::uint64_t TServerStore::MarkCommitted() {
  auto n = static_cast<std::uint64_t>(sqlite3_total_changes64(FDb->Handle()));
  std::uint64_t seen = FCommitted.load();
  while (seen < n && !FCommitted.compare_exchange_weak(seen, n)) {
  }
  return n;
}

void TServerStore::WaitDurable(std::uint64_t aChangeCount) {
  std::unique_lock<std::mutex> lock(FSyncLock);
  while (FSynced < aChangeCount) {
    if (FSyncing) {
      FSyncDone.wait(lock);
      continue;
    }
    // Everything committed up to now is in the log file: one sync covers it,
    // for this request and for every request that waits meanwhile.
    FSyncing = true;
    std::uint64_t target = FCommitted.load();
    lock.unlock();
    bool ok = true;
    if (FLogHandle < 0) {
      FLogHandle = open((FFileName + "-wal").c_str(), O_RDWR | O_CLOEXEC);
      // A new log file must be found again after a power loss: sync its folder once.
      std::string dir = FFileName.find('/') == std::string::npos ? "." : FFileName.substr(0, FFileName.rfind('/') + 1);
      int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (d >= 0) {
        fsync(d);
        close(d);
      }
    }
    if (FLogHandle >= 0) ok = fdatasync(FLogHandle) == 0;
    lock.lock();
    FSyncing = false;
    if (ok) FSynced = std::max(FSynced, target);
    FSyncDone.notify_all();
    if (!ok) throw ESqlError(std::string("Cannot sync the store's log: ") + std::strerror(errno));
  }
}

void TServerStore::CreateSchema() { FDb->ExecScript(cSchema); }

void TServerStore::SetSetting(const std::string& aName, const std::string& aValue) {
  FDb->Exec("INSERT INTO settings(name, value) VALUES(?1, ?2) ON CONFLICT(name) DO UPDATE SET value = ?2", aName,
            aValue);
}

std::optional<std::string> TServerStore::GetSetting(const std::string& aName) {
  TSqlStatement st(FDb->Handle(), "SELECT value FROM settings WHERE name = ?1");
  st.BindAll(aName);
  if (st.Step()) return st.Text(0);
  return std::nullopt;
}

bool TServerStore::IsEmpty() {
  TSqlStatement st(FDb->Handle(), "SELECT (SELECT COUNT(*) FROM managers) + (SELECT COUNT(*) FROM accounts)");
  st.Step();
  return st.Int64(0) == 0;
}

// ---------------------------------------------------------------- accounts

namespace {
std::optional<TAccountRef> ResolveAccount(TSqlDatabase& aDb, std::int32_t aID, const std::string& aLogin,
                                          TAccountKind aKind, std::int32_t aRefID) {
  TAccountRef r;
  r.AccountID = aID;
  r.Kind = aKind;
  r.RefID = aRefID;
  r.Login = aLogin;
  switch (aKind) {
    case akManager: {
      TSqlStatement st(aDb.Handle(), "SELECT id FROM managers WHERE id = ?1 AND deleted = 0");
      st.BindAll(aRefID);
      if (!st.Step()) return std::nullopt;
      r.ManagerID = aRefID;
      return r;
    }
    case akCashier: {
      TSqlStatement st(aDb.Handle(),
                       "SELECT c.shop_id FROM cashiers c JOIN shops s ON s.id = c.shop_id "
                       "WHERE c.id = ?1 AND c.deleted = 0 AND s.deleted = 0");
      st.BindAll(aRefID);
      if (!st.Step()) return std::nullopt;
      r.ShopID = st.Int(0);
      return r;
    }
    case akShop: {
      TSqlStatement st(aDb.Handle(), "SELECT id FROM shops WHERE id = ?1 AND deleted = 0");
      st.BindAll(aRefID);
      if (!st.Step()) return std::nullopt;
      r.ShopID = aRefID;
      return r;
    }
    default:
      return r;
  }
}
}  // namespace

std::optional<TAccountRef> TServerStore::CheckLogin(const std::string& aLogin, const TBytes& aDigest) {
  TSqlStatement st(FDb->Handle(), "SELECT id, kind, ref_id, salt, digest FROM accounts WHERE login = ?1");
  st.BindAll(aLogin);
  // An unknown login costs the same digest work as a known one.
  TBytes salt(16, 0), stored(32, 0xFF);
  std::int32_t id = 0, ref = 0;
  TAccountKind kind = akPlayer;
  bool found = false, hasPassword = false;
  if (st.Step()) {
    found = true;
    id = st.Int(0);
    kind = static_cast<TAccountKind>(st.Int(1));
    ref = st.Int(2);
    if (!st.IsNull(3) && !st.IsNull(4)) {
      salt = st.Blob(3);
      stored = st.Blob(4);
      hasPassword = true;
    }
  }
  bool match = aDigest.size() == 32 && SameBytes(SaltedDigest(salt, aDigest), stored);
  // Players never sign in to a console.
  if (!found || !hasPassword || !match || kind == akPlayer) return std::nullopt;
  return ResolveAccount(*FDb, id, aLogin, kind, ref);
}

std::optional<TAccountRef> TServerStore::AccountByID(std::int32_t aAccountID) {
  TSqlStatement st(FDb->Handle(), "SELECT login, kind, ref_id FROM accounts WHERE id = ?1");
  st.BindAll(aAccountID);
  if (!st.Step()) return std::nullopt;
  return ResolveAccount(*FDb, aAccountID, st.Text(0), static_cast<TAccountKind>(st.Int(1)), st.Int(2));
}

TAdminLoginInfos TServerStore::GetLogins(const std::string& aUserName) {
  TAdminLoginInfos out;
  TSqlStatement st(FDb->Handle(),
                   "SELECT a.login, a.kind, a.ref_id FROM installations i "
                   "JOIN installation_accounts ia ON ia.installation_id = i.id "
                   "JOIN accounts a ON a.id = ia.account_id WHERE i.user_name = ?1 ORDER BY ia.position");
  st.BindAll(aUserName);
  while (st.Step()) {
    TAdminLoginInfo li;
    li.Login = st.Text(0);
    li.lType = st.Int(1);
    std::string what = li.lType == akManager ? "Manager" : li.lType == akPlayer ? "Player" : "Cashier";
    li.Name = li.Login + " (" + what + ")";
    out.Items.push_back(li);
  }
  return out;
}

bool TServerStore::InstallationExists(const std::string& aUserName) {
  return HasRow(*FDb, "SELECT 1 FROM installations WHERE user_name = ?1", aUserName);
}

void TServerStore::SetInstallation(const std::string& aUserName, const std::vector<std::string>& aLogins) {
  TSqlTransaction tr(*FDb);
  FDb->Exec("INSERT OR IGNORE INTO installations(user_name) VALUES(?1)", aUserName);
  std::int32_t inst;
  {
    TSqlStatement st(FDb->Handle(), "SELECT id FROM installations WHERE user_name = ?1");
    st.BindAll(aUserName);
    st.Step();
    inst = st.Int(0);
  }
  FDb->Exec("DELETE FROM installation_accounts WHERE installation_id = ?1", inst);
  int pos = 0;
  for (const auto& login : aLogins) {
    TSqlStatement st(FDb->Handle(), "SELECT id FROM accounts WHERE login = ?1");
    st.BindAll(login);
    if (!st.Step()) throw ERefused("Unknown login " + login);
    FDb->Exec("INSERT INTO installation_accounts(installation_id, account_id, position) VALUES(?1, ?2, ?3)", inst,
              st.Int(0), ++pos);
  }
  tr.Commit();
}

std::string TServerStore::InstallationForAccount(std::int32_t aAccountID) {
  {
    TSqlStatement st(FDb->Handle(), "SELECT user_name FROM installations WHERE account_id = ?1");
    st.BindAll(aAccountID);
    if (st.Step()) return st.Text(0);
  }
  // The installation name is what lets a console list its logins before
  // anybody signed in: not guessable from the account.
  std::string name = "inst-" + RandomHex(12);
  TSqlTransaction tr(*FDb);
  FDb->Exec("INSERT INTO installations(user_name, account_id) VALUES(?1, ?2)", name, aAccountID);
  std::int32_t inst = static_cast<std::int32_t>(FDb->LastInsertRowId());
  FDb->Exec("INSERT INTO installation_accounts(installation_id, account_id, position) VALUES(?1, ?2, 1)", inst,
            aAccountID);
  tr.Commit();
  return name;
}

std::int32_t TServerStore::AccountFor(TAccountKind aKind, std::int32_t aRefID) {
  return IntOrZero(*FDb, "SELECT id FROM accounts WHERE kind = ?1 AND ref_id = ?2", static_cast<int>(aKind), aRefID);
}

void TServerStore::RequireUniqueLogin(const std::string& aLogin, std::int32_t aExceptAccountID) {
  TSqlStatement st(FDb->Handle(), "SELECT id FROM accounts WHERE login = ?1 AND id <> ?2");
  st.BindAll(aLogin, aExceptAccountID);
  if (st.Step()) throw ERefused("The login \"" + aLogin + "\" is already taken");
}

std::int32_t TServerStore::AddAccount(const std::string& aLogin, TAccountKind aKind, std::int32_t aRefID,
                                      const std::string& aPasswordUtf8) {
  RequireUniqueLogin(aLogin, 0);
  FDb->Exec("INSERT INTO accounts(login, kind, ref_id) VALUES(?1, ?2, ?3)", aLogin, static_cast<int>(aKind), aRefID);
  auto id = static_cast<std::int32_t>(FDb->LastInsertRowId());
  if (!aPasswordUtf8.empty()) SetAccountPassword(id, aPasswordUtf8);
  return id;
}

void TServerStore::SetAccountPassword(std::int32_t aAccountID, const std::string& aPasswordUtf8) {
  TBytes salt = RandomBytes(16);
  FDb->Exec("UPDATE accounts SET salt = ?1, digest = ?2 WHERE id = ?3", salt,
            SaltedDigest(salt, PasswordDigest(aPasswordUtf8)), aAccountID);
}

// ---------------------------------------------------------------- tree

bool TServerStore::ManagerExists(std::int32_t aManagerID) {
  return HasRow(*FDb, "SELECT 1 FROM managers WHERE id = ?1 AND deleted = 0", aManagerID);
}

std::int32_t TServerStore::ManagerOwner(std::int32_t aManagerID) {
  return IntOrZero(*FDb, "SELECT owner_id FROM managers WHERE id = ?1 AND deleted = 0", aManagerID);
}

std::vector<std::int32_t> TServerStore::ManagerChain(std::int32_t aManagerID) {
  std::vector<std::int32_t> out;
  std::int32_t m = aManagerID;
  // The depth bound guards against a cycle in a damaged store.
  while (m > 0 && out.size() < 1000 && ManagerExists(m)) {
    out.push_back(m);
    m = ManagerOwner(m);
  }
  return out;
}

bool TServerStore::ManagerInSubtree(std::int32_t aRoot, std::int32_t aManagerID) {
  auto chain = ManagerChain(aManagerID);
  return std::find(chain.begin(), chain.end(), aRoot) != chain.end();
}

std::int32_t TServerStore::ShopOwner(std::int32_t aShopID) {
  return IntOrZero(*FDb, "SELECT owner_id FROM shops WHERE id = ?1 AND deleted = 0", aShopID);
}

std::int32_t TServerStore::PlayerShop(std::int32_t aPlayerID) {
  return IntOrZero(*FDb, "SELECT shop_id FROM players WHERE id = ?1 AND deleted = 0", aPlayerID);
}

std::int32_t TServerStore::CashierShop(std::int32_t aCashierID) {
  return IntOrZero(*FDb, "SELECT shop_id FROM cashiers WHERE id = ?1 AND deleted = 0", aCashierID);
}

bool TServerStore::ShopUnlimited(std::int32_t aShopID) {
  return IntOrZero(*FDb, "SELECT unlimited FROM shops WHERE id = ?1", aShopID) != 0;
}

bool TServerStore::ShopEnabled(std::int32_t aShopID) {
  return IntOrZero(*FDb, "SELECT enabled FROM shops WHERE id = ?1", aShopID) != 0;
}

// ---------------------------------------------------------------- queries

TAdminPlayersInfo TServerStore::PlayerInfo(std::int32_t aPlayerID) {
  TSqlStatement st(FDb->Handle(), PLAYER_COLUMNS "WHERE p.id = ?1");
  st.BindAll(aPlayerID);
  if (!st.Step()) throw ERefused("Unknown player " + std::to_string(aPlayerID));
  return ReadPlayer(st);
}

TAdminPlayersInfos TServerStore::PlayersOfShop(std::int32_t aShopID) {
  TAdminPlayersInfos out;
  TSqlStatement st(FDb->Handle(), PLAYER_COLUMNS "WHERE p.deleted = 0 AND p.shop_id = ?1 ORDER BY p.id");
  st.BindAll(aShopID);
  while (st.Step()) out.Items.push_back(ReadPlayer(st));
  return out;
}

TAdminPlayersInfos TServerStore::PlayersOfSubtree(std::int32_t aManagerID) {
  TAdminPlayersInfos out;
  TSqlStatement st(FDb->Handle(), SUBTREE_CTE PLAYER_COLUMNS
                   "WHERE p.deleted = 0 AND s.deleted = 0 AND s.owner_id IN (SELECT id FROM sub) "
                   "ORDER BY p.shop_id, p.id");
  st.BindAll(aManagerID);
  while (st.Step()) out.Items.push_back(ReadPlayer(st));
  return out;
}

TAdminShopsInfo TServerStore::ShopInfo(std::int32_t aShopID) {
  TSqlStatement st(FDb->Handle(), (std::string(cShopColumns) + "WHERE id = ?1").c_str());
  st.BindAll(aShopID);
  if (!st.Step()) throw ERefused("Unknown shop " + std::to_string(aShopID));
  TShopRow s = ReadShop(st);
  TAdminShopsInfo r;
  r.ShopID = s.ID;
  r.Name = s.Name;
  r.Balance = s.Reported();
  r.BalanceIn = s.In;
  r.BalanceOut = s.Out;
  r.Enabled = s.Enabled;
  r.Unlimit = s.Unlimited;
  r.CurrentShift = CurrentShift(aShopID);
  return r;
}

double TServerStore::ShopCashierBalance(std::int32_t aShopID) {
  TSqlStatement st(FDb->Handle(), "SELECT unlimited, credit FROM shops WHERE id = ?1");
  st.BindAll(aShopID);
  if (!st.Step()) return 0;
  return st.Int(0) != 0 ? -1.0 : st.Double(1);
}

TAdminManagersInfo TServerStore::ManagerInfo(std::int32_t aManagerID) {
  TAdminManagersInfo r;
  r.ManagerID = aManagerID;
  {
    TSqlStatement st(FDb->Handle(), "SELECT name FROM managers WHERE id = ?1");
    st.BindAll(aManagerID);
    if (!st.Step()) throw ERefused("Unknown manager " + std::to_string(aManagerID));
    r.Name = st.Text(0);
  }
  // A manager's balance: the in / out total of every shop below it.
  TSqlStatement st(FDb->Handle(), SUBTREE_CTE
                   "SELECT COALESCE(SUM(balance_in - balance_out), 0), COUNT(*) FROM shops "
                   "WHERE deleted = 0 AND owner_id IN (SELECT id FROM sub)");
  st.BindAll(aManagerID);
  st.Step();
  r.Balance = st.Double(0);
  r.ShopsCount = st.Int(1);
  r.Enabled = true;
  r.Unlimit = false;
  return r;
}

TAdminManagerTree TServerStore::ManagerTree(std::int32_t aManagerID) {
  struct TMgr {
    std::int32_t Owner = 0;
    std::string Name;
    std::vector<std::int32_t> Children;
    std::vector<TShopRow> Shops;
    double Balance = 0;
  };
  std::map<std::int32_t, TMgr> mgrs;
  {
    TSqlStatement st(FDb->Handle(), "SELECT id, owner_id, name FROM managers WHERE deleted = 0 ORDER BY id");
    while (st.Step()) {
      auto& m = mgrs[st.Int(0)];
      m.Owner = st.Int(1);
      m.Name = st.Text(2);
    }
  }
  for (auto& [id, m] : mgrs)
    if (mgrs.count(m.Owner) && m.Owner != id) mgrs[m.Owner].Children.push_back(id);
  {
    TSqlStatement st(FDb->Handle(), (std::string(cShopColumns) + "WHERE deleted = 0 ORDER BY id").c_str());
    while (st.Step()) {
      TShopRow s = ReadShop(st);
      auto it = mgrs.find(s.Owner);
      if (it != mgrs.end()) it->second.Shops.push_back(s);
    }
  }
  TAdminManagerTree out;
  if (!mgrs.count(aManagerID)) return out;
  // Balances bottom-up over the subtree.
  std::function<double(std::int32_t, int)> balance = [&](std::int32_t id, int depth) -> double {
    auto& m = mgrs[id];
    double b = 0;
    for (auto& s : m.Shops) b += s.In - s.Out;
    if (depth < 1000)
      for (auto c : m.Children) b += balance(c, depth + 1);
    m.Balance = b;
    return b;
  };
  balance(aManagerID, 0);
  // Depth first, parents before children: every manager's rows follow a row of
  // its owner and stay together, which is the order the console builds from.
  std::function<void(std::int32_t, int)> walk = [&](std::int32_t id, int depth) {
    const auto& m = mgrs[id];
    TAdminManagerTreeInfo base;
    base.OwnerID = m.Owner;
    auto ow = mgrs.find(m.Owner);
    if (ow != mgrs.end() && id != aManagerID) {
      base.OwnerName = ow->second.Name;
      base.OwnerBalance = ow->second.Balance;
    }
    base.ManagerID = id;
    base.ManagerName = m.Name;
    base.ManagerBalance = m.Balance;
    base.ManagerOwner = m.Owner;
    if (m.Shops.empty()) {
      out.Items.push_back(base);
    } else {
      for (const auto& s : m.Shops) {
        TAdminManagerTreeInfo row = base;
        row.ShopID = s.ID;
        row.ShopName = s.Name;
        row.ShopOwner = s.Owner;
        row.ShopBalance = s.In - s.Out;  // the manager's view: the in / out total
        row.ShopBalanceIn = s.In;
        row.ShopBalanceOut = s.Out;
        row.ShopPackage = s.Package;
        row.ShopRTPLevel = s.RTPLevel;
        row.ShopEnabled = s.Enabled;
        row.ShopUnlimit = s.Unlimited;
        out.Items.push_back(row);
      }
    }
    if (depth < 1000)
      for (auto c : m.Children) walk(c, depth + 1);
  };
  walk(aManagerID, 0);
  return out;
}

namespace {
TAdminCashierInfos ReadCashiers(TSqlStatement& st) {
  TAdminCashierInfos out;
  while (st.Step()) {
    TAdminCashierInfo c;
    c.ID = st.Int(0);
    c.ShopID = st.Int(1);
    c.Name = st.Text(2);
    out.Items.push_back(c);
  }
  return out;
}
}  // namespace

TAdminCashierInfos TServerStore::CashiersOfShop(std::int32_t aShopID) {
  TSqlStatement st(FDb->Handle(),
                   "SELECT id, shop_id, name FROM cashiers WHERE deleted = 0 AND shop_id = ?1 ORDER BY id");
  st.BindAll(aShopID);
  return ReadCashiers(st);
}

TAdminCashierInfos TServerStore::CashiersOfSubtree(std::int32_t aManagerID) {
  TSqlStatement st(
      FDb->Handle(), SUBTREE_CTE
      "SELECT c.id, c.shop_id, c.name FROM cashiers c JOIN shops s ON s.id = c.shop_id "
      "WHERE c.deleted = 0 AND s.deleted = 0 AND s.owner_id IN (SELECT id FROM sub) ORDER BY c.shop_id, c.id");
  st.BindAll(aManagerID);
  return ReadCashiers(st);
}

namespace {
// Packages and RTP levels: lists of (id, name, description).
template <class TInfos>
TInfos ReadNamedItems(TSqlDatabase& aDb, const char* aSql) {
  TInfos out;
  TSqlStatement st(aDb.Handle(), aSql);
  while (st.Step()) {
    typename decltype(out.Items)::value_type p;
    p.ID = st.Int(0);
    p.Name = st.Text(1);
    p.Description = st.Text(2);
    out.Items.push_back(p);
  }
  return out;
}
}  // namespace

TAdminPackageInfos TServerStore::Packages() {
  return ReadNamedItems<TAdminPackageInfos>(*FDb, "SELECT id, name, description FROM packages ORDER BY id");
}

TAdminRTPLavelInfos TServerStore::RTPLevels() {
  return ReadNamedItems<TAdminRTPLavelInfos>(*FDb, "SELECT id, name, description FROM rtp_levels ORDER BY id");
}

std::vector<TTransaction> TServerStore::ShiftTransactions(std::int32_t aShiftID) {
  std::vector<TTransaction> out;
  TSqlStatement st(FDb->Handle(),
                   "SELECT t.time, t.manager, t.string1, COALESCE(p.name, ''), t.deposit, t.withdraw "
                   "FROM transactions t LEFT JOIN players p ON p.id = t.player_id WHERE t.shift_id = ?1 ORDER BY t.id");
  st.BindAll(aShiftID);
  while (st.Step()) {
    TTransaction t;
    t.Time = st.Double(0);
    t.Manager = st.Text(1);
    t.String1 = st.Text(2);
    t.String2 = st.Text(3);
    t.Deposit = st.Double(4);
    t.Withdraw = st.Double(5);
    out.push_back(t);
  }
  return out;
}

namespace {
TAdminShopsShift ReadShift(TSqlStatement& st) {
  TAdminShopsShift r;
  r.ShiftID = st.Int(0);
  r.Current = st.Int(1) != 0;
  r.StartTime = st.Double(2);
  r.EndtimeTime = st.Double(3);
  r.Notes = st.Text(4);
  r.TotalAmount = st.Double(5);
  r.CashAmount = st.Double(6);
  return r;
}

const char* cShiftColumns =
    "SELECT s.id, s.current, s.start_time, s.end_time, s.notes, "
    "(SELECT COALESCE(SUM(deposit - withdraw), 0) FROM transactions WHERE shift_id = s.id), "
    "(SELECT COALESCE(SUM(deposit), 0) FROM transactions WHERE shift_id = s.id) FROM shifts s ";
}  // namespace

TAdminShopsShift TServerStore::CurrentShift(std::int32_t aShopID) {
  TSqlStatement st(FDb->Handle(), (std::string(cShiftColumns) + "WHERE s.shop_id = ?1 AND s.current = 1").c_str());
  st.BindAll(aShopID);
  if (!st.Step()) return {};
  TAdminShopsShift r = ReadShift(st);
  r.Transactions = ShiftTransactions(r.ShiftID);
  return r;
}

TAdminShopsShifts TServerStore::Shifts(std::int32_t aShopID, TDateTime aFrom, TDateTime aTo) {
  TAdminShopsShifts out;
  TSqlStatement st(FDb->Handle(),
                   (std::string(cShiftColumns) +
                    "WHERE s.shop_id = ?1 AND s.start_time <= ?3 AND (s.current = 1 OR s.end_time >= ?2) "
                    "ORDER BY s.start_time, s.id")
                       .c_str());
  st.BindAll(aShopID, aFrom, aTo);
  while (st.Step()) out.Items.push_back(ReadShift(st));
  for (auto& r : out.Items) r.Transactions = ShiftTransactions(r.ShiftID);
  return out;
}

TGameSessionInfosData TServerStore::GameSessions(std::int32_t aShopID, TDateTime aFrom, TDateTime aTo) {
  TGameSessionInfosData out;
  TSqlStatement st(FDb->Handle(),
                   "SELECT g.id, p.name, g.game_name, g.start_time, g.end_time, g.spins, g.online "
                   "FROM game_sessions g JOIN players p ON p.id = g.player_id "
                   "WHERE g.shop_id = ?1 AND g.start_time <= ?3 AND (g.online = 1 OR g.end_time >= ?2) "
                   "ORDER BY g.start_time, g.num");
  st.BindAll(aShopID, aFrom, aTo);
  while (st.Step()) {
    TGameSessionInfoData g;
    g.ID = st.Text(0);
    g.PlayerName = st.Text(1);
    g.GameName = st.Text(2);
    g.StartTime = st.Double(3);
    g.EndTime = st.Double(4);
    g.Spins = st.Int(5);
    g.Online = st.Int(6) != 0;
    out.Items.push_back(g);
  }
  return out;
}

std::int32_t TServerStore::GameSessionShop(const std::string& aGameSessionID) {
  return IntOrZero(*FDb, "SELECT shop_id FROM game_sessions WHERE id = ?1", aGameSessionID);
}

TGameSpinsData TServerStore::GameSpins(const std::string& aGameSessionID) {
  TGameSpinsData out;
  TSqlStatement st(FDb->Handle(),
                   "SELECT id, time, action_type, balance, bet, lost, won, feature_won, bet_text FROM spins "
                   "WHERE game_session_id = ?1 ORDER BY id");
  st.BindAll(aGameSessionID);
  while (st.Step()) {
    TGameSpinData s;
    s.ID = st.Int(0);
    s.Time = st.Double(1);
    s.ActionType = st.Int(2);
    s.Balance = st.Double(3);
    s.Bet = st.Double(4);
    s.Lost = st.Double(5);
    s.Won = st.Double(6);
    s.FeatureWon = st.Double(7);
    s.BetText = st.Text(8);
    out.Items.push_back(s);
  }
  return out;
}

// ---------------------------------------------------------------- money

std::int32_t TServerStore::CurrentShiftID(std::int32_t aShopID, TDateTime aNow) {
  TSqlStatement st(FDb->Handle(), "SELECT id FROM shifts WHERE shop_id = ?1 AND current = 1");
  st.BindAll(aShopID);
  if (st.Step()) return st.Int(0);
  FDb->Exec("INSERT INTO shifts(shop_id, start_time) VALUES(?1, ?2)", aShopID, aNow);
  return static_cast<std::int32_t>(FDb->LastInsertRowId());
}

std::int32_t TServerStore::Deposit(std::int32_t aShopID, std::int32_t aPlayerID, double aAmount, const std::string& aBy,
                                   TDateTime aNow) {
  if (!std::isfinite(aAmount) || aAmount <= 0 || aAmount > 1e12) throw ERefused("Invalid deposit amount");
  TSqlTransaction tr(*FDb);
  if (PlayerShop(aPlayerID) != aShopID) throw ERefused("Unknown player " + std::to_string(aPlayerID));
  TSqlStatement shop(FDb->Handle(), "SELECT unlimited, credit, enabled FROM shops WHERE id = ?1 AND deleted = 0");
  shop.BindAll(aShopID);
  if (!shop.Step()) throw ERefused("Unknown shop " + std::to_string(aShopID));
  bool unlimited = shop.Int(0) != 0;
  if (shop.Int(2) == 0) throw ERefused("The shop is blocked");
  if (!unlimited && shop.Double(1) < aAmount) return cResponseRefused;
  // A deposit brings the player into a session when none is running.
  if (!PlayerInSession(aPlayerID)) StartPlayerSession(aPlayerID, aNow);
  std::int32_t shift = CurrentShiftID(aShopID, aNow);
  FDb->Exec("UPDATE players SET money = money + ?1 WHERE id = ?2", aAmount, aPlayerID);
  FDb->Exec(
      "UPDATE player_sessions SET deposits = deposits + ?1 WHERE id = (SELECT session_id FROM players WHERE id = ?2)",
      aAmount, aPlayerID);
  FDb->Exec(
      "UPDATE shops SET balance_in = balance_in + ?1, credit = credit - CASE WHEN unlimited = 0 THEN ?1 ELSE 0 END "
      "WHERE id = ?2",
      aAmount, aShopID);
  FDb->Exec(
      "INSERT INTO transactions(shift_id, shop_id, player_id, time, manager, string1, deposit) "
      "VALUES(?1, ?2, ?3, ?4, ?5, 'Deposit', ?6)",
      shift, aShopID, aPlayerID, aNow, aBy, aAmount);
  tr.Commit();
  return cResponseOk;
}

std::int32_t TServerStore::Withdraw(std::int32_t aShopID, std::int32_t aPlayerID, std::int32_t aIteration,
                                    const std::string& aBy, TDateTime aNow) {
  TSqlTransaction tr(*FDb);
  TSqlStatement st(FDb->Handle(),
                   "SELECT p.money, p.spinning, COALESCE(g.spins, 0), p.shop_id FROM players p "
                   "LEFT JOIN game_sessions g ON p.game_session_id <> '' AND g.id = p.game_session_id "
                   "WHERE p.id = ?1 AND p.deleted = 0");
  st.BindAll(aPlayerID);
  if (!st.Step() || st.Int(3) != aShopID) throw ERefused("Unknown player " + std::to_string(aPlayerID));
  double money = st.Double(0);
  // The cashier saw an older spin count, or a spin is running: the balance on
  // the card is not the balance to pay out.
  if (st.Int(1) != 0 || st.Int(2) != aIteration) return cResponseRefused;
  if (money <= 0) return cResponseOk;
  std::int32_t shift = CurrentShiftID(aShopID, aNow);
  FDb->Exec("UPDATE players SET money = 0 WHERE id = ?1", aPlayerID);
  FDb->Exec(
      "UPDATE player_sessions SET withdraws = withdraws + ?1 WHERE id = "
      "(SELECT CASE WHEN session_id > 0 THEN session_id ELSE last_session_id END FROM players WHERE id = ?2)",
      money, aPlayerID);
  FDb->Exec(
      "UPDATE shops SET balance_out = balance_out + ?1, credit = credit + CASE WHEN unlimited = 0 THEN ?1 ELSE 0 END "
      "WHERE id = ?2",
      money, aShopID);
  FDb->Exec(
      "INSERT INTO transactions(shift_id, shop_id, player_id, time, manager, string1, withdraw) "
      "VALUES(?1, ?2, ?3, ?4, ?5, 'Withdraw', ?6)",
      shift, aShopID, aPlayerID, aNow, aBy, money);
  tr.Commit();
  return cResponseOk;
}

void TServerStore::SetShopEnabled(std::int32_t aShopID, bool aEnabled) {
  FDb->Exec("UPDATE shops SET enabled = ?1 WHERE id = ?2", aEnabled ? 1 : 0, aShopID);
}

void TServerStore::CloseShift(std::int32_t aShopID, const std::string& aNotes, TDateTime aNow) {
  TSqlTransaction tr(*FDb);
  std::int32_t shift = CurrentShiftID(aShopID, aNow);
  FDb->Exec("UPDATE shifts SET current = 0, end_time = ?1, notes = ?2 WHERE id = ?3", aNow, aNotes, shift);
  FDb->Exec("INSERT INTO shifts(shop_id, start_time) VALUES(?1, ?2)", aShopID, aNow);
  tr.Commit();
}

// ---------------------------------------------------------------- maintenance

std::int32_t TServerStore::AddManager(std::int32_t aOwnerID, const std::string& aName,
                                      const std::string& aPasswordUtf8) {
  RequireText(aName, "Manager name");
  if (aPasswordUtf8.empty()) throw ERefused("A new manager needs a password");
  if (aOwnerID != 0 && !ManagerExists(aOwnerID)) throw ERefused("Unknown manager " + std::to_string(aOwnerID));
  TSqlTransaction tr(*FDb);
  FDb->Exec("INSERT INTO managers(owner_id, name) VALUES(?1, ?2)", aOwnerID, aName);
  auto id = static_cast<std::int32_t>(FDb->LastInsertRowId());
  AddAccount(aName, akManager, id, aPasswordUtf8);
  tr.Commit();
  return id;
}

void TServerStore::ChangeManager(std::int32_t aManagerID, std::int32_t aOwnerID, const std::string& aName,
                                 const std::string& aPasswordUtf8) {
  RequireText(aName, "Manager name");
  if (!ManagerExists(aManagerID)) throw ERefused("Unknown manager " + std::to_string(aManagerID));
  if (aOwnerID != ManagerOwner(aManagerID)) {
    if (!ManagerExists(aOwnerID)) throw ERefused("Unknown manager " + std::to_string(aOwnerID));
    if (ManagerInSubtree(aManagerID, aOwnerID)) throw ERefused("A manager cannot be placed under its own subtree");
  }
  TSqlTransaction tr(*FDb);
  std::int32_t account = AccountFor(akManager, aManagerID);
  RequireUniqueLogin(aName, account);
  FDb->Exec("UPDATE managers SET owner_id = ?1, name = ?2 WHERE id = ?3", aOwnerID, aName, aManagerID);
  if (account) {
    FDb->Exec("UPDATE accounts SET login = ?1 WHERE id = ?2", aName, account);
    if (!aPasswordUtf8.empty()) SetAccountPassword(account, aPasswordUtf8);
  }
  tr.Commit();
}

void TServerStore::DeleteManager(std::int32_t aManagerID) {
  if (!ManagerExists(aManagerID)) throw ERefused("Unknown manager " + std::to_string(aManagerID));
  if (IntOrZero(*FDb,
                "SELECT (SELECT COUNT(*) FROM managers WHERE owner_id = ?1 AND deleted = 0 AND id <> ?1) + "
                "(SELECT COUNT(*) FROM shops WHERE owner_id = ?1 AND deleted = 0)",
                aManagerID) > 0)
    throw ERefused("The manager still owns managers or shops");
  TSqlTransaction tr(*FDb);
  FDb->Exec("UPDATE managers SET deleted = 1 WHERE id = ?1", aManagerID);
  DeleteAccountOf(*FDb, akManager, aManagerID);
  tr.Commit();
}

std::int32_t TServerStore::AddShop(std::int32_t aOwnerID, const std::string& aName, std::int32_t aPackageID,
                                   std::int32_t aRTPLevelID, bool aUnlimit, double aCredit, TDateTime aNow) {
  RequireText(aName, "Shop name");
  if (!ManagerExists(aOwnerID)) throw ERefused("Unknown manager " + std::to_string(aOwnerID));
  RequirePackageAndRTPLevel(*FDb, aPackageID, aRTPLevelID);
  TSqlTransaction tr(*FDb);
  FDb->Exec(
      "INSERT INTO shops(owner_id, name, package_id, rtp_level_id, unlimited, opening_credit, credit) "
      "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?6)",
      aOwnerID, aName, aPackageID, aRTPLevelID, aUnlimit ? 1 : 0, aCredit);
  auto id = static_cast<std::int32_t>(FDb->LastInsertRowId());
  FDb->Exec("INSERT INTO shifts(shop_id, start_time) VALUES(?1, ?2)", id, aNow);
  tr.Commit();
  return id;
}

void TServerStore::ChangeShop(std::int32_t aShopID, std::int32_t aOwnerID, const std::string& aName,
                              const std::string& aPasswordUtf8, std::int32_t aPackageID, std::int32_t aRTPLevelID) {
  RequireText(aName, "Shop name");
  if (!ShopOwner(aShopID)) throw ERefused("Unknown shop " + std::to_string(aShopID));
  if (!ManagerExists(aOwnerID)) throw ERefused("Unknown manager " + std::to_string(aOwnerID));
  RequirePackageAndRTPLevel(*FDb, aPackageID, aRTPLevelID);
  TSqlTransaction tr(*FDb);
  // The unlimited flag is not changed by an edit: it decides what the shop's
  // balance means, and the console shows it disabled when editing.
  FDb->Exec("UPDATE shops SET owner_id = ?1, name = ?2, package_id = ?3, rtp_level_id = ?4 WHERE id = ?5", aOwnerID,
            aName, aPackageID, aRTPLevelID, aShopID);
  std::int32_t account = AccountFor(akShop, aShopID);
  if (account) {
    RequireUniqueLogin(aName, account);
    FDb->Exec("UPDATE accounts SET login = ?1 WHERE id = ?2", aName, account);
  }
  // An empty password leaves the shop's login alone; a typed one sets (or
  // creates) the shop's own login. The cashiers' logins keep theirs.
  if (!aPasswordUtf8.empty()) {
    if (!account) account = AddAccount(aName, akShop, aShopID, "");
    SetAccountPassword(account, aPasswordUtf8);
  }
  tr.Commit();
}

void TServerStore::DeleteShop(std::int32_t aShopID) {
  if (!ShopOwner(aShopID)) throw ERefused("Unknown shop " + std::to_string(aShopID));
  if (IntOrZero(*FDb, "SELECT COUNT(*) FROM players WHERE shop_id = ?1 AND deleted = 0", aShopID) > 0)
    throw ERefused("The shop still has players");
  TSqlTransaction tr(*FDb);
  FDb->Exec("UPDATE shops SET deleted = 1 WHERE id = ?1", aShopID);
  FDb->Exec("UPDATE cashiers SET deleted = 1 WHERE shop_id = ?1", aShopID);
  const char* accounts =
      "(SELECT id FROM accounts WHERE (kind = 3 AND ref_id = ?1) OR "
      "(kind = 1 AND ref_id IN (SELECT id FROM cashiers WHERE shop_id = ?1)))";
  FDb->Exec((std::string("DELETE FROM installation_accounts WHERE account_id IN ") + accounts).c_str(), aShopID);
  FDb->Exec((std::string("DELETE FROM accounts WHERE id IN ") + accounts).c_str(), aShopID);
  tr.Commit();
}

std::int32_t TServerStore::AddCashier(std::int32_t aShopID, const std::string& aLogin,
                                      const std::string& aPasswordUtf8) {
  RequireText(aLogin, "Cashier login");
  TSqlTransaction tr(*FDb);
  FDb->Exec("INSERT INTO cashiers(shop_id, name) VALUES(?1, ?2)", aShopID, aLogin);
  auto id = static_cast<std::int32_t>(FDb->LastInsertRowId());
  AddAccount(aLogin, akCashier, id, aPasswordUtf8);
  tr.Commit();
  return id;
}

std::int32_t TServerStore::AddPlayer(std::int32_t aShopID, const std::string& aName, double aOpeningMoney) {
  RequireText(aName, "Player name");
  if (!ShopOwner(aShopID)) throw ERefused("Unknown shop " + std::to_string(aShopID));
  TSqlTransaction tr(*FDb);
  FDb->Exec("INSERT INTO players(shop_id, name, opening_money, money) VALUES(?1, ?2, ?3, ?3)", aShopID, aName,
            aOpeningMoney);
  auto id = static_cast<std::int32_t>(FDb->LastInsertRowId());
  AddAccount(aName, akPlayer, id, "");
  tr.Commit();
  return id;
}

void TServerStore::ChangePlayer(std::int32_t aPlayerID, std::int32_t aShopID, const std::string& aName) {
  RequireText(aName, "Player name");
  std::int32_t shop = PlayerShop(aPlayerID);
  if (!shop) throw ERefused("Unknown player " + std::to_string(aPlayerID));
  if (!ShopOwner(aShopID)) throw ERefused("Unknown shop " + std::to_string(aShopID));
  if (shop != aShopID && PlayerInSession(aPlayerID)) throw ERefused("A player in session cannot change shops");
  TSqlTransaction tr(*FDb);
  std::int32_t account = AccountFor(akPlayer, aPlayerID);
  RequireUniqueLogin(aName, account);
  FDb->Exec("UPDATE players SET shop_id = ?1, name = ?2 WHERE id = ?3", aShopID, aName, aPlayerID);
  if (account) FDb->Exec("UPDATE accounts SET login = ?1 WHERE id = ?2", aName, account);
  tr.Commit();
}

void TServerStore::DeletePlayer(std::int32_t aPlayerID) {
  if (!PlayerShop(aPlayerID)) throw ERefused("Unknown player " + std::to_string(aPlayerID));
  if (PlayerInSession(aPlayerID)) throw ERefused("The player is in session");
  if (PlayerMoney(aPlayerID) > 0) throw ERefused("The player still has credits");
  TSqlTransaction tr(*FDb);
  FDb->Exec("UPDATE players SET deleted = 1 WHERE id = ?1", aPlayerID);
  DeleteAccountOf(*FDb, akPlayer, aPlayerID);
  tr.Commit();
}

std::int32_t TServerStore::AddPackage(const std::string& aName, const std::string& aDescription) {
  FDb->Exec("INSERT INTO packages(name, description) VALUES(?1, ?2)", aName, aDescription);
  return static_cast<std::int32_t>(FDb->LastInsertRowId());
}

std::int32_t TServerStore::AddRTPLevel(const std::string& aName, const std::string& aDescription) {
  FDb->Exec("INSERT INTO rtp_levels(name, description) VALUES(?1, ?2)", aName, aDescription);
  return static_cast<std::int32_t>(FDb->LastInsertRowId());
}

// ---------------------------------------------------------------- play

bool TServerStore::PlayerInSession(std::int32_t aPlayerID) {
  return IntOrZero(*FDb, "SELECT session_id FROM players WHERE id = ?1", aPlayerID) > 0;
}

void TServerStore::StartPlayerSession(std::int32_t aPlayerID, TDateTime aNow) {
  if (PlayerInSession(aPlayerID)) return;
  std::int32_t shop = PlayerShop(aPlayerID);
  FDb->Exec(
      "INSERT INTO player_sessions(player_id, shop_id, start_time, initial_balance) "
      "VALUES(?1, ?2, ?3, (SELECT money FROM players WHERE id = ?1))",
      aPlayerID, shop, aNow);
  auto id = static_cast<std::int32_t>(FDb->LastInsertRowId());
  FDb->Exec("UPDATE players SET session_id = ?1, last_session_id = ?1 WHERE id = ?2", id, aPlayerID);
}

void TServerStore::EndPlayerSession(std::int32_t aPlayerID, TDateTime aNow) {
  if (!PlayerInSession(aPlayerID)) return;
  EndGame(aPlayerID, aNow);
  FDb->Exec(
      "UPDATE player_sessions SET end_time = ?1, final_balance = (SELECT money FROM players WHERE id = ?2) "
      "WHERE id = (SELECT session_id FROM players WHERE id = ?2)",
      aNow, aPlayerID);
  FDb->Exec("UPDATE players SET session_id = 0 WHERE id = ?1", aPlayerID);
}

std::string TServerStore::StartGame(std::int32_t aPlayerID, const std::string& aGameName, TDateTime aNow) {
  EndGame(aPlayerID, aNow);
  std::int32_t shop = PlayerShop(aPlayerID);
  FDb->Exec(
      "INSERT INTO game_sessions(id, player_id, shop_id, game_name, start_time, update_time) "
      "VALUES('pending', ?1, ?2, ?3, ?4, ?4)",
      aPlayerID, shop, aGameName, aNow);
  auto num = FDb->LastInsertRowId();
  std::string id = "GS" + std::to_string(num);
  FDb->Exec("UPDATE game_sessions SET id = ?1 WHERE num = ?2", id, num);
  FDb->Exec("UPDATE players SET game_session_id = ?1 WHERE id = ?2", id, aPlayerID);
  return id;
}

void TServerStore::EndGame(std::int32_t aPlayerID, TDateTime aNow) {
  FDb->Exec(
      "UPDATE game_sessions SET online = 0, end_time = ?1 WHERE id = (SELECT game_session_id FROM players WHERE id = "
      "?2)",
      aNow, aPlayerID);
  FDb->Exec("UPDATE players SET game_session_id = '', spinning = 0 WHERE id = ?1", aPlayerID);
}

void TServerStore::SetSpinning(std::int32_t aPlayerID, bool aSpinning) {
  FDb->Exec("UPDATE players SET spinning = ?1 WHERE id = ?2", aSpinning ? 1 : 0, aPlayerID);
}

bool TServerStore::Spin(std::int32_t aPlayerID, std::int32_t aActionType, double aBet, double aLost, double aWon,
                        double aFeatureWon, const std::string& aBetText, TDateTime aNow) {
  TSqlTransaction tr(*FDb);
  TSqlStatement st(FDb->Handle(), "SELECT money, game_session_id FROM players WHERE id = ?1 AND deleted = 0");
  st.BindAll(aPlayerID);
  if (!st.Step() || st.Text(1).empty()) return false;
  double money = st.Double(0);
  std::string game = st.Text(1);
  if (money < aLost) return false;
  double after = money - aLost + aWon;
  FDb->Exec("UPDATE players SET money = ?1, spinning = 0 WHERE id = ?2", after, aPlayerID);
  FDb->Exec(
      "INSERT INTO spins(game_session_id, player_id, time, action_type, balance, bet, lost, won, feature_won, "
      "bet_text) "
      "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
      game, aPlayerID, aNow, aActionType, after, aBet, aLost, aWon, aFeatureWon, aBetText);
  FDb->Exec(
      "UPDATE game_sessions SET spins = spins + 1, won = won + ?1, lost = lost + ?2, update_time = ?3 WHERE id = ?4",
      aWon, aLost, aNow, game);
  FDb->Exec(
      "UPDATE player_sessions SET won = won + ?1, lost = lost + ?2 "
      "WHERE id = (SELECT session_id FROM players WHERE id = ?3)",
      aWon, aLost, aPlayerID);
  tr.Commit();
  return true;
}

std::vector<std::int32_t> TServerStore::PlayerIDs(bool aInSessionOnly) {
  std::vector<std::int32_t> out;
  TSqlStatement st(FDb->Handle(), aInSessionOnly
                                      ? "SELECT p.id FROM players p JOIN shops s ON s.id = p.shop_id "
                                        "WHERE p.deleted = 0 AND s.deleted = 0 AND p.session_id > 0 ORDER BY p.id"
                                      : "SELECT p.id FROM players p JOIN shops s ON s.id = p.shop_id "
                                        "WHERE p.deleted = 0 AND s.deleted = 0 ORDER BY p.id");
  while (st.Step()) out.push_back(st.Int(0));
  return out;
}

double TServerStore::PlayerMoney(std::int32_t aPlayerID) {
  TSqlStatement st(FDb->Handle(), "SELECT money FROM players WHERE id = ?1");
  st.BindAll(aPlayerID);
  return st.Step() ? st.Double(0) : 0;
}
