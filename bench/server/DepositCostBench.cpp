// What one deposit costs the server in CPU, measured as the process's CPU time (so the
// store's checkpoint thread counts, as the bare transaction's checkpoints inside its commits
// do): the handler (rights, the store's transaction, its sync) and its pushes, each encoded,
// compressed and enciphered once as the network side does, for a shop with 20 cashier
// consoles signed in. Beside it, in the same run, a bare SQLite transaction making the same
// row changes (the player, the player's session, the shop, the booked transaction and its
// journal line) with the same durability (WAL, the log synced before it counts), and the
// deposit's cost with a long current shift, without and with a manager watching. Both report
// user_us and sys_us, the user and kernel CPU per iteration: the kernel's share (the log's
// writes, its sync, SQLite's file locks) is the same for the two at best and moves with the
// machine's load more than the rest does; and faults, the page faults per iteration. The
// deposit reports log_mib too, the size of the store's log at the end: it stays bounded
// although the writes never pause. With a manager watching, the manager's shop push (the whole
// shift) is paced as the server paces it, made on its own thread, whose CPU counts here too:
// watcher_pushes is how many were made in the run, final_state_ms how long after the last
// deposit was answered the push holding the final state was made.
//
//   server_deposit_cost_bench
//   (BM_Deposit arguments: transactions already in the shift, managers signed in, the managers'
//   push interval in milliseconds, 0: every change)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "CodePage.h"
#include "Commands.h"
#include "DebugOutput.h"
#include "Records.h"
#include "Serializer.h"
#include "server/handlers/ServerHandlers.h"
#include "server/net/ServerFrameCodec.h"
#include "server/store/ServerStore.h"
#include "server/store/SqlDatabase.h"

namespace {
constexpr int cCashiers = 20;

// A statement prepared once and run many times.
class TPrepared {
 public:
  TPrepared(sqlite3* aDb, const char* aSql) { sqlite3_prepare_v2(aDb, aSql, -1, &FStmt, nullptr); }
  ~TPrepared() { sqlite3_finalize(FStmt); }
  template <typename... A>
  void Run(const A&... aArgs) {
    sqlite3_reset(FStmt);
    int i = 0;
    (Bind(++i, aArgs), ...);
    while (sqlite3_step(FStmt) == SQLITE_ROW) {
    }
  }

 private:
  void Bind(int aIndex, std::int32_t aValue) { sqlite3_bind_int(FStmt, aIndex, aValue); }
  void Bind(int aIndex, std::int64_t aValue) { sqlite3_bind_int64(FStmt, aIndex, aValue); }
  void Bind(int aIndex, double aValue) { sqlite3_bind_double(FStmt, aIndex, aValue); }
  void Bind(int aIndex, const std::string& aValue) {
    sqlite3_bind_text(FStmt, aIndex, aValue.data(), static_cast<int>(aValue.size()), SQLITE_TRANSIENT);
  }
  sqlite3_stmt* FStmt = nullptr;
};
constexpr int cPlayers = 5;

// User and kernel CPU of the whole process from construction to Report, per iteration.
class TCpuSplit {
 public:
  TCpuSplit() { getrusage(RUSAGE_SELF, &FStart); }
  void Report(benchmark::State& aState) const {
    rusage end{};
    getrusage(RUSAGE_SELF, &end);
    auto us = [](const timeval& a, const timeval& b) {
      return static_cast<double>(b.tv_sec - a.tv_sec) * 1e6 + static_cast<double>(b.tv_usec - a.tv_usec);
    };
    const double n = static_cast<double>(std::max<std::int64_t>(1, aState.iterations()));
    aState.counters["user_us"] = us(FStart.ru_utime, end.ru_utime) / n;
    aState.counters["sys_us"] = us(FStart.ru_stime, end.ru_stime) / n;
    // Page faults: memory handed back to the kernel and taken again shows here first.
    aState.counters["faults"] = static_cast<double>(end.ru_minflt - FStart.ru_minflt) / n;
  }

