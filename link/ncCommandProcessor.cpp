/*
 * Runs incoming commands on a pool of worker threads. HandOver reserves a ready worker through
 * RequestReadyThread, growing the pool up to GrowUpto if needed. It fills the worker with the
 * source, line, line keeper, a copy of the command and the handler, then wakes it with
 * RunRequestedThread. The worker's ProcessEvent passes everything to the source's
 * HandleInitiatorInContext and then clears what it held. Serialiser guards the worker list, and
 * each ready worker is reset under it, so each worker is handed to one caller only.
 */
#include "link/ncCommandProcessor.h"

#include <algorithm>
#include <chrono>
#include <thread>

THandleCommandWorker::THandleCommandWorker() { Start(); }

THandleCommandWorker::~THandleCommandWorker() { Stop(); }

void THandleCommandWorker::ProcessEvent() {
  try {
    // Any exception from the source or its handler is swallowed, so the clean-up below still runs.
    if (Source) Source->HandleInitiatorInContext(this, Line, UnpackedCommand, OnHandleCommand);
  } catch (...) {
  }
  // Drop what this job held, so a server line can go once it is handled.
  LineKeeper.reset();
  // The handler is released too, so what it captured is not kept until the worker's next job.
  OnHandleCommand = nullptr;
}

TncCommandProcessor::TncCommandProcessor(int aGrowUpto) : FGrowUpto(aGrowUpto) {}

TncCommandProcessor::~TncCommandProcessor() { SetThreadCount(0, tpNormal); }

void TncCommandProcessor::SetThreadCount(int aCount, TThreadPriority aPriority) {
  // Surplus workers are moved out under Serialiser but destroyed after it is released, so waiting
  // for each to stop does not hold the lock.
  std::vector<std::unique_ptr<THandleCommandWorker>> surplus;
  {
    std::lock_guard<std::recursive_mutex> lock(Serialiser);
    if (aCount < 0) aCount = 0;
    while (static_cast<int>(FThreads.size()) > aCount) {
      surplus.push_back(std::move(FThreads.back()));
      FThreads.pop_back();
    }
    while (static_cast<int>(FThreads.size()) < aCount) {
      auto worker = std::make_unique<THandleCommandWorker>();
      worker->SetPriority(aPriority);
      FThreads.push_back(std::move(worker));
    }
  }
  surplus.clear();  // each destructor stops its worker and waits for it
}

int TncCommandProcessor::ThreadCount() const {
  // Serialiser is not mutable, so the const getter casts constness away to lock it.
  auto& self = const_cast<TncCommandProcessor&>(*this);
  std::lock_guard<std::recursive_mutex> lock(self.Serialiser);
  return static_cast<int>(FThreads.size());
}

void TncCommandProcessor::SetGrowUpto(int aValue) {
  std::lock_guard<std::recursive_mutex> lock(Serialiser);
  FGrowUpto = aValue;
}

int TncCommandProcessor::GetGrowUpto() const {
  auto& self = const_cast<TncCommandProcessor&>(*this);
  std::lock_guard<std::recursive_mutex> lock(self.Serialiser);
  return FGrowUpto;
}

void TncCommandProcessor::SetThreadPriority(TThreadPriority aPriority) {
  std::lock_guard<std::recursive_mutex> lock(Serialiser);
  for (auto& worker : FThreads) worker->SetPriority(aPriority);
}

THandleCommandWorker* TncCommandProcessor::RequestReadyThread() {
  std::lock_guard<std::recursive_mutex> lock(Serialiser);
  for (;;) {
    for (auto& worker : FThreads) {
      if (worker->ReadyEvent.IsSet()) {
        worker->ReadyEvent.Reset();
        return worker.get();
      }
    }
    // At least one worker is allowed even when GrowUpto is 0 or negative: an empty pool with
    // GrowUpto 0 gets one worker, which the next scan finds ready.
    if (static_cast<int>(FThreads.size()) < std::max(FGrowUpto, 1)) {
      auto worker = std::make_unique<THandleCommandWorker>();
      worker->SetPriority(FThreads.empty() ? tpNormal : FThreads.front()->GetPriority());
      worker->WaitForReady(1000);
      FThreads.push_back(std::move(worker));
    } else {
      // At the limit with none ready, it rescans every millisecond while still holding Serialiser.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

void TncCommandProcessor::RunRequestedThread(THandleCommandWorker* aWorker) {
  aWorker->WakeupEvent.Set();  // its ReadyEvent was reset when it was requested
}

void TncCommandProcessor::HandOver(IncInitiatorHandler* aSource, TncSourceLine* aLine,
                                   std::shared_ptr<void> aLineKeeper, const TncCommand& aCommand,
                                   TncOnSourceHandleCommand aHandler) {
  std::lock_guard<std::recursive_mutex> lock(Serialiser);
  THandleCommandWorker* worker = RequestReadyThread();
  worker->OnHandleCommand = std::move(aHandler);
  worker->Source = aSource;
  worker->Line = aLine;
  worker->LineKeeper = std::move(aLineKeeper);
  worker->UnpackedCommand = aCommand;
  RunRequestedThread(worker);
}

void TncCommandProcessor::CompletePendingEventsForLine(TncSourceLine* aLine) {
  std::lock_guard<std::recursive_mutex> lock(Serialiser);
  const auto self = std::this_thread::get_id();
  for (auto& worker : FThreads) {
    // A worker that reports the loss of its own line cannot wait for itself.
    if (worker->Line == aLine && worker->ThreadId() != self) worker->WaitForReady(-1);
  }
}
