/*
 * Serves GetTickCount from a replaceable process-wide source guarded by GTickLock. With no source
 * set, it falls back to the steady clock.
 */
#include "link/Tick.h"

#include <chrono>
#include <mutex>

namespace {
std::mutex GTickLock;
TTickSource GTickSource;
}  // namespace

std::uint32_t GetTickCount() {
  {
    std::lock_guard<std::mutex> lock(GTickLock);
    if (GTickSource) return GTickSource();
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
  // The milliseconds are truncated to 32 bits, so the value wraps about every 49.7 days.
  return static_cast<std::uint32_t>(ms);
}

TTickSource SetTickSource(TTickSource aSource) {
  std::lock_guard<std::mutex> lock(GTickLock);
  TTickSource old = std::move(GTickSource);
  GTickSource = std::move(aSource);
  return old;
}
