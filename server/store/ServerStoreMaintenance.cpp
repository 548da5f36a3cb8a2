// Adding, changing and deleting managers, shops, cashiers and players.
#include <optional>
#include <type_traits>

#include "server/store/AuditJournal.h"
#include "server/store/Money.h"
#include "server/store/ServerStore.h"
#include "server/store/ServerStoreRows.h"
#include "server/store/SqlDatabase.h"

namespace {
// Writes one audit journal entry. Manager entries use shop id 0, and aAmount is passed only where
// an opening balance is recorded.
void JournalAccount(TAuditJournal& aJournal, const char* aAction, std::int32_t aShopID, const std::string& aAccount,
                    std::string aDetail, std::optional<TCents> aAmount = std::nullopt) {
  TJournalEntry e;
  e.Action = aAction;
  e.ShopID = aShopID;
  e.Account = aAccount;
  e.Amount = aAmount;
  e.Detail = std::move(aDetail);
  aJournal.Append(std::move(e));
}

// "; name "a" -> "b"" when a value changed, nothing otherwise.
template <class T>
std::string Change(const char* aWhat, const T& aOld, const T& aNew) {
  // Unchanged values add nothing, so a journal line lists only what moved. Example:
  // Change("owner", 3, 5) yields "; owner 3 -> 5", while Change("name", "x", "x") yields an empty
  // string.
  if (aOld == aNew) return {};
  if constexpr (std::is_same_v<T, std::string>)
    return std::string("; ") + aWhat + " \"" + aOld + "\" -> \"" + aNew + "\"";
  else
    return std::string("; ") + aWhat + " " + std::to_string(aOld) + " -> " + std::to_string(aNew);
}

std::string PasswordChange(const std::string& aPasswordUtf8) {
  // Only the fact that a password was set goes into the journal, never its text. An empty password
  // means no change.
  return aPasswordUtf8.empty() ? std::string() : "; password set";
}

void RequirePackageAndRTPLevel(TSqlDatabase& aDb, std::int32_t aPackageID, std::int32_t aRTPLevelID) {
  // Both counts come from one query row. The package is checked first, so when both are missing
  // only the package is named.
  TSqlStatement st(
      aDb, "SELECT (SELECT COUNT(*) FROM packages WHERE id = ?1), (SELECT COUNT(*) FROM rtp_levels WHERE id = ?2)");
  st.BindAll(aPackageID, aRTPLevelID);
  st.Step();
  if (st.Int(0) == 0) throw ERefused("Unknown package " + std::to_string(aPackageID));
  if (st.Int(1) == 0) throw ERefused("Unknown RTP level " + std::to_string(aRTPLevelID));
}

// Removes the login of a manager or player, its sessions and its place in every installation.
void DeleteAccountOf(TSqlDatabase& aDb, TAccountKind aKind, std::int32_t aRefID) {
  // Links and sessions are deleted first because they find their rows through the accounts
  // subquery. Deleting the accounts first would leave those rows unmatched.
  aDb.Exec(
      "DELETE FROM installation_accounts WHERE account_id IN (SELECT id FROM accounts WHERE kind = ?1 AND ref_id = ?2)",
      static_cast<int>(aKind), aRefID);
  aDb.Exec("DELETE FROM sessions WHERE account_id IN (SELECT id FROM accounts WHERE kind = ?1 AND ref_id = ?2)",
           static_cast<int>(aKind), aRefID);
  aDb.Exec("DELETE FROM accounts WHERE kind = ?1 AND ref_id = ?2", static_cast<int>(aKind), aRefID);
}

void RequireText(const std::string& aText, const char* aWhat) {
  if (aText.empty()) throw ERefused(std::string(aWhat) + " must not be empty");
  // The limit applies to size(), which counts UTF-8 bytes, not characters.
  if (aText.size() > 200) throw ERefused(std::string(aWhat) + " is too long");
}
}  // namespace

