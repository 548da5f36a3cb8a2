#include "SignInThrottle.h"

#include <algorithm>

TSignInThrottle::TSignInThrottle(int aFreeFailures, std::chrono::milliseconds aMaxDelay, std::size_t aMaxAccounts)
    : FFreeFailures(aFreeFailures), FMaxDelay(aMaxDelay), FMaxAccounts(std::max<std::size_t>(1, aMaxAccounts)) {}

std::chrono::milliseconds TSignInThrottle::DelayAfter(int aFailures) const {
  if (aFailures <= FFreeFailures) return std::chrono::milliseconds(0);
  const int doublings = std::min(aFailures - FFreeFailures - 1, 30);
  return std::min<std::chrono::milliseconds>(std::chrono::milliseconds(std::int64_t{1000} << doublings), FMaxDelay);
}

TSignInThrottle::TClock::time_point TSignInThrottle::NotBefore(const std::string& aAccount, TClock::time_point aNow) {
  std::lock_guard<std::mutex> lock(FLock);
  auto it = FAccounts.find(aAccount);
  if (it == FAccounts.end()) return aNow;
  return std::max(aNow, it->second.LastFailure + DelayAfter(it->second.Failures));
}

void TSignInThrottle::Failed(const std::string& aAccount, TClock::time_point aNow) {
  std::lock_guard<std::mutex> lock(FLock);
  auto it = FAccounts.find(aAccount);
  if (it == FAccounts.end()) {
    if (FAccounts.size() >= FMaxAccounts) {
      // Forget the account whose last failure is oldest.
      auto oldest = std::min_element(FAccounts.begin(), FAccounts.end(), [](const auto& a, const auto& b) {
        return a.second.LastFailure < b.second.LastFailure;
      });
      FAccounts.erase(oldest);
    }
    it = FAccounts.emplace(aAccount, TAccountState{}).first;
  }
  it->second.Failures = std::min(it->second.Failures + 1, 1000000);
  it->second.LastFailure = aNow;
}

void TSignInThrottle::Succeeded(const std::string& aAccount) {
  std::lock_guard<std::mutex> lock(FLock);
  FAccounts.erase(aAccount);
}
