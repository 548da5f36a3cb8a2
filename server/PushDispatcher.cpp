/*
 * Delivers pushes through one outbox per connection, each drained by its own detached sender
 * thread running Run. Push appends to the outbox under the outbox's own lock. An outbox that
 * reaches FMaxQueued is closed, and its Drop callback goes to the single dropper thread
 * (RunDrops). FLock guards the outbox map, the sender count, the pending drops and FStopping. Stop
 * closes every outbox, waits for the sender count to reach zero, then ends the dropper.
 */
#include "PushDispatcher.h"

#include <chrono>
#include <thread>

#include "ServerLog.h"

// FDropper is the last member declared, so the dropper thread starts only after the lock, the drop
// list and FStopping exist.
TPushDispatcher::TPushDispatcher(std::size_t aMaxQueued) : FMaxQueued(aMaxQueued), FDropper([this] { RunDrops(); }) {}

TPushDispatcher::~TPushDispatcher() { Stop(); }

void TPushDispatcher::RunDrops() {
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    FDropsChanged.wait(lock, [this] { return FStopping || !FDrops.empty(); });
    if (FStopping) return;
    std::vector<TDrop> drops;
    // The pending drops are taken as a whole and run with FLock released, so a drop that calls
    // back into the dispatcher, or takes the store's lock, does not hold up Push. A throwing drop
    // is ignored so the dropper keeps running.
    drops.swap(FDrops);
    lock.unlock();
    for (auto& d : drops) {
      try {
        d();
      } catch (...) {
      }
    }
    lock.lock();
  }
}

void TPushDispatcher::AddConnection(std::uint64_t aConnectionID, TSend aSend, TDrop aDrop) {
  auto box = std::make_shared<TOutbox>();
  box->Send = std::move(aSend);
  box->Drop = std::move(aDrop);
  {
    std::lock_guard<std::mutex> lock(FLock);
    // Once Stop has run, no outbox or sender is added.
    if (FStopping) return;
    FOutboxes[aConnectionID] = box;
    // The sender is counted before its thread starts, so Stop can never see zero while a sender is
    // still about to begin.
    ++FSenders;
  }
  // Detached: a sender may be the thread that notices its line is gone, and
  // so the one that runs RemoveConnection; Stop waits for the count instead.
  std::thread([this, box] { Run(box); }).detach();
}

void TPushDispatcher::RemoveConnection(std::uint64_t aConnectionID) {
  std::shared_ptr<TOutbox> box;
  {
    std::lock_guard<std::mutex> lock(FLock);
    auto it = FOutboxes.find(aConnectionID);
    if (it == FOutboxes.end()) return;
    box = it->second;
    FOutboxes.erase(it);
  }
  std::lock_guard<std::mutex> lock(box->Lock);
  // The sender sees Closed on its next wake and ends; queued pushes are discarded.
  box->Closed = true;
  box->Queue.clear();
  box->Wake.notify_all();
}

void TPushDispatcher::Push(std::uint64_t aConnectionID, std::int32_t aCmd, const TBytes& aData) {
  std::shared_ptr<TOutbox> box;
  {
    std::lock_guard<std::mutex> lock(FLock);
    auto it = FOutboxes.find(aConnectionID);
    if (it == FOutboxes.end()) return;
    box = it->second;
  }
  TDrop drop;
  {
    std::lock_guard<std::mutex> lock(box->Lock);
    if (box->Closed) return;
    // With the default bound of 5000, the 5001st unread push closes the outbox instead of
    // queueing.
    if (box->Queue.size() >= FMaxQueued) {
      // The console has not read its pushes for a long while: let it go.
      box->Closed = true;
      box->Queue.clear();
      drop = box->Drop;
    } else {
      box->Queue.emplace_back(aCmd, aData);
    }
    box->Wake.notify_all();
  }
  // FLock is taken only after the outbox lock is released, so this method never holds both locks
  // at once.
  if (drop) {
    ServerLog("connection " + std::to_string(aConnectionID) + " dropped: it does not read its pushes");
    std::lock_guard<std::mutex> lock(FLock);
    FDrops.push_back(std::move(drop));
    FDropsChanged.notify_all();
  }
}

void TPushDispatcher::Run(std::shared_ptr<TOutbox> aBox) {
  for (;;) {
    std::pair<std::int32_t, TBytes> item;
    {
      std::unique_lock<std::mutex> lock(aBox->Lock);
      // Closed wins over a non-empty queue: a closed outbox's queue is cleared anyway.
      aBox->Wake.wait(lock, [&] { return aBox->Closed || !aBox->Queue.empty(); });
      if (aBox->Closed) break;
      item = std::move(aBox->Queue.front());
      aBox->Queue.pop_front();
    }
    try {
      // The send runs outside the outbox lock, so a slow console blocks only this thread; Push
      // keeps queueing meanwhile.
      aBox->Send(item.first, item.second);
    } catch (...) {
      // A lost line: the disconnect event closes the outbox.
    }
  }
  // Push may still hold this outbox, so the callbacks and what they capture are released here
  // rather than with the outbox.
  aBox->Send = nullptr;
  aBox->Drop = nullptr;
  std::lock_guard<std::mutex> lock(FLock);
  if (--FSenders == 0) FSendersDone.notify_all();
}

void TPushDispatcher::Stop(int aWaitMs) {
  std::map<std::uint64_t, std::shared_ptr<TOutbox>> boxes;
  {
    std::lock_guard<std::mutex> lock(FLock);
    // With the map emptied, later Push and RemoveConnection calls find nothing.
    boxes.swap(FOutboxes);
  }
  for (auto& [id, box] : boxes) {
    std::lock_guard<std::mutex> lock(box->Lock);
    box->Closed = true;
    box->Queue.clear();
    box->Wake.notify_all();
  }
  {
    std::unique_lock<std::mutex> lock(FLock);
    // A sender stuck in Send can outlast this wait; after aWaitMs Stop goes on anyway.
    FSendersDone.wait_for(lock, std::chrono::milliseconds(aWaitMs), [this] { return FSenders == 0; });
    FStopping = true;
    FDrops.clear();  // the lines are closed with the server
  }
  FDropsChanged.notify_all();
  // Skipped when Stop runs on the dropper thread itself, which cannot join itself. A second Stop,
  // as from the destructor, finds nothing left to do.
  if (FDropper.joinable() && FDropper.get_id() != std::this_thread::get_id()) FDropper.join();
}
