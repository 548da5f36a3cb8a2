/*
 * Serves three history reports: shifts with their transactions, the game sessions of a period, and
 * the spins of one session. They share one lazily opened connection behind one mutex. Each public
 * call goes through Read, which takes the lock, opens the connection on demand and drops it on an
 * ESqlError so the next call reconnects. The readers count every row of one report in a TRowBound:
 * each query's LIMIT is what remains plus one, so a report that passes cMaxHistoryRows is refused
 * with cNarrowThePeriod instead of coming back silently cut.
 */
#include "HistoryReads.h"

#include "Money.h"
#include "ServerStore.h"
#include "SqlDatabase.h"

const char* const THistoryReads::cNarrowThePeriod = "More than 50000 rows in this period; narrow the period.";

namespace {
// Counts the rows read; raises the refusal once there are more than the bound.
class TRowBound {
 public:
  // The row that passes the bound throws ERefused, and the rows already gathered are discarded
  // with the unwinding result.
  void Count() {
    if (++FRows > THistoryReads::cMaxHistoryRows) throw ERefused(THistoryReads::cNarrowThePeriod);
  }
  // The LIMIT that reads one row past what is left: enough to tell the bound was passed.
  std::int64_t Left() const { return THistoryReads::cMaxHistoryRows - FRows + 1; }

 private:
  // Counts across every query of one report, not per statement.
  std::int64_t FRows = 0;
};

// Declared ahead so the member functions below can call them.
TAdminShopsShifts ReadShifts(TSqlDatabase& db, std::int32_t aShopID, TDateTime aFrom, TDateTime aTo);
TGameSessionInfosData ReadGameSessions(TSqlDatabase& db, std::int32_t aShopID, TDateTime aFrom, TDateTime aTo);
TGameSpinsData ReadGameSpins(TSqlDatabase& db, const std::string& aGameSessionID);
}  // namespace

THistoryReads::THistoryReads(std::string aStoreName) : FStoreName(std::move(aStoreName)) {}

THistoryReads::~THistoryReads() = default;

TSqlDatabase& THistoryReads::Db() {
  // FDb is empty at first and after a failed read, and is opened here on demand.
  if (!FDb) FDb = std::make_unique<TSqlDatabase>(FStoreName);
  return *FDb;
}

template <class TRead>
auto THistoryReads::Read(TRead aRead) {
  // The lock is held for the whole read, so one connection is never used by two calls at once.
  std::lock_guard<std::mutex> lock(FLock);
  try {
    return aRead(Db());
  } catch (const ESqlError&) {
    // Only SQL errors drop the connection; ERefused passes through and the connection is kept.
    FDb.reset();  // the next read opens the connection afresh (a restarted PostgreSQL)
    throw;
  }
}

TAdminShopsShifts THistoryReads::Shifts(std::int32_t aShopID, TDateTime aFrom, TDateTime aTo) {
  // The lambda captures by reference, which holds because Read calls it before returning.
  return Read([&](TSqlDatabase& db) { return ReadShifts(db, aShopID, aFrom, aTo); });
}

TGameSessionInfosData THistoryReads::GameSessions(std::int32_t aShopID, TDateTime aFrom, TDateTime aTo) {
  return Read([&](TSqlDatabase& db) { return ReadGameSessions(db, aShopID, aFrom, aTo); });
}

TGameSpinsData THistoryReads::GameSpins(const std::string& aGameSessionID) {
  return Read([&](TSqlDatabase& db) { return ReadGameSpins(db, aGameSessionID); });
}

