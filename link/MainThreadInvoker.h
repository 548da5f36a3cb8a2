#pragma once
#include <functional>

// Hands a job to the user-interface thread and waits until it has run there.
// The console gives the link a Qt implementation; tests and the server use a plain one.
class IncMainThreadInvoker {
public:
  virtual ~IncMainThreadInvoker() = default;
  // Runs aJob on the UI thread and returns when it has finished. Returns false
  // (without running it) when the hand-over was cancelled, e.g. during shutdown.
  virtual bool RunAndWait(const std::function<void()>& aJob) = 0;
  // True when called on the UI thread itself.
  virtual bool IsMainThread() const = 0;
};
