#include "ServerStore.h"

#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "AuditJournal.h"
#include "Digest.h"
#include "ServerLog.h"
#include "ServerStoreRows.h"
#include "SqlDatabase.h"
#include "WalCheckpointer.h"

TBytes SaltedDigest(const TBytes& aSalt, const TBytes& aDigest) {
  TBytes data(aSalt);
  data.insert(data.end(), aDigest.begin(), aDigest.end());
  return Sha256(data);
}

TBytes PasswordDigest(const std::string& aPasswordUtf8) {
  return Sha256(TBytes(aPasswordUtf8.begin(), aPasswordUtf8.end()));
}

TBytes RandomBytes(std::size_t aCount) {
  TBytes out(aCount);
  std::size_t got = 0;
  while (got < aCount) {
    ssize_t n = getrandom(out.data() + got, aCount - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Exception("The system's random source failed");
    }
    got += static_cast<std::size_t>(n);
  }
  return out;
}

std::string RandomHex(std::size_t aCount) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (auto b : RandomBytes(aCount)) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

TDateTime NowDateTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  double secs = static_cast<double>(ts.tv_sec + local.tm_gmtoff) + ts.tv_nsec / 1e9;
  return secs / 86400.0 + 25569.0;
}

TServerStore::TServerStore(const std::string& aName)
    : FDb(std::make_unique<TSqlDatabase>(aName)),
      FJournal(std::make_unique<TAuditJournal>(*FDb)),
      FFileName(FDb->Name()),
      FOpenedAs(aName),
      // Several servers may work on one PostgreSQL store; an SQLite file has one (its lock).
      FShared(FDb->IsPostgres()) {
  if (FDb->IsPostgres()) {
    CreatePostgresSchema();
    return;
  }
  // WAL: readers never block the writer and a crash never leaves half a
  // transaction. NORMAL: SQLite syncs the log only at checkpoints; every
  // answer waits for WaitDurable, so a movement a console saw is on disk.
  FDb->ExecScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
  CreateSchema();
  // Checkpoints run beside the requests, never inside a commit; the writer catches up
  // only when writes never pause. A log that grew all the same (a long read held it) is
  // cut back when it starts afresh.
  FDb->ExecScript("PRAGMA wal_autocheckpoint=0; PRAGMA journal_size_limit=67108864;");
  // A write inside a savepoint keeps its statement journal in a 64 KiB block it frees
  // at the release. glibc gives a freed top of the heap over 128 KiB back to the kernel
  // and faults it in again at the next allocation: once the heap's top lies there, a
  // quarter of every movement's CPU goes to page faults. These are the limits glibc's
  // own adjustment reaches in a process that has freed large blocks; each arena keeps up
  // to 64 MiB freed at its top (process-wide; this is the server's process).
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  FCheckpointer = std::make_unique<TWalCheckpointer>(aName);
  FCheckpointer->WatchWriter(FDb->Sqlite());
}

void TServerStore::RequireWritable() {
  if (FDb->IsPostgres()) {
    TSqlStatement st(*FDb, "SELECT pg_is_in_recovery(), current_setting('transaction_read_only')");
    st.Step();
    if (st.Int(0) != 0) throw ESqlError("The store " + FFileName + " is a standby (read-only)");
    if (st.Text(1) == "on") throw ESqlError("The store " + FFileName + " is read-only");
    return;
  }
  if (sqlite3_db_readonly(FDb->Sqlite(), "main") == 1) throw ESqlError("The store " + FFileName + " is read-only");
  // Taking the write lock needs the log and its index beside the file.
  TSqlTransaction probe(*FDb);
}

TServerStore::~TServerStore() {
  FCheckpointer.reset();
  if (FLogHandle >= 0) close(FLogHandle);
}

std::uint64_t TServerStore::MarkCommitted() {
  if (FDb->IsPostgres()) return 0;
  auto n = static_cast<std::uint64_t>(sqlite3_total_changes64(FDb->Sqlite()));
  std::uint64_t seen = FCommitted.load();
  while (seen < n && !FCommitted.compare_exchange_weak(seen, n)) {
  }
  return n;
}

void TServerStore::StopOnFailedSync(int aErrno) {
  // After a failed sync the kernel may have dropped the unsynced pages: what
  // the store holds is unknown, and a retried sync can report success over
  // lost data. Nothing unsynced was confirmed; the supervisor restarts the
  // server on whatever the disk kept.
  ServerLog("cannot sync the store's log " + FFileName + "-wal: " + std::strerror(aErrno) +
            "; stopping without confirming what it holds");
  std::_Exit(cExitStoreSyncFailed);
}

