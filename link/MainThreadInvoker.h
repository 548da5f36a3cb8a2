#pragma once
#include <functional>

// Hands a job to the user-interface thread and waits until it has run there.
// The console gives the link a Qt implementation; tests and the server use a plain one.
// Lifetime: an invoker must outlive every reader of the clients it serves. A client destroyed
// on the UI thread while its reader is handing a job over leaves that reader to finish by
// itself, and it may still enter RunAndWait afterwards: cancel the invoker, then keep it (the
// authorization window retires its invoker for the whole run instead of freeing it).
class IncMainThreadInvoker {
 public:
  virtual ~IncMainThreadInvoker() = default;
  // Runs aJob on the UI thread and returns when it has finished. Returns false
  // (without running it) when the hand-over was cancelled, e.g. during shutdown.
  virtual bool RunAndWait(const std::function<void()>& aJob) = 0;
  // True when called on the UI thread itself.
  virtual bool IsMainThread() const = 0;
};
