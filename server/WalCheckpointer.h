#pragma once
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

// Folds the store's write-ahead log back into its file on a thread and a connection of
// its own, now and then, so that no request waits behind a checkpoint's writes and
// syncs (the store turns SQLite's own checkpoints on commit off). A checkpoint never
// blocks a writer; what it copies is already durable in the log. A failed checkpoint
// sync ends the process like any failed sync of the store.
class TWalCheckpointer {
 public:
  explicit TWalCheckpointer(const std::string& aFileName);
  ~TWalCheckpointer();
  TWalCheckpointer(const TWalCheckpointer&) = delete;
  TWalCheckpointer& operator=(const TWalCheckpointer&) = delete;

 private:
  void Run();

  std::string FFileName;
  sqlite3* FDb = nullptr;
  std::mutex FLock;
  std::condition_variable FWake;
  bool FStopping = false;
  std::thread FThread;
};
