// Accounts, their passwords and the installations that offer them.
#include "server/store/ServerStore.h"
#include "server/store/ServerStoreRows.h"
#include "server/store/SqlDatabase.h"

namespace {
// Time-independent comparison of two digests: every byte is looked at whatever
// the first difference, so the answer time says nothing about the stored value.
bool SameBytes(const TBytes& a, const TBytes& b) {
  // Only the lengths may end the comparison early, since a length reveals nothing about the bytes.
  // Example: {1,2} against {1,3} gives diff 0, then 0|1 = 1, so the result is false, and both
  // bytes were still read.
  if (a.size() != b.size()) return false;
  unsigned diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned>(a[i] ^ b[i]);
  return diff == 0;
}
}  // namespace

namespace {
// Turns a found account row into a TAccountRef and checks that the row it refers to is still live.
// A manager or shop must not be soft-deleted, and a cashier needs both itself and its shop live.
// Any failed check yields nullopt, so a deleted owner row blocks the login. Kinds without a case
// are returned unchecked, with only the common fields set.
std::optional<TAccountRef> ResolveAccount(TSqlDatabase& aDb, std::int32_t aID, const std::string& aLogin,
                                          TAccountKind aKind, std::int32_t aRefID) {
  TAccountRef r;
  r.AccountID = aID;
  r.Kind = aKind;
  r.RefID = aRefID;
  r.Login = aLogin;
  switch (aKind) {
    case akManager: {
      TSqlStatement st(aDb, "SELECT id FROM managers WHERE id = ?1 AND deleted = 0");
      st.BindAll(aRefID);
      if (!st.Step()) return std::nullopt;
      r.ManagerID = aRefID;
      return r;
    }
    case akCashier: {
      TSqlStatement st(aDb,
                       "SELECT c.shop_id FROM cashiers c JOIN shops s ON s.id = c.shop_id "
                       "WHERE c.id = ?1 AND c.deleted = 0 AND s.deleted = 0");
      st.BindAll(aRefID);
      if (!st.Step()) return std::nullopt;
      // A cashier's ref id names the cashier row, so ShopID comes from the joined cashier row, not
      // from aRefID.
      r.ShopID = st.Int(0);
      return r;
    }
    case akShop: {
      TSqlStatement st(aDb, "SELECT id FROM shops WHERE id = ?1 AND deleted = 0");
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

// aDigest is the password digest the client computed. It is salted here the same way
// SetAccountPassword salts PasswordDigest, and it must be exactly 32 bytes.
std::optional<TAccountRef> TServerStore::CheckLogin(const std::string& aLogin, const TBytes& aDigest) {
  TSqlStatement st(*FDb, "SELECT id, kind, ref_id, salt, digest FROM accounts WHERE login = ?1");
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
  // The digest is computed and compared even when no row or no password was found, so every
  // attempt does the same work. The found and hasPassword flags decide the result afterwards.
  bool match = aDigest.size() == 32 && SameBytes(SaltedDigest(salt, aDigest), stored);
  // Players never sign in to a console.
  if (!found || !hasPassword || !match || kind == akPlayer) return std::nullopt;
  return ResolveAccount(*FDb, id, aLogin, kind, ref);
}

// Resolves an account by id with the same liveness checks as a login, but with no password or kind
// test, so player accounts resolve here too.
std::optional<TAccountRef> TServerStore::AccountByID(std::int32_t aAccountID) {
  TSqlStatement st(*FDb, "SELECT login, kind, ref_id FROM accounts WHERE id = ?1");
  st.BindAll(aAccountID);
  if (!st.Step()) return std::nullopt;
  return ResolveAccount(*FDb, aAccountID, st.Text(0), static_cast<TAccountKind>(st.Int(1)), st.Int(2));
}

TAdminLoginInfos TServerStore::GetLogins(const std::string& aUserName) {
  TAdminLoginInfos out;
  TSqlStatement st(*FDb,
                   "SELECT a.login, a.kind, a.ref_id FROM installations i "
                   "JOIN installation_accounts ia ON ia.installation_id = i.id "
                   "JOIN accounts a ON a.id = ia.account_id WHERE i.user_name = ?1 ORDER BY ia.position");
  st.BindAll(aUserName);
  while (st.Step()) {
    TAdminLoginInfo li;
    li.Login = st.Text(0);
    li.lType = st.Int(1);
    // Any kind other than manager or player, shop accounts included, is labelled Cashier.
    std::string what = li.lType == akManager ? "Manager" : li.lType == akPlayer ? "Player" : "Cashier";
    li.Name = li.Login + " (" + what + ")";
    out.Items.push_back(li);
  }
  return out;
}

bool TServerStore::InstallationExists(const std::string& aUserName) {
  return HasRow(*FDb, "SELECT 1 FROM installations WHERE user_name = ?1", aUserName);
}

// Replaces the installation's login list as a whole. The installation row is created if missing,
// its old links are dropped, and the given logins are stored at positions 1, 2, 3 in argument
// order, which is the order GetLogins sorts by. An unknown login throws before Commit.
void TServerStore::SetInstallation(const std::string& aUserName, const std::vector<std::string>& aLogins) {
  TSqlTransaction tr(*FDb);
  FDb->Exec("INSERT INTO installations(user_name) VALUES(?1) ON CONFLICT(user_name) DO NOTHING", aUserName);
  std::int32_t inst;
  {
    TSqlStatement st(*FDb, "SELECT id FROM installations WHERE user_name = ?1");
    st.BindAll(aUserName);
    st.Step();
    inst = st.Int(0);
  }
  FDb->Exec("DELETE FROM installation_accounts WHERE installation_id = ?1", inst);
  int pos = 0;
  for (const auto& login : aLogins) {
    TSqlStatement st(*FDb, "SELECT id FROM accounts WHERE login = ?1");
    st.BindAll(login);
    if (!st.Step()) throw ERefused("Unknown login " + login);
    FDb->Exec("INSERT INTO installation_accounts(installation_id, account_id, position) VALUES(?1, ?2, ?3)", inst,
              st.Int(0), ++pos);
  }
  tr.Commit();
}

// Returns the installation already tied to this account. Otherwise it creates one with a random
// name that holds just this account, at position 1.
std::string TServerStore::InstallationForAccount(std::int32_t aAccountID) {
  {
    TSqlStatement st(*FDb, "SELECT user_name FROM installations WHERE account_id = ?1");
    st.BindAll(aAccountID);
    if (st.Step()) return st.Text(0);
  }
  // The installation name is what lets a console list its logins before
  // anybody signed in: not guessable from the account.
  std::string name = "inst-" + RandomHex(12);
  TSqlTransaction tr(*FDb);
  auto inst = static_cast<std::int32_t>(InsertedID(
      *FDb, "INSERT INTO installations(user_name, account_id) VALUES(?1, ?2) RETURNING id", name, aAccountID));
  FDb->Exec("INSERT INTO installation_accounts(installation_id, account_id, position) VALUES(?1, ?2, 1)", inst,
            aAccountID);
  tr.Commit();
  return name;
}

std::int32_t TServerStore::AccountFor(TAccountKind aKind, std::int32_t aRefID) {
  // Callers treat 0 as meaning that this kind and ref id have no account.
  return IntOrZero(*FDb, "SELECT id FROM accounts WHERE kind = ?1 AND ref_id = ?2", static_cast<int>(aKind), aRefID);
}

// aExceptAccountID is the account being renamed, so keeping its own login passes. AddAccount
// passes 0 for a new account.
void TServerStore::RequireUniqueLogin(const std::string& aLogin, std::int32_t aExceptAccountID) {
  TSqlStatement st(*FDb, "SELECT id FROM accounts WHERE login = ?1 AND id <> ?2");
  st.BindAll(aLogin, aExceptAccountID);
  if (st.Step()) throw ERefused("The login \"" + aLogin + "\" is already taken");
}

std::int32_t TServerStore::AddAccount(const std::string& aLogin, TAccountKind aKind, std::int32_t aRefID,
                                      const std::string& aPasswordUtf8) {
  RequireUniqueLogin(aLogin, 0);
  auto id = static_cast<std::int32_t>(InsertedID(*FDb,
                                                 "INSERT INTO accounts(login, kind, ref_id) VALUES(?1, ?2, ?3) "
                                                 "RETURNING id",
                                                 aLogin, static_cast<int>(aKind), aRefID));
  // With an empty password the salt and digest are not written, and CheckLogin refuses any account
  // whose salt or digest is NULL.
  if (!aPasswordUtf8.empty()) SetAccountPassword(id, aPasswordUtf8);
  return id;
}

void TServerStore::SetAccountPassword(std::int32_t aAccountID, const std::string& aPasswordUtf8) {
  // Every password change gets a fresh 16-byte salt. The stored value is SaltedDigest over
  // PasswordDigest, the same pair CheckLogin recomputes from the client's 32-byte digest.
  TBytes salt = RandomBytes(16);
  FDb->Exec("UPDATE accounts SET salt = ?1, digest = ?2 WHERE id = ?3", salt,
            SaltedDigest(salt, PasswordDigest(aPasswordUtf8)), aAccountID);
}
