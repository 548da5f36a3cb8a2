/*
 * Checks a store's books without changing them: Run opens one transaction, checks page integrity
 * on SQLite, then the schema version and tables, and only when the schema matches compares each
 * player's money and each shop's figures with the transactions and spins behind them, rolling back
 * at the end. Every finding goes into the shared report, into Checked when it holds and into
 * Problems when it does not. Each balance check keeps its own disagreement counter, which caps how
 * many problems are named.
 */
#include "server/ops/StoreCheck.h"

#include "server/store/Money.h"
#include "server/store/ServerStore.h"
#include "server/store/SqlDatabase.h"

namespace {
// The disagreements named one by one; beyond these, only their count.
constexpr std::size_t cMaxNamed = 50;

// Counts every disagreement but keeps the text of the first 50 only; a check passes the same
// counter for all its rows.
void Problem(TStoreCheckReport& aReport, std::size_t& aCount, const std::string& aText) {
  if (++aCount <= cMaxNamed) aReport.Problems.push_back(aText);
}

// Called once after a check's loop: with 53 disagreements, 50 are named and this adds "3 more
// players disagree".
void MoreProblems(TStoreCheckReport& aReport, std::size_t aCount, const char* aWhat) {
  if (aCount > cMaxNamed)
    aReport.Problems.push_back(std::to_string(aCount - cMaxNamed) + " more " + aWhat + " disagree");
}
}  // namespace

