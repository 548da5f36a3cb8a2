#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Bytes.h"
#include "ncCommand.h"
#include "ncThreads.h"

class TncSourceBase;
class TncSourceLine;

using TncOnSourceHandleCommand = std::function<TBytes(
    void* Sender, TncSourceLine* aLine, std::int32_t aCmd, const TBytes& aData, bool aRequiresResult,
    const std::string& aSenderComponent, const std::string& aReceiverComponent)>;

// A pool worker: handles one incoming command (a copy) and answers it.
class THandleCommandWorker : public TncReadyThread {
 public:
  THandleCommandWorker();
  ~THandleCommandWorker() override;

  TncCommand UnpackedCommand;
  TncSourceLine* Line = nullptr;
  std::shared_ptr<void> LineKeeper;  // keeps a server line alive while it is handled
  TncSourceBase* Source = nullptr;
  TncOnSourceHandleCommand OnHandleCommand;

 protected:
  void ProcessEvent() override;
};

// The worker pool of a command source.
class TncCommandProcessor {
 public:
  explicit TncCommandProcessor(int aGrowUpto = 500);
  ~TncCommandProcessor();

  // Grows or shrinks to aCount workers (surplus workers are stopped and awaited).
  void SetThreadCount(int aCount, TThreadPriority aPriority);
  int ThreadCount() const;
  void SetGrowUpto(int aValue);
  int GetGrowUpto() const;
  void SetThreadPriority(TThreadPriority aPriority);

  // Takes the first ready worker (growing up to GrowUpto when none is ready)
  // and reserves it; the caller fills it and calls RunRequestedThread.
  THandleCommandWorker* RequestReadyThread();
  void RunRequestedThread(THandleCommandWorker* aWorker);
  // Hands one command over to a worker.
  void HandOver(TncSourceBase* aSource, TncSourceLine* aLine, std::shared_ptr<void> aLineKeeper,
                const TncCommand& aCommand, TncOnSourceHandleCommand aHandler);
  // Waits until no worker is busy with aLine (the calling worker excepted).
  void CompletePendingEventsForLine(TncSourceLine* aLine);

  std::recursive_mutex Serialiser;

 private:
  std::vector<std::unique_ptr<THandleCommandWorker>> FThreads;
  int FGrowUpto;
};