 private:
  rusage FStart{};
};

// The number of transactions a manager's shop push carries, read from its image without
// decoding the rows: the shop's fields, then the shift's, whose last is the transactions' count.
std::int64_t TransactionsIn(const TBytes& aShop) {
  auto le32 = [&](std::size_t aAt) -> std::int64_t {
    if (aAt + 4 > aShop.size()) return -1;
    std::int32_t v = 0;
    std::memcpy(&v, aShop.data() + aAt, 4);
    return v;
  };
  std::size_t at = 4;                            // ShopID
  at += 4 + static_cast<std::size_t>(le32(at));  // Name
  at += 3 * 8 + 2 * 4 + 4;                       // the balances, Enabled, Unlimit, the shift's byte count
  at += 4 + 4 + 4 * 8;                           // ShiftID, Current, the times and amounts
  at += 4 + static_cast<std::size_t>(le32(at));  // Notes
  return le32(at);
}

// Encodes every push once, as the network side does before queueing it to its lines. Pushes
// arrive from the request and from the managers' pacing thread at once.
class TEncodingSink : public IPushSink {
 public:
  void Push(const std::vector<std::uint64_t>& aConnectionIDs, std::int32_t aCmd, const TBytes& aData) override {
    TncCommand c;
    c.Cmd = aCmd;
    c.Data = aData;
    c.SourceComponentHandler = "ncServer";
    std::lock_guard<std::mutex> lock(FLock);
    benchmark::DoNotOptimize(FCodec.Encode(c));
    Frames += 1;
    Lines += static_cast<long>(aConnectionIDs.size());
    if (aCmd != cmdPushShopInfo || aConnectionIDs.empty() || aConnectionIDs.front() < cFirstManagerLine) return;
    WatcherPushes += 1;
    FWatcherSeen = TransactionsIn(aData);
    FWatcherAt = std::chrono::steady_clock::now();
  }
  // When a manager's shop push carrying aTransactions transactions was made, if one was.
  std::optional<std::chrono::steady_clock::time_point> SeenAt(std::int64_t aTransactions) {
    std::lock_guard<std::mutex> lock(FLock);
    if (FWatcherSeen != aTransactions) return std::nullopt;
    return FWatcherAt;
  }
  static constexpr std::uint64_t cFirstManagerLine = 1000;
  std::atomic<long> Frames = 0, Lines = 0, WatcherPushes = 0;

 private:
  std::mutex FLock;
  TServerFrameCodec FCodec{Utf8ToAnsi("bench key"), 1 << 20};
  std::int64_t FWatcherSeen = -1;
  std::chrono::steady_clock::time_point FWatcherAt;
};

struct TOneShop {
  std::string File;
  std::unique_ptr<TServerStore> Store;
  std::int32_t Shop = 0, Shift = 0;
  std::vector<std::int32_t> Players;

