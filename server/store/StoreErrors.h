#pragma once
#include "wire/Exception.h"

// A request the caller may not make, or that breaks a rule of the network
// (unknown object, a tree that would fall apart). Answered as an error text.
class ERefused : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "ERefused"; }
};

// The exit code of a server whose store could not sync its log.
constexpr int cExitStoreSyncFailed = 74;
