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
//
// SQLite starts the log afresh only when everything in it has been copied, and a
// checkpoint beside a writer that never pauses copies what was there when it began:
// under steady load the log would grow without end. So the writer's connection is
// watched too: once its log holds more than aCatchUpFrames frames, the writer copies
// the rest itself right after a commit, and its next transaction starts the log from
// the beginning. That copy is small (the thread has copied all but the last
// interval's frames) and happens only while writes never pause.
class TWalCheckpointer {
 public:
  static constexpr int cCatchUpFrames = 8192;

  explicit TWalCheckpointer(const std::string& aFileName, int aCatchUpFrames = cCatchUpFrames);
  ~TWalCheckpointer();
  TWalCheckpointer(const TWalCheckpointer&) = delete;
  TWalCheckpointer& operator=(const TWalCheckpointer&) = delete;

  // Lets aWriter, the store's one writing connection, catch up as above.
  void WatchWriter(sqlite3* aWriter);

 private:
  void Run();
  static int AfterCommit(void* aSelf, sqlite3* aWriter, const char* aSchema, int aFrames);
  // A passive checkpoint on aDb; ends the process when its writes or syncs fail.
  void Checkpoint(sqlite3* aDb, const char* aSchema);

  std::string FFileName;
  int FCatchUpFrames;
  sqlite3* FDb = nullptr;
  std::mutex FLock;
  std::condition_variable FWake;
  bool FStopping = false;
  std::thread FThread;
};
