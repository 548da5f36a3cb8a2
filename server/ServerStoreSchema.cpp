// The store's tables and their versions. PRAGMA user_version counts the
// migrations a store has had; 0 is the first schema (or a new, empty file).
#include <iterator>

#include "AuditJournal.h"
#include "ServerLog.h"
#include "ServerStore.h"
#include "ServerStoreRows.h"
#include "SqlDatabase.h"
#include "StoreMoneyMigration.h"

namespace {
// The first schema, as stores made before versioning have it.
const char* cBaseSchema = R"SQL(
CREATE TABLE IF NOT EXISTS settings(name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS managers(
  id INTEGER PRIMARY KEY, owner_id INTEGER NOT NULL DEFAULT 0, name TEXT NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS packages(id INTEGER PRIMARY KEY, name TEXT NOT NULL, description TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS rtp_levels(id INTEGER PRIMARY KEY, name TEXT NOT NULL, description TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS shops(
  id INTEGER PRIMARY KEY, owner_id INTEGER NOT NULL, name TEXT NOT NULL,
  package_id INTEGER NOT NULL, rtp_level_id INTEGER NOT NULL,
  unlimited INTEGER NOT NULL DEFAULT 0, enabled INTEGER NOT NULL DEFAULT 1,
  opening_credit REAL NOT NULL DEFAULT 0, credit REAL NOT NULL DEFAULT 0,
  balance_in REAL NOT NULL DEFAULT 0, balance_out REAL NOT NULL DEFAULT 0,
  deleted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS cashiers(
  id INTEGER PRIMARY KEY, shop_id INTEGER NOT NULL, name TEXT NOT NULL, deleted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS players(
  id INTEGER PRIMARY KEY, shop_id INTEGER NOT NULL, name TEXT NOT NULL,
  opening_money REAL NOT NULL DEFAULT 0, money REAL NOT NULL DEFAULT 0,
  session_id INTEGER NOT NULL DEFAULT 0, last_session_id INTEGER NOT NULL DEFAULT 0,
  game_session_id TEXT NOT NULL DEFAULT '', spinning INTEGER NOT NULL DEFAULT 0,
  deleted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS accounts(
  id INTEGER PRIMARY KEY, login TEXT NOT NULL UNIQUE, kind INTEGER NOT NULL, ref_id INTEGER NOT NULL,
  salt BLOB, digest BLOB);
CREATE INDEX IF NOT EXISTS accounts_ref ON accounts(kind, ref_id);
CREATE TABLE IF NOT EXISTS installations(id INTEGER PRIMARY KEY, user_name TEXT NOT NULL UNIQUE,
  account_id INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS installation_accounts(
  installation_id INTEGER NOT NULL, account_id INTEGER NOT NULL, position INTEGER NOT NULL,
  PRIMARY KEY(installation_id, account_id));
CREATE TABLE IF NOT EXISTS player_sessions(
  id INTEGER PRIMARY KEY, player_id INTEGER NOT NULL, shop_id INTEGER NOT NULL,
  start_time REAL NOT NULL, end_time REAL NOT NULL DEFAULT 0,
  initial_balance REAL NOT NULL DEFAULT 0, final_balance REAL NOT NULL DEFAULT 0,
  won REAL NOT NULL DEFAULT 0, lost REAL NOT NULL DEFAULT 0,
  deposits REAL NOT NULL DEFAULT 0, withdraws REAL NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS game_sessions(
  num INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, player_id INTEGER NOT NULL, shop_id INTEGER NOT NULL,
  game_name TEXT NOT NULL, start_time REAL NOT NULL, update_time REAL NOT NULL, end_time REAL NOT NULL DEFAULT 0,
  spins INTEGER NOT NULL DEFAULT 0, won REAL NOT NULL DEFAULT 0, lost REAL NOT NULL DEFAULT 0,
  online INTEGER NOT NULL DEFAULT 1);
CREATE INDEX IF NOT EXISTS game_sessions_shop ON game_sessions(shop_id, start_time);
CREATE TABLE IF NOT EXISTS spins(
  id INTEGER PRIMARY KEY, game_session_id TEXT NOT NULL, player_id INTEGER NOT NULL, time REAL NOT NULL,
  action_type INTEGER NOT NULL, balance REAL NOT NULL, bet REAL NOT NULL, lost REAL NOT NULL, won REAL NOT NULL,
  feature_won REAL NOT NULL, bet_text TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS spins_game ON spins(game_session_id, id);
CREATE INDEX IF NOT EXISTS spins_player ON spins(player_id);
CREATE TABLE IF NOT EXISTS shifts(
  id INTEGER PRIMARY KEY, shop_id INTEGER NOT NULL, start_time REAL NOT NULL, end_time REAL NOT NULL DEFAULT 0,
  current INTEGER NOT NULL DEFAULT 1, notes TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS shifts_shop ON shifts(shop_id, current);
CREATE TABLE IF NOT EXISTS transactions(
  id INTEGER PRIMARY KEY, shift_id INTEGER NOT NULL, shop_id INTEGER NOT NULL, player_id INTEGER NOT NULL,
  time REAL NOT NULL, manager TEXT NOT NULL DEFAULT '', string1 TEXT NOT NULL DEFAULT '',
  deposit REAL NOT NULL DEFAULT 0, withdraw REAL NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS transactions_shift ON transactions(shift_id, id);
CREATE INDEX IF NOT EXISTS transactions_player ON transactions(player_id);
)SQL";

// A migration step: a script, or work that needs more than one (and may log).
struct TMigrationStep {
  TMigrationStep(const char* aSql) : Sql(aSql) {}  // NOLINT: a step is mostly its script
  TMigrationStep(void (*aRun)(TSqlDatabase&, const std::string&)) : Run(aRun) {}
  const char* Sql = nullptr;
  void (*Run)(TSqlDatabase& aDb, const std::string& aFileName) = nullptr;
};

void MoneyInHundredths(TSqlDatabase& aDb, const std::string& aFileName) {
  const TMoneyMove move = MoveMoneyToHundredths(aDb);
  if (move.Rows == 0) return;  // a new store: nothing to tell
  ServerLog("store " + aFileName + ": amounts are kept as whole hundredths now (" + std::to_string(move.Rows) +
            " rows); " + std::to_string(move.Rounded) +
            " amounts were not a whole number of hundredths and were rounded to the nearest");
}

// Step N takes a store from version N to N + 1; steps are only ever appended.
const TMigrationStep cMigrations[] = {
    // 1: signed-in sessions live in the store, so a restart keeps them.
    R"SQL(
CREATE TABLE sessions(
  id INTEGER PRIMARY KEY, token_hash BLOB NOT NULL UNIQUE, account_id INTEGER NOT NULL,
  connection_id INTEGER NOT NULL DEFAULT 0, created REAL NOT NULL, last_used REAL NOT NULL);
CREATE INDEX sessions_account ON sessions(account_id, connection_id, last_used);
CREATE INDEX sessions_connection ON sessions(connection_id);
)SQL",
    // 2: the audit journal.
    TAuditJournal::SchemaSql(),
    // 3: money as whole hundredths (INTEGER), never a binary fraction.
    &MoneyInHundredths,
    // 4: several servers on one store: a session's line is a line of the named instance.
    R"SQL(
ALTER TABLE sessions ADD COLUMN instance TEXT NOT NULL DEFAULT '';
DROP INDEX sessions_connection;
CREATE INDEX sessions_line ON sessions(connection_id, instance);
)SQL",
    // 5: where a session's line comes from, for the operator's list of who is on.
    "ALTER TABLE sessions ADD COLUMN peer TEXT NOT NULL DEFAULT '';",
};
}  // namespace

const int cStoreVersion = static_cast<int>(std::size(cMigrations));

void TServerStore::CreateSchema() {
  int version = IntOrZero(*FDb, "PRAGMA user_version");
  if (version > cStoreVersion)
    throw ESqlError("The store " + FFileName + " has version " + std::to_string(version) +
                    "; this server reads up to " + std::to_string(cStoreVersion) + ": use a newer shop-server");
  if (version == cStoreVersion) return;
  // One transaction: a store is upgraded whole or stays as it was.
  TSqlTransaction tr(*FDb);
  if (version == 0) FDb->ExecScript(cBaseSchema);  // IF NOT EXISTS: a new file gets it, a first-schema store keeps it
  for (int v = version; v < cStoreVersion; ++v) {
    if (cMigrations[v].Sql)
      FDb->ExecScript(cMigrations[v].Sql);
    else
      cMigrations[v].Run(*FDb, FFileName);
  }
  FDb->ExecScript("PRAGMA user_version = " + std::to_string(cStoreVersion));
  tr.Commit();
}
