// Deposits per second and their latency through real shop-server processes, side by side for the
// stores: one instance on SQLite, one on PostgreSQL, two instances on one PostgreSQL. N cashier
// consoles (one thread and one link each, spread over the shops and, with two instances, over
// both) deposit back to back for a fixed time while every deposit pushes to the cashiers of its
// shop. Afterwards the players' balances are read back: every confirmed deposit must be booked
// exactly once ("unbooked" counts the cents that are missing or extra).
//
//   server_store_bench --benchmark_filter=SQLite
//   (arguments: cashiers, milliseconds of deposits)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CodePage.h"
#include "Commands.h"
#include "CountingConsole.h"
#include "DebugOutput.h"
#include "PostgresCluster.h"
#include "Records.h"
#include "Serializer.h"
#include "ServerProcess.h"
#include "ServerStore.h"
#include "SqlDatabase.h"
#include "ncSources.h"

namespace {
using TClock = std::chrono::steady_clock;
constexpr int cShops = 8;
constexpr int cCashiersPerShop = 8;
constexpr int cPlayersPerShop = 5;
constexpr double cAmount = 10;

enum TStoreKind { skSQLite, skPostgres };

double Percentile(std::vector<double>& aSorted, double aFraction) {
  if (aSorted.empty()) return 0;
  return aSorted[std::min(aSorted.size() - 1, static_cast<std::size_t>(aSorted.size() * aFraction))];
}

// The chain the cashiers work in: shops with a large balance, their cashiers and players.
void SeedChain(const std::string& aDb) {
  TServerStore store(aDb);
  std::lock_guard<std::mutex> lock(store.Mutex());
  TSqlTransaction all(store.Db());
  const std::int32_t pkg = store.AddPackage("Standard", "");
  const std::int32_t rtp = store.AddRTPLevel("94%", "");
  const std::int32_t top = store.AddManager(0, "top", "manager1");
  for (int s = 0; s < cShops; ++s) {
    const std::int32_t shop = store.AddShop(top, "Shop " + std::to_string(s), pkg, rtp, false, 1e9, NowDateTime());
    for (int c = 0; c < cCashiersPerShop; ++c)
      store.AddCashier(shop, "cashier-" + std::to_string(s) + "-" + std::to_string(c), "cashier1");
    for (int p = 0; p < cPlayersPerShop; ++p)
      store.AddPlayer(shop, "player-" + std::to_string(s) + "-" + std::to_string(p), 0);
  }
  all.Commit();
}

class TCashier {
 public:
  TCashier(int aPort, int aShop, int aTill, std::atomic<long>& aPushes)
      : FClient(CountingConsole(aPort, TServerProcess::Key(), aPushes)) {
    TAccount account{"cashier-" + std::to_string(aShop) + "-" + std::to_string(aTill), PasswordDigest("cashier1")};
    FToken = TSerializer::FromBytes<TConnectionSecurity>(FClient->ExecCommand(cmdLogin, TSerializer::ToBytes(account)))
                 .sSecurityToken;
  }

  std::vector<TAdminPlayersInfo> Players() {
    return TSerializer::FromBytes<TAdminPlayersInfos>(
               FClient->ExecCommand(cmdGetPlayersInfo, TSerializer::ToBytes(TConnectionSecurity{FToken})))
        .Items;
  }

  void Deposit(std::int32_t aPlayer) {
    TApplyTransactionData t;
    t.csConnection.sSecurityToken = FToken;
    t.tdTransaction.ID = aPlayer;
    t.tdTransaction.Amount = cAmount;
    const auto answer =
        TSerializer::FromBytes<TBaseResponse>(FClient->ExecCommand(cmdDeposit, TSerializer::ToBytes(t)));
    if (answer.iResponse != cResponseOk) throw std::runtime_error("deposit refused");
  }

