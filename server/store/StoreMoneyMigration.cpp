/*
 * Rebuilds each listed table of a SQLite store so that its REAL money columns become INTEGER
 * hundredths, one table at a time. For each table it first counts the amounts that sit off a whole
 * hundredth by more than binary rounding explains, while the old REAL values are still there. It
 * then creates a "_hundredths" copy with the new column definitions, copies every row with the
 * money columns scaled, rounded and cast, drops the old table, renames the copy and remakes its
 * indexes and triggers. The counts of rows and of off amounts add up over all tables in the
 * returned TMoneyMove. No transaction is opened here.
 */
#include "server/store/StoreMoneyMigration.h"

#include <string>
#include <vector>

#include "server/store/SqlDatabase.h"

namespace {
// The result of Step is not checked; every query passed here is a COUNT(*), which yields exactly
// one row.
std::int64_t Count(TSqlDatabase& aDb, const std::string& aSql) {
  TSqlStatement st(aDb, aSql);
  st.Step();
  return st.Int64(0);
}

// One table as the previous version has it, and its new form with INTEGER money.
struct TMoneyTable {
  const char* Name;
  const char* NewColumns;  // the column definitions of the new table
  // Every column copied, in the order used by both the INSERT list and the SELECT list; a column
  // of the old table missing here does not reach the new one.
  std::vector<const char*> Columns;
  std::vector<const char*> Money;  // the columns among them that hold amounts
  // Runs after the rename: dropping the old table drops its indexes and triggers, and the new ones
  // must name the final table. An empty string adds nothing to the script.
  const char* After;               // indexes and triggers, made again on the new table
};

// A function-local static, built on the first call and shared by every later one.
const std::vector<TMoneyTable>& MoneyTables() {
  static const std::vector<TMoneyTable> tables = {
      {"shops",
       "id INTEGER PRIMARY KEY, owner_id INTEGER NOT NULL, name TEXT NOT NULL, "
       "package_id INTEGER NOT NULL, rtp_level_id INTEGER NOT NULL, "
       "unlimited INTEGER NOT NULL DEFAULT 0, enabled INTEGER NOT NULL DEFAULT 1, "
       "opening_credit INTEGER NOT NULL DEFAULT 0, credit INTEGER NOT NULL DEFAULT 0, "
       "balance_in INTEGER NOT NULL DEFAULT 0, balance_out INTEGER NOT NULL DEFAULT 0, "
       "deleted INTEGER NOT NULL DEFAULT 0",
       {"id", "owner_id", "name", "package_id", "rtp_level_id", "unlimited", "enabled", "opening_credit", "credit",
        "balance_in", "balance_out", "deleted"},
       {"opening_credit", "credit", "balance_in", "balance_out"},
       ""},
      {"players",
       "id INTEGER PRIMARY KEY, shop_id INTEGER NOT NULL, name TEXT NOT NULL, "
       "opening_money INTEGER NOT NULL DEFAULT 0, money INTEGER NOT NULL DEFAULT 0, "
       "session_id INTEGER NOT NULL DEFAULT 0, last_session_id INTEGER NOT NULL DEFAULT 0, "
       "game_session_id TEXT NOT NULL DEFAULT '', spinning INTEGER NOT NULL DEFAULT 0, "
       "deleted INTEGER NOT NULL DEFAULT 0",
       {"id", "shop_id", "name", "opening_money", "money", "session_id", "last_session_id", "game_session_id",
        "spinning", "deleted"},
       {"opening_money", "money"},
       ""},
      {"player_sessions",
       "id INTEGER PRIMARY KEY, player_id INTEGER NOT NULL, shop_id INTEGER NOT NULL, "
       "start_time REAL NOT NULL, end_time REAL NOT NULL DEFAULT 0, "
       "initial_balance INTEGER NOT NULL DEFAULT 0, final_balance INTEGER NOT NULL DEFAULT 0, "
       "won INTEGER NOT NULL DEFAULT 0, lost INTEGER NOT NULL DEFAULT 0, "
       "deposits INTEGER NOT NULL DEFAULT 0, withdraws INTEGER NOT NULL DEFAULT 0",
       {"id", "player_id", "shop_id", "start_time", "end_time", "initial_balance", "final_balance", "won", "lost",
        "deposits", "withdraws"},
       {"initial_balance", "final_balance", "won", "lost", "deposits", "withdraws"},
       ""},
      {"game_sessions",
       "num INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, player_id INTEGER NOT NULL, shop_id INTEGER NOT NULL, "
       "game_name TEXT NOT NULL, start_time REAL NOT NULL, update_time REAL NOT NULL, "
       "end_time REAL NOT NULL DEFAULT 0, spins INTEGER NOT NULL DEFAULT 0, won INTEGER NOT NULL DEFAULT 0, "
       "lost INTEGER NOT NULL DEFAULT 0, online INTEGER NOT NULL DEFAULT 1",
       {"num", "id", "player_id", "shop_id", "game_name", "start_time", "update_time", "end_time", "spins", "won",
        "lost", "online"},
       {"won", "lost"},
       "CREATE INDEX game_sessions_shop ON game_sessions(shop_id, start_time);"},
      {"spins",
       "id INTEGER PRIMARY KEY, game_session_id TEXT NOT NULL, player_id INTEGER NOT NULL, time REAL NOT NULL, "
       "action_type INTEGER NOT NULL, balance INTEGER NOT NULL, bet INTEGER NOT NULL, lost INTEGER NOT NULL, "
       "won INTEGER NOT NULL, feature_won INTEGER NOT NULL, bet_text TEXT NOT NULL",
       {"id", "game_session_id", "player_id", "time", "action_type", "balance", "bet", "lost", "won", "feature_won",
        "bet_text"},
       {"balance", "bet", "lost", "won", "feature_won"},
       "CREATE INDEX spins_game ON spins(game_session_id, id);"
       "CREATE INDEX spins_player ON spins(player_id);"},
      {"transactions",
       "id INTEGER PRIMARY KEY, shift_id INTEGER NOT NULL, shop_id INTEGER NOT NULL, player_id INTEGER NOT NULL, "
       "time REAL NOT NULL, manager TEXT NOT NULL DEFAULT '', string1 TEXT NOT NULL DEFAULT '', "
       "deposit INTEGER NOT NULL DEFAULT 0, withdraw INTEGER NOT NULL DEFAULT 0",
       {"id", "shift_id", "shop_id", "player_id", "time", "manager", "string1", "deposit", "withdraw"},
       {"deposit", "withdraw"},
       "CREATE INDEX transactions_shift ON transactions(shift_id, id);"
       "CREATE INDEX transactions_player ON transactions(player_id);"},
      // The journal stays append-only: its guards go with the old table and come back on the new one.
      {"journal",
       "id INTEGER PRIMARY KEY, time_ms INTEGER NOT NULL, actor TEXT NOT NULL DEFAULT '', "
       "actor_account_id INTEGER NOT NULL DEFAULT 0, peer TEXT NOT NULL DEFAULT '', action TEXT NOT NULL, "
       "shop_id INTEGER NOT NULL DEFAULT 0, account TEXT NOT NULL DEFAULT '', "
       "amount INTEGER, before INTEGER, after INTEGER, transaction_id INTEGER NOT NULL DEFAULT 0, "
       "count INTEGER NOT NULL DEFAULT 1, detail TEXT NOT NULL DEFAULT ''",
       {"id", "time_ms", "actor", "actor_account_id", "peer", "action", "shop_id", "account", "amount", "before",
        "after", "transaction_id", "count", "detail"},
       {"amount", "before", "after"},
       "CREATE TRIGGER journal_no_update BEFORE UPDATE ON journal "
       "BEGIN SELECT RAISE(ABORT, 'the journal is append-only'); END;"
       "CREATE TRIGGER journal_no_delete BEFORE DELETE ON journal "
       "BEGIN SELECT RAISE(ABORT, 'the journal is append-only'); END;"},
  };
  return tables;
}

bool IsMoney(const TMoneyTable& aTable, const std::string& aColumn) {
  for (const char* m : aTable.Money)
    if (aColumn == m) return true;
  return false;
}
}  // namespace

