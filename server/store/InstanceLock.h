#pragma once
#include <memory>
#include <string>
#include <vector>

class TSqlDatabase;

// One live server per instance name on a PostgreSQL store several servers share: a
// session-level advisory lock on the name, held on a connection of its own for the
// life of this object (the store's own connection may be reset, which would let go of
// it). A second server started under a name already live stops before it takes a line.
// The same lock tells which names' runs are over: a name whose lock can be taken has
// no live server, so the lines of its last run hold nothing any more.
//
// (An SQLite store has one server at all: TStoreLock.)
class TInstanceLock {
 public:
  // Raises an error naming the instance and the store when a live server holds aInstance.
  TInstanceLock(const std::string& aStoreUrl, const std::string& aInstance);
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;

  // Tries the lock of aInstance: true when no live server holds it; it is then held until
  // Release, so that no server of that name starts meanwhile.
  bool TryOther(const std::string& aInstance);
  void Release(const std::string& aInstance);

 private:
  std::unique_ptr<TSqlDatabase> FDb;
};