std::int32_t TServerStore::AddManager(std::int32_t aOwnerID, const std::string& aName,
                                      const std::string& aPasswordUtf8) {
  RequireText(aName, "Manager name");
  // Unlike shops and cashiers, a manager cannot be created without a password.
  if (aPasswordUtf8.empty()) throw ERefused("A new manager needs a password");
  TSqlTransaction tr(*FDb);
  // Every change to managers, shops, cashiers or players in this file calls LockTree right after
  // opening its transaction and before any check.
  LockTree();
  // Owner 0 adds a manager with no owner and skips the existence check.
  if (aOwnerID != 0 && !ManagerExists(aOwnerID)) throw ERefused("Unknown manager " + std::to_string(aOwnerID));
  auto id = static_cast<std::int32_t>(
      InsertedID(*FDb, "INSERT INTO managers(owner_id, name) VALUES(?1, ?2) RETURNING id", aOwnerID, aName));
  // The manager's name is also its login. A taken login throws before Commit, so no manager row is
  // kept.
  AddAccount(aName, akManager, id, aPasswordUtf8);
  JournalAccount(*FJournal, cjrAccountAdd, 0, aName,
                 "manager " + std::to_string(id) + " under " + std::to_string(aOwnerID));
  NoteChange(TChangeKind::Tree, 0);
  tr.Commit();
  return id;
}

void TServerStore::ChangeManager(std::int32_t aManagerID, std::int32_t aOwnerID, const std::string& aName,
                                 const std::string& aPasswordUtf8) {
  RequireText(aName, "Manager name");
  TSqlTransaction tr(*FDb);
  LockTree();
  if (!ManagerExists(aManagerID)) throw ERefused("Unknown manager " + std::to_string(aManagerID));
  // The owner is validated only when it changes, so an unchanged owner never triggers the subtree
  // check.
  if (aOwnerID != ManagerOwner(aManagerID)) {
    if (!ManagerExists(aOwnerID)) throw ERefused("Unknown manager " + std::to_string(aOwnerID));
    if (ManagerInSubtree(aManagerID, aOwnerID)) throw ERefused("A manager cannot be placed under its own subtree");
  }
  // A manager without an account yields 0. The uniqueness check then compares against every
  // account, and the login update below is skipped.
  std::int32_t account = AccountFor(akManager, aManagerID);
  RequireUniqueLogin(aName, account);
  // The journal line is built before the UPDATE, so the old name and owner are still in the table.
  JournalAccount(*FJournal, cjrAccountEdit, 0, aName,
                 "manager " + std::to_string(aManagerID) +
                     Change("name", TextOrEmpty(*FDb, "SELECT name FROM managers WHERE id = ?1", aManagerID), aName) +
                     Change("owner", ManagerOwner(aManagerID), aOwnerID) + PasswordChange(aPasswordUtf8));
  FDb->Exec("UPDATE managers SET owner_id = ?1, name = ?2 WHERE id = ?3", aOwnerID, aName, aManagerID);
  if (account) {
    FDb->Exec("UPDATE accounts SET login = ?1 WHERE id = ?2", aName, account);
    if (!aPasswordUtf8.empty()) SetAccountPassword(account, aPasswordUtf8);
  }
  NoteChange(TChangeKind::Tree, aManagerID);
  tr.Commit();
}

void TServerStore::DeleteManager(std::int32_t aManagerID) {
  // What decides the delete is read inside its transaction: nothing can change in between.
  TSqlTransaction tr(*FDb);
  LockTree();
  if (!ManagerExists(aManagerID)) throw ERefused("Unknown manager " + std::to_string(aManagerID));
  // The condition id <> ?1 keeps a manager that owns itself from blocking its own delete. Only
  // live managers and shops count.
  if (IntOrZero(*FDb,
                "SELECT (SELECT COUNT(*) FROM managers WHERE owner_id = ?1 AND deleted = 0 AND id <> ?1) + "
                "(SELECT COUNT(*) FROM shops WHERE owner_id = ?1 AND deleted = 0)",
                aManagerID) > 0)
    throw ERefused("The manager still owns managers or shops");
  // This is a soft delete that keeps the row, which is why the name can still be read for the
  // journal below.
  FDb->Exec("UPDATE managers SET deleted = 1 WHERE id = ?1", aManagerID);
  DeleteAccountOf(*FDb, akManager, aManagerID);
  JournalAccount(*FJournal, cjrAccountDelete, 0,
                 TextOrEmpty(*FDb, "SELECT name FROM managers WHERE id = ?1", aManagerID),
                 "manager " + std::to_string(aManagerID));
  NoteChange(TChangeKind::Tree, 0);
  tr.Commit();
}

