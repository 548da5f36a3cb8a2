// The player terminals: sessions, games and spins.
#include "Money.h"
#include "ServerStore.h"
#include "ServerStoreRows.h"
#include "SqlDatabase.h"

// A missing player reads as 0 through IntOrZero, so it counts as not in session.
bool TServerStore::PlayerInSession(std::int32_t aPlayerID) {
  return IntOrZero(*FDb, "SELECT session_id FROM players WHERE id = ?1", aPlayerID) > 0;
}

// This does nothing when a session is already running. The new session's initial_balance is the
// player's money at this moment.
void TServerStore::StartPlayerSession(std::int32_t aPlayerID, TDateTime aNow) {
  if (PlayerInSession(aPlayerID)) return;
  std::int32_t shop = PlayerShop(aPlayerID);
  auto id = static_cast<std::int32_t>(InsertedID(*FDb,
                                                 "INSERT INTO player_sessions(player_id, shop_id, start_time, "
                                                 "initial_balance) VALUES(?1, ?2, ?3, (SELECT money FROM players "
                                                 "WHERE id = ?1)) RETURNING id",
                                                 aPlayerID, shop, aNow));
  // Both ids are set. After EndPlayerSession clears session_id, Withdraw still books payouts on
  // last_session_id.
  FDb->Exec("UPDATE players SET session_id = ?1, last_session_id = ?1 WHERE id = ?2", id, aPlayerID);
  NoteChange(TChangeKind::Player, aPlayerID);
}

void TServerStore::EndPlayerSession(std::int32_t aPlayerID, TDateTime aNow) {
  if (!PlayerInSession(aPlayerID)) return;
  // The running game is closed first, which also clears the spinning flag.
  EndGame(aPlayerID, aNow);
  // final_balance and the session to close are both read through session_id, so this must run
  // before session_id is zeroed below.
  FDb->Exec(
      "UPDATE player_sessions SET end_time = ?1, final_balance = (SELECT money FROM players WHERE id = ?2) "
      "WHERE id = (SELECT session_id FROM players WHERE id = ?2)",
      aNow, aPlayerID);
  FDb->Exec("UPDATE players SET session_id = 0 WHERE id = ?1", aPlayerID);
  NoteChange(TChangeKind::Player, aPlayerID);
}

// Any running game is ended before the new one starts, so a player has at most one
// game_session_id.
std::string TServerStore::StartGame(std::int32_t aPlayerID, const std::string& aGameName, TDateTime aNow) {
  EndGame(aPlayerID, aNow);
  std::int32_t shop = PlayerShop(aPlayerID);
  // id is UNIQUE, so the row is inserted with a placeholder and renamed straight after. For
  // example, num 42 becomes "GS42".
  auto num = InsertedID(*FDb,
                        "INSERT INTO game_sessions(id, player_id, shop_id, game_name, start_time, update_time) "
                        "VALUES('pending', ?1, ?2, ?3, ?4, ?4) RETURNING num",
                        aPlayerID, shop, aGameName, aNow);
  std::string id = "GS" + std::to_string(num);
  FDb->Exec("UPDATE game_sessions SET id = ?1 WHERE num = ?2", id, num);
  FDb->Exec("UPDATE players SET game_session_id = ?1 WHERE id = ?2", id, aPlayerID);
  NoteChange(TChangeKind::Player, aPlayerID);
  return id;
}

void TServerStore::EndGame(std::int32_t aPlayerID, TDateTime aNow) {
  FDb->Exec(
      "UPDATE game_sessions SET online = 0, end_time = ?1 WHERE id = (SELECT game_session_id FROM players WHERE id = "
      "?2)",
      aNow, aPlayerID);
  // spinning is cleared even when no game matched, and a change is noted in every case.
  FDb->Exec("UPDATE players SET game_session_id = '', spinning = 0 WHERE id = ?1", aPlayerID);
  NoteChange(TChangeKind::Player, aPlayerID);
}

void TServerStore::SetSpinning(std::int32_t aPlayerID, bool aSpinning) {
  FDb->Exec("UPDATE players SET spinning = ?1 WHERE id = ?2", aSpinning ? 1 : 0, aPlayerID);
  NoteChange(TChangeKind::Player, aPlayerID);
}

