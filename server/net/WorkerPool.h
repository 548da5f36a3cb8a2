#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A fixed number of threads running queued jobs in order of arrival.
class TWorkerPool {
 public:
  explicit TWorkerPool(int aThreads);
  ~TWorkerPool();
  void Post(std::function<void()> aJob);
  // Runs the jobs queued so far, then ends the threads; later posts are dropped.
  void Stop();

 private:
  void Run();
  std::mutex FLock;
  std::condition_variable FWake;
  std::deque<std::function<void()>> FJobs;
  bool FStopping = false;
  std::vector<std::thread> FThreads;
};
