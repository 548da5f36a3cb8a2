#include "server/ops/SessionSweeper.h"

#include "server/common/ServerLog.h"
#include "server/store/ServerStore.h"
#include "server/store/SqlDatabase.h"

TSessionSweeper::TSessionSweeper(asio::io_context& aIo, TServerStore& aStore, THooks aHooks,
                                 std::chrono::milliseconds aEvery)
    : FTimer(aIo), FStore(aStore), FHooks(std::move(aHooks)), FEvery(aEvery) {}

void TSessionSweeper::Start() {
  asio::post(FTimer.get_executor(), [this] { Schedule(); });
}

void TSessionSweeper::Stop() {
  asio::post(FTimer.get_executor(), [this] {
    FStopped = true;
    FTimer.cancel();
  });
}

void TSessionSweeper::Schedule() {
  if (FStopped) return;
  FTimer.expires_after(FEvery);
  FTimer.async_wait([this](std::error_code aError) {
    if (aError || FStopped) return;
    // The store is read on a worker, never on the network thread; the next round is timed
    // once this one is done, so rounds never pile up behind a slow store.
    FHooks.Post([this] {
      Sweep();
      asio::post(FTimer.get_executor(), [this] { Schedule(); });
    });
  });
}

void TSessionSweeper::Sweep() {
  // The lines first, then the store: a line that signs in between is not among them.
  const std::set<std::uint64_t> lines = FHooks.SignedInLines();
  if (lines.empty()) return;
  std::set<std::uint64_t> held;
  try {
    std::lock_guard<std::mutex> lock(FStore.Mutex());
    TSqlStatement st(FStore.Db(), "SELECT connection_id FROM sessions WHERE instance = ?1 AND connection_id <> 0");
    st.BindAll(FStore.Instance());
    while (st.Step()) held.insert(static_cast<std::uint64_t>(st.Int64(0)));
  } catch (const std::exception& e) {
    ServerLog(std::string("sessions sweep: ") + e.what());
    return;
  }
  for (const auto line : lines)
    if (!held.count(line)) FHooks.Close(line, "session ended: it is no longer in the store");
}
