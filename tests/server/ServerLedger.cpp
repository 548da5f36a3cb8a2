/*
 * Rebuilds each player's balance and each shop's totals from the transactions and spins tables,
 * compares them with the stored columns, and returns one text line per mismatch. It returns an
 * empty list when every book agrees.
 */
#include "ServerLedger.h"

#include "server/store/Money.h"
#include "server/store/SqlDatabase.h"

std::vector<std::string> LedgerDisagreements(TSqlDatabase& aDb) {
  // The books are whole hundredths: they agree exactly or not at all.
  std::vector<std::string> out;
  // Column 2 is the opening money plus net deposits and net spin results. COALESCE makes a player
  // with no transactions or spins count as 0 rather than NULL.
  TSqlStatement players(aDb,
                        "SELECT p.id, p.money, p.opening_money "
                        "+ COALESCE((SELECT SUM(deposit - withdraw) FROM transactions WHERE player_id = p.id), 0) "
                        "+ COALESCE((SELECT SUM(won - lost) FROM spins WHERE player_id = p.id), 0) FROM players p");
  while (players.Step())
    if (players.Cents(1) != players.Cents(2))
      out.push_back("player " + std::to_string(players.Int(0)) + ": balance " + CentsText(players.Cents(1)) +
                    ", booked " + CentsText(players.Cents(2)));
  TSqlStatement shops(aDb,
                      "SELECT s.id, s.balance_in, s.balance_out, s.credit, s.opening_credit, s.unlimited, "
                      "COALESCE((SELECT SUM(deposit) FROM transactions WHERE shop_id = s.id), 0), "
                      "COALESCE((SELECT SUM(withdraw) FROM transactions WHERE shop_id = s.id), 0) FROM shops s");
  while (shops.Step()) {
    std::string id = "shop " + std::to_string(shops.Int(0));
    if (shops.Cents(1) != shops.Cents(6)) out.push_back(id + ": total in differs");
    if (shops.Cents(2) != shops.Cents(7)) out.push_back(id + ": total out differs");
    // Only shops with unlimited = 0 have a balance to check. For example, an opening credit of
    // 100.00 with 30.00 deposited and 10.00 withdrawn must leave a credit of 80.00.
    if (shops.Int(5) == 0 && shops.Cents(3) != shops.Cents(4) - shops.Cents(6) + shops.Cents(7))
      out.push_back(id + ": balance differs");
  }
  return out;
}
