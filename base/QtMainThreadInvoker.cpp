/*
 * Runs a job on the UI thread for another thread and blocks that thread until the job has run or
 * the invoker is cancelled. One mutex guards the cancel flag and the count of waiting callers. One
 * condition variable wakes both the callers waiting for their job and the destructor waiting for
 * those callers to leave. Each off-thread call counts itself in, posts a queued lambda, waits on
 * its own shared flag, then counts itself out.
 */
#include "QtMainThreadInvoker.h"

#include <QCoreApplication>
#include <QThread>
#include <memory>
#include <vector>

#include "DebugOutput.h"

TQtMainThreadInvoker::TQtMainThreadInvoker(QObject* aParent) : QObject(aParent) {}

TQtMainThreadInvoker::~TQtMainThreadInvoker() {
  std::unique_lock<std::mutex> lock(FLock);
  FCancelled = true;
  FDone.notify_all();
  // Each reader that wakes in RunAndWait decrements FWaiting under the lock and notifies, so this
  // wait ends only after the last one has stopped touching the members.
  FDone.wait(lock, [&] { return FWaiting == 0; });
}

bool TQtMainThreadInvoker::IsMainThread() const { return QThread::currentThread() == thread(); }

bool TQtMainThreadInvoker::RunAndWait(const std::function<void()>& aJob) {
  // On the UI thread the job runs in place: posting it and then waiting would block the very event
  // loop that has to run it.
  if (IsMainThread()) {
    if (Cancelled()) return false;
    aJob();
    return true;
  }
  struct TState {
    bool Done = false;
    bool Ran = false;
  };
  // Held by shared_ptr because a caller released by Cancel returns at once, while the posted
  // lambda may still run later and write these flags.
  auto state = std::make_shared<TState>();
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (FCancelled) return false;
    ++FWaiting;
  }
  // The job runs in the UI thread's event loop (or inside a nested one, e.g. a modal box).
  QMetaObject::invokeMethod(
      this,
      [this, state, aJob] {
        bool run;
        {
          std::lock_guard<std::mutex> lock(FLock);
          // Checked again when the job is about to run, so a job posted before Cancel but not yet
          // run is skipped.
          run = !FCancelled;
        }
        if (run) {
          try {
            aJob();
          } catch (const std::exception& e) {
            DebugOutput(std::string("MainThreadInvoker job error: ") + e.what());
          } catch (...) {
            DebugOutput("MainThreadInvoker job error");
          }
        }
        // The lock is taken only after the job, so a job that calls Cancelled() or Waiting() does
        // not deadlock on the non-recursive mutex.
        std::lock_guard<std::mutex> lock(FLock);
        state->Done = true;
        state->Ran = run;
        FDone.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(FLock);
  FDone.wait(lock, [&] { return state->Done || FCancelled; });
  // A caller woken by Cancel before its job finished returns false even if the job later runs;
  // returning true needs both Done and Ran.
  const bool ran = state->Done && state->Ran;
  --FWaiting;
  FDone.notify_all();  // the destructor may be waiting for this reader to leave
  return ran;
}

void TQtMainThreadInvoker::Cancel() {
  std::lock_guard<std::mutex> lock(FLock);
  FCancelled = true;
  FDone.notify_all();
}

int TQtMainThreadInvoker::Waiting() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FWaiting;
}

bool TQtMainThreadInvoker::Cancelled() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FCancelled;
}

void TQtMainThreadInvoker::Retire(std::unique_ptr<TQtMainThreadInvoker> aInvoker) {
  if (!aInvoker) return;
  aInvoker->Cancel();
  // Never freed, not even at exit: a reader left behind may outlive every owner.
  static std::mutex retiredLock;
  static auto* retired = new std::vector<std::unique_ptr<TQtMainThreadInvoker>>;
  std::lock_guard<std::mutex> lock(retiredLock);
  retired->push_back(std::move(aInvoker));
}
