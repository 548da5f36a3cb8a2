#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

// Slows password guessing as a budget of checks, whatever the number of lines:
//  - An account's attempts are given turns: the first aFreeFailures cost nothing, then each
//    further turn comes one delay after the one before (1 s, 2 s, 4 s ... up to aMaxDelay), so
//    an account gets at most one password check per delay step however many lines guess at it.
//    An attempt whose turn would lie more than aMaxDelay ahead is refused unchecked.
//  - The same holds per source address across all the accounts it tries (with
//    cAddressFreeFactor times the free attempts).
//  - The owner is not kept behind an attacker: an address this account signed in from before
//    has a lane of its own (its own turns and failures), and no address turns apply there.
//    A success clears the lane it came through, and gives its address back the turn it took.
// Every login name and address is kept as a 16-byte digest; the failure table holds at most
// aMaxEntries (the least recently used go first) and forgets what saw no attempt for
// aExpiry. Login names over cMaxLoginName bytes are refused before anything is kept.
// Thread-safe.
class TSignInThrottle {
 public:
  using TClock = std::chrono::steady_clock;
  static constexpr std::size_t cMaxLoginName = 128;
  // An address's free attempts are this many times an account's.
  static constexpr int cAddressFreeFactor = 4;

  TSignInThrottle(int aFreeFailures, std::chrono::milliseconds aMaxDelay, std::size_t aMaxEntries = 100000,
                  std::chrono::seconds aExpiry = std::chrono::minutes(15));

  // Takes the attempt's turn: when its password may be checked (aNow or later), or
  // TClock::time_point::max() when it is refused unchecked (too many turns taken already).
  // aAddress empty: the address is unknown (a front named none) and has no turns.
  TClock::time_point Reserve(const std::string& aLogin, const std::string& aAddress, TClock::time_point aNow);
  void Failed(const std::string& aLogin, const std::string& aAddress, TClock::time_point aNow);
  void Succeeded(const std::string& aLogin, const std::string& aAddress, TClock::time_point aNow);
  // Entries kept (failure lanes and known addresses): for the tests of the bound.
  std::size_t Entries();

 private:
  using TKey = std::array<std::uint8_t, 16>;
  struct TKeyHash {
    std::size_t operator()(const TKey& aKey) const;
  };
  struct TLane {
    int Attempts = 0;         // turns taken since the last success (each counted as a failure until it succeeds)
    TClock::time_point Next;  // the earliest turn after the free ones
    TClock::time_point Used;  // the last attempt
  };
  template <class TValue>
  struct TTable {
    std::unordered_map<TKey, std::pair<TValue, std::list<TKey>::iterator>, TKeyHash> Map;
    std::list<TKey> Order;  // most recently used first
  };

  static TKey Digest(char aKind, const std::string& aFirst, const std::string& aSecond = std::string());
  std::chrono::milliseconds DelayAfter(int aAttempts, int aFree) const;
  // The lane of aKey, created (evicting the least recently used) when missing.
  TLane& Lane(const TKey& aKey, TClock::time_point aNow);
  bool Known(const std::string& aLogin, const std::string& aAddress, TClock::time_point aNow);
  void Expire(TClock::time_point aNow);

  int FFreeFailures;
  std::chrono::milliseconds FMaxDelay;
  std::size_t FMaxEntries;
  std::chrono::seconds FExpiry;
  std::mutex FLock;
  TTable<TLane> FLanes;
  TTable<TClock::time_point> FKnown;  // (account, address) pairs that signed in, with the time
};
