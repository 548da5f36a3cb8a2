#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "server/net/RoundRobinQueue.h"

// The bytes requests hold at once on every line together (frames being deciphered and
// inflated, decoded requests waiting or running): a line takes its share before it
// decodes a frame and gives it back when its request is done. A line that finds the
// budget spent waits, reading nothing, until shares come back; waiting lines get their
// turns by group (source address), as the workers do. Network thread only.
class TMemoryBudget {
 public:
  explicit TMemoryBudget(std::int64_t aLimit) : FLimit(aLimit) {}
  // Takes aBytes when they fit (or when nothing is taken: one request larger than the
  // whole budget still runs, alone); false otherwise.
  bool Take(std::int64_t aBytes);
  // Gives aBytes back and lets waiting lines try again, in turn, while some budget is free.
  void Give(std::int64_t aBytes);
  // aRetry runs (on the network thread) when shares came back and it is the group's turn.
  void Wait(const std::string& aGroup, std::function<void()> aRetry);
  std::int64_t Used() const { return FUsed; }
  std::int64_t Limit() const { return FLimit; }

 private:
  std::int64_t FLimit;
  std::int64_t FUsed = 0;
  bool FWaking = false;
  TRoundRobinQueue<std::function<void()>> FWaiting;
};
