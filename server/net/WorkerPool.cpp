/*
 * Starts its threads at construction; each waits on one condition variable and takes jobs from a
 * queue kept per group. Stop sets the flag under the lock, wakes every thread and joins them.
 */
#include "server/net/WorkerPool.h"

TWorkerPool::TWorkerPool(int aThreads) {
  for (int i = 0; i < aThreads; ++i) FThreads.emplace_back([this] { Run(); });
}

TWorkerPool::~TWorkerPool() { Stop(); }

void TWorkerPool::Post(const std::string& aGroup, std::function<void()> aJob) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (FStopping) return;
    FJobs.Push(aGroup, std::move(aJob));
  }
  FWake.notify_one();
}

void TWorkerPool::Stop() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FStopping = true;
  }
  FWake.notify_all();
  for (auto& t : FThreads)
    if (t.joinable()) t.join();
  FThreads.clear();
}

void TWorkerPool::Run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(FLock);
      FWake.wait(lock, [this] { return FStopping || !FJobs.Empty(); });
      // A thread returns only when Pop gives no job, even after Stop, so jobs already queued still
      // run before the pool ends.
      if (!FJobs.Pop(job)) return;
    }
    try {
      // Any exception from a job is swallowed, so one failing job never ends a worker thread.
      job();
    } catch (...) {
    }
  }
}
