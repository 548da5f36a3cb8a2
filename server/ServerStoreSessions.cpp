// Signed-in sessions. A token is kept only as its SHA-256: a copy of the store
// signs nobody in. A session is attached while a line holds it: connection_id is
// the line's number in the server instance named by instance, so several servers
// on one store never take each other's lines for their own. Unattached ones
// (connection_id 0) stay restorable, on any instance, within the session limits.
//
// Two kinds of unattached session. One whose console let go of its line (instance
// '') counts against the per-account cap: a flood of sign-ins that leave their lines
// evicts its own oldest, never more than the cap stays. One whose line ended because
// its server instance stopped (a restart, or a run found dead) keeps that instance's
// name: such a session stands for a console that was working at the stop, so it does
// not count against the cap and every console of a shop restores, however many tills
// share one account. Their number is bounded by the lines that instance held (its
// line limit), each restart adds at most that many, and they expire after the
// session hours like every unattached session. Attached again, or let go again, a
// session is an ordinary one.
#include "AuditJournal.h"
#include "Digest.h"
#include "ServerStore.h"
#include "ServerStoreRows.h"
#include "SqlDatabase.h"

namespace {
TBytes TokenHash(const std::string& aToken) { return Sha256(TBytes(aToken.begin(), aToken.end())); }

constexpr double cHoursPerDay = 24.0;

// The shop a cashier's or a shop's login works at; 0 for the others.
std::int32_t ShopOfAccount(TSqlDatabase& aDb, std::int32_t aAccountID) {
  return IntOrZero(aDb,
                   "SELECT CASE a.kind WHEN 3 THEN a.ref_id WHEN 1 THEN (SELECT shop_id FROM cashiers WHERE id = "
                   "a.ref_id) ELSE 0 END FROM accounts a WHERE a.id = ?1",
                   aAccountID);
}
}  // namespace

void TServerStore::SetSessionLimits(const TSessionLimits& aLimits) { FSessionLimits = aLimits; }

TDateTime TServerStore::SessionExpiry(TDateTime aNow) const {
  return aNow - FSessionLimits.UnattachedHours / cHoursPerDay;
}

void TServerStore::DropLineSession(std::uint64_t aConnectionID) {
  if (aConnectionID != 0)
    FDb->Exec("DELETE FROM sessions WHERE connection_id = ?1 AND instance = ?2",
              static_cast<std::int64_t>(aConnectionID), FInstance);
}

void TServerStore::TrimSessions(std::int32_t aAccountID, TDateTime aNow) {
  FDb->Exec("DELETE FROM sessions WHERE connection_id = 0 AND last_used < ?1", SessionExpiry(aNow));
  FDb->Exec(
      "DELETE FROM sessions WHERE id IN (SELECT id FROM (SELECT id, ROW_NUMBER() OVER (ORDER BY last_used DESC, "
      "id DESC) AS n FROM sessions WHERE account_id = ?1 AND connection_id = 0 AND instance = '') AS unattached "
      "WHERE n > ?2)",
      aAccountID, static_cast<std::int64_t>(FSessionLimits.UnattachedPerAccount));
}

std::string TServerStore::OpenSession(std::int32_t aAccountID, std::uint64_t aConnectionID, TDateTime aNow,
                                      const std::string& aPeer) {
  // 256 random bits, as hex text: unguessable and safe in any code page.
  std::string token = RandomHex(32);
  TSqlTransaction tr(*FDb);
  DropLineSession(aConnectionID);
  FDb->Exec(
      "INSERT INTO sessions(token_hash, account_id, connection_id, instance, created, last_used, peer) "
      "VALUES(?1, ?2, ?3, ?4, ?5, ?5, ?6)",
      TokenHash(token), aAccountID, static_cast<std::int64_t>(aConnectionID), FInstance, aNow, aPeer);
  TrimSessions(aAccountID, aNow);
  TJournalEntry e;
  e.Action = cjrSignIn;
  e.Account = TextOrEmpty(*FDb, "SELECT login FROM accounts WHERE id = ?1", aAccountID);
  e.ShopID = ShopOfAccount(*FDb, aAccountID);
  FJournal->Append(std::move(e));
  tr.Commit();
  return token;
}

