// Deposits per second and their latency through real shop-server processes, side by side for the
// stores: one instance on SQLite, one on PostgreSQL, two instances on one PostgreSQL. N cashier
// consoles (one thread and one link each, spread over the shops and, with two instances, over
// both) deposit back to back for a fixed time while every deposit pushes to the cashiers of its
// shop. Afterwards the players' balances are read back: every confirmed deposit must be booked
// exactly once ("unbooked" counts the cents that are missing or extra).
//
// First, on the same private cluster (the same settings: fsync and synchronous_commit on) and
// with as many clients as there are cashiers, PostgreSQL's own pgbench (Debian's
// postgresql-<version>) runs its tpcb-like and simple-update scripts for as long; each store's
// run then prints its deposits per second against both (vs_tpcb_like, vs_simple_update). The
// pgbench database has scale 8, a branch per shop of the chain.
//
// Beside each rate stands the CPU it cost, in microseconds per deposit (per transaction for
// pgbench): cpu_pg_us the cluster's processes (the postmaster, its backends, those that ended),
// cpu_server_us the shop-server processes, cpu_load_us this process's consoles (pgbench's own
// process for pgbench). The machine's load average is printed with them (load_1m).
//
//   server_store_bench --benchmark_filter=SQLite
//   (arguments: cashiers, milliseconds of deposits)
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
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

extern "C" char** environ;

