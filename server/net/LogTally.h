#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// Log lines of one kind about one address, written once per interval: the first is
// logged in full, the rest of the interval only counted, and the count is logged
// when the interval ends ("<address>: 999 more <what> in 60 s; the last: ...").
// Keeps at most aMaxAddresses addresses; the events of further ones are counted
// together. Thread-safe.
class TLogTally {
 public:
  using TClock = std::chrono::steady_clock;
  TLogTally(std::string aWhat, std::chrono::seconds aInterval, std::size_t aMaxAddresses = 4096);

  // aPeer: what the log line names (address, port and line); aAddress: what is counted by.
  void Note(const std::string& aAddress, const std::string& aPeer, const std::string& aLine, TClock::time_point aNow);
  // Logs the counts of the intervals that ended; aAll: every count, ended or not.
  void Flush(TClock::time_point aNow, bool aAll = false);

 private:
  struct TEntry {
    TClock::time_point Since;
    std::int64_t Held = 0;
    std::string Last;
  };
  void Write(const std::string& aAddress, const TEntry& aEntry);

  std::string FWhat;
  std::chrono::seconds FInterval;
  std::size_t FMaxAddresses;
  std::mutex FLock;
  std::map<std::string, TEntry> FEntries;
  TEntry FOthers;  // the addresses over aMaxAddresses
};