  explicit TOneShop(long aShiftLength) {
    char name[] = "/tmp/shop-deposit-cost-XXXXXX";
    close(mkstemp(name));
    File = name;
    std::remove(File.c_str());
    Store = std::make_unique<TServerStore>(File);
    std::lock_guard<std::mutex> lock(Store->Mutex());
    TSqlTransaction all(Store->Db());
    std::int32_t top = Store->AddManager(0, "manager", "manager1");
    Shop = Store->AddShop(top, "Shop", Store->AddPackage("Standard", ""), Store->AddRTPLevel("94%", ""), false, 1e12,
                          NowDateTime());
    for (int c = 0; c < cCashiers; ++c) Store->AddCashier(Shop, "cashier-" + std::to_string(c), "cashier1");
    for (int p = 0; p < cPlayers; ++p) Players.push_back(Store->AddPlayer(Shop, "player-" + std::to_string(p), 0));
    Shift = IntOf("SELECT id FROM shifts WHERE shop_id = ?1 AND current = 1");
    TPrepared add(Store->Db().Sqlite(),
                  "INSERT INTO transactions(shift_id, shop_id, player_id, time, manager, string1, deposit) "
                  "VALUES(?1, ?2, ?3, ?4, 'cashier-0', 'Deposit', 1000)");
    for (long i = 0; i < aShiftLength; ++i) add.Run(Shift, Shop, Players[i % cPlayers], NowDateTime());
    all.Commit();
    // The set-up's log is copied into the file now, not by the checkpoints of the measured run.
    sqlite3_wal_checkpoint_v2(Store->Db().Sqlite(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  }
  ~TOneShop() {
    Store.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((File + suffix).c_str());
  }
  std::int32_t IntOf(const char* aSql) {
    TSqlStatement st(Store->Db(), aSql);
    st.BindAll(Shop);
    return st.Step() ? st.Int(0) : 0;
  }
};

std::string Login(TServerHandlers& aHandlers, std::uint64_t aConn, const std::string& aLogin,
                  const std::string& aPassword) {
  TAccount a{aLogin, PasswordDigest(aPassword)};
  return TSerializer::FromBytes<TConnectionSecurity>(
             aHandlers.HandleCommand(TServerConnection{aConn, "bench"}, cmdLogin, TSerializer::ToBytes(a)))
      .sSecurityToken;
}

void BM_Deposit(benchmark::State& state) {
  SetDebugOutputSink([](const std::string&) {});
  TOneShop net(state.range(0));
  TEncodingSink sink;
  TServerConfig config;
  config.Key = "bench key";
  config.WatcherPushInterval = std::chrono::milliseconds(state.range(2));
  TServerHandlers handlers(*net.Store, config, &sink);
  for (int m = 0; m < state.range(1); ++m) Login(handlers, TEncodingSink::cFirstManagerLine + m, "manager", "manager1");
  std::string token;
  for (int c = cCashiers - 1; c >= 0; --c) token = Login(handlers, 1 + c, "cashier-" + std::to_string(c), "cashier1");
  int n = 0;
  auto deposit = [&] {
    TApplyTransactionData t;
    t.csConnection.sSecurityToken = token;
    t.tdTransaction.ID = net.Players[n++ % cPlayers];
    t.tdTransaction.Amount = 10;
    benchmark::DoNotOptimize(
        handlers.HandleCommand(TServerConnection{1, "bench"}, cmdDeposit, TSerializer::ToBytes(t)));
  };
  if (state.range(1) > 0) {
    // The manager has been watching: the shift's rows are in memory and encoded once already.
    deposit();
    const auto start = std::chrono::steady_clock::now();
    while (sink.WatcherPushes == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sink.Frames = sink.Lines = sink.WatcherPushes = 0;
  TCpuSplit cpu;
  for (auto _ : state) deposit();
  cpu.Report(state);
  const auto end = std::chrono::steady_clock::now();
  if (state.range(1) > 0) {
    // How long after the last deposit was answered the manager holds the shop's final state.
    const std::int64_t final = state.range(0) + n;
    while (!sink.SeenAt(final) && std::chrono::steady_clock::now() - end < std::chrono::seconds(10))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (auto at = sink.SeenAt(final))
      state.counters["final_state_ms"] = std::max(0.0, std::chrono::duration<double, std::milli>(*at - end).count());
    else
      state.SkipWithError("the manager never saw the final state");
  }
  const double count = static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
  state.counters["frames_per_deposit"] = static_cast<double>(sink.Frames) / count;
  state.counters["pushes_per_deposit"] = static_cast<double>(sink.Lines) / count;
  state.counters["watcher_pushes"] = static_cast<double>(sink.WatcherPushes);
  struct stat log {};
  if (stat((net.File + "-wal").c_str(), &log) == 0)
    state.counters["log_mib"] = static_cast<double>(log.st_size) / (1 << 20);
  SetDebugOutputSink(nullptr);
}

// The same row changes as a deposit, by hand on one connection with the statements
// prepared once: read the player and the shop, move the player's money, its session's
// deposits and the shop's totals, book the transaction and its journal line, commit and
// sync the log. Measured at the same shift lengths as the deposit, so what a longer shift
// costs SQLite itself (deeper trees, more pages per commit) shows on both sides.
void BM_BareSqliteDeposit(benchmark::State& state) {
  TOneShop net(state.range(0));
  const std::int32_t session = [&] {
    std::lock_guard<std::mutex> lock(net.Store->Mutex());
    net.Store->StartPlayerSession(net.Players[0], NowDateTime());
    return net.IntOf("SELECT session_id FROM players WHERE shop_id = ?1 LIMIT 1");
  }();
  net.Store.reset();
  sqlite3* db = nullptr;
  // Opened as the store opens its connection: no mutex of its own (one thread uses it).
  sqlite3_open_v2(net.File.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
  const int wal = open((net.File + "-wal").c_str(), O_RDWR | O_CLOEXEC);
  {
    TPrepared player(db, "SELECT shop_id, session_id FROM players WHERE id = ?1 AND deleted = 0");
    TPrepared shop(db, "SELECT unlimited, credit, enabled FROM shops WHERE id = ?1 AND deleted = 0");
    TPrepared money(db, "UPDATE players SET money = money + ?1 WHERE id = ?2");
    TPrepared deposits(db, "UPDATE player_sessions SET deposits = deposits + ?1 WHERE id = ?2");
    TPrepared totals(db,
                     "UPDATE shops SET balance_in = balance_in + ?1, credit = credit - CASE WHEN unlimited = 0 "
                     "THEN ?1 ELSE 0 END WHERE id = ?2");
    TPrepared book(db,
                   "INSERT INTO transactions(shift_id, shop_id, player_id, time, manager, string1, deposit) "
                   "VALUES(?1, ?2, ?3, ?4, 'cashier-0', 'Deposit', ?5)");
    TPrepared journal(db,
                      "INSERT INTO journal(time_ms, actor, actor_account_id, peer, action, shop_id, account, amount, "
                      "before, after, transaction_id, count, detail) "
                      "VALUES(?1, ?2, ?3, ?4, 'deposit', ?5, ?6, ?7, ?8, ?9, ?10, 1, '')");
    TPrepared begin(db, "BEGIN IMMEDIATE"), commit(db, "COMMIT");
    const std::string actor = "cashier-0", peer = "127.0.0.1:40000 #1", account = "player-0";
    std::int64_t balance = 0;  // hundredths, as the store keeps them
    TCpuSplit cpu;
    for (auto _ : state) {
      begin.Run();
      player.Run(net.Players[0]);
      shop.Run(net.Shop);
      money.Run(1000, net.Players[0]);
      deposits.Run(1000, session);
      totals.Run(1000, net.Shop);
      book.Run(net.Shift, net.Shop, net.Players[0], NowDateTime(), 1000);
      journal.Run(static_cast<std::int64_t>(std::time(nullptr)) * 1000, actor, 1, peer, net.Shop, account, 1000,
                  balance, balance + 1000, static_cast<std::int64_t>(sqlite3_last_insert_rowid(db)));
      balance += 1000;
      commit.Run();
      fdatasync(wal);
    }
    cpu.Report(state);
  }
  close(wal);
  sqlite3_close(db);
}
}  // namespace

BENCHMARK(BM_BareSqliteDeposit)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond)->Arg(100)->Arg(100000);
// The server's interval is 500 ms; beside it the same shop at 250 ms, and the reference for the
// paced ones: every change pushed to the manager, built by the request itself.
BENCHMARK(BM_Deposit)
    ->MeasureProcessCPUTime()
    ->Args({100, 0, 500})
    ->Args({100000, 0, 500})
    ->Args({1000000, 0, 500})
    ->Args({100, 1, 500})
    ->Args({100000, 1, 500})
    ->Args({100000, 1, 250})
    ->Args({100000, 1, 0})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