// CPU seconds (user and system) of process aPid from /proc; with aReaped also those of its
// children that ended and were waited for. 0 when the process is gone.
double ProcessCpu(pid_t aPid, bool aReaped = false) {
  std::ifstream in("/proc/" + std::to_string(aPid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  // From field 3 (state) on: utime is field 14, stime 15, cutime 16, cstime 17.
  std::vector<std::string> f;
  for (std::string v; f.size() < 15 && fields >> v;) f.push_back(v);
  if (f.size() < 15) return 0;
  double ticks = std::stod(f[11]) + std::stod(f[12]);
  if (aReaped) ticks += std::stod(f[13]) + std::stod(f[14]);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The parent process of aPid (0 when gone).
pid_t ParentOf(pid_t aPid) {
  std::ifstream in("/proc/" + std::to_string(aPid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string state;
  pid_t parent = 0;
  fields >> state >> parent;
  return parent;
}

// CPU seconds of the PostgreSQL cluster: the postmaster with the backends it reaped, and every
// process it runs now.
double ClusterCpu() {
  const pid_t postmaster = TPostgresCluster::Shared().PostmasterPid();
  if (postmaster <= 0) return 0;
  double cpu = ProcessCpu(postmaster, true);
  if (DIR* dir = opendir("/proc")) {
    while (dirent* e = readdir(dir)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid > 0 && ParentOf(pid) == postmaster) cpu += ProcessCpu(pid);
    }
    closedir(dir);
  }
  return cpu;
}

double SelfCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double LoadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : 0;
}

// Transactions per second of pgbench's built-in scripts, by script name, as run in this process.
std::map<std::string, double>& PgbenchRates() {
  static std::map<std::string, double> rates;
  return rates;
}

// Runs aArgs[0] (a full path) and gives back what it wrote (standard output and error); throws
// when it cannot start or does not end with 0.
// aCpu, when given, receives the program's CPU seconds.
std::string RunProgram(const std::vector<std::string>& aArgs, double* aCpu = nullptr) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (const auto& a : aArgs) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(out[0]);
  if (spawned != 0) throw std::runtime_error("cannot start " + aArgs[0]);
  int status = 0;
  rusage used{};
  wait4(pid, &status, 0, &used);
  if (aCpu)
    *aCpu = static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
            static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(aArgs[0] + " failed: " + text.substr(text.size() > 2000 ? text.size() - 2000 : 0));
  return text;
}

// pgbench's script aScript with aClients clients for aMilliseconds on a fresh database of the
// cluster the stores use.
void BM_Pgbench(benchmark::State& state, const std::string& aScript) {
  const int clients = static_cast<int>(state.range(0));
  const std::string seconds = std::to_string(std::max<std::int64_t>(1, state.range(1) / 1000));
  try {
    TPostgresCluster& cluster = TPostgresCluster::Shared();
    cluster.Start();
    const std::string url = cluster.CreateDatabase();
    // postgresql://user@/name?host=...: the database's name.
    const auto at = url.find("@/") + 2;
    const std::string database = url.substr(at, url.find('?', at) - at);
    const std::vector<std::string> connect = {"-h", cluster.SocketDir(), "-p", std::to_string(cluster.Port()),
                                              "-U", cluster.User()};
    const std::string pgbench = TPostgresCluster::BinDir() + "/pgbench";
    double pgbenchCpu = 0;
    auto run = [&](std::vector<std::string> aArgs) {
      aArgs.insert(aArgs.begin(), pgbench);
      aArgs.insert(aArgs.end(), connect.begin(), connect.end());
      aArgs.push_back(database);
      return RunProgram(aArgs, &pgbenchCpu);
    };
    run({"-i", "-q", "-s", std::to_string(cShops)});
    for (auto _ : state) {
      const double pgBefore = ClusterCpu();
      const std::string text = run({"-n", "-b", aScript, "-c", std::to_string(clients), "-j", "2", "-T", seconds});
      const double pgCpu = ClusterCpu() - pgBefore;
      state.counters["load_1m"] = LoadAverage();
      std::smatch tps, latency;
      if (!std::regex_search(text, tps, std::regex(R"(tps = ([0-9.]+))")))
        throw std::runtime_error("no tps in pgbench's output: " + text);
      PgbenchRates()[aScript] = std::stod(tps[1]);
      state.counters["tps"] = std::stod(tps[1]);
      std::smatch count;
      if (std::regex_search(text, count, std::regex(R"(transactions actually processed: ([0-9]+))"))) {
        const double transactions = std::max(1.0, std::stod(count[1]));
        state.counters["cpu_pg_us"] = pgCpu * 1e6 / transactions;
        state.counters["cpu_load_us"] = pgbenchCpu * 1e6 / transactions;
      }
      if (std::regex_search(text, latency, std::regex(R"(latency average = ([0-9.]+) ms)")))
        state.counters["latency_avg_ms"] = std::stod(latency[1]);
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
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
    auto serversCpu = [&] {
      double cpu = 0;
      for (const auto& s : servers) cpu += ProcessCpu(s->Pid());
      return cpu;
    };
    const double pgBefore = aStore == skPostgres ? ClusterCpu() : 0, serverBefore = serversCpu(),
                 selfBefore = SelfCpu();
    const auto start = TClock::now();
    go = true;
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
    const double pgCpu = aStore == skPostgres ? ClusterCpu() - pgBefore : 0, serverCpu = serversCpu() - serverBefore,
                 selfCpu = SelfCpu() - selfBefore;
    state.counters["load_1m"] = LoadAverage();
    const long pushesDuring = pushes - pushesBefore;
    const std::int64_t after = PlayersCents(ports, pushes);

    std::sort(latencies.begin(), latencies.end());
    state.counters["deposits_per_s"] = static_cast<double>(latencies.size()) / seconds;
    state.counters["p50_ms"] = Percentile(latencies, 0.50);
    state.counters["p99_ms"] = Percentile(latencies, 0.99);
    state.counters["pushes_per_s"] = static_cast<double>(pushesDuring) / seconds;
    state.counters["failed"] = static_cast<double>(failed);
    const double deposits = std::max<double>(1, static_cast<double>(latencies.size()));
    state.counters["cpu_pg_us"] = pgCpu * 1e6 / deposits;
    state.counters["cpu_server_us"] = serverCpu * 1e6 / deposits;
    state.counters["cpu_load_us"] = selfCpu * 1e6 / deposits;
    state.counters["unbooked"] = static_cast<double>(
        static_cast<std::int64_t>(latencies.size()) * std::llround(cAmount * 100) - (after - before));
    for (const auto& [script, rate] : PgbenchRates()) {
      std::string name = "vs_" + script;
      std::replace(name.begin(), name.end(), '-', '_');
      if (rate > 0) state.counters[name] = state.counters["deposits_per_s"] / rate;
    }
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

// PostgreSQL's own load first, with as many clients as the stores' cashiers and for as long.
BENCHMARK_CAPTURE(BM_Pgbench, tpcb_like, std::string("tpcb-like"))
    ->Args({16, 5000})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pgbench, simple_update, std::string("simple-update"))
    ->Args({16, 5000})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

STORE_BENCHMARK(SQLite_one_instance, skSQLite, 1);
STORE_BENCHMARK(PostgreSQL_one_instance, skPostgres, 1);
STORE_BENCHMARK(PostgreSQL_two_instances, skPostgres, 2);

BENCHMARK_MAIN();
