// Signed-in sessions. A token is kept only as its SHA-256: a copy of the store
// signs nobody in. A session is attached while a line holds it (connection_id);
// unattached ones stay restorable within the session limits.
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
    FDb->Exec("DELETE FROM sessions WHERE connection_id = ?1", static_cast<std::int64_t>(aConnectionID));
}

void TServerStore::TrimSessions(std::int32_t aAccountID, TDateTime aNow) {
  FDb->Exec("DELETE FROM sessions WHERE connection_id = 0 AND last_used < ?1", SessionExpiry(aNow));
  FDb->Exec(
      "DELETE FROM sessions WHERE id IN (SELECT id FROM (SELECT id, ROW_NUMBER() OVER (ORDER BY last_used DESC, "
      "id DESC) AS n FROM sessions WHERE account_id = ?1 AND connection_id = 0) AS unattached WHERE n > ?2)",
      aAccountID, static_cast<std::int64_t>(FSessionLimits.UnattachedPerAccount));
}

std::string TServerStore::OpenSession(std::int32_t aAccountID, std::uint64_t aConnectionID, TDateTime aNow) {
  // 256 random bits, as hex text: unguessable and safe in any code page.
  std::string token = RandomHex(32);
  TSqlTransaction tr(*FDb);
  DropLineSession(aConnectionID);
  FDb->Exec(
      "INSERT INTO sessions(token_hash, account_id, connection_id, created, last_used) VALUES(?1, ?2, ?3, ?4, ?4)",
      TokenHash(token), aAccountID, static_cast<std::int64_t>(aConnectionID), aNow);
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
                   "SELECT account_id, connection_id FROM sessions WHERE token_hash = ?1 "
                   "AND (connection_id <> 0 OR last_used >= ?2)");
  st.BindAll(TokenHash(aToken), SessionExpiry(aNow));
  if (!st.Step()) return std::nullopt;
  return TStoredSession{st.Int(0), static_cast<std::uint64_t>(st.Int64(1))};
}

std::optional<TStoredSession> TServerStore::AttachSession(const std::string& aToken, std::uint64_t aConnectionID,
                                                          TDateTime aNow) {
  TSqlTransaction tr(*FDb);
  auto found = FindSession(aToken, aNow);
  if (!found) return std::nullopt;
  if (found->ConnectionID != aConnectionID) {
    DropLineSession(aConnectionID);
    FDb->Exec("UPDATE sessions SET connection_id = ?1, last_used = ?2 WHERE token_hash = ?3",
              static_cast<std::int64_t>(aConnectionID), aNow, TokenHash(aToken));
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
  TSqlTransaction tr(*FDb);
  std::int32_t account = IntOrZero(*FDb, "SELECT account_id FROM sessions WHERE connection_id = ?1",
                                   static_cast<std::int64_t>(aConnectionID));
  FDb->Exec("UPDATE sessions SET connection_id = 0, last_used = ?1 WHERE connection_id = ?2", aNow,
            static_cast<std::int64_t>(aConnectionID));
  if (account) TrimSessions(account, aNow);
  tr.Commit();
}

void TServerStore::DetachAllSessions(TDateTime aNow) {
  TSqlTransaction tr(*FDb);
  std::vector<std::int32_t> accounts;
  {
    TSqlStatement st(*FDb, "SELECT DISTINCT account_id FROM sessions WHERE connection_id <> 0");
    while (st.Step()) accounts.push_back(st.Int(0));
  }
  FDb->Exec("UPDATE sessions SET connection_id = 0, last_used = ?1 WHERE connection_id <> 0", aNow);
  for (auto a : accounts) TrimSessions(a, aNow);
  FDb->Exec("DELETE FROM sessions WHERE connection_id = 0 AND last_used < ?1", SessionExpiry(aNow));
  tr.Commit();
}

std::size_t TServerStore::SessionCount() {
  return static_cast<std::size_t>(IntOrZero(*FDb, "SELECT COUNT(*) FROM sessions"));
}
