#include "ServerLedger.h"

#include <cmath>

#include "SqlDatabase.h"

std::vector<std::string> LedgerDisagreements(TSqlDatabase& aDb) {
  std::vector<std::string> out;
  TSqlStatement players(aDb,
                        "SELECT p.id, p.money, p.opening_money "
                        "+ COALESCE((SELECT SUM(deposit - withdraw) FROM transactions WHERE player_id = p.id), 0) "
                        "+ COALESCE((SELECT SUM(won - lost) FROM spins WHERE player_id = p.id), 0) FROM players p");
  while (players.Step())
    if (std::fabs(players.Double(1) - players.Double(2)) > 1e-6)
      out.push_back("player " + std::to_string(players.Int(0)) + ": balance " + std::to_string(players.Double(1)) +
                    ", booked " + std::to_string(players.Double(2)));
  TSqlStatement shops(aDb,
                      "SELECT s.id, s.balance_in, s.balance_out, s.credit, s.opening_credit, s.unlimited, "
                      "COALESCE((SELECT SUM(deposit) FROM transactions WHERE shop_id = s.id), 0), "
                      "COALESCE((SELECT SUM(withdraw) FROM transactions WHERE shop_id = s.id), 0) FROM shops s");
  while (shops.Step()) {
    std::string id = "shop " + std::to_string(shops.Int(0));
    if (std::fabs(shops.Double(1) - shops.Double(6)) > 1e-6) out.push_back(id + ": total in differs");
    if (std::fabs(shops.Double(2) - shops.Double(7)) > 1e-6) out.push_back(id + ": total out differs");
    if (shops.Int(5) == 0 && std::fabs(shops.Double(3) - (shops.Double(4) - shops.Double(6) + shops.Double(7))) > 1e-6)
      out.push_back(id + ": balance differs");
  }
  return out;
}
