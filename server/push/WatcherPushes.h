#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

// Paces the pushes of a shop to its watching managers: at most one per interval a shop,
// the newest state in each (it is read when the push is made, not when the change was),
// and the last change always goes out: a change while a push is being made or within the
// interval after one is pushed once the interval has passed. A shop quiet for an interval
// is pushed at once. The pushes are made on a thread of their own, one after another, so
// a large one neither holds up a request nor the network, and a later one never leaves
// before an earlier one.
class TWatcherPushes {
 public:
  // aSend(shop) makes one push of the shop's current state (on the pacing thread).
  TWatcherPushes(std::chrono::milliseconds aInterval, std::function<void(std::int32_t)> aSend);
  // Stops the thread; a push under way finishes, those still waiting are dropped.
  ~TWatcherPushes();
  TWatcherPushes(const TWatcherPushes&) = delete;
  TWatcherPushes& operator=(const TWatcherPushes&) = delete;

  // Shop aShopID changed (any thread; never waits for a push).
  void Changed(std::int32_t aShopID);

 private:
  using TClock = std::chrono::steady_clock;
  void Run();

  const std::chrono::milliseconds FInterval;
  const std::function<void(std::int32_t)> FSend;
  std::mutex FLock;
  std::condition_variable FWake;
  bool FStopping = false;
  std::map<std::int32_t, TClock::time_point> FLastSent;          // shops pushed within the interval
  std::map<std::int32_t, TClock::time_point> FDue;               // shop -> when its push is due
  std::set<std::pair<TClock::time_point, std::int32_t>> FQueue;  // the same, soonest first
  std::thread FThread;
};
