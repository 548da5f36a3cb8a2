#include "server/ops/StoreBackup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "wire/Exception.h"

namespace {
// Waits this long at most for a store that stays locked (a checkpoint, a schema change).
constexpr auto cBusyWait = std::chrono::seconds(60);

std::string FolderOf(const std::string& aPath) {
  const auto slash = aPath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : aPath.substr(0, slash);
}

void SyncPath(const std::string& aPath, int aFlags) {
  const int fd = ::open(aPath.c_str(), aFlags | O_CLOEXEC);
  if (fd < 0) throw Exception("Cannot open " + aPath + " to sync it");
  const int rc = ::fsync(fd);
  ::close(fd);
  if (rc != 0) throw Exception("Cannot sync " + aPath + " to disk");
}

class TConnection {
 public:
  TConnection(const std::string& aFile, int aFlags) {
    if (sqlite3_open_v2(aFile.c_str(), &FDb, aFlags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      const std::string msg = FDb ? sqlite3_errmsg(FDb) : "out of memory";
      sqlite3_close(FDb);
      throw Exception("Cannot open " + aFile + ": " + msg);
    }
    sqlite3_busy_timeout(FDb, 10000);
  }
  ~TConnection() { sqlite3_close(FDb); }
  sqlite3* Db() const { return FDb; }
  void Exec(const char* aSql, const std::string& aWhat) {
    if (sqlite3_exec(FDb, aSql, nullptr, nullptr, nullptr) != SQLITE_OK)
      throw Exception(aWhat + ": " + sqlite3_errmsg(FDb));
  }

 private:
  sqlite3* FDb = nullptr;
};

void Copy(const std::string& aStore, const std::string& aPartial) {
  // Read-write without create: a missing store is an error, never a new empty file; a
  // WAL store's reader may need to make its shared-memory file.
  TConnection source(aStore, SQLITE_OPEN_READWRITE);
  TConnection copy(aPartial, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  sqlite3_backup* backup = sqlite3_backup_init(copy.Db(), "main", source.Db(), "main");
  if (!backup) throw Exception("Cannot back up " + aStore + ": " + sqlite3_errmsg(copy.Db()));
  const auto deadline = std::chrono::steady_clock::now() + cBusyWait;
  int rc;
  // All pages in one step: one read transaction, so one consistent state.
  while ((rc = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE)
    throw Exception("Cannot back up " + aStore + ": " + sqlite3_errstr(rc) +
                    (rc == SQLITE_BUSY || rc == SQLITE_LOCKED ? " (the store stayed locked for 60 s)" : ""));
  // The copy stands alone: no log file beside it to lose when it is moved.
  copy.Exec("PRAGMA journal_mode = DELETE", "Cannot finish the copy " + aPartial);
}
}  // namespace

void BackUpSqliteStore(const std::string& aStore, const std::string& aOut) {
  if (::access(aStore.c_str(), F_OK) != 0) throw Exception("No store " + aStore);
  if (::access(aOut.c_str(), F_OK) == 0) throw Exception(aOut + " exists: a backup never overwrites a file");
  const std::string partial = aOut + ".partial";
  std::remove(partial.c_str());  // a copy an earlier, interrupted backup left
  try {
    // The copy holds what the store holds (the link key, password digests): the owner's alone.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw Exception("Cannot create " + partial);
    ::close(fd);
    Copy(aStore, partial);
    SyncPath(partial, O_RDONLY);
    // link, not rename: a file that appeared under aOut meanwhile stays as it is.
    if (::link(partial.c_str(), aOut.c_str()) != 0)
      throw Exception("Cannot name the copy " + aOut + " (does it exist?)");
    std::remove(partial.c_str());
    SyncPath(FolderOf(aOut), O_RDONLY | O_DIRECTORY);
  } catch (...) {
    std::remove(partial.c_str());
    throw;
  }
}
