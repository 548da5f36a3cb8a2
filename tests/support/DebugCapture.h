#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "DebugOutput.h"

// Captures every debugger output line while alive; the previous sink comes back after. Lines may
// arrive from any thread (a live link's reader, a pool worker): they are kept under a lock, and
// read as a copy.
class TDebugCapture {
 public:
  TDebugCapture() {
    FPrevious = SetDebugOutputSink([this](const std::string& aLine) {
      std::lock_guard<std::mutex> lock(FLock);
      FLines.push_back(aLine);
    });
  }
  ~TDebugCapture() { SetDebugOutputSink(FPrevious); }
  TDebugCapture(const TDebugCapture&) = delete;
  TDebugCapture& operator=(const TDebugCapture&) = delete;

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FLines;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(FLock);
    FLines.clear();
  }

 private:
  mutable std::mutex FLock;
  std::vector<std::string> FLines;
  TDebugOutputSink FPrevious;
};
