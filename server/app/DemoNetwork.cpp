#include "server/app/DemoNetwork.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "server/store/ServerStore.h"
#include "server/store/SqlDatabase.h"

namespace {
const char* cGames[] = {"Book of Ra", "Lucky Lady", "Sizzling Hot", "Dolphin's Pearl", "Columbus"};

struct TDemo {
  TServerStore& Store;
  std::mt19937 Rnd{20240611};

  double Uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(Rnd); }
  int Int(int a, int b) { return std::uniform_int_distribution<int>(a, b)(Rnd); }

  // One game of aSpins spins from aStart, one spin every few seconds; every
  // spin kind occurs: plain spins, doubles after a win, a free-spin feature
  // with its total, and bonus wins.
  TDateTime PlayGame(std::int32_t aPlayer, TDateTime aStart, int aSpins, bool aEnd) {
    const double sec = 1.0 / 86400.0;
    TDateTime t = aStart;
    Store.StartGame(aPlayer, cGames[Int(0, 4)], t);
    for (int i = 0; i < aSpins; ++i) {
      t += Int(3, 9) * sec;
      double bet = Int(1, 5);
      if (Store.PlayerMoney(aPlayer) < bet) break;
      int roll = Int(0, 99);
      double won = roll < 30 ? bet * Int(1, 6) : 0;
      char text[64];
      std::snprintf(text, sizeof text, "Bet %.0f x %d lines", bet, Int(1, 20));
      Store.Spin(aPlayer, 0, bet, bet, won, 0, text, t);
      if (won > 0 && roll < 12) {
        // Double or nothing on the win.
        t += 2 * sec;
        bool doubled = Int(0, 1) == 1;
        Store.Spin(aPlayer, 1, won, won, doubled ? 2 * won : 0, 0, "Double", t);
      } else if (roll >= 95) {
        double total = 0;
        for (int f = 0; f < 3; ++f) {
          t += 2 * sec;
          double w = Int(0, 3) * bet;
          total += w;
          Store.Spin(aPlayer, 2, 0, 0, w, 0, "Free spin " + std::to_string(f + 1) + " of 3", t);
        }
        t += sec;
        Store.Spin(aPlayer, 3, 0, 0, 0, total, "Free spins total", t);
      } else if (roll >= 90) {
        t += 2 * sec;
        Store.Spin(aPlayer, 4, 0, 0, bet * Int(5, 20), 0, "Bonus game", t);
      }
    }
    if (aEnd) Store.EndGame(aPlayer, t + 5 * sec);
    return t;
  }

  // A visit: a deposit, a game or two, a withdrawal of what is left, leaving.
  TDateTime Visit(std::int32_t aShop, std::int32_t aPlayer, const std::string& aCashier, TDateTime aStart) {
    const double minute = 1.0 / 1440.0;
    Store.StartPlayerSession(aPlayer, aStart);
    Store.Deposit(aShop, aPlayer, Int(1, 10) * 50, aCashier, aStart + minute);
    TDateTime t = PlayGame(aPlayer, aStart + 2 * minute, Int(15, 40), true);
    if (Int(0, 2) > 0) t = PlayGame(aPlayer, t + minute, Int(10, 25), true);
    Store.Withdraw(aShop, aPlayer, 0, aCashier, t + minute);
    Store.EndPlayerSession(aPlayer, t + 2 * minute);
    return t + 2 * minute;
  }
};
}  // namespace

