#pragma once
#include <deque>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

// Items queued by group (a source address, or a line of its own), taken one group at a
// time in turn: a group with a thousand items waiting gets one turn in each round, as
// does a group with one. Items of one group leave in the order they came. Not
// thread-safe: the owner locks.
template <class T>
class TRoundRobinQueue {
 public:
  void Push(const std::string& aGroup, T aItem) {
    auto [it, added] = FGroups.try_emplace(aGroup);
    if (it->second.empty()) FTurns.push_back(aGroup);
    it->second.push_back(std::move(aItem));
    ++FSize;
  }
  // The next group's oldest item; false when nothing waits.
  bool Pop(T& aOut) {
    if (FTurns.empty()) return false;
    const std::string group = std::move(FTurns.front());
    FTurns.pop_front();
    auto it = FGroups.find(group);
    aOut = std::move(it->second.front());
    it->second.pop_front();
    --FSize;
    if (it->second.empty())
      FGroups.erase(it);
    else
      FTurns.push_back(group);  // its next item waits for the next round
    return true;
  }
  bool Empty() const { return FSize == 0; }
  std::size_t Size() const { return FSize; }

 private:
  std::unordered_map<std::string, std::deque<T>> FGroups;
  std::deque<std::string> FTurns;  // groups with items, in the order of their next turn
  std::size_t FSize = 0;
};