TStoreCheckReport TStoreCheck::Run() {
  TStoreCheckReport report;
  // One snapshot: what the books say at one moment, even while a server books.
  FDb.ExecScript(FDb.IsPostgres() ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN");
  try {
    CheckIntegrity(report);
    // A wrong version or a missing table stops here, as the player and shop queries rely on that
    // schema's tables and columns.
    if (CheckSchema(report)) {
      CheckPlayers(report);
      CheckShops(report);
    }
  } catch (...) {
    // Nothing is written, so the transaction is rolled back on this failure path and on the normal
    // one alike; the error then goes on to the caller.
    FDb.ExecScript("ROLLBACK");
    throw;
  }
  FDb.ExecScript("ROLLBACK");
  return report;
}

void TStoreCheck::CheckIntegrity(TStoreCheckReport& aReport) {
  if (FDb.IsPostgres()) {
    aReport.Checked.push_back("integrity: the database's own (PostgreSQL keeps its pages itself)");
    return;
  }
  TSqlStatement st(FDb, "PRAGMA integrity_check");
  std::vector<std::string> lines;
  while (st.Step()) lines.push_back(st.Text(0));
  // Only a single row reading "ok" passes; every other row is a problem, and an empty answer is
  // reported too so that silence never counts as passing.
  if (lines == std::vector<std::string>{"ok"}) {
    aReport.Checked.push_back("integrity: PRAGMA integrity_check says ok");
    return;
  }
  for (const auto& l : lines) aReport.Problems.push_back("integrity: " + l);
  if (lines.empty()) aReport.Problems.push_back("integrity: PRAGMA integrity_check said nothing");
}

bool TStoreCheck::CheckSchema(TStoreCheckReport& aReport) {
  int version = 0;
  int expected = 0;
  if (FDb.IsPostgres()) {
    expected = cPostgresStoreVersion;
    // A PostgreSQL store without a schema_version table reads as version 0, which the comparison
    // below reports as older than expected.
    if (FDb.HasTable("schema_version")) {
      TSqlStatement st(FDb, "SELECT COALESCE(MAX(version), 0) FROM schema_version");
      if (st.Step()) version = st.Int(0);
    }
  } else {
    expected = cStoreVersion;
    TSqlStatement st(FDb, "PRAGMA user_version");
    if (st.Step()) version = st.Int(0);
  }
  if (version != expected) {
    aReport.Problems.push_back("schema: version " + std::to_string(version) + ", this server writes version " +
                               std::to_string(expected) +
                               (version < expected ? " (serve the store once to upgrade it)" : " (a newer server's)"));
    return false;
  }
  // The first missing table ends the check with one problem named.
  for (const char* table : {"players", "shops", "transactions", "spins"})
    if (!FDb.HasTable(table)) {
      aReport.Problems.push_back(std::string("schema: no table ") + table);
      return false;
    }
  aReport.Checked.push_back("schema: version " + std::to_string(version) + ", as this server writes it");
  return true;
}

void TStoreCheck::CheckPlayers(TStoreCheckReport& aReport) {
  TSqlStatement st(FDb,
                   "SELECT p.id, p.name, p.money, p.opening_money, "
                   "COALESCE((SELECT SUM(deposit) FROM transactions WHERE player_id = p.id), 0), "
                   "COALESCE((SELECT SUM(withdraw) FROM transactions WHERE player_id = p.id), 0), "
                   "COALESCE((SELECT SUM(won) - SUM(lost) FROM spins WHERE player_id = p.id), 0) "
                   "FROM players p ORDER BY p.id");
  std::size_t players = 0, wrong = 0;
  while (st.Step()) {
    ++players;
    const TCents money = st.Cents(2);
    // Example: opening 10.00 + deposits 50.00 - withdrawals 20.00 + spin results -5.00 gives
    // 35.00, which money must equal.
    const TCents booked = st.Cents(3) + st.Cents(4) - st.Cents(5) + st.Cents(6);
    const std::string who = "player " + std::to_string(st.Int(0)) + " (" + st.Text(1) + ")";
    // The below-zero test runs only for a balance that matches its bookings, so one player adds at
    // most one problem.
    if (!(money == booked))
      Problem(aReport, wrong,
              who + ": money " + CentsText(money) + ", but opening " + CentsText(st.Cents(3)) + " + deposits " +
                  CentsText(st.Cents(4)) + " - withdrawals " + CentsText(st.Cents(5)) + " + spin results " +
                  CentsText(st.Cents(6)) + " = " + CentsText(booked));
    else if (money.Value < 0)
      Problem(aReport, wrong, who + ": money " + CentsText(money) + " below zero");
  }
  MoreProblems(aReport, wrong, "players");
  aReport.Checked.push_back("players: " + std::to_string(players) +
                            " balances against opening + deposits - withdrawals + spin results");
}

void TStoreCheck::CheckShops(TStoreCheckReport& aReport) {
  TSqlStatement st(FDb,
                   "SELECT s.id, s.name, s.unlimited, s.opening_credit, s.credit, s.balance_in, s.balance_out, "
                   "COALESCE((SELECT SUM(deposit) FROM transactions WHERE shop_id = s.id), 0), "
                   "COALESCE((SELECT SUM(withdraw) FROM transactions WHERE shop_id = s.id), 0) "
                   "FROM shops s ORDER BY s.id");
  std::size_t shops = 0, limited = 0, wrong = 0;
  while (st.Step()) {
    ++shops;
    const std::string who = "shop " + std::to_string(st.Int(0)) + " (" + st.Text(1) + ")";
    const bool unlimited = st.Int(2) != 0;
    const TCents opening = st.Cents(3), credit = st.Cents(4), in = st.Cents(5), out = st.Cents(6);
    const TCents deposits = st.Cents(7), withdrawals = st.Cents(8);
    // One shop can add up to three problems, so the capped count is of disagreeing figures, not of
    // shops.
    if (!(in == deposits))
      Problem(aReport, wrong, who + ": in " + CentsText(in) + ", its deposits " + CentsText(deposits));
    if (!(out == withdrawals))
      Problem(aReport, wrong, who + ": out " + CentsText(out) + ", its withdrawals " + CentsText(withdrawals));
    // An unlimited shop is expected to keep its opening credit; a limited one loses each deposit
    // and regains each withdrawal, so opening 1000.00 with deposits 300.00 and withdrawals 100.00
    // expects 800.00. Both use the transaction sums, not the in and out columns.
    const TCents expected = unlimited ? opening : opening - deposits + withdrawals;
    if (!unlimited) ++limited;
    if (!(credit == expected))
      Problem(aReport, wrong,
              who + ": credit " + CentsText(credit) +
                  (unlimited ? ", but an unlimited shop keeps its opening credit " + CentsText(opening)
                             : ", but opening " + CentsText(opening) + " - in " + CentsText(deposits) + " + out " +
                                   CentsText(withdrawals) + " = " + CentsText(expected)));
  }
  MoreProblems(aReport, wrong, "shop figures");
  aReport.Checked.push_back("shops: " + std::to_string(shops) + " totals in and out against their transactions, " +
                            std::to_string(limited) + " limited shops' credit against opening - in + out");
}
