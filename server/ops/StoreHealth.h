#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Whether this server serves, as /health answers: it listens (Listening) and is
// not stopping, and its store answers. A thread of its own asks the store, over
// a connection of its own, once a second (so a store that does not answer holds
// up no request, no worker and no scrape), and notes the sessions it holds.
class TStoreHealth {
 public:
  explicit TStoreHealth(std::string aStore);
  ~TStoreHealth();
  TStoreHealth(const TStoreHealth&) = delete;
  TStoreHealth& operator=(const TStoreHealth&) = delete;

  void Listening() { FListening = true; }
  void Stopping() { FStopping = true; }
  // Empty while the server serves; else why not, in one line.
  std::string Reason() const;
  // The store's figures for a scrape: sessions by state, the log's size (SQLite).
  void Render(std::string& aOut) const;

 private:
  void Run();
  void Probe(std::unique_ptr<class TSqlDatabase>& aDb);

  using TClock = std::chrono::steady_clock;
  const std::string FStore;
  std::atomic<bool> FListening{false};
  std::atomic<bool> FStopping{false};
  mutable std::mutex FLock;
  std::condition_variable FWake;
  bool FEnd = false;
  std::string FProblem = "the store was not asked yet";
  TClock::time_point FLastAnswer{};
  long long FSessionsHeld = -1;  // -1: not known yet
  long long FSessionsRestorable = -1;
  std::thread FThread;
};
