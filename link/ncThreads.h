#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// A manual-reset event: stays set until reset; waiting on a set event returns at once.
class TncEvent {
 public:
  void Set();
  void Reset();
  bool IsSet() const;
  // Waits up to aTimeoutMs (negative: no limit); returns whether the event is set.
  bool WaitFor(int aTimeoutMs);

 private:
  mutable std::mutex FLock;
  std::condition_variable FChanged;
  bool FSet = false;
};

enum TThreadPriority : std::uint8_t { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// Applies a priority to the calling thread as far as the system allows
// (raising it usually needs privileges; a refusal is ignored).
void ApplyThreadPriority(TThreadPriority aPriority);

// A thread that waits for a wake-up, runs one job (ProcessEvent) and signals
// when it is ready again. Subclasses call Start() at the end of their constructor
// and Stop() at the start of their destructor, so the job never runs on a
// half-built or half-destroyed object.
class TncReadyThread {
 public:
  TncReadyThread() = default;
  virtual ~TncReadyThread();
  TncReadyThread(const TncReadyThread&) = delete;
  TncReadyThread& operator=(const TncReadyThread&) = delete;

  void Run();  // wakes the thread for one job
  bool IsReady() const { return ReadyEvent.IsSet(); }
  bool WaitForReady(int aTimeoutMs) { return ReadyEvent.WaitFor(aTimeoutMs); }
  bool Terminated() const { return FTerminated.load(); }
  void SetPriority(TThreadPriority aPriority);
  TThreadPriority GetPriority() const { return FPriority.load(); }
  std::thread::id ThreadId() const { return FThreadId.load(); }

  TncEvent WakeupEvent;
  TncEvent ReadyEvent;

 protected:
  void Start();
  // Marks the thread terminating, wakes it and waits for it to end.
  void Stop();
  // Like Stop, but when the thread cannot end now (it is blocked in a hand-over to
  // the thread that is stopping it) the thread is left to end by itself and frees
  // this object then. Returns false in that case: the caller must then forget
  // (not delete) the object.
  bool StopOrOrphan(const std::function<bool()>& aMustNotWait);
  void Terminate();
  virtual void ProcessEvent() = 0;

 private:
  void Execute();
  std::thread FThread;
  std::atomic<bool> FTerminated{false};
  std::atomic<TThreadPriority> FPriority{tpNormal};
  std::atomic<bool> FPriorityChanged{false};
  std::atomic<std::thread::id> FThreadId{};
  std::mutex FOrphanLock;
  bool FOrphaned = false;
  bool FFinished = false;
};