void SeedDemoNetwork(TServerStore& aStore) {
  TDemo d{aStore};
  // One transaction: a crash while seeding leaves an empty store, seeded again
  // at the next start, never half a network.
  TSqlTransaction all(aStore.Db());

  TDateTime now = NowDateTime();
  TDateTime today = std::floor(now);
  const double hour = 1.0 / 24.0, minute = 1.0 / 1440.0;

  std::int32_t std1 = aStore.AddPackage("Standard", "Classic slots");
  std::int32_t prem = aStore.AddPackage("Premium", "Classic and video slots");
  aStore.AddPackage("VIP", "Every game");
  std::int32_t rtp92 = aStore.AddRTPLevel("92%", "Return to player 92%");
  std::int32_t rtp94 = aStore.AddRTPLevel("94%", "Return to player 94%");
  std::int32_t rtp96 = aStore.AddRTPLevel("96%", "Return to player 96%");

  std::int32_t top = aStore.AddManager(0, "manager", "manager1");
  std::int32_t north = aStore.AddManager(top, "manager-north", "manager1");
  std::int32_t south = aStore.AddManager(top, "manager-south", "manager1");

  // Shops start their first shift three days ago.
  TDateTime first = today - 3 + 9 * hour;
  struct TShopSeed {
    std::int32_t Owner;
    const char* Name;
    std::int32_t Package, RTP;
    bool Unlimited;
    double Credit;
    const char* Cashier;
  };
  const TShopSeed seeds[] = {
      {top, "Central Hall", prem, rtp94, false, 60000, "cashier"},
      {north, "Lucky Star", prem, rtp96, true, 0, "cashier-lucky"},
      {north, "Golden Reel", std1, rtp92, false, 25000, "cashier-golden"},
      {south, "Diamond Club", std1, rtp94, false, 15000, "cashier-diamond"},
      {south, "Silver Coin", std1, rtp92, false, 9000, "cashier-silver"},
  };
  std::vector<std::int32_t> shops;
  std::vector<std::string> cashiers;
  std::vector<std::vector<std::int32_t>> players(5);
  int n = 0;
  for (int s = 0; s < 5; ++s) {
    const auto& z = seeds[s];
    shops.push_back(aStore.AddShop(z.Owner, z.Name, z.Package, z.RTP, z.Unlimited, z.Credit, first));
    aStore.AddCashier(shops.back(), z.Cashier, "cashier1");
    cashiers.push_back(z.Cashier);
    for (int p = 0; p < 6; ++p) {
      char name[32];
      std::snprintf(name, sizeof name, "player%02d", ++n);
      players[s].push_back(aStore.AddPlayer(shops.back(), name, d.Int(0, 4) * 25));
    }
  }

  // Three days of history: visits through the day, the shift closed at night.
  const char* notes[] = {"", "Quiet day", "Cash counted, all in order", "Handed over to the night cashier"};
  for (int day = 3; day >= 1; --day) {
    for (int s = 0; s < 5; ++s) {
      TDateTime t = today - day + 10 * hour + d.Int(0, 30) * minute;
      for (int v = 0; v < 4; ++v) {
        std::int32_t p = players[s][d.Int(0, 5)];
        t = d.Visit(shops[s], p, cashiers[s], t) + d.Int(20, 90) * minute;
      }
      aStore.CloseShift(shops[s], notes[(day + s) % 4], today - day + 22 * hour);
    }
  }

  // Today: the first shop and the unlimited shop are busy; games are running.
  TDateTime start = now - 2 * hour;
  for (int s : {0, 1}) {
    for (int p = 0; p < 4; ++p) {
      std::int32_t player = players[s][p];
      TDateTime t = start + (p * 10 + s * 3) * minute;
      aStore.StartPlayerSession(player, t);
      aStore.Deposit(shops[s], player, (p + 1) * 100, cashiers[s], t + minute);
      t = d.PlayGame(player, t + 2 * minute, 20, true);
      if (p < 3) d.PlayGame(player, t + minute, 10 + p * 5, false);
    }
    // One finished visit with a withdrawal in today's shift.
    d.Visit(shops[s], players[s][5], cashiers[s], start - hour);
  }
  // A player online at a quieter shop, without a game.
  aStore.StartPlayerSession(players[2][0], now - 30 * minute);

  // Blocked last: the history above was booked while it was open.
  aStore.SetShopEnabled(shops[3], false);

  aStore.SetInstallation("demo", {"manager", "cashier"});
  all.Commit();
}
