// Money movements: deposits, withdrawals, blocking a shop and closing a shift.
#include <chrono>

#include "AuditJournal.h"
#include "Money.h"
#include "ServerMetrics.h"
#include "ServerStore.h"
#include "ServerStoreRows.h"
#include "SqlDatabase.h"

namespace {
// The outcomes of the store's movement functions on PostgreSQL (ServerStorePostgresSchema.cpp).
constexpr std::int32_t cMovedNothing = 1, cMoveUnknownPlayer = -1, cMoveUnknownShop = -2, cMoveShopBlocked = -3;

// One deposit or withdrawal in one round trip; its arguments in the function's order.
const char* cDepositStatement = "SELECT shop_deposit(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";
const char* cWithdrawStatement = "SELECT shop_withdraw(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";

// The journal line of a booked movement: the transaction just inserted.
void JournalMovement(TAuditJournal& aJournal, std::int64_t aTransactionID, const char* aAction, std::int32_t aShopID,
                     const std::string& aPlayer, TCents aAmount, TCents aBefore, TCents aAfter,
                     const std::string& aBy) {
  TJournalEntry e;
  e.TransactionID = aTransactionID;
  e.Action = aAction;
  e.ShopID = aShopID;
  e.Account = aPlayer;
  e.Amount = aAmount;
  e.Before = aBefore;
  e.After = aAfter;
  // The server's own bookings (the demo) name who they stand for.
  if (aJournal.Actor().Login.empty()) e.Actor = aBy;
  aJournal.Append(std::move(e));
}
}  // namespace

// Returns the shop's current shift, or opens one that starts at aNow when none is current. Either
// way the caller gets a shift id to book into. The id from RETURNING is narrowed to 32 bits.
std::int32_t TServerStore::CurrentShiftID(std::int32_t aShopID, TDateTime aNow) {
  TSqlStatement st(*FDb, "SELECT id FROM shifts WHERE shop_id = ?1 AND current = 1");
  st.BindAll(aShopID);
  if (st.Step()) return st.Int(0);
  return static_cast<std::int32_t>(
      InsertedID(*FDb, "INSERT INTO shifts(shop_id, start_time) VALUES(?1, ?2) RETURNING id", aShopID, aNow));
}

