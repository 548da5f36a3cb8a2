/*
 * Writes audit lines to an append-only journal table and reads them back by filter. Append fills a
 * missing actor, peer and time from the actor of the current request and the wall clock, binds the
 * thirteen columns and returns the new row's ID. Refused attempts are throttled per login and
 * address key: the first of a window is written at once, later ones are counted in FRefusals and
 * written as one line once FlushRefusals finds that window ended. FNextWindowEnd caches the
 * earliest window end so that most calls skip the scan. Read runs one SELECT in which a NULL
 * parameter switches its filter off.
 */
#include "AuditJournal.h"

#include "ServerLog.h"
#include "SqlDatabase.h"

namespace {
// An absent amount becomes SQL NULL, which the nullable amount, before and after columns accept.
void BindOptional(TSqlStatement& aSt, int aIndex, const std::optional<TCents>& aValue) {
  if (aValue)
    aSt.Bind(aIndex, *aValue);
  else
    aSt.BindNull(aIndex);
}

// The inverse of BindOptional: a NULL column reads back as an empty optional rather than zero.
std::optional<TCents> OptionalCents(const TSqlStatement& aSt, int aColumn) {
  if (aSt.IsNull(aColumn)) return std::nullopt;
  return aSt.Cents(aColumn);
}
}  // namespace

std::string PeerAddress(const std::string& aPeer) {
  std::string address = aPeer.substr(0, aPeer.find(" #"));
  auto colon = address.rfind(':');
  return colon == std::string::npos ? address : address.substr(0, colon);
}

TAuditJournal::TAuditJournal(TSqlDatabase& aDb) : FDb(aDb), FWallClock(&TAuditJournal::NowMs) {}

std::int64_t TAuditJournal::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

const char* TAuditJournal::SchemaSql() {
  return R"SQL(
CREATE TABLE journal(
  id INTEGER PRIMARY KEY, time_ms INTEGER NOT NULL, actor TEXT NOT NULL DEFAULT '',
  actor_account_id INTEGER NOT NULL DEFAULT 0, peer TEXT NOT NULL DEFAULT '', action TEXT NOT NULL,
  shop_id INTEGER NOT NULL DEFAULT 0, account TEXT NOT NULL DEFAULT '',
  amount REAL, before REAL, after REAL, transaction_id INTEGER NOT NULL DEFAULT 0,
  count INTEGER NOT NULL DEFAULT 1, detail TEXT NOT NULL DEFAULT '');
CREATE TRIGGER journal_no_update BEFORE UPDATE ON journal
  BEGIN SELECT RAISE(ABORT, 'the journal is append-only'); END;
CREATE TRIGGER journal_no_delete BEFORE DELETE ON journal
  BEGIN SELECT RAISE(ABORT, 'the journal is append-only'); END;
)SQL";
}