TMoneyMove MoveMoneyToHundredths(TSqlDatabase& aDb) {
  TMoneyMove move;
  for (const TMoneyTable& t : MoneyTables()) {
    // What this server wrote is a sum of decimal amounts read as binary numbers: a
    // hair from a whole hundredth, the hair growing with the amount. Further off,
    // the value came from elsewhere.
    for (const char* m : t.Money) {
      // Example: 12.34 stored as REAL gives about 1233.9999999999998, off by roughly 2e-13, well
      // under the allowance of 0.001 plus 1e-13 per unit, so it is not counted; 12.345 gives
      // 1234.5, off by 0.5, and is counted. A NULL amount makes the comparison NULL, so it is not
      // counted either.
      const std::string hundredths = std::string("(") + m + " * 100)";
      move.Rounded += Count(aDb, std::string("SELECT COUNT(*) FROM ") + t.Name + " WHERE ABS(" + hundredths +
                                     " - ROUND(" + hundredths + ")) > 0.001 + ABS(" + hundredths + ") * 1e-13");
    }
    std::string columns, values;
    for (const char* c : t.Columns) {
      if (!columns.empty()) {
        columns += ", ";
        values += ", ";
      }
      columns += c;
      // Example: 12.34 becomes 1233.9999999999998, ROUND gives 1234.0, still REAL in SQLite, and
      // the CAST stores the integer 1234. The journal's nullable amount, before and after stay
      // NULL, since each step passes NULL through.
      values += IsMoney(t, c) ? std::string("CAST(ROUND(") + c + " * 100) AS INTEGER)" : std::string(c);
    }
    const std::string name = t.Name;
    // Counted before the table is replaced; Rows sums the rows of all tables.
    move.Rows += Count(aDb, "SELECT COUNT(*) FROM " + name);
    // The order matters: the copy is filled before the old table is dropped, the rename needs the
    // old name free, and t.After needs the renamed table.
    aDb.ExecScript("CREATE TABLE " + name + "_hundredths(" + t.NewColumns + ");" +            //
                   "INSERT INTO " + name + "_hundredths(" + columns + ") SELECT " + values +  //
                   " FROM " + name + ";" +                                                    //
                   "DROP TABLE " + name + ";" +                                               //
                   "ALTER TABLE " + name + "_hundredths RENAME TO " + name + ";" + t.After);
  }
  return move;
}
