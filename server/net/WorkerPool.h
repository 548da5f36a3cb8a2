#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/net/RoundRobinQueue.h"

// A fixed number of threads running queued jobs: each group (the lines of one source
// address) takes its turn, so one address with many busy lines gets no more of the
// workers than another with one line; a group's jobs run in order of arrival.
class TWorkerPool {
 public:
  explicit TWorkerPool(int aThreads);
  ~TWorkerPool();
  void Post(std::function<void()> aJob) { Post(std::string(), std::move(aJob)); }
  void Post(const std::string& aGroup, std::function<void()> aJob);
  // Runs the jobs queued so far, then ends the threads; later posts are dropped.
  void Stop();

 private:
  void Run();
  std::mutex FLock;
  std::condition_variable FWake;
  TRoundRobinQueue<std::function<void()>> FJobs;
  bool FStopping = false;
  std::vector<std::thread> FThreads;
};
