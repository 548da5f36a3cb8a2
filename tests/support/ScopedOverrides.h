#pragma once
// Guards for process-wide state a test changes: each sets its value on construction and puts
// back what was there before on destruction, so a failed ASSERT_* (which returns from the test
// at once) or an exception leaves nothing behind for the next test of the same program.
#include <cstdlib>
#include <optional>
#include <string>

#include "DebugOutput.h"
#include "Tick.h"

// The link's millisecond tick (link/Tick.h).
class TTickOverride {
 public:
  explicit TTickOverride(TTickSource aSource) : FPrevious(SetTickSource(std::move(aSource))) {}
  ~TTickOverride() { SetTickSource(std::move(FPrevious)); }
  TTickOverride(const TTickOverride&) = delete;
  TTickOverride& operator=(const TTickOverride&) = delete;

 private:
  TTickSource FPrevious;
};

// Where diagnostics go (link/DebugOutput.h).
class TDebugSinkOverride {
 public:
  explicit TDebugSinkOverride(TDebugOutputSink aSink) : FPrevious(SetDebugOutputSink(std::move(aSink))) {}
  ~TDebugSinkOverride() { SetDebugOutputSink(std::move(FPrevious)); }
  TDebugSinkOverride(const TDebugSinkOverride&) = delete;
  TDebugSinkOverride& operator=(const TDebugSinkOverride&) = delete;

 private:
  TDebugOutputSink FPrevious;
};

// One environment variable (LD_PRELOAD for a child process, say); it is unset again when it was
// not set before.
class TEnvOverride {
 public:
  TEnvOverride(const char* aName, const std::string& aValue) : FName(aName) {
    if (const char* old = std::getenv(aName)) FPrevious = old;
    setenv(aName, aValue.c_str(), 1);
  }
  ~TEnvOverride() {
    if (FPrevious)
      setenv(FName.c_str(), FPrevious->c_str(), 1);
    else
      unsetenv(FName.c_str());
  }
  TEnvOverride(const TEnvOverride&) = delete;
  TEnvOverride& operator=(const TEnvOverride&) = delete;

 private:
  std::string FName;
  std::optional<std::string> FPrevious;
};
