#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A Prometheus histogram of seconds: cumulative buckets with fixed upper bounds,
// a count and a sum. Observe is lock-free and may run on any thread.
class TMetricsHistogram {
 public:
  explicit TMetricsHistogram(std::vector<double> aBounds);
  void Observe(double aSeconds);
  // Appends the series aName_bucket{le=…}, aName_sum and aName_count; aLabels (may be
  // empty) are written before le, e.g. kind="deposit".
  void Render(std::string& aOut, const std::string& aName, const std::string& aLabels = std::string()) const;
  std::uint64_t Count() const { return FCount.load(std::memory_order_relaxed); }

  // Bounds from 0.5 ms to 10 s: what a request or a transaction takes.
  static std::vector<double> LatencyBounds();

 private:
  std::vector<double> FBounds;
  std::unique_ptr<std::atomic<std::uint64_t>[]> FBuckets;  // one per bound, not cumulative
  std::atomic<std::uint64_t> FCount{0};
  std::atomic<std::uint64_t> FSumMicros{0};
};
