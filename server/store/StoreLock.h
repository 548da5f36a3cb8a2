#pragma once
#include <string>

// One server per store: an exclusive flock on the store file, held for the
// lifetime of this object. Taken before the store is opened and the port bound,
// so a second server on the same file stops before it touches either; opening
// the file for writing also refuses a store this process may not write.
// (SQLite's own locks are fcntl locks, which flock locks do not meet.)
class TStoreLock {
 public:
  // Raises an error naming aFileName when the file cannot be opened for
  // writing or another process holds the lock.
  explicit TStoreLock(const std::string& aFileName);
  ~TStoreLock();
  TStoreLock(const TStoreLock&) = delete;
  TStoreLock& operator=(const TStoreLock&) = delete;

 private:
  int FHandle = -1;
};
