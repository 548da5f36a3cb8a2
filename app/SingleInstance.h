#pragma once
#include <QString>

// Lets one copy of the console run per user. The lock is an flock on a fixed-name file in the
// user's runtime folder: the system drops it when the process dies, however it dies.
class TSingleInstanceGuard {
 public:
  // The fixed 64-character name every copy of the console uses.
  static const char* const cLockName;
  // $XDG_RUNTIME_DIR, or the user's private runtime folder in the temporary folder when it is not set.
  static QString RuntimeFolder();

  TSingleInstanceGuard() = default;
  ~TSingleInstanceGuard();
  TSingleInstanceGuard(const TSingleInstanceGuard&) = delete;
  TSingleInstanceGuard& operator=(const TSingleInstanceGuard&) = delete;

  // False when another process (or another guard) holds the lock.
  bool Acquire(const QString& aFolder = RuntimeFolder());
  void Release();
  bool Held() const { return FHandle >= 0; }

 private:
  int FHandle = -1;
};