void TServerStore::WaitDurable(std::uint64_t aChangeCount) {
  if (FDb->IsPostgres()) return;
  std::unique_lock<std::mutex> lock(FSyncLock);
  while (FSynced < aChangeCount) {
    if (FSyncing) {
      FSyncDone.wait(lock);
      continue;
    }
    // Everything committed up to now is in the log file: one sync covers it,
    // for this request and for every request that waits meanwhile.
    FSyncing = true;
    std::uint64_t target = FCommitted.load();
    lock.unlock();
    bool ok = true;
    if (FLogHandle < 0) {
      FLogHandle = open((FFileName + "-wal").c_str(), O_RDWR | O_CLOEXEC);
      // A new log file must be found again after a power loss: sync its folder once.
      std::string dir = FFileName.find('/') == std::string::npos ? "." : FFileName.substr(0, FFileName.rfind('/') + 1);
      int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (d >= 0) {
        fsync(d);
        close(d);
      }
    }
    if (FLogHandle >= 0) ok = fdatasync(FLogHandle) == 0;
    if (!ok) StopOnFailedSync(errno);
    lock.lock();
    FSyncing = false;
    FSynced = std::max(FSynced, target);
    FSyncDone.notify_all();
  }
}

void TServerStore::LockShop(std::int32_t aShopID) {
  if (!FDb->IsPostgres()) return;
  // Movements of one shop follow each other, so the ids of its transactions
  // rows commit in the order they were given: the shop state cache reads a
  // shift's rows "with an id above the last one seen" and would otherwise skip
  // a row that commits after a higher one. Every insert of a shop's
  // transactions rows therefore happens under this lock.
  FDb->Exec("SELECT pg_advisory_xact_lock_shared(?1)", cTreeLockKey);
  FDb->Exec("SELECT id FROM shops WHERE id = ?1 FOR UPDATE", aShopID);
}

std::int32_t TServerStore::LockShopOfPlayer(std::int32_t aPlayerID) {
  // Under the shared tree lock a player cannot change shops any more.
  if (FDb->IsPostgres()) FDb->Exec("SELECT pg_advisory_xact_lock_shared(?1)", cTreeLockKey);
  std::int32_t shop = PlayerShop(aPlayerID);
  LockShop(shop);
  return shop;
}

void TServerStore::LockTree() {
  if (!FDb->IsPostgres()) return;
  // Every movement holds the tree lock shared and then its shop's row: a tree
  // change waits for them all and takes no row first, so the two never wait on
  // each other in a circle.
  FDb->Exec("SELECT pg_advisory_xact_lock(?1)", cTreeLockKey);
}

void TServerStore::SetSetting(const std::string& aName, const std::string& aValue) {
  FDb->Exec("INSERT INTO settings(name, value) VALUES(?1, ?2) ON CONFLICT(name) DO UPDATE SET value = ?2", aName,
            aValue);
}

std::optional<std::string> TServerStore::GetSetting(const std::string& aName) {
  TSqlStatement st(*FDb, "SELECT value FROM settings WHERE name = ?1");
  st.BindAll(aName);
  if (st.Step()) return st.Text(0);
  return std::nullopt;
}

bool TServerStore::IsEmpty() {
  TSqlStatement st(*FDb, "SELECT (SELECT COUNT(*) FROM managers) + (SELECT COUNT(*) FROM accounts)");
  st.Step();
  return st.Int64(0) == 0;
}

bool TServerStore::PublishesChanges() const { return FShared && FDb->IsPostgres(); }

bool TServerStore::Unpublished(const TStoreChange& aChange) {
  // A unit of many changes (seeding a network) tells each object once; PostgreSQL
  // would deliver one of the same notices anyway, but each costs a round trip.
  if (FDb->TransactionDepth() == 0) return true;
  if (FDb->TransactionsBegun() != FNotedIn) {
    FNotedIn = FDb->TransactionsBegun();
    FNoted.clear();
  }
  return FNoted.insert(aChange).second;
}

void TServerStore::NoteChange(TChangeKind aKind, std::int32_t aID) {
  const TStoreChange change{aKind, aID};
  if (PublishesChanges() && Unpublished(change)) {
    // The time lets the instances that hear it measure how late they push it.
    FDb->Exec("SELECT pg_notify(?1, ?2)", cChangeChannel, ChangeNotice(FInstance, change, ChangeNoticeNowMs()));
  }
  if (FChangeObserver) FChangeObserver(change);
}
