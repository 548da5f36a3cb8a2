/*
 * Routes diagnostic lines to a replaceable sink, else to stderr.
 */
#include "link/DebugOutput.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex GSinkLock;
TDebugOutputSink GSink;
}  // namespace

void DebugOutput(const std::string& aLine) {
  TDebugOutputSink sink;
  {
    std::lock_guard<std::mutex> lock(GSinkLock);
    // Copied under the lock and called outside it, so a sink may call SetDebugOutputSink or
    // DebugOutput without deadlock.
    sink = GSink;
  }
  if (sink) {
    sink(aLine);
    return;
  }
  std::fprintf(stderr, "%s\n", aLine.c_str());
}

TDebugOutputSink SetDebugOutputSink(TDebugOutputSink aSink) {
  std::lock_guard<std::mutex> lock(GSinkLock);
  TDebugOutputSink old = std::move(GSink);
  GSink = std::move(aSink);
  return old;
}
