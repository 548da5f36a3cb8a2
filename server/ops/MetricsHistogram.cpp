/*
 * Keeps one atomic counter per sorted upper bound, plus a total count and a sum in whole
 * microseconds. Observe adds to the first bucket whose bound is at or above the value. Render sums
 * the buckets into cumulative Prometheus series as it writes them.
 */
#include "server/ops/MetricsHistogram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
std::string Number(double aValue) {
  char text[64];
  // Seventeen significant digits, so the printed bound or sum reads back as the same double.
  std::snprintf(text, sizeof text, "%.17g", aValue);
  return text;
}
}  // namespace

TMetricsHistogram::TMetricsHistogram(std::vector<double> aBounds)
    : FBounds(std::move(aBounds)), FBuckets(new std::atomic<std::uint64_t>[FBounds.size()]) {
  // Buckets are indexed by position in the sorted bounds, so the sort must come before any
  // Observe. The array was sized from the same vector, so its length matches.
  std::sort(FBounds.begin(), FBounds.end());
  for (std::size_t i = 0; i < FBounds.size(); ++i) FBuckets[i] = 0;
}

std::vector<double> TMetricsHistogram::LatencyBounds() {
  return {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};
}

void TMetricsHistogram::Observe(double aSeconds) {
  // Negative values and NaN, which fails every comparison, are counted as zero seconds.
  if (!(aSeconds >= 0)) aSeconds = 0;
  const auto at = std::lower_bound(FBounds.begin(), FBounds.end(), aSeconds);
  // A value above the last bound lands in no bucket but still adds to count and sum, so it shows
  // only in +Inf. With the latency bounds, 12 s is such a value.
  if (at != FBounds.end()) FBuckets[static_cast<std::size_t>(at - FBounds.begin())].fetch_add(1);
  // Sum kept in integer microseconds: 0.0031 s adds 3100.
  FSumMicros.fetch_add(static_cast<std::uint64_t>(std::llround(aSeconds * 1e6)), std::memory_order_relaxed);
  FCount.fetch_add(1);
}

void TMetricsHistogram::Render(std::string& aOut, const std::string& aName, const std::string& aLabels) const {
  const std::string prefix = aLabels.empty() ? std::string() : aLabels + ",";
  // The count first: a bucket read later never exceeds the +Inf bucket read from it.
  const std::uint64_t count = FCount.load();
  std::uint64_t cumulative = 0;
  for (std::size_t i = 0; i < FBounds.size(); ++i) {
    cumulative += FBuckets[i].load();
    // An Observe running between the count read and a bucket read could push cumulative past
    // count. The min keeps every bucket at or below +Inf.
    aOut += aName + "_bucket{" + prefix + "le=\"" + Number(FBounds[i]) + "\"} " +
            std::to_string(std::min(cumulative, count)) + "\n";
  }
  aOut += aName + "_bucket{" + prefix + "le=\"+Inf\"} " + std::to_string(count) + "\n";
  const std::string labels = aLabels.empty() ? std::string() : "{" + aLabels + "}";
  aOut += aName + "_sum" + labels + " " + Number(static_cast<double>(FSumMicros.load()) / 1e6) + "\n";
  aOut += aName + "_count" + labels + " " + std::to_string(count) + "\n";
}
