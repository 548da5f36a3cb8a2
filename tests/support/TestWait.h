#pragma once
// Waiting in tests: for a condition, with a deadline, never for a fixed time.
#include <chrono>
#include <functional>
#include <thread>

// Checks aCondition until it holds or aTimeout has passed; true when it held. Between two checks
// aBetween runs (e.g. serving a UI thread's events), else the thread pauses for a millisecond.
inline bool WaitUntil(const std::function<bool()>& aCondition,
                      std::chrono::milliseconds aTimeout = std::chrono::seconds(10),
                      const std::function<void()>& aBetween = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + aTimeout;
  while (!aCondition()) {
    if (std::chrono::steady_clock::now() >= deadline) return aCondition();
    if (aBetween)
      aBetween();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
