#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DebugOutput.h"

// Captures every debugger output line while alive; the previous sink comes back after. Lines may
// arrive from any thread (a live link's reader, a pool worker): they are kept under a lock, and
// read as a copy. A thread that took the sink just before the capture ended may still write to it
// afterwards: the lines live as long as the last such writer, so a late line is never written
// into a capture that is gone.
class TDebugCapture {
 public:
  TDebugCapture() {
    FPrevious = SetDebugOutputSink([state = FState](const std::string& aLine) {
      std::lock_guard<std::mutex> lock(state->Lock);
      state->Lines.push_back(aLine);
    });
  }
  ~TDebugCapture() { SetDebugOutputSink(FPrevious); }
  TDebugCapture(const TDebugCapture&) = delete;
  TDebugCapture& operator=(const TDebugCapture&) = delete;

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(FState->Lock);
    return FState->Lines;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(FState->Lock);
    FState->Lines.clear();
  }

 private:
  struct TState {
    std::mutex Lock;
    std::vector<std::string> Lines;
  };
  std::shared_ptr<TState> FState = std::make_shared<TState>();
  TDebugOutputSink FPrevious;
};
