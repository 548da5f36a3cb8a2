/*
 * Rate-limits log lines per address. Note logs an address's first line in full and opens its
 * interval; after that it only counts lines and keeps the last one. Flush is called from outside,
 * repeatedly; it writes one summary per ended interval that held lines, outside the lock. Once the
 * map is full, new addresses share the single FOthers entry.
 */
#include "server/net/LogTally.h"

#include "server/common/ServerLog.h"

TLogTally::TLogTally(std::string aWhat, std::chrono::seconds aInterval, std::size_t aMaxAddresses)
    : FWhat(std::move(aWhat)), FInterval(aInterval), FMaxAddresses(aMaxAddresses) {}

void TLogTally::Note(const std::string& aAddress, const std::string& aPeer, const std::string& aLine,
                     TClock::time_point aNow) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    auto it = FEntries.find(aAddress);
    // The map is full and the address is new: FOthers counts it, and its interval starts at its
    // first held line.
    if (it == FEntries.end() && FEntries.size() >= FMaxAddresses) {
      if (FOthers.Held++ == 0) FOthers.Since = aNow;
      FOthers.Last = aLine;
      return;
    }
    if (it != FEntries.end()) {
      ++it->second.Held;
      it->second.Last = aLine;
      return;
    }
    // Held starts at 0, so only later lines are counted; this first one is logged below, after the
    // lock is released.
    FEntries.emplace(aAddress, TEntry{aNow, 0, std::string()});
  }
  ServerLog(aPeer, aLine);
}

void TLogTally::Flush(TClock::time_point aNow, bool aAll) {
  std::map<std::string, TEntry> due;
  {
    std::lock_guard<std::mutex> lock(FLock);
    for (auto it = FEntries.begin(); it != FEntries.end();) {
      // Example with a 60 s interval and lines at 0, 10 and 70 s: the line at 0 is logged; the
      // line at 10 is held; a Flush at 60 writes "1 more" and erases the entry; the line at 70 is
      // logged in full again.
      if (aAll || aNow - it->second.Since >= FInterval) {
        // An ended entry that held nothing is erased without a log line.
        if (it->second.Held > 0) due.emplace(it->first, std::move(it->second));
        it = FEntries.erase(it);
      } else {
        ++it;
      }
    }
    if (FOthers.Held > 0 && (aAll || aNow - FOthers.Since >= FInterval)) {
      due.emplace("other addresses", std::move(FOthers));
      FOthers = TEntry{};
    }
  }
  for (const auto& [address, entry] : due) Write(address, entry);
}

void TLogTally::Write(const std::string& aAddress, const TEntry& aEntry) {
  ServerLog(aAddress, std::to_string(aEntry.Held) + " more " + FWhat + " in " + std::to_string(FInterval.count()) +
                          " s; the last: " + aEntry.Last);
}
