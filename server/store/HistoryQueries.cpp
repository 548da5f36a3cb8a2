/*
 * Reads shift, session and spin history from a TSqlDatabase into wire records. Each read builds
 * its SQL with Limited, binds the matching limit through BindLimit, and steps rows through Step,
 * which charges each row to an optional TRowBound. The bound throws ERefused once more than its
 * maximum rows are read, so a bound given to ReadShifts covers its shift rows and all their
 * transactions together. Amounts are read as cents and leave as wire doubles.
 */
#include "server/store/HistoryQueries.h"

#include "server/store/Money.h"
#include "server/store/ServerStore.h"
#include "server/store/SqlDatabase.h"

void TRowBound::Count() {
  // Pre-increment: with FMaxRows 2, two rows pass and the third makes FRows 3 and throws.
  if (++FRows > FMaxRows) throw ERefused(FRefusal);
}

namespace {
// aSql with a LIMIT at placeholder aIndex when the read is bounded.
std::string Limited(std::string aSql, int aIndex, const TRowBound* aBound) {
  // Without a bound no LIMIT is added and every row is returned.
  if (aBound) aSql += " LIMIT ?" + std::to_string(aIndex);
  return aSql;
}

// Binds the bound's LIMIT at aIndex, the placeholder Limited added.
void BindLimit(TSqlStatement& st, int aIndex, const TRowBound* aBound) {
  // Left() is one more than the rows still allowed: with 50000 allowed and 49990 counted it binds
  // 11, so the 11th row reaches Count and is refused.
  if (aBound) st.Bind(aIndex, aBound->Left());
}

// The next row, counted against the bound.
bool Step(TSqlStatement& st, TRowBound* aBound) {
  if (!st.Step()) return false;
  if (aBound) aBound->Count();
  return true;
}

// The subqueries give each shift's in-minus-out and its deposits, 0 when it has no transactions;
// the trailing space lets a WHERE follow.
const char* cShiftColumns =
    "SELECT s.id, s.current, s.start_time, s.end_time, s.notes, "
    "(SELECT COALESCE(SUM(deposit - withdraw), 0) FROM transactions WHERE shift_id = s.id), "
    "(SELECT COALESCE(SUM(deposit), 0) FROM transactions WHERE shift_id = s.id) FROM shifts s ";

TAdminShopsShift ReadShift(TSqlStatement& st) {
  TAdminShopsShift r;
  r.ShiftID = st.Int(0);
  r.Current = st.Int(1) != 0;
  r.StartTime = st.Double(2);
  r.EndtimeTime = st.Double(3);
  r.Notes = st.Text(4);
  r.TotalAmount = WireFromCents(st.Cents(5));
  r.CashAmount = WireFromCents(st.Cents(6));
  return r;
}

std::vector<TTransaction> ReadShiftTransactions(TSqlDatabase& aDb, std::int32_t aShiftID, TRowBound* aBound) {
  std::vector<TTransaction> out;
  // The LEFT JOIN keeps transactions with no matching player, giving them an empty name.
  TSqlStatement st(aDb, Limited("SELECT t.time, t.manager, t.string1, COALESCE(p.name, ''), t.deposit, t.withdraw "
                                "FROM transactions t LEFT JOIN players p ON p.id = t.player_id "
                                "WHERE t.shift_id = ?1 ORDER BY t.id",
                                2, aBound));
  st.BindAll(aShiftID);
  BindLimit(st, 2, aBound);
  while (Step(st, aBound)) {
    TTransaction t;
    t.Time = st.Double(0);
    t.Manager = st.Text(1);
    t.String1 = st.Text(2);
    t.String2 = st.Text(3);
    t.Deposit = WireFromCents(st.Cents(4));
    t.Withdraw = WireFromCents(st.Cents(5));
    out.push_back(t);
  }
  return out;
}
}  // namespace

TAdminShopsShift ReadCurrentShift(TSqlDatabase& aDb, std::int32_t aShopID) {
  TSqlStatement st(aDb, std::string(cShiftColumns) + "WHERE s.shop_id = ?1 AND s.current = 1");
  st.BindAll(aShopID);
  // No open shift: a default-constructed shift.
  if (!st.Step()) return {};
  TAdminShopsShift r = ReadShift(st);
  r.Transactions = ReadShiftTransactions(aDb, r.ShiftID, nullptr);
  return r;
}

TAdminShopsShifts ReadShifts(TSqlDatabase& aDb, std::int32_t aShopID, TDateTime aFrom, TDateTime aTo,
                             TRowBound* aBound) {
  TAdminShopsShifts out;
  {
    TSqlStatement st(aDb,
                     Limited(std::string(cShiftColumns) +
                                 "WHERE s.shop_id = ?1 AND s.start_time <= ?3 AND (s.current = 1 OR s.end_time >= ?2) "
                                 "ORDER BY s.start_time, s.id",
                             4, aBound));
    st.BindAll(aShopID, aFrom, aTo);
    BindLimit(st, 4, aBound);
    while (Step(st, aBound)) out.Items.push_back(ReadShift(st));
  }
  // Run once the shift statement's scope has ended, each charged to the same bound.
  for (auto& r : out.Items) r.Transactions = ReadShiftTransactions(aDb, r.ShiftID, aBound);
  return out;
}

TGameSessionInfosData ReadGameSessions(TSqlDatabase& aDb, std::int32_t aShopID, TDateTime aFrom, TDateTime aTo,
                                       TRowBound* aBound) {
  TGameSessionInfosData out;
  TSqlStatement st(aDb, Limited("SELECT g.id, p.name, g.game_name, g.start_time, g.end_time, g.spins, g.online "
                                "FROM game_sessions g JOIN players p ON p.id = g.player_id "
                                "WHERE g.shop_id = ?1 AND g.start_time <= ?3 AND (g.online = 1 OR g.end_time >= ?2) "
                                "ORDER BY g.start_time, g.num",
                                4, aBound));
  st.BindAll(aShopID, aFrom, aTo);
  BindLimit(st, 4, aBound);
  while (Step(st, aBound)) {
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

TGameSpinsData ReadGameSpins(TSqlDatabase& aDb, const std::string& aGameSessionID, TRowBound* aBound) {
  TGameSpinsData out;
  TSqlStatement st(aDb, Limited("SELECT id, time, action_type, balance, bet, lost, won, feature_won, bet_text "
                                "FROM spins WHERE game_session_id = ?1 ORDER BY id",
                                2, aBound));
  st.BindAll(aGameSessionID);
  BindLimit(st, 2, aBound);
  while (Step(st, aBound)) {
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
