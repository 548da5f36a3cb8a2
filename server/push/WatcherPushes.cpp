/*
 * Paces pushes per shop. Changed records when a shop's push is due, at once or one interval after
 * its last push, in FDue and the time-ordered FQueue under FLock, then wakes the thread the
 * constructor started. Run sleeps until the soonest due time, stamps FLastSent and calls FSend
 * with the lock released, so Changed never waits for a push.
 */
#include "server/push/WatcherPushes.h"

#include <exception>
#include <string>

#include "server/common/ServerLog.h"

TWatcherPushes::TWatcherPushes(std::chrono::milliseconds aInterval, std::function<void(std::int32_t)> aSend)
    : FInterval(aInterval), FSend(std::move(aSend)) {
  FThread = std::thread([this] { Run(); });
}

TWatcherPushes::~TWatcherPushes() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FStopping = true;
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TWatcherPushes::Changed(std::int32_t aShopID) {
  std::lock_guard<std::mutex> lock(FLock);
  if (FDue.count(aShopID)) return;  // a push is waiting: it will carry this change too
  auto due = TClock::now();
  auto last = FLastSent.find(aShopID);
  // With a 500 ms interval, a push at t=1000 and a change at t=1200, the push is due at 1500.
  if (last != FLastSent.end() && last->second + FInterval > due) due = last->second + FInterval;
  FDue.emplace(aShopID, due);
  FQueue.emplace(due, aShopID);
  FWake.notify_one();
}

void TWatcherPushes::Run() {
  std::unique_lock<std::mutex> lock(FLock);
  while (!FStopping) {
    if (FQueue.empty()) {
      FWake.wait(lock);
      continue;
    }
    // A copy, since the entry is erased just below.
    const auto [due, shop] = *FQueue.begin();
    const auto now = TClock::now();
    if (due > now) {
      FWake.wait_until(lock, due);
      continue;
    }
    FQueue.erase(FQueue.begin());
    FDue.erase(shop);
    // Stamped before the send, so a change during it is due one interval after this push.
    FLastSent[shop] = now;
    // Shops not pushed for an interval need no memory of it.
    for (auto it = FLastSent.begin(); it != FLastSent.end();)
      it = it->second + FInterval <= now && it->first != shop ? FLastSent.erase(it) : std::next(it);
    lock.unlock();
    try {
      FSend(shop);
    } catch (const std::exception& e) {
      ServerLog("cannot push shop " + std::to_string(shop) + " to its managers: " + e.what());
    }
    lock.lock();
  }
}