std::int32_t TServerStore::AddShop(std::int32_t aOwnerID, const std::string& aName, std::int32_t aPackageID,
                                   std::int32_t aRTPLevelID, bool aUnlimit, double aCredit, TDateTime aNow,
                                   const std::string& aPasswordUtf8) {
  RequireText(aName, "Shop name");
  // The amount is converted to cents before the transaction opens, so a bad amount is refused
  // before the database is touched.
  const TCents credit = CentsFromWire(aCredit, TCents{0}, "Invalid opening credit");
  // The shop and its login are one: a taken login leaves no shop behind.
  TSqlTransaction tr(*FDb);
  LockTree();
  if (!ManagerExists(aOwnerID)) throw ERefused("Unknown manager " + std::to_string(aOwnerID));
  RequirePackageAndRTPLevel(*FDb, aPackageID, aRTPLevelID);
  // opening_credit and credit both take ?6, so a new shop starts with its balance equal to its
  // opening credit.
  auto id = static_cast<std::int32_t>(
      InsertedID(*FDb,
                 "INSERT INTO shops(owner_id, name, package_id, rtp_level_id, unlimited, opening_credit, credit) "
                 "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?6) RETURNING id",
                 aOwnerID, aName, aPackageID, aRTPLevelID, aUnlimit ? 1 : 0, credit));
  // Every new shop gets a first shift starting at aNow.
  FDb->Exec("INSERT INTO shifts(shop_id, start_time) VALUES(?1, ?2)", id, aNow);
  if (!aPasswordUtf8.empty()) AddAccount(aName, akShop, id, aPasswordUtf8);
  // The credit is journalled as the amount even when the shop is unlimited.
  JournalAccount(*FJournal, cjrAccountAdd, id, aName,
                 "shop " + std::to_string(id) + " under " + std::to_string(aOwnerID) +
                     (aUnlimit ? "; unlimited" : "; opening credit") + (aPasswordUtf8.empty() ? "" : "; with login"),
                 credit);
  NoteChange(TChangeKind::Tree, 0);
  tr.Commit();
  return id;
}

void TServerStore::ChangeShop(std::int32_t aShopID, std::int32_t aOwnerID, const std::string& aName,
                              const std::string& aPasswordUtf8, std::int32_t aPackageID, std::int32_t aRTPLevelID) {
  RequireText(aName, "Shop name");
  TSqlTransaction tr(*FDb);
  LockTree();
  // ShopOwner returning 0 is taken to mean an unknown shop.
  if (!ShopOwner(aShopID)) throw ERefused("Unknown shop " + std::to_string(aShopID));
  if (!ManagerExists(aOwnerID)) throw ERefused("Unknown manager " + std::to_string(aOwnerID));
  RequirePackageAndRTPLevel(*FDb, aPackageID, aRTPLevelID);
  {
    // The old values are read before the UPDATE below so the journal can show each change.
    TSqlStatement old(*FDb, "SELECT name, owner_id, package_id, rtp_level_id FROM shops WHERE id = ?1");
    old.BindAll(aShopID);
    old.Step();
    JournalAccount(*FJournal, cjrAccountEdit, aShopID, aName,
                   "shop " + std::to_string(aShopID) + Change("name", old.Text(0), aName) +
                       Change("owner", old.Int(1), aOwnerID) + Change("package", old.Int(2), aPackageID) +
                       Change("RTP level", old.Int(3), aRTPLevelID) + PasswordChange(aPasswordUtf8));
  }
  // The unlimited flag is not changed by an edit: it decides what the shop's
  // balance means, and the console shows it disabled when editing.
  FDb->Exec("UPDATE shops SET owner_id = ?1, name = ?2, package_id = ?3, rtp_level_id = ?4 WHERE id = ?5", aOwnerID,
            aName, aPackageID, aRTPLevelID, aShopID);
  // Only a shop that already has a login gets it renamed. The uniqueness check runs after the
  // shops UPDATE, and a throw there skips Commit.
  std::int32_t account = AccountFor(akShop, aShopID);
  if (account) {
    RequireUniqueLogin(aName, account);
    FDb->Exec("UPDATE accounts SET login = ?1 WHERE id = ?2", aName, account);
  }
  // An empty password leaves the shop's login alone; a typed one sets (or
  // creates) the shop's own login. The cashiers' logins keep theirs.
  if (!aPasswordUtf8.empty()) {
    // A shop without a login gets one created with no password, which is then given the typed
    // password.
    if (!account) account = AddAccount(aName, akShop, aShopID, "");
    SetAccountPassword(account, aPasswordUtf8);
  }
  NoteChange(TChangeKind::Tree, 0);
  NoteChange(TChangeKind::Shop, aShopID);
  tr.Commit();
}