// All four amounts go through CentsFromWire with a bound of zero.
bool TServerStore::Spin(std::int32_t aPlayerID, std::int32_t aActionType, double aBet, double aLost, double aWon,
                        double aFeatureWon, const std::string& aBetText, TDateTime aNow) {
  const TCents bet = CentsFromWire(aBet, TCents{0}, "Invalid bet");
  const TCents lost = CentsFromWire(aLost, TCents{0}, "Invalid loss");
  const TCents won = CentsFromWire(aWon, TCents{0}, "Invalid win");
  const TCents featureWon = CentsFromWire(aFeatureWon, TCents{0}, "Invalid feature win");
  if (FDb->IsPostgres() && FDb->TransactionDepth() == 0) {
    // PostgreSQL: the steps below in one round trip, the store's function (ServerStorePostgresSchema.cpp).
    TSqlStatement st(*FDb, "SELECT shop_spin(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    st.BindAll(
        cTreeLockKey, aPlayerID, aActionType, bet, lost, won, featureWon, aBetText, aNow, std::string(cChangeChannel),
        PublishesChanges() ? ChangeNotice(FInstance, TStoreChange{TChangeKind::Player, aPlayerID}, ChangeNoticeNowMs())
                           : std::string());
    try {
      if (!st.Step()) throw ESqlError("Store " + FDb->Name() + ": a spin returned no outcome");
    } catch (const ESqlError& e) {
      if (FDb->ConnectionLost())
        throw ESqlError(std::string(e.what()) + " (whether the transaction was committed is unknown)");
      throw;
    }
    // Any outcome other than cResponseOk gives false, and the observer is not told.
    if (st.Int(0) != cResponseOk) return false;
    if (FChangeObserver) FChangeObserver(TStoreChange{TChangeKind::Player, aPlayerID});
    return true;
  }
  TSqlTransaction tr(*FDb);
  // The player's shop is locked, so a spin and a cashier movement on the same shop do not
  // interleave.
  LockShopOfPlayer(aPlayerID);
  TSqlStatement st(*FDb, "SELECT money, game_session_id FROM players WHERE id = ?1 AND deleted = 0");
  st.BindAll(aPlayerID);
  // Spinning needs an existing, undeleted player with a running game; otherwise the result is
  // false.
  if (!st.Step() || st.Text(1).empty()) return false;
  const TCents money = st.Cents(0);
  std::string game = st.Text(1);
  // A loss larger than the balance is refused. Otherwise, for example, 10.00 − 1.00 lost + 0.50
  // won gives 9.50.
  if (money < lost) return false;
  const TCents after = money - lost + won;
  FDb->Exec("UPDATE players SET money = ?1, spinning = 0 WHERE id = ?2", after, aPlayerID);
  // The spin row keeps the balance after the spin, not before it.
  FDb->Exec(
      "INSERT INTO spins(game_session_id, player_id, time, action_type, balance, bet, lost, won, feature_won, "
      "bet_text) "
      "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
      game, aPlayerID, aNow, aActionType, after, bet, lost, won, featureWon, aBetText);
  FDb->Exec(
      "UPDATE game_sessions SET spins = spins + 1, won = won + ?1, lost = lost + ?2, update_time = ?3 WHERE id = ?4",
      won, lost, aNow, game);
  // The session totals are updated through session_id, so only a running session collects them.
  FDb->Exec(
      "UPDATE player_sessions SET won = won + ?1, lost = lost + ?2 "
      "WHERE id = (SELECT session_id FROM players WHERE id = ?3)",
      won, lost, aPlayerID);
  NoteChange(TChangeKind::Player, aPlayerID);
  tr.Commit();
  return true;
}

// Players who are deleted, or whose shop is deleted, are left out, and the ids come in ascending
// order.
std::vector<std::int32_t> TServerStore::PlayerIDs(bool aInSessionOnly) {
  std::vector<std::int32_t> out;
  TSqlStatement st(*FDb, aInSessionOnly ? "SELECT p.id FROM players p JOIN shops s ON s.id = p.shop_id "
                                          "WHERE p.deleted = 0 AND s.deleted = 0 AND p.session_id > 0 ORDER BY p.id"
                                        : "SELECT p.id FROM players p JOIN shops s ON s.id = p.shop_id "
                                          "WHERE p.deleted = 0 AND s.deleted = 0 ORDER BY p.id");
  while (st.Step()) out.push_back(st.Int(0));
  return out;
}

// An unknown player reads as 0, the same as an empty balance. Deleted players are not filtered
// out.
double TServerStore::PlayerMoney(std::int32_t aPlayerID) {
  TSqlStatement st(*FDb, "SELECT money FROM players WHERE id = ?1");
  st.BindAll(aPlayerID);
  return st.Step() ? WireFromCents(st.Cents(0)) : 0;
}
