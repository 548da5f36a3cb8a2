#pragma once
#include <QObject>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "MainThreadInvoker.h"

// Hands the link reader's jobs to the Qt UI thread: the job is posted to this object (which lives
// on the UI thread) and the reader waits until it has run. Cancel() releases every waiting reader
// without running its job; the owner calls it before it stops the link, whose reader it would
// otherwise keep waiting for a UI thread that no longer serves events. The destructor cancels and
// then waits until every reader released has left RunAndWait: one that has not been scheduled yet
// (a loaded machine) would otherwise wake up in a freed object.
class TQtMainThreadInvoker : public QObject, public IncMainThreadInvoker {
 public:
  explicit TQtMainThreadInvoker(QObject* aParent = nullptr);
  ~TQtMainThreadInvoker() override;

  bool RunAndWait(const std::function<void()>& aJob) override;
  bool IsMainThread() const override;

  void Cancel();
  bool Cancelled() const;
  // Readers now waiting in RunAndWait for the UI thread.
  int Waiting() const;

  // Takes a cancelled invoker out of its owner's hands without freeing it: a reader that the link
  // had to leave behind (its client was destroyed while it was handing a job over) may still be on
  // its way into RunAndWait, where it finds the invoker cancelled. One small object per
  // authorization window, kept for the whole run.
  static void Retire(std::unique_ptr<TQtMainThreadInvoker> aInvoker);

 private:
  mutable std::mutex FLock;
  std::condition_variable FDone;
  bool FCancelled = false;
  int FWaiting = 0;  // readers inside RunAndWait: the destructor waits until they have left
};
