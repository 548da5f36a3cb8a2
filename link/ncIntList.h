#pragma once
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

// A list of (64-bit key, object) pairs kept sorted by key and searched by
// bisection. Adding a key that is already present keeps the existing entry.
template <typename T>
class TIntList {
 public:
  using TItem = std::pair<std::int64_t, T>;

  // Returns the position of aKey; the list is unchanged when the key exists.
  std::size_t Add(std::int64_t aKey, T aObject) {
    auto it = LowerBound(aKey);
    if (it != FItems.end() && it->first == aKey) return static_cast<std::size_t>(it - FItems.begin());
    it = FItems.insert(it, TItem(aKey, std::move(aObject)));
    return static_cast<std::size_t>(it - FItems.begin());
  }
  bool Find(std::int64_t aKey, std::size_t& aIndex) const {
    auto it = std::lower_bound(FItems.begin(), FItems.end(), aKey,
                               [](const TItem& aItem, std::int64_t aK) { return aItem.first < aK; });
    aIndex = static_cast<std::size_t>(it - FItems.begin());
    return it != FItems.end() && it->first == aKey;
  }
  bool Remove(std::int64_t aKey) {
    std::size_t index;
    if (!Find(aKey, index)) return false;
    Delete(index);
    return true;
  }
  void Delete(std::size_t aIndex) { FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(aIndex)); }
  std::size_t Count() const { return FItems.size(); }
  bool Empty() const { return FItems.empty(); }
  std::int64_t Key(std::size_t aIndex) const { return FItems[aIndex].first; }
  T& Object(std::size_t aIndex) { return FItems[aIndex].second; }
  const T& Object(std::size_t aIndex) const { return FItems[aIndex].second; }
  void Clear() { FItems.clear(); }

 private:
  typename std::vector<TItem>::iterator LowerBound(std::int64_t aKey) {
    return std::lower_bound(FItems.begin(), FItems.end(), aKey,
                            [](const TItem& aItem, std::int64_t aK) { return aItem.first < aK; });
  }
  std::vector<TItem> FItems;
};
