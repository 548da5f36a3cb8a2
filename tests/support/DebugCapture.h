#pragma once
#include <string>
#include <vector>

#include "DebugOutput.h"

// Captures every debugger output line while alive; the previous sink comes back after.
class TDebugCapture {
 public:
  TDebugCapture() {
    FPrevious = SetDebugOutputSink([this](const std::string& aLine) { Lines.push_back(aLine); });
  }
  ~TDebugCapture() { SetDebugOutputSink(FPrevious); }
  std::vector<std::string> Lines;

 private:
  TDebugOutputSink FPrevious;
};