void TServerStore::DeleteShop(std::int32_t aShopID) {
  TSqlTransaction tr(*FDb);
  LockTree();
  if (!ShopOwner(aShopID)) throw ERefused("Unknown shop " + std::to_string(aShopID));
  // Only live players block the delete; soft-deleted players are ignored.
  if (IntOrZero(*FDb, "SELECT COUNT(*) FROM players WHERE shop_id = ?1 AND deleted = 0", aShopID) > 0)
    throw ERefused("The shop still has players");
  FDb->Exec("UPDATE shops SET deleted = 1 WHERE id = ?1", aShopID);
  JournalAccount(*FJournal, cjrAccountDelete, aShopID,
                 TextOrEmpty(*FDb, "SELECT name FROM shops WHERE id = ?1", aShopID), "shop " + std::to_string(aShopID));
  // Cashiers are soft-deleted along with their shop. The accounts subquery below does not filter
  // on deleted, so their accounts are still found.
  FDb->Exec("UPDATE cashiers SET deleted = 1 WHERE shop_id = ?1", aShopID);
  // Matches accounts of kind 3 whose ref id is the shop, and accounts of kind 1 whose ref id is
  // one of this shop's cashiers. ?1 is bound to the shop id in each of the three statements.
  const char* accounts =
      "(SELECT id FROM accounts WHERE (kind = 3 AND ref_id = ?1) OR "
      "(kind = 1 AND ref_id IN (SELECT id FROM cashiers WHERE shop_id = ?1)))";
  // Same order as DeleteAccountOf: links and sessions go before the accounts they are found
  // through.
  FDb->Exec((std::string("DELETE FROM installation_accounts WHERE account_id IN ") + accounts).c_str(), aShopID);
  FDb->Exec((std::string("DELETE FROM sessions WHERE account_id IN ") + accounts).c_str(), aShopID);
  FDb->Exec((std::string("DELETE FROM accounts WHERE id IN ") + accounts).c_str(), aShopID);
  NoteChange(TChangeKind::Tree, 0);
  NoteChange(TChangeKind::Shop, aShopID);
  tr.Commit();
}

std::int32_t TServerStore::AddCashier(std::int32_t aShopID, const std::string& aLogin,
                                      const std::string& aPasswordUtf8) {
  RequireText(aLogin, "Cashier login");
  TSqlTransaction tr(*FDb);
  LockTree();
  auto id = static_cast<std::int32_t>(
      InsertedID(*FDb, "INSERT INTO cashiers(shop_id, name) VALUES(?1, ?2) RETURNING id", aShopID, aLogin));
  // The cashier's name is also its login. With an empty password the account exists, but
  // CheckLogin refuses it.
  AddAccount(aLogin, akCashier, id, aPasswordUtf8);
  JournalAccount(*FJournal, cjrAccountAdd, aShopID, aLogin, "cashier " + std::to_string(id));
  tr.Commit();
  return id;
}

