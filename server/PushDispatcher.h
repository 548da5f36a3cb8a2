#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ServerHandlers.h"

// Delivers pushes with one outbox and one sender thread per connection: a
// console that stops reading blocks only its own sender, never the request that
// caused the push or the pushes to other consoles. An outbox that grows past
// its bound drops its connection (the console reconnects and reloads).
class TPushDispatcher : public IPushSink {
 public:
  using TSend = std::function<void(std::int32_t aCmd, const TBytes& aData)>;
  using TDrop = std::function<void()>;

  explicit TPushDispatcher(std::size_t aMaxQueued = 5000);
  ~TPushDispatcher() override;

  void AddConnection(std::uint64_t aConnectionID, TSend aSend, TDrop aDrop);
  // Later pushes to it are discarded; its sender ends after the send under way.
  void RemoveConnection(std::uint64_t aConnectionID);
  void Push(std::uint64_t aConnectionID, std::int32_t aCmd, const TBytes& aData) override;
  // Closes every outbox, waits (up to aWaitMs) for the senders to end and
  // forgets drops not yet done; later pushes are discarded.
  void Stop(int aWaitMs = 5000);

 private:
  struct TOutbox {
    std::mutex Lock;
    std::condition_variable Wake;
    std::deque<std::pair<std::int32_t, TBytes>> Queue;
    bool Closed = false;
    TSend Send;
    TDrop Drop;
  };
  void Run(std::shared_ptr<TOutbox> aOutbox);
  void RunDrops();

  std::size_t FMaxQueued;
  std::mutex FLock;
  std::condition_variable FSendersDone;
  int FSenders = 0;
  std::map<std::uint64_t, std::shared_ptr<TOutbox>> FOutboxes;
  // Dropping a line runs its disconnect handlers, which take the store's lock:
  // never in the thread that pushes (it may hold that lock), always here.
  std::vector<TDrop> FDrops;
  bool FStopping = false;
  std::condition_variable FDropsChanged;
  std::thread FDropper;
};