 private:
  std::unique_ptr<TncClientSource> FClient;
  std::string FToken;
};

// The cents held by all players, read through one cashier per shop.
std::int64_t PlayersCents(const std::vector<int>& aPorts, std::atomic<long>& aPushes) {
  std::int64_t cents = 0;
  for (int s = 0; s < cShops; ++s) {
    TCashier reader(aPorts[s % aPorts.size()], s, 0, aPushes);
    for (const auto& p : reader.Players()) cents += std::llround(p.PlayerMoney * 100);
  }
  return cents;
}

// Arguments: cashiers (at most shops x cashiers per shop), milliseconds of deposits.
void BM_StoreDeposits(benchmark::State& state, TStoreKind aStore, int aInstances) {
  SetDebugOutputSink([](const std::string&) {});
  const int cashiers = static_cast<int>(state.range(0));
  const auto runFor = std::chrono::milliseconds(state.range(1));

  std::vector<std::unique_ptr<TServerProcess>> servers;
  std::vector<int> ports;
  try {
    for (int i = 0; i < aInstances; ++i) servers.push_back(std::make_unique<TServerProcess>());
    std::string db = servers[0]->DbFile();
    if (aStore == skPostgres) db = TPostgresCluster::Shared().CreateDatabase();
    SeedChain(db);
    for (int i = 0; i < aInstances; ++i) {
      std::vector<std::string> args;
      // After the process's own --db: the last one counts.
      if (aStore == skPostgres) args = {"--db", db};
      if (aInstances > 1) args.insert(args.end(), {"--instance", "bench-" + std::to_string(i)});
      servers[i]->Start(args);
      ports.push_back(servers[i]->Port());
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    SetDebugOutputSink(nullptr);
    return;
  }

  for (auto _ : state) {
    std::atomic<long> pushes{0};
    const std::int64_t before = PlayersCents(ports, pushes);
    std::mutex lock;
    std::vector<double> latencies;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<long> failed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < cashiers; ++i) {
      threads.emplace_back([&, i] {
        const int shop = i % cShops, till = (i / cShops) % cCashiersPerShop;
        TCashier cashier(ports[i % ports.size()], shop, till, pushes);
        const auto players = cashier.Players();
        std::vector<double> mine;
        ++ready;
        while (!go) std::this_thread::yield();
        const auto end = TClock::now() + runFor;
        for (int n = 0; TClock::now() < end; ++n) {
          const auto start = TClock::now();
          try {
            cashier.Deposit(players[(n + i) % players.size()].PlayerID);
          } catch (...) {
            ++failed;
            continue;
          }
          mine.push_back(std::chrono::duration<double, std::milli>(TClock::now() - start).count());
        }
        std::lock_guard<std::mutex> g(lock);
        latencies.insert(latencies.end(), mine.begin(), mine.end());
      });
    }
    while (ready < cashiers) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const long pushesBefore = pushes;
    const auto start = TClock::now();
    go = true;
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
    const long pushesDuring = pushes - pushesBefore;
    const std::int64_t after = PlayersCents(ports, pushes);

    std::sort(latencies.begin(), latencies.end());
    state.counters["deposits_per_s"] = static_cast<double>(latencies.size()) / seconds;
    state.counters["p50_ms"] = Percentile(latencies, 0.50);
    state.counters["p99_ms"] = Percentile(latencies, 0.99);
    state.counters["pushes_per_s"] = static_cast<double>(pushesDuring) / seconds;
    state.counters["failed"] = static_cast<double>(failed);
    state.counters["unbooked"] = static_cast<double>(
        static_cast<std::int64_t>(latencies.size()) * std::llround(cAmount * 100) - (after - before));
  }
  for (auto& s : servers) s->Terminate();
  SetDebugOutputSink(nullptr);
}
}  // namespace

// One run each, the stores side by side: 16 cashiers (two per shop) for 5 s.
#define STORE_BENCHMARK(aName, aStore, aInstances)               \
  BENCHMARK_CAPTURE(BM_StoreDeposits, aName, aStore, aInstances) \
      ->Args({16, 5000})                                         \
      ->Iterations(1)                                            \
      ->UseRealTime()                                            \
      ->Unit(benchmark::kMillisecond)

STORE_BENCHMARK(SQLite_one_instance, skSQLite, 1);
STORE_BENCHMARK(PostgreSQL_one_instance, skPostgres, 1);
STORE_BENCHMARK(PostgreSQL_two_instances, skPostgres, 2);

BENCHMARK_MAIN();
