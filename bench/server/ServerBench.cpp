// N consoles (link clients, one thread each) signed in as cashiers of 20 shops
// without limit, each doing deposits back to back for a fixed time, while every
// deposit pushes player and shop updates to all cashiers of its shop and to the
// top manager. Reports requests per second and the 99th percentile latency.
//
//   server_deposits_bench --benchmark_filter=Deposits
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "CodePage.h"
#include "Commands.h"
#include "CountingConsole.h"
#include "DebugOutput.h"
#include "Records.h"
#include "Serializer.h"
#include "ncSources.h"
#include "server/app/ShopServer.h"
#include "server/store/ServerStore.h"
#include "server/store/SqlDatabase.h"

namespace {
// 20 shops with 10 cashiers each give 200 distinct cashier logins; a console count above 200
// reuses logins.
constexpr int cShops = 20;
constexpr int cCashiersPerShop = 10;
constexpr int cPlayersPerShop = 5;
const char* cKey = "bench key";

// Builds a store in a temporary file, fills it with the chain, and starts an in-process server on
// a loopback port chosen by the system.
struct TBenchNetwork {
  std::string File;
  std::unique_ptr<TServerStore> Store;
  std::unique_ptr<TShopServer> Server;

  TBenchNetwork() {
    char name[] = "/tmp/shop-server-bench-XXXXXX";
    // mkstemp only reserves a unique name. The file is removed again so that TServerStore creates
    // the database itself.
    int fd = mkstemp(name);
    close(fd);
    File = name;
    std::remove(File.c_str());
    Store = std::make_unique<TServerStore>(File);
    // All inserts share one transaction, committed only after every shop is filled.
    TSqlTransaction all(Store->Db());
    std::int32_t pkg = Store->AddPackage("Standard", "");
    std::int32_t rtp = Store->AddRTPLevel("94%", "");
    std::int32_t top = Store->AddManager(0, "manager", "manager1");
    for (int s = 0; s < cShops; ++s) {
      std::int32_t shop = Store->AddShop(top, "Shop " + std::to_string(s), pkg, rtp, true, 0, NowDateTime());
      for (int c = 0; c < cCashiersPerShop; ++c)
        Store->AddCashier(shop, "cashier-" + std::to_string(s) + "-" + std::to_string(c), "cashier1");
      for (int p = 0; p < cPlayersPerShop; ++p)
        Store->AddPlayer(shop, "player-" + std::to_string(s) + "-" + std::to_string(p), 0);
    }
    all.Commit();
    TServerConfig config;
    config.Key = cKey;
    Server = std::make_unique<TShopServer>(*Store, config);
    Server->Start("127.0.0.1", 0);
  }
  ~TBenchNetwork() {
    // The server goes before the store it was built on.
    Server.reset();
    Store.reset();
    // Removes the database together with its -wal and -shm side files.
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((File + suffix).c_str());
  }
};

// ExecCommand blocks until the answer arrives; the token is read out of the returned
// TConnectionSecurity.
std::string Login(TncClientSource& aConsole, const std::string& aLogin, const std::string& aPassword) {
  TAccount a{aLogin, PasswordDigest(aPassword)};
  return TSerializer::FromBytes<TConnectionSecurity>(aConsole.ExecCommand(cmdLogin, TSerializer::ToBytes(a)))
      .sSecurityToken;
}

void BM_Deposits(benchmark::State& state) {
  SetDebugOutputSink([](const std::string&) {});
  const int consoles = static_cast<int>(state.range(0));
  const auto runFor = std::chrono::milliseconds(state.range(1));
  TBenchNetwork net;
  std::atomic<long> pushes{0};
  // The manager's console adds to the same counter as the cashiers, so pushes_per_s includes the
  // pushes delivered to the manager.
  auto manager = CountingConsole(net.Server->BoundPort(), cKey, pushes);
  Login(*manager, "manager", "manager1");

  for (auto _ : state) {
    std::mutex lock;
    std::vector<double> latencies;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<long> failed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < consoles; ++i) {
      threads.emplace_back([&, i] {
        // Maps thread i to a cashier: i = 37 gives shop 17, cashier 1. With 200 threads each
        // cashier login is used once.
        int shop = i % cShops, cashier = (i / cShops) % cCashiersPerShop;
        auto console = CountingConsole(net.Server->BoundPort(), cKey, pushes);
        std::string token =
            Login(*console, "cashier-" + std::to_string(shop) + "-" + std::to_string(cashier), "cashier1");
        auto players = TSerializer::FromBytes<TAdminPlayersInfos>(
                           console->ExecCommand(cmdGetPlayersInfo, TSerializer::ToBytes(TConnectionSecurity{token})))
                           .Items;
        std::vector<double> mine;
        // Sign-in and the players list happen before the barrier, so setup time is not measured;
        // the main thread sets go only once every thread is ready.
        ++ready;
        while (!go) std::this_thread::yield();
        auto end = std::chrono::steady_clock::now() + runFor;
        // Each thread times its own runFor from the moment it sees go.
        for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
          TApplyTransactionData t;
          t.csConnection.sSecurityToken = token;
          t.tdTransaction.ID = players[n % players.size()].PlayerID;
          t.tdTransaction.Amount = 10;
          auto start = std::chrono::steady_clock::now();
          try {
            console->ExecCommand(cmdDeposit, TSerializer::ToBytes(t));
          } catch (...) {
            ++failed;
            continue;
          }
          mine.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        // Each thread merges its samples under the lock only once, after its loop.
        std::lock_guard<std::mutex> g(lock);
        latencies.insert(latencies.end(), mine.begin(), mine.end());
      });
    }
    while (ready < consoles) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The snapshot limits pushes_per_s to pushes arriving after every console is set up.
    long pushesBefore = pushes;
    auto start = std::chrono::steady_clock::now();
    go = true;
    for (auto& t : threads) t.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::sort(latencies.begin(), latencies.end());
    // With 1000 samples the index is 990; min keeps the index in range for small counts.
    double p99 = latencies.empty() ? 0 : latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    double p50 = latencies.empty() ? 0 : latencies[latencies.size() / 2];
    // Only deposits that succeeded are counted in the rate.
    state.counters["req_per_s"] = latencies.size() / seconds;
    state.counters["p50_ms"] = p50;
    state.counters["p99_ms"] = p99;
    state.counters["pushes_per_s"] = (pushes - pushesBefore) / seconds;
    state.counters["failed"] = static_cast<double>(failed);
  }
  manager.reset();
  net.Server->Stop();
  SetDebugOutputSink(nullptr);
}
}  // namespace