std::optional<TStoredSession> TServerStore::FindSession(const std::string& aToken, TDateTime aNow) {
  if (aToken.empty()) return std::nullopt;
  TSqlStatement st(*FDb,
                   "SELECT account_id, connection_id, instance FROM sessions WHERE token_hash = ?1 "
                   "AND (connection_id <> 0 OR last_used >= ?2)");
  st.BindAll(TokenHash(aToken), SessionExpiry(aNow));
  if (!st.Step()) return std::nullopt;
  return TStoredSession{st.Int(0), static_cast<std::uint64_t>(st.Int64(1)), st.Text(2)};
}

std::optional<TStoredSession> TServerStore::AttachSession(const std::string& aToken, std::uint64_t aConnectionID,
                                                          TDateTime aNow, const std::string& aPeer) {
  TSqlTransaction tr(*FDb);
  auto found = FindSession(aToken, aNow);
  if (!found) return std::nullopt;
  if (!found->HeldBy(FInstance, aConnectionID)) {
    DropLineSession(aConnectionID);
    FDb->Exec("UPDATE sessions SET connection_id = ?1, instance = ?2, last_used = ?3, peer = ?5 WHERE token_hash = ?4",
              static_cast<std::int64_t>(aConnectionID), FInstance, aNow, TokenHash(aToken), aPeer);
  }
  tr.Commit();
  return found;
}

void TServerStore::CloseSession(const std::string& aToken) {
  FDb->Exec("DELETE FROM sessions WHERE token_hash = ?1", TokenHash(aToken));
}

void TServerStore::SignOut(const std::string& aToken) {
  TSqlTransaction tr(*FDb);
  TJournalEntry e;
  e.Action = cjrSignOut;
  std::int32_t account = IntOrZero(*FDb, "SELECT account_id FROM sessions WHERE token_hash = ?1", TokenHash(aToken));
  e.Account = TextOrEmpty(*FDb, "SELECT login FROM accounts WHERE id = ?1", account);
  e.ShopID = ShopOfAccount(*FDb, account);
  CloseSession(aToken);
  FJournal->Append(std::move(e));
  tr.Commit();
}

void TServerStore::DetachSessions(std::uint64_t aConnectionID, TDateTime aNow) {
  if (aConnectionID == 0) return;
  TSqlTransaction tr(*FDb);
  std::int32_t account = IntOrZero(*FDb, "SELECT account_id FROM sessions WHERE connection_id = ?1 AND instance = ?2",
                                   static_cast<std::int64_t>(aConnectionID), FInstance);
  FDb->Exec(
      "UPDATE sessions SET connection_id = 0, instance = '', last_used = ?1 WHERE connection_id = ?2 AND instance = ?3",
      aNow, static_cast<std::int64_t>(aConnectionID), FInstance);
  if (account) TrimSessions(account, aNow);
  tr.Commit();
}

void TServerStore::DetachAllSessions(TDateTime aNow) {
  TSqlTransaction tr(*FDb);
  // Rows without an instance were held by a run before servers had names: that run is over too.
  DetachRunOf(FInstance, aNow, true);
  tr.Commit();
}

void TServerStore::DetachRunOf(const std::string& aInstance, TDateTime aNow, bool aUnnamedToo) {
  TSqlTransaction tr(*FDb);
  // Kept under the instance's name, outside the per-account cap (see above).
  FDb->Exec(
      "UPDATE sessions SET connection_id = 0, instance = ?1, last_used = ?2 WHERE connection_id <> 0 AND "
      "(instance = ?1 OR (?3 = 1 AND instance = ''))",
      aInstance, aNow, aUnnamedToo ? 1 : 0);
  FDb->Exec("DELETE FROM sessions WHERE connection_id = 0 AND last_used < ?1", SessionExpiry(aNow));
  tr.Commit();
}

std::vector<std::string> TServerStore::InstancesHoldingLines() {
  std::vector<std::string> names;
  TSqlStatement st(*FDb,
                   "SELECT DISTINCT instance FROM sessions WHERE connection_id <> 0 AND instance <> '' AND "
                   "instance <> ?1 ORDER BY instance");
  st.BindAll(FInstance);
  while (st.Step()) names.push_back(st.Text(0));
  return names;
}

std::size_t TServerStore::SessionCount() {
  return static_cast<std::size_t>(IntOrZero(*FDb, "SELECT COUNT(*) FROM sessions"));
}