namespace {
TAdminShopsShifts ReadShifts(TSqlDatabase& db, std::int32_t aShopID, TDateTime aFrom, TDateTime aTo) {
  TRowBound bound;
  TAdminShopsShifts out;
  {
    // A shift overlaps the period when it started by aTo and is either current or ended at or
    // after aFrom; a shift with no transactions gets 0 sums through COALESCE.
    TSqlStatement st(db,
                     "SELECT s.id, s.current, s.start_time, s.end_time, s.notes, "
                     "(SELECT COALESCE(SUM(deposit - withdraw), 0) FROM transactions WHERE shift_id = s.id), "
                     "(SELECT COALESCE(SUM(deposit), 0) FROM transactions WHERE shift_id = s.id) FROM shifts s "
                     "WHERE s.shop_id = ?1 AND s.start_time <= ?3 AND (s.current = 1 OR s.end_time >= ?2) "
                     "ORDER BY s.start_time, s.id LIMIT ?4");
    // Example: with a bound of N rows, nothing read yet gives LIMIT N+1, enough to reach the
    // throwing row.
    st.BindAll(aShopID, aFrom, aTo, bound.Left());
    while (st.Step()) {
      bound.Count();
      TAdminShopsShift r;
      r.ShiftID = st.Int(0);
      r.Current = st.Int(1) != 0;
      r.StartTime = st.Double(2);
      r.EndtimeTime = st.Double(3);
      r.Notes = st.Text(4);
      r.TotalAmount = WireFromCents(st.Cents(5));
      r.CashAmount = WireFromCents(st.Cents(6));
      out.Items.push_back(r);
    }
  }
  // The transactions share the shifts' bound: with a bound of N and N-3 shifts read, the first
  // shift's query gets LIMIT 4.
  for (auto& shift : out.Items) {
    TSqlStatement st(db,
                     "SELECT t.time, t.manager, t.string1, COALESCE(p.name, ''), t.deposit, t.withdraw "
                     "FROM transactions t LEFT JOIN players p ON p.id = t.player_id WHERE t.shift_id = ?1 "
                     "ORDER BY t.id LIMIT ?2");
    st.BindAll(shift.ShiftID, bound.Left());
    while (st.Step()) {
      bound.Count();
      TTransaction t;
      t.Time = st.Double(0);
      t.Manager = st.Text(1);
      t.String1 = st.Text(2);
      // The LEFT JOIN keeps a transaction without a matching player, whose name then reads as an
      // empty string.
      t.String2 = st.Text(3);
      t.Deposit = WireFromCents(st.Cents(4));
      t.Withdraw = WireFromCents(st.Cents(5));
      shift.Transactions.push_back(t);
    }
  }
  return out;
}

TGameSessionInfosData ReadGameSessions(TSqlDatabase& db, std::int32_t aShopID, TDateTime aFrom, TDateTime aTo) {
  TRowBound bound;
  TGameSessionInfosData out;
  // Same overlap rule, with online standing for current; the inner join leaves out sessions whose
  // player row is missing.
  TSqlStatement st(db,
                   "SELECT g.id, p.name, g.game_name, g.start_time, g.end_time, g.spins, g.online "
                   "FROM game_sessions g JOIN players p ON p.id = g.player_id "
                   "WHERE g.shop_id = ?1 AND g.start_time <= ?3 AND (g.online = 1 OR g.end_time >= ?2) "
                   "ORDER BY g.start_time, g.num LIMIT ?4");
  st.BindAll(aShopID, aFrom, aTo, bound.Left());
  while (st.Step()) {
    bound.Count();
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

TGameSpinsData ReadGameSpins(TSqlDatabase& db, const std::string& aGameSessionID) {
  TRowBound bound;
  TGameSpinsData out;
  TSqlStatement st(db,
                   "SELECT id, time, action_type, balance, bet, lost, won, feature_won, bet_text FROM spins "
                   "WHERE game_session_id = ?1 ORDER BY id LIMIT ?2");
  // A report of one session's spins, bounded in the same way.
  st.BindAll(aGameSessionID, bound.Left());
  while (st.Step()) {
    bound.Count();
    TGameSpinData s;
    s.ID = st.Int(0);
    s.Time = st.Double(1);
    s.ActionType = st.Int(2);
    s.Balance = WireFromCents(st.Cents(3));
    s.Bet = WireFromCents(st.Cents(4));
    s.Lost = WireFromCents(st.Cents(5));
    s.Won = WireFromCents(st.Cents(6));
    s.FeatureWon = WireFromCents(st.Cents(7));
    s.BetText = st.Text(8);
    out.Items.push_back(s);
  }
  return out;
}
}  // namespace
