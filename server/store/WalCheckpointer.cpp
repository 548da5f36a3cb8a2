/*
 * Opens a second connection to the store and runs a thread that wakes every 250 ms for a passive
 * checkpoint on it, until the destructor stops it. WatchWriter adds a commit hook on the writing
 * connection, which checkpoints there once the log passes FCatchUpFrames frames. An I/O error from
 * either checkpoint ends the process.
 */
#include "server/store/WalCheckpointer.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>

#include "server/common/ServerLog.h"
#include "server/store/StoreErrors.h"

namespace {
constexpr auto cInterval = std::chrono::milliseconds(250);
}  // namespace

TWalCheckpointer::TWalCheckpointer(const std::string& aFileName, int aCatchUpFrames)
    : FFileName(aFileName), FCatchUpFrames(aCatchUpFrames) {
  // On a failed open no thread starts, so no timed checkpoints run for this object.
  if (sqlite3_open_v2(aFileName.c_str(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    ServerLog("cannot open the store " + aFileName + " for checkpoints: " + sqlite3_errmsg(FDb));
    sqlite3_close(FDb);
    FDb = nullptr;
    return;
  }
  sqlite3_busy_timeout(FDb, 1000);
  FThread = std::thread([this] { Run(); });
}

TWalCheckpointer::~TWalCheckpointer() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    // Set under FLock so that Run cannot miss it between testing the predicate and waiting.
    FStopping = true;
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
  sqlite3_close(FDb);
}

void TWalCheckpointer::Run() {
  std::unique_lock<std::mutex> lock(FLock);
  // wait_for returns false on a timeout with FStopping unset, which runs one checkpoint per
  // interval, and true once stopping.
  while (!FWake.wait_for(lock, cInterval, [this] { return FStopping; })) {
    // Released during the checkpoint so the destructor can set FStopping without waiting on it.
    lock.unlock();
    Checkpoint(FDb, nullptr);
    lock.lock();
  }
}

void TWalCheckpointer::WatchWriter(sqlite3* aWriter) {
  sqlite3_wal_hook(aWriter, &TWalCheckpointer::AfterCommit, this);
}

int TWalCheckpointer::AfterCommit(void* aSelf, sqlite3* aWriter, const char* aSchema, int aFrames) {
  auto* self = static_cast<TWalCheckpointer*>(aSelf);
  // Busy while the thread checkpoints: the next commit tries again.
  if (aFrames > self->FCatchUpFrames) self->Checkpoint(aWriter, aSchema);
  return SQLITE_OK;
}

void TWalCheckpointer::Checkpoint(sqlite3* aDb, const char* aSchema) {
  int logFrames = 0, copied = 0;
  const int rc = sqlite3_wal_checkpoint_v2(aDb, aSchema, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied);
  // Masking to the low byte turns extended codes such as SQLITE_IOERR_FSYNC into SQLITE_IOERR; any
  // other code, busy included, is ignored.
  if ((rc & 0xFF) == SQLITE_IOERR) {
    // As for the log's own sync: after a failed sync nothing the disk holds can be trusted.
    ServerLog("cannot checkpoint the store " + FFileName + ": " + sqlite3_errmsg(aDb) +
              "; stopping without confirming what it holds");
    std::_Exit(cExitStoreSyncFailed);
  }
}