std::int32_t TServerStore::AddPlayer(std::int32_t aShopID, const std::string& aName, double aOpeningMoney) {
  RequireText(aName, "Player name");
  const TCents opening = CentsFromWire(aOpeningMoney, TCents{0}, "Invalid opening balance");
  TSqlTransaction tr(*FDb);
  LockTree();
  if (!ShopOwner(aShopID)) throw ERefused("Unknown shop " + std::to_string(aShopID));
  // opening_money and money both start at the opening amount.
  auto id = static_cast<std::int32_t>(
      InsertedID(*FDb, "INSERT INTO players(shop_id, name, opening_money, money) VALUES(?1, ?2, ?3, ?3) RETURNING id",
                 aShopID, aName, opening));
  // Players get an account with no password, and CheckLogin refuses player accounts in any case.
  AddAccount(aName, akPlayer, id, "");
  JournalAccount(*FJournal, cjrAccountAdd, aShopID, aName, "player " + std::to_string(id), opening);
  NoteChange(TChangeKind::Player, id);
  tr.Commit();
  return id;
}

void TServerStore::ChangePlayer(std::int32_t aPlayerID, std::int32_t aShopID, const std::string& aName) {
  RequireText(aName, "Player name");
  TSqlTransaction tr(*FDb);
  LockTree();
  std::int32_t shop = PlayerShop(aPlayerID);
  if (!shop) throw ERefused("Unknown player " + std::to_string(aPlayerID));
  if (!ShopOwner(aShopID)) throw ERefused("Unknown shop " + std::to_string(aShopID));
  // A player in session can still be renamed; only moving it to another shop is refused.
  if (shop != aShopID && PlayerInSession(aPlayerID)) throw ERefused("A player in session cannot change shops");
  std::int32_t account = AccountFor(akPlayer, aPlayerID);
  RequireUniqueLogin(aName, account);
  // The entry is filed under the new shop id, not the old one.
  JournalAccount(*FJournal, cjrAccountEdit, aShopID, aName,
                 "player " + std::to_string(aPlayerID) +
                     Change("name", TextOrEmpty(*FDb, "SELECT name FROM players WHERE id = ?1", aPlayerID), aName) +
                     Change("shop", shop, aShopID));
  FDb->Exec("UPDATE players SET shop_id = ?1, name = ?2 WHERE id = ?3", aShopID, aName, aPlayerID);
  if (account) FDb->Exec("UPDATE accounts SET login = ?1 WHERE id = ?2", aName, account);
  NoteChange(TChangeKind::PlayerName, aPlayerID);
  tr.Commit();
}

void TServerStore::DeletePlayer(std::int32_t aPlayerID) {
  // Session and balance are read inside the delete's transaction.
  TSqlTransaction tr(*FDb);
  LockTree();
  if (!PlayerShop(aPlayerID)) throw ERefused("Unknown player " + std::to_string(aPlayerID));
  if (PlayerInSession(aPlayerID)) throw ERefused("The player is in session");
  // Only a positive balance blocks the delete; zero or below lets it go on.
  if (HasRow(*FDb, "SELECT 1 FROM players WHERE id = ?1 AND money > 0", aPlayerID))
    throw ERefused("The player still has credits");
  FDb->Exec("UPDATE players SET deleted = 1 WHERE id = ?1", aPlayerID);
  DeleteAccountOf(*FDb, akPlayer, aPlayerID);
  // The shop and name are read after the soft delete, which keeps the row.
  JournalAccount(*FJournal, cjrAccountDelete, IntOrZero(*FDb, "SELECT shop_id FROM players WHERE id = ?1", aPlayerID),
                 TextOrEmpty(*FDb, "SELECT name FROM players WHERE id = ?1", aPlayerID),
                 "player " + std::to_string(aPlayerID));
  tr.Commit();
}

// A single insert that returns the new id, with no transaction, tree lock or name check.
std::int32_t TServerStore::AddPackage(const std::string& aName, const std::string& aDescription) {
  return static_cast<std::int32_t>(
      InsertedID(*FDb, "INSERT INTO packages(name, description) VALUES(?1, ?2) RETURNING id", aName, aDescription));
}

std::int32_t TServerStore::AddRTPLevel(const std::string& aName, const std::string& aDescription) {
  return static_cast<std::int32_t>(
      InsertedID(*FDb, "INSERT INTO rtp_levels(name, description) VALUES(?1, ?2) RETURNING id", aName, aDescription));
}