// The same deposit without the network: the handler, the store transaction
// (synced to disk) and the encoding of the pushes for 10 cashiers and a manager.
class TDiscardPushes : public IPushSink {
 public:
  // Counts one push per recipient connection instead of one per call.
  void Push(const std::vector<std::uint64_t>& aConnectionIDs, std::int32_t, const TBytes&) override {
    Count += static_cast<long>(aConnectionIDs.size());
  }
  std::atomic<long> Count = 0;  // the managers' paced pushes come from a thread of their own
};

// Stops the network server and drives TServerHandlers directly, with pushes going to a counting
// sink.
void BM_DepositHandler(benchmark::State& state) {
  SetDebugOutputSink([](const std::string&) {});
  TBenchNetwork net;
  net.Server->Stop();
  TDiscardPushes sink;
  TServerConfig config;
  config.Key = cKey;
  TServerHandlers handlers(*net.Store, config, &sink);
  auto login = [&](std::uint64_t aConn, const std::string& aLogin, const std::string& aPassword) {
    TAccount a{aLogin, PasswordDigest(aPassword)};
    return TSerializer::FromBytes<TConnectionSecurity>(
               handlers.HandleCommand(TServerConnection{aConn, "bench"}, cmdLogin, TSerializer::ToBytes(a)))
        .sSecurityToken;
  };
  // Signs in the manager and nine other cashiers of shop 0 on made-up connection IDs, so each
  // deposit has recipients to push to. Connection 1 carries the cashier being measured.
  login(1000, "manager", "manager1");
  for (int c = 1; c < cCashiersPerShop; ++c) login(100 + c, "cashier-0-" + std::to_string(c), "cashier1");
  std::string token = login(1, "cashier-0-0", "cashier1");
  auto players = TSerializer::FromBytes<TAdminPlayersInfos>(
                     handlers.HandleCommand(TServerConnection{1, "bench"}, cmdGetPlayersInfo,
                                            TSerializer::ToBytes(TConnectionSecurity{token})))
                     .Items;
  int n = 0;
  for (auto _ : state) {
    TApplyTransactionData t;
    t.csConnection.sSecurityToken = token;
    // Deposits cycle through the shop's players in turn.
    t.tdTransaction.ID = players[n++ % players.size()].PlayerID;
    t.tdTransaction.Amount = 10;
    benchmark::DoNotOptimize(
        handlers.HandleCommand(TServerConnection{1, "bench"}, cmdDeposit, TSerializer::ToBytes(t)));
  }
  state.counters["req_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // max with 1 avoids dividing by zero when no iteration ran.
  state.counters["pushes_per_deposit"] =
      static_cast<double>(sink.Count) / std::max<std::int64_t>(1, state.iterations());
  SetDebugOutputSink(nullptr);
}
BENCHMARK(BM_DepositHandler)->UseRealTime()->Unit(benchmark::kMillisecond);

// Arguments: consoles, milliseconds of deposits.
BENCHMARK(BM_Deposits)->Args({1, 2000})->Args({200, 3000})->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
