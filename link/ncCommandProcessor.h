#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/ncCommand.h"
#include "link/ncThreads.h"
#include "wire/Bytes.h"

class TncSourceLine;

using TncOnSourceHandleCommand = std::function<TBytes(
    void* Sender, TncSourceLine* aLine, std::int32_t aCmd, const TBytes& aData, bool aRequiresResult,
    const std::string& aSenderComponent, const std::string& aReceiverComponent)>;

// What a pool worker hands an incoming command to: the command source it came from, which runs the
// handler and answers. The pool knows sources only through this.
class IncInitiatorHandler {
 public:
  virtual ~IncInitiatorHandler() = default;
  // Handles aCommand of aLine in the calling thread with aHandler (or the attached handler the
  // command names) and answers it when asked to.
  virtual void HandleInitiatorInContext(void* Sender, TncSourceLine* aLine, TncCommand& aCommand,
                                        const TncOnSourceHandleCommand& aHandler) = 0;
};

// A pool worker: handles one incoming command (a copy) and answers it.
class THandleCommandWorker : public TncReadyThread {
 public:
  THandleCommandWorker();
  ~THandleCommandWorker() override;

  TncCommand UnpackedCommand;
  TncSourceLine* Line = nullptr;
  std::shared_ptr<void> LineKeeper;  // keeps a server line alive while it is handled
  IncInitiatorHandler* Source = nullptr;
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
  void HandOver(IncInitiatorHandler* aSource, TncSourceLine* aLine, std::shared_ptr<void> aLineKeeper,
                const TncCommand& aCommand, TncOnSourceHandleCommand aHandler);
  // Waits until no worker is busy with aLine (the calling worker excepted).
  void CompletePendingEventsForLine(TncSourceLine* aLine);

  std::recursive_mutex Serialiser;

 private:
  std::vector<std::unique_ptr<THandleCommandWorker>> FThreads;
  int FGrowUpto;
};
