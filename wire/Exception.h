#pragma once
#include <stdexcept>
#include <string>

// Every error of the system is an exception carrying a message text; a layer may
// put its own prefix in front of an inner text. ClassName() is what a peer sees
// in "ClassName error: message" answers.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& aMessage) : std::runtime_error(aMessage) {}
  virtual const char* ClassName() const { return "Exception"; }
  std::string Message() const { return what(); }
};

// The silent abort: unwinds like any other error, but every application top
// level discards it without a message (a lost line while a caller waits).
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
  const char* ClassName() const override { return "EAbort"; }
};
