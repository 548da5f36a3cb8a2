/*
 * Keeps a background answer to whether the store responds. The constructor starts a thread that
 * calls Probe about once a second until the destructor sets FEnd and wakes it. Probe opens a
 * connection only when it has none and runs one count over sessions. It publishes the counts, or
 * the first line of the error, under FLock. Reason and Render read that state from other threads
 * without touching the store, and a failed probe drops its connection so the next one reconnects.
 */
#include "server/ops/StoreHealth.h"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "server/common/ServerLog.h"
#include "server/store/SqlDatabase.h"

namespace {
constexpr auto cProbeEvery = std::chrono::seconds(1);
// A store whose last answer is older than this counts as gone, even while a probe still waits.
constexpr auto cAnswerTooOld = std::chrono::seconds(5);
}  // namespace

// FThread is the last member declared, so it starts only after FStore, the mutex and the condition
// variable exist; Run may use them at once.
TStoreHealth::TStoreHealth(std::string aStore) : FStore(std::move(aStore)), FThread([this] { Run(); }) {}

TStoreHealth::~TStoreHealth() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    // Setting FEnd under FLock means the thread cannot miss the wake between testing its predicate
    // and starting to wait.
    FEnd = true;
  }
  FWake.notify_all();
  // join waits for a probe in flight to finish, and that probe may itself be waiting on the store.
  FThread.join();
}

void TStoreHealth::Run() {
  std::unique_ptr<TSqlDatabase> db;
  std::unique_lock<std::mutex> lock(FLock);
  while (!FEnd) {
    // The lock is released around Probe so that Reason and Render never wait on a slow store.
    lock.unlock();
    Probe(db);
    lock.lock();
    // The predicate returns at once if FEnd was set during the probe; otherwise the wait lasts up
    // to cProbeEvery.
    FWake.wait_for(lock, cProbeEvery, [this] { return FEnd; });
  }
}

void TStoreHealth::Probe(std::unique_ptr<TSqlDatabase>& aDb) {
  std::string problem;
  long long held = -1, restorable = -1;
  try {
    // Never a new empty file where the store went.
    if (!aDb && !IsPostgresUrl(FStore) && ::access(FStore.c_str(), F_OK) != 0)
      throw std::runtime_error("no file " + FStore);
    // A connection that worked is reused; after a failure aDb is null and a new one is opened.
    if (!aDb) aDb = std::make_unique<TSqlDatabase>(FStore);
    // Rows with a non-zero connection_id count as held and rows with zero as restorable; COALESCE
    // gives 0 and 0 for an empty table.
    TSqlStatement st(*aDb,
                     "SELECT COALESCE(SUM(CASE WHEN connection_id <> 0 THEN 1 ELSE 0 END), 0), "
                     "COALESCE(SUM(CASE WHEN connection_id = 0 THEN 1 ELSE 0 END), 0) FROM sessions");
    if (st.Step()) {
      held = st.Int64(0);
      restorable = st.Int64(1);
    }
  } catch (const std::exception& e) {
    problem = e.what();
    // Only the first line of the error is kept, so the log line and Reason stay on one line.
    const auto end = problem.find('\n');
    if (end != std::string::npos) problem.resize(end);
    aDb.reset();  // a new connection next time
  }
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(FLock);
    // Logging only on a change gives one line per transition, not one per second; the initial
    // FProblem is non-empty, so the first successful probe logs.
    changed = problem != FProblem;
    FProblem = problem;
    // A failure leaves FLastAnswer and the old session counts as they were.
    if (problem.empty()) {
      FLastAnswer = TClock::now();
      FSessionsHeld = held;
      FSessionsRestorable = restorable;
    }
  }
  if (changed)
    ServerLog(problem.empty() ? "health: the store answers" : "health: store unreachable: " + LogText(problem));
}

std::string TStoreHealth::Reason() const {
  // Both flags are atomics, so they are read before FLock is taken.
  if (FStopping) return "stopping";
  if (!FListening) return "starting: not listening yet";
  std::lock_guard<std::mutex> lock(FLock);
  if (!FProblem.empty()) return "store unreachable: " + LogText(FProblem);
  const auto age = TClock::now() - FLastAnswer;
  // This covers a probe that hangs: FProblem stays empty while age grows, e.g. 7 s without an
  // answer gives "no answer for 7 s" (truncated to whole seconds).
  if (age > cAnswerTooOld)
    return "store unreachable: no answer for " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(age).count()) + " s";
  return std::string();
}

void TStoreHealth::Render(std::string& aOut) const {
  long long held, restorable;
  {
    std::lock_guard<std::mutex> lock(FLock);
    held = FSessionsHeld;
    restorable = FSessionsRestorable;
  }
  // Reason takes FLock itself, so it is called only after the block above has released the
  // non-recursive mutex.
  const bool up = Reason().empty();
  aOut +=
      "# HELP shop_server_up Whether this server serves: listening, and its store answers (as /health).\n"
      "# TYPE shop_server_up gauge\nshop_server_up " +
      std::string(up ? "1" : "0") + "\n";
  // -1 means no successful count yet, and the session lines are then left out.
  if (held >= 0) {
    aOut +=
        "# HELP shop_server_sessions Sessions in the store (every instance on it): held by a line, or restorable.\n"
        "# TYPE shop_server_sessions gauge\n"
        "shop_server_sessions{state=\"held\"} " +
        std::to_string(held) + "\nshop_server_sessions{state=\"restorable\"} " + std::to_string(restorable) + "\n";
  }
  if (!IsPostgresUrl(FStore)) {
    struct stat st {};
    // If the -wal file is missing, stat fails and 0 is reported.
    const long long wal = ::stat((FStore + "-wal").c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
    aOut +=
        "# HELP shop_server_store_wal_bytes Size of the SQLite store's write-ahead log file.\n"
        "# TYPE shop_server_store_wal_bytes gauge\nshop_server_store_wal_bytes " +
        std::to_string(wal) + "\n";
  }
}
