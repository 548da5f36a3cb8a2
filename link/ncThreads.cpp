/*
 * Implements a manual-reset event on a mutex and condition variable, and a worker thread that
 * repeatedly signals ReadyEvent, blocks on WakeupEvent, clears both and runs ProcessEvent once.
 * Run hands the worker one job, and Terminate sets the flag and wakes it so the loop exits.
 * Priority changes from other threads are only recorded, and the worker applies them itself before
 * its next job. StopOrOrphan and the end of Execute meet under FOrphanLock, so either the caller
 * joins the thread or the thread deletes the object itself.
 */
#include "link/ncThreads.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <thread>

void TncEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FSet = true;
  }
  // Notifying after the lock is released lets woken waiters take the mutex at once; their
  // predicate re-reads FSet.
  FChanged.notify_all();
}

void TncEvent::Reset() {
  std::lock_guard<std::mutex> lock(FLock);
  FSet = false;
}

bool TncEvent::IsSet() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FSet;
}

bool TncEvent::WaitFor(int aTimeoutMs) {
  std::unique_lock<std::mutex> lock(FLock);
  if (aTimeoutMs < 0) {
    FChanged.wait(lock, [this] { return FSet; });
    return true;
  }
  // With a predicate, wait_for returns the predicate's final value, so an event set just as the
  // time runs out still yields true.
  return FChanged.wait_for(lock, std::chrono::milliseconds(aTimeoutMs), [this] { return FSet; });
}

void ApplyThreadPriority(TThreadPriority aPriority) {
  // Indexed by enum order: tpIdle (0) maps to nice 19, tpNormal (3) to 0 and tpTimeCritical (6) to
  // -15; a lower nice value is a higher priority.
  static const int cNice[] = {19, 10, 5, 0, -5, -10, -15};
  const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), cNice[aPriority]);
}

TncReadyThread::~TncReadyThread() {
  // Subclasses stop the thread in their destructors; this is the last guard.
  if (FThread.joinable()) {
    Terminate();
    FThread.join();
  }
}

void TncReadyThread::Start() {
  FThread = std::thread([this] { Execute(); });
}

void TncReadyThread::Run() {
  // Clearing ReadyEvent before the wake-up means a WaitForReady that follows waits for this job,
  // not the previous ready state.
  ReadyEvent.Reset();
  WakeupEvent.Set();
}

void TncReadyThread::SetPriority(TThreadPriority aPriority) {
  FPriority = aPriority;
  // The priority is applied to the calling thread, so another caller only raises FPriorityChanged
  // and Execute applies it before its next job.
  if (std::this_thread::get_id() == FThreadId.load())
    ApplyThreadPriority(aPriority);
  else
    FPriorityChanged = true;
}

void TncReadyThread::Terminate() {
  FTerminated = true;
  WakeupEvent.Set();
}

void TncReadyThread::Stop() {
  Terminate();
  if (FThread.joinable()) {
    // A thread cannot join itself (std::thread throws), so a job stopping its own thread detaches
    // it.
    if (FThread.get_id() == std::this_thread::get_id())
      FThread.detach();  // a job that frees its own thread: it ends when the job returns
    else
      FThread.join();
  }
}

bool TncReadyThread::StopOrOrphan(const std::function<bool()>& aMustNotWait) {
  Terminate();
  if (!FThread.joinable()) return true;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(FOrphanLock);
      if (FFinished) break;
      // FFinished and FOrphaned are read and written under one lock, so Execute either has
      // finished (the join below returns at once) or will see the orphan flag and delete the
      // object.
      if (aMustNotWait()) {
        FOrphaned = true;
        FThread.detach();
        return false;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  FThread.join();
  return true;
}

void TncReadyThread::Execute() {
  FThreadId = std::this_thread::get_id();
  ApplyThreadPriority(FPriority.load());
  while (!FTerminated.load()) {
    ReadyEvent.Set();
    // A Run made during ProcessEvent leaves WakeupEvent set, so this wait returns at once for the
    // next job.
    WakeupEvent.WaitFor(-1);
    ReadyEvent.Reset();
    WakeupEvent.Reset();
    // Terminate also sets WakeupEvent, so the flag is checked again before a job starts.
    if (FTerminated.load()) break;
    if (FPriorityChanged.exchange(false)) ApplyThreadPriority(FPriority.load());
    // A throwing job is swallowed so the loop keeps serving; an exception leaving the thread
    // function would end the program.
    try {
      ProcessEvent();
    } catch (...) {
    }
  }
  bool orphaned;
  {
    std::lock_guard<std::mutex> lock(FOrphanLock);
    FFinished = true;
    orphaned = FOrphaned;
  }
  // Set on exit so WaitForReady callers do not block on a thread that has ended.
  ReadyEvent.Set();
  // Nothing touches members after this delete; an orphaned object has already been forgotten by
  // its owner.
  if (orphaned) delete this;
}