std::int64_t TAuditJournal::Append(TJournalEntry aEntry, bool aFromActor) {
  if (aFromActor) {
    // Actor and its account ID are filled together and only when Actor is empty, so an explicit
    // actor keeps whatever ActorAccountID the caller gave.
    if (aEntry.Actor.empty()) {
      aEntry.Actor = FActor.Login;
      aEntry.ActorAccountID = FActor.AccountID;
    }
    if (aEntry.Peer.empty()) aEntry.Peer = FActor.Peer;
  }
  // A zero time means now by FWallClock, which is NowMs unless SetWallClock replaced it.
  if (aEntry.TimeMs == 0) aEntry.TimeMs = FWallClock();
  TSqlStatement st(FDb,
                   "INSERT INTO journal(time_ms, actor, actor_account_id, peer, action, shop_id, account, amount, "
                   "before, after, transaction_id, count, detail) "
                   "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
  st.Bind(1, aEntry.TimeMs)
      .Bind(2, aEntry.Actor)
      .Bind(3, aEntry.ActorAccountID)
      .Bind(4, aEntry.Peer)
      .Bind(5, aEntry.Action)
      .Bind(6, aEntry.ShopID)
      .Bind(7, aEntry.Account);
  BindOptional(st, 8, aEntry.Amount);
  BindOptional(st, 9, aEntry.Before);
  BindOptional(st, 10, aEntry.After);
  st.Bind(11, aEntry.TransactionID).Bind(12, aEntry.Count).Bind(13, aEntry.Detail);
  st.Exec();
  // The ID of the row this statement inserted, read on the same connection.
  return FDb.LastInsertRowId();
}

void TAuditJournal::WriteRefused(const TRefusals& aState, std::int64_t aCount, const std::string& aWhat) {
  TJournalEntry e;
  e.Action = cjrRefused;
  e.Actor = aState.Login;
  e.Peer = aState.Peer;
  e.Count = aCount;
  e.Detail = aWhat;
  // Passed with false so the actor of the current request does not replace the refused login and
  // peer.
  Append(std::move(e), false);
}

void TAuditJournal::Refused(const std::string& aLogin, const std::string& aPeer, const std::string& aWhat,
                            TClock::time_point aNow) {
  // Flushing first writes an ended window of this key and restarts or erases it, so the lookup
  // below sees the current window.
  FlushRefusals(aNow);
  // The key drops the port, so attempts from different ports of one host share a window.
  std::pair<std::string, std::string> key{LogText(aLogin, cMaxLoginText), PeerAddress(aPeer)};
  auto it = FRefusals.find(key);
  // Example: with 4096 keys tracked, a new key folds into "(others)"; if that key is also new, the
  // map grows to 4097 and no further.
  if (it == FRefusals.end() && FRefusals.size() >= cMaxRefusalKeys) {
    // Too many logins and addresses at once: the rest share one line a window.
    key = {"(others)", "(others)"};
    it = FRefusals.find(key);
  }
  const std::string what = LogText(aWhat, 200);
  if (it == FRefusals.end()) {
    // A fresh window: this attempt is written now with count 1 and nothing is held yet.
    TRefusals state{aNow + cRefusalWindow, 0, {}, key.first, key.second};
    WriteRefused(state, 1, what);
    FRefusals.emplace(key, state);
    // Keeps the earliest end, so FlushRefusals returns early until some window has ended.
    FNextWindowEnd = std::min(FNextWindowEnd, state.WindowEnd);
    return;
  }
  // Inside a window attempts are only counted; the latest reason stands for all of them in the
  // held line.
  ++it->second.Held;
  it->second.LastWhat = what;
}

void TAuditJournal::FlushRefusals(TClock::time_point aNow, bool aAll) {
  if (!aAll && aNow < FNextWindowEnd) return;
  // Recomputed from the windows that stay open.
  FNextWindowEnd = TClock::time_point::max();
  for (auto it = FRefusals.begin(); it != FRefusals.end();) {
    TRefusals& state = it->second;
    if (!aAll && aNow < state.WindowEnd) {
      FNextWindowEnd = std::min(FNextWindowEnd, state.WindowEnd);
      ++it;
      continue;
    }
    // A window that ended with nothing held drops its key, so that key's next attempt is written
    // at once again.
    if (state.Held == 0) {
      it = FRefusals.erase(it);
      continue;
    }
    // The held-back attempts make this window's line; a new window starts with it.
    WriteRefused(state, state.Held, state.LastWhat);
    state.Held = 0;
    state.WindowEnd = aNow + cRefusalWindow;
    // With aAll every held count is written and every key is dropped.
    if (aAll) {
      it = FRefusals.erase(it);
      continue;
    }
    FNextWindowEnd = std::min(FNextWindowEnd, state.WindowEnd);
    ++it;
  }
}

std::vector<TJournalEntry> TAuditJournal::Read(TSqlDatabase& aDb, const TJournalFilter& aFilter) {
  std::vector<TJournalEntry> out;
  Read(aDb, aFilter, [&](const TJournalEntry& aEntry) { out.push_back(aEntry); });
  return out;
}

void TAuditJournal::Read(TSqlDatabase& aDb, const TJournalFilter& aFilter,
                         const std::function<void(const TJournalEntry&)>& aVisit) {
  TSqlStatement st(aDb,
                   "SELECT id, time_ms, actor, actor_account_id, peer, action, shop_id, account, amount, before, "
                   "after, transaction_id, count, detail FROM journal "
                   "WHERE (?1 IS NULL OR time_ms >= ?1) AND (?2 IS NULL OR shop_id = ?2) "
                   "AND (?3 IS NULL OR actor = ?3 OR account = ?3) ORDER BY id");
  if (aFilter.SinceMs)
    st.Bind(1, *aFilter.SinceMs);
  else
    st.BindNull(1);
  if (aFilter.ShopID)
    st.Bind(2, *aFilter.ShopID);
  else
    st.BindNull(2);
  if (aFilter.Account)
    st.Bind(3, *aFilter.Account);
  else
    st.BindNull(3);
  while (st.Step()) {
    TJournalEntry e;
    e.ID = st.Int64(0);
    e.TimeMs = st.Int64(1);
    e.Actor = st.Text(2);
    e.ActorAccountID = st.Int(3);
    e.Peer = st.Text(4);
    e.Action = st.Text(5);
    e.ShopID = st.Int(6);
    e.Account = st.Text(7);
    e.Amount = OptionalCents(st, 8);
    e.Before = OptionalCents(st, 9);
    e.After = OptionalCents(st, 10);
    e.TransactionID = st.Int64(11);
    e.Count = st.Int64(12);
    e.Detail = st.Text(13);
    // Each row is handed over as soon as it is read, so the overload above collects the whole
    // result in memory while this one streams it.
    aVisit(e);
  }
}