// Builds the journal fields here and hands them, with the movement, to one database function. That
// function books the movement and writes its journal line. It returns the function's outcome code,
// mapping the three failure codes to ERefused.
template <typename T>
std::int32_t TServerStore::MoveInOneStatement(const char* aSql, std::int32_t aShopID, std::int32_t aPlayerID,
                                              const T& aArgument, const std::string& aBy, TDateTime aNow) {
  // The journal line as JournalMovement has it written.
  TJournalEntry line;
  // The actor is filled in only when the journal's own actor has no login, the same rule as
  // JournalMovement.
  if (FJournal->Actor().Login.empty()) line.Actor = aBy;
  // The stamped copy replaces the line, so the actor chosen above reaches the time, account and
  // peer fields that are bound below.
  line = FJournal->Stamped(std::move(line));
  // When changes are not published, each notice is an empty string. Both notices are built during
  // binding, before the statement runs.
  auto notice = [&](TChangeKind aKind, std::int32_t aID) {
    return PublishesChanges() ? ChangeNotice(FInstance, TStoreChange{aKind, aID}, ChangeNoticeNowMs()) : std::string();
  };
  // The clock starts before the statement is prepared, so the recorded duration covers the whole
  // round trip.
  const auto started = std::chrono::steady_clock::now();
  TSqlStatement st(*FDb, aSql);
  st.BindAll(cTreeLockKey, aShopID, aPlayerID, aArgument, aBy, aNow, line.TimeMs, line.Actor, line.ActorAccountID,
             line.Peer, std::string(cChangeChannel), notice(TChangeKind::Player, aPlayerID),
             notice(TChangeKind::Shop, aShopID));
  try {
    // A missing row is turned into an ESqlError so that the lost-connection check below covers it
    // too.
    if (!st.Step()) throw ESqlError("Store " + FDb->Name() + ": a movement returned no outcome");
  } catch (const ESqlError& e) {
    // The statement is its own transaction: sent and no answer, it may have been booked.
    if (FDb->ConnectionLost())
      throw ESqlError(std::string(e.what()) + " (whether the transaction was committed is unknown)");
    // With the connection still up, the error travels on unchanged.
    throw;
  }
  const std::int32_t outcome = st.Int(0);
  // Only cResponseOk records a metric and tells the observer. A nothing-moved outcome is still
  // reported as cResponseOk at the end, but it skips both.
  if (outcome == cResponseOk) {
    ServerMetrics().Transaction(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    // The observer hears of the player and the shop, the same pair the statement-by-statement path
    // records with NoteChange.
    if (FChangeObserver) {
      FChangeObserver(TStoreChange{TChangeKind::Player, aPlayerID});
      FChangeObserver(TStoreChange{TChangeKind::Shop, aShopID});
    }
  }
  // The negative outcomes raise the same ERefused messages as Deposit's and Withdraw's own checks.
  if (outcome == cMoveUnknownPlayer) throw ERefused("Unknown player " + std::to_string(aPlayerID));
  if (outcome == cMoveUnknownShop) throw ERefused("Unknown shop " + std::to_string(aShopID));
  if (outcome == cMoveShopBlocked) throw ERefused("The shop is blocked");
  // Any other code, such as a refusal, is returned as it came.
  return outcome == cMovedNothing ? cResponseOk : outcome;
}

// The wire amount becomes cents. The second argument, one cent, is the deposit's bound where Spin
// passes zero.
std::int32_t TServerStore::Deposit(std::int32_t aShopID, std::int32_t aPlayerID, double aAmount, const std::string& aBy,
                                   TDateTime aNow) {
  const TCents amount = CentsFromWire(aAmount, TCents{1}, "Invalid deposit amount");
  // PostgreSQL: one round trip. The steps below are the same, one statement each (SQLite, and
  // PostgreSQL inside a larger unit such as seeding a network).
  if (FDb->IsPostgres() && FDb->TransactionDepth() == 0)
    return MoveInOneStatement(cDepositStatement, aShopID, aPlayerID, amount, aBy, aNow);
  // Inside a transaction the shop is locked before anything is read, so two movements of one shop
  // cannot both pass the credit check on the same credit.
  TSqlTransaction tr(*FDb);
  LockShop(aShopID);
  // The player, its shop and the shop's current shift in one read.
  TSqlStatement shop(*FDb,
                     "SELECT s.unlimited, s.credit, s.enabled, p.session_id, p.name, p.money, "
                     "(SELECT id FROM shifts WHERE shop_id = p.shop_id AND current = 1) FROM players p "
                     "LEFT JOIN shops s ON s.id = p.shop_id AND s.deleted = 0 "
                     "WHERE p.id = ?1 AND p.shop_id = ?2 AND p.deleted = 0");
  shop.BindAll(aPlayerID, aShopID);
  // No row means the player does not exist, is deleted, or belongs to another shop. All three are
  // refused as an unknown player.
  if (!shop.Step()) throw ERefused("Unknown player " + std::to_string(aPlayerID));
  // The shop is LEFT JOINed, so a deleted or missing shop leaves its columns null. A null enabled
  // column therefore stands for an unknown shop.
  if (shop.IsNull(2)) throw ERefused("Unknown shop " + std::to_string(aShopID));
  bool unlimited = shop.Int(0) != 0;
  if (shop.Int(2) == 0) throw ERefused("The shop is blocked");
  // A limited shop may only hand out credit it has. For example, with credit 50.00 a deposit of
  // 60.00 returns cResponseRefused rather than throwing. Nothing has been written yet, and the
  // uncommitted transaction is left behind.
  if (!unlimited && shop.Cents(1) < amount) return cResponseRefused;
  const bool inSession = shop.Int(3) > 0;
  const std::string player = shop.Text(4);
  const TCents before = shop.Cents(5);
  // The value is 0 when the shop has no current shift; CurrentShiftID below then opens one.
  const std::int32_t currentShift = shop.IsNull(6) ? 0 : shop.Int(6);
  // A deposit brings the player into a session when none is running.
  if (!inSession) StartPlayerSession(aPlayerID, aNow);
  // The shift is looked up only after the session start, and only when the single read found none.
  std::int32_t shift = currentShift ? currentShift : CurrentShiftID(aShopID, aNow);
  // The balance as booked: no second read of the row just written.
  TSqlStatement money(*FDb, "UPDATE players SET money = money + ?1 WHERE id = ?2 RETURNING money");
  // RETURNING yields the balance after the update. For example, money 10.00 plus a 5.00 deposit
  // gives 15.00 as After.
  money.BindAll(amount, aPlayerID);
  if (!money.Step()) throw ERefused("Unknown player " + std::to_string(aPlayerID));
  const TCents after = money.Cents(0);
  money.Exec();
  // The player is in a session by now, since one was started above if needed. So session_id names
  // the session that takes the deposit.
  FDb->Exec(
      "UPDATE player_sessions SET deposits = deposits + ?1 WHERE id = (SELECT session_id FROM players WHERE id = ?2)",
      amount, aPlayerID);
  // balance_in always grows, but credit only shrinks for limited shops. For example, credit 50.00
  // and a 20.00 deposit leave 30.00; an unlimited shop's credit stays as it was.
  FDb->Exec(
      "UPDATE shops SET balance_in = balance_in + ?1, credit = credit - CASE WHEN unlimited = 0 THEN ?1 ELSE 0 END "
      "WHERE id = ?2",
      amount, aShopID);
  // The transaction row carries the shift id. CloseShift later sums a shift's deposits and
  // withdrawals by this id.
  std::int64_t booked = InsertedID(*FDb,
                                   "INSERT INTO transactions(shift_id, shop_id, player_id, time, manager, string1, "
                                   "deposit) VALUES(?1, ?2, ?3, ?4, ?5, 'Deposit', ?6) RETURNING id",
                                   shift, aShopID, aPlayerID, aNow, aBy, amount);
  JournalMovement(*FJournal, booked, cjrDeposit, aShopID, player, amount, before, after, aBy);
  NoteChange(TChangeKind::Player, aPlayerID);
  NoteChange(TChangeKind::Shop, aShopID);
  tr.Commit();
  return cResponseOk;
}

// Pays out the player's whole balance. aIteration is the spin count the cashier's screen showed; a
// mismatch refuses the payout.
std::int32_t TServerStore::Withdraw(std::int32_t aShopID, std::int32_t aPlayerID, std::int32_t aIteration,
                                    const std::string& aBy, TDateTime aNow) {
  if (FDb->IsPostgres() && FDb->TransactionDepth() == 0)
    return MoveInOneStatement(cWithdrawStatement, aShopID, aPlayerID, std::int64_t{aIteration}, aBy, aNow);
  TSqlTransaction tr(*FDb);
  LockShop(aShopID);
  // The game session is joined only when the player has one. COALESCE makes the spin count 0
  // without a game, so a cashier who saw no game passes 0.
  TSqlStatement st(*FDb,
                   "SELECT p.money, p.spinning, COALESCE(g.spins, 0), p.shop_id, p.name FROM players p "
                   "LEFT JOIN game_sessions g ON p.game_session_id <> '' AND g.id = p.game_session_id "
                   "WHERE p.id = ?1 AND p.deleted = 0");
  st.BindAll(aPlayerID);
  // A player of another shop is refused as unknown, just as a missing or deleted one is.
  if (!st.Step() || st.Int(3) != aShopID) throw ERefused("Unknown player " + std::to_string(aPlayerID));
  const TCents money = st.Cents(0);
  // The cashier saw an older spin count, or a spin is running: the balance on
  // the card is not the balance to pay out.
  if (st.Int(1) != 0 || st.Int(2) != aIteration) return cResponseRefused;
  // A zero or negative balance books nothing: no shift is opened, no transaction row is written,
  // and the empty transaction is not committed.
  if (money <= TCents{0}) return cResponseOk;
  const std::string player = st.Text(4);
  std::int32_t shift = CurrentShiftID(aShopID, aNow);
  FDb->Exec("UPDATE players SET money = 0 WHERE id = ?1", aPlayerID);
  // The payout goes to the running session or, once it has ended, to the last one. For example,
  // session_id 0 and last_session_id 7 books it on session 7.
  FDb->Exec(
      "UPDATE player_sessions SET withdraws = withdraws + ?1 WHERE id = "
      "(SELECT CASE WHEN session_id > 0 THEN session_id ELSE last_session_id END FROM players WHERE id = ?2)",
      money, aPlayerID);
  // This mirrors Deposit. Paid-out money returns to a limited shop's credit, and balance_out
  // always grows.
  FDb->Exec(
      "UPDATE shops SET balance_out = balance_out + ?1, credit = credit + CASE WHEN unlimited = 0 THEN ?1 ELSE 0 END "
      "WHERE id = ?2",
      money, aShopID);
  std::int64_t booked = InsertedID(*FDb,
                                   "INSERT INTO transactions(shift_id, shop_id, player_id, time, manager, string1, "
                                   "withdraw) VALUES(?1, ?2, ?3, ?4, ?5, 'Withdraw', ?6) RETURNING id",
                                   shift, aShopID, aPlayerID, aNow, aBy, money);
  // A withdrawal empties the balance, so Before is the amount paid and After is zero.
  JournalMovement(*FJournal, booked, cjrWithdraw, aShopID, player, money, money, TCents{0}, aBy);
  NoteChange(TChangeKind::Player, aPlayerID);
  NoteChange(TChangeKind::Shop, aShopID);
  tr.Commit();
  return cResponseOk;
}

// The shop's existence is not checked. An unknown id updates no row, and the journal line then
// carries an empty Account.
void TServerStore::SetShopEnabled(std::int32_t aShopID, bool aEnabled) {
  TSqlTransaction tr(*FDb);
  LockShop(aShopID);
  FDb->Exec("UPDATE shops SET enabled = ?1 WHERE id = ?2", aEnabled ? 1 : 0, aShopID);
  TJournalEntry e;
  e.Action = aEnabled ? cjrUnblock : cjrBlock;
  e.ShopID = aShopID;
  e.Account = TextOrEmpty(*FDb, "SELECT name FROM shops WHERE id = ?1", aShopID);
  FJournal->Append(std::move(e));
  NoteChange(TChangeKind::Shop, aShopID);
  tr.Commit();
}

// The shift is fetched through CurrentShiftID, so a shop with no current shift gets one opened and
// closed at the same instant.
void TServerStore::CloseShift(std::int32_t aShopID, const std::string& aNotes, TDateTime aNow) {
  TSqlTransaction tr(*FDb);
  LockShop(aShopID);
  std::int32_t shift = CurrentShiftID(aShopID, aNow);
  FDb->Exec("UPDATE shifts SET current = 0, end_time = ?1, notes = ?2 WHERE id = ?3", aNow, aNotes, shift);
  // The new row takes the column default current = 1 and becomes the shift that the next
  // CurrentShiftID call finds.
  FDb->Exec("INSERT INTO shifts(shop_id, start_time) VALUES(?1, ?2)", aShopID, aNow);
  TJournalEntry e;
  e.Action = cjrShiftClose;
  e.ShopID = aShopID;
  e.Account = TextOrEmpty(*FDb, "SELECT name FROM shops WHERE id = ?1", aShopID);
  // What went in and out during the shift, as its list of transactions shows it.
  TSqlStatement totals(*FDb,
                       "SELECT COALESCE(SUM(deposit), 0), COALESCE(SUM(withdraw), 0) FROM transactions "
                       "WHERE shift_id = ?1");
  // Only the closed shift's id is summed. Bookings made after this commit land in the new shift.
  totals.BindAll(shift);
  // An aggregate always yields one row, and COALESCE gives 0 for a shift without transactions.
  totals.Step();
  e.Detail =
      "shift " + std::to_string(shift) + ": in " + CentsText(totals.Cents(0)) + ", out " + CentsText(totals.Cents(1));
  FJournal->Append(std::move(e));
  NoteChange(TChangeKind::Shop, aShopID);
  tr.Commit();
}
