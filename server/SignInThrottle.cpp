#include "SignInThrottle.h"

#include <algorithm>
#include <cstring>

#include "Digest.h"

namespace {
// How long an address stays known to an account after its last sign-in from there.
constexpr auto cKnownFor = std::chrono::hours(24 * 30);
}  // namespace

std::size_t TSignInThrottle::TKeyHash::operator()(const TKey& aKey) const {
  std::size_t h;
  std::memcpy(&h, aKey.data(), sizeof h);
  return h;
}

TSignInThrottle::TSignInThrottle(int aFreeFailures, std::chrono::milliseconds aMaxDelay, std::size_t aMaxEntries,
                                 std::chrono::seconds aExpiry)
    : FFreeFailures(aFreeFailures),
      FMaxDelay(aMaxDelay),
      FMaxEntries(std::max<std::size_t>(2, aMaxEntries)),
      FExpiry(aExpiry) {}

TSignInThrottle::TKey TSignInThrottle::Digest(char aKind, const std::string& aFirst, const std::string& aSecond) {
  TBytes text;
  text.push_back(static_cast<std::uint8_t>(aKind));
  const std::string length = std::to_string(aFirst.size()) + ":";
  text.insert(text.end(), length.begin(), length.end());
  text.insert(text.end(), aFirst.begin(), aFirst.end());
  text.insert(text.end(), aSecond.begin(), aSecond.end());
  const TBytes digest = Sha256(text);
  TKey key;
  std::copy_n(digest.begin(), key.size(), key.begin());
  return key;
}

std::chrono::milliseconds TSignInThrottle::DelayAfter(int aAttempts, int aFree) const {
  if (aAttempts <= aFree) return std::chrono::milliseconds(0);
  const int doublings = std::min(aAttempts - aFree - 1, 30);
  return std::min<std::chrono::milliseconds>(std::chrono::milliseconds(std::int64_t{1000} << doublings), FMaxDelay);
}

void TSignInThrottle::Expire(TClock::time_point aNow) {
  // The least recently used lanes sit at the back; those idle past the expiry go.
  while (!FLanes.Order.empty()) {
    auto it = FLanes.Map.find(FLanes.Order.back());
    if (aNow - it->second.first.Used < FExpiry || aNow < it->second.first.Next) break;
    FLanes.Map.erase(it);
    FLanes.Order.pop_back();
  }
}

TSignInThrottle::TLane& TSignInThrottle::Lane(const TKey& aKey, TClock::time_point aNow) {
  auto it = FLanes.Map.find(aKey);
  if (it != FLanes.Map.end()) {
    FLanes.Order.splice(FLanes.Order.begin(), FLanes.Order, it->second.second);
    return it->second.first;
  }
  if (FLanes.Map.size() >= FMaxEntries) {
    FLanes.Map.erase(FLanes.Order.back());
    FLanes.Order.pop_back();
  }
  FLanes.Order.push_front(aKey);
  TLane lane;
  lane.Next = lane.Used = aNow;
  return FLanes.Map.emplace(aKey, std::make_pair(lane, FLanes.Order.begin())).first->second.first;
}

bool TSignInThrottle::Known(const std::string& aLogin, const std::string& aAddress, TClock::time_point aNow) {
  if (aAddress.empty()) return false;
  auto it = FKnown.Map.find(Digest('k', aLogin, aAddress));
  return it != FKnown.Map.end() && aNow - it->second.first < cKnownFor;
}

TSignInThrottle::TClock::time_point TSignInThrottle::Reserve(const std::string& aLogin, const std::string& aAddress,
                                                             TClock::time_point aNow) {
  if (aLogin.size() > cMaxLoginName) return TClock::time_point::max();
  std::lock_guard<std::mutex> lock(FLock);
  Expire(aNow);
  const bool known = Known(aLogin, aAddress, aNow);
  TLane* lanes[2] = {&Lane(Digest(known ? 'K' : 'a', aLogin, known ? aAddress : std::string()), aNow), nullptr};
  if (!known && !aAddress.empty()) lanes[1] = &Lane(Digest('p', aAddress), aNow);
  // The turn: now while free attempts are left in every lane, else the latest of the lanes' next turns.
  // An address has more free attempts than an account: the tills of one shop mistype too.
  const int free[2] = {FFreeFailures, FFreeFailures * cAddressFreeFactor};
  TClock::time_point turn = aNow;
  for (int i = 0; i < 2; ++i)
    if (lanes[i] && lanes[i]->Attempts >= free[i]) turn = std::max(turn, lanes[i]->Next);
  if (turn - aNow > FMaxDelay) return TClock::time_point::max();
  for (int i = 0; i < 2; ++i) {
    TLane* lane = lanes[i];
    if (!lane) continue;
    lane->Attempts = std::min(lane->Attempts + 1, 1000000);
    lane->Used = aNow;
    if (lane->Attempts > free[i]) lane->Next = std::max(lane->Next, turn) + DelayAfter(lane->Attempts, free[i]);
  }
  return turn;
}

void TSignInThrottle::Failed(const std::string& aLogin, const std::string& aAddress, TClock::time_point aNow) {
  // The attempt's turn counted it already; its lanes stay in use from now on.
  if (aLogin.size() > cMaxLoginName) return;
  std::lock_guard<std::mutex> lock(FLock);
  const bool known = Known(aLogin, aAddress, aNow);
  Lane(Digest(known ? 'K' : 'a', aLogin, known ? aAddress : std::string()), aNow).Used = aNow;
  if (!known && !aAddress.empty()) Lane(Digest('p', aAddress), aNow).Used = aNow;
}

void TSignInThrottle::Succeeded(const std::string& aLogin, const std::string& aAddress, TClock::time_point aNow) {
  std::lock_guard<std::mutex> lock(FLock);
  const bool known = Known(aLogin, aAddress, aNow);
  auto lane = FLanes.Map.find(Digest(known ? 'K' : 'a', aLogin, known ? aAddress : std::string()));
  if (lane != FLanes.Map.end()) {
    FLanes.Order.erase(lane->second.second);
    FLanes.Map.erase(lane);
  }
  if (aAddress.empty()) return;
  if (!known) {
    // The address's turn was not a failure: it gives it back, so the tills of one shop behind
    // one address all sign in, while the failures among its attempts stay counted.
    auto address = FLanes.Map.find(Digest('p', aAddress));
    if (address != FLanes.Map.end() && address->second.first.Attempts > 0) --address->second.first.Attempts;
  }
  // The address is known to the account from now on (or again).
  const TKey key = Digest('k', aLogin, aAddress);
  auto it = FKnown.Map.find(key);
  if (it != FKnown.Map.end()) {
    it->second.first = aNow;
    FKnown.Order.splice(FKnown.Order.begin(), FKnown.Order, it->second.second);
    return;
  }
  if (FKnown.Map.size() >= FMaxEntries) {
    FKnown.Map.erase(FKnown.Order.back());
    FKnown.Order.pop_back();
  }
  FKnown.Order.push_front(key);
  FKnown.Map.emplace(key, std::make_pair(aNow, FKnown.Order.begin()));
}

std::size_t TSignInThrottle::Entries() {
  std::lock_guard<std::mutex> lock(FLock);
  return FLanes.Map.size() + FKnown.Map.size();
}
