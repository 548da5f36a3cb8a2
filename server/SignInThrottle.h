#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// Slows password guessing per account: the first aFreeFailures failures cost
// nothing, every further one doubles the wait (1 s, 2 s, 4 s ...) up to aMaxDelay
// before the account's next attempt is checked. A success clears the account.
// Thread-safe; keeps at most aMaxAccounts accounts (the oldest are forgotten).
class TSignInThrottle {
 public:
  using TClock = std::chrono::steady_clock;

  TSignInThrottle(int aFreeFailures, std::chrono::milliseconds aMaxDelay, std::size_t aMaxAccounts = 100000);

  // The earliest time an attempt for aAccount may be checked (aNow or later).
  TClock::time_point NotBefore(const std::string& aAccount, TClock::time_point aNow);
  void Failed(const std::string& aAccount, TClock::time_point aNow);
  void Succeeded(const std::string& aAccount);

 private:
  struct TAccountState {
    int Failures = 0;
    TClock::time_point LastFailure;
  };
  std::chrono::milliseconds DelayAfter(int aFailures) const;

  int FFreeFailures;
  std::chrono::milliseconds FMaxDelay;
  std::size_t FMaxAccounts;
  std::mutex FLock;
  std::map<std::string, TAccountState> FAccounts;
};
