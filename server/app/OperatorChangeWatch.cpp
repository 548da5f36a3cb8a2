/*
 * Polls the store's operator-change setting once a second. Start records its current value, then
 * each timer tick posts Look to the worker, which compares the value under the store's mutex and
 * runs the change callback outside that lock when the value differs. The shared alive flag makes
 * ticks and posted calls that are still queued after destruction do nothing.
 */
#include "server/app/OperatorChangeWatch.h"

#include "server/app/OperatorCommands.h"
#include "server/common/ServerLog.h"
#include "server/store/ServerStore.h"

TOperatorChangeWatch::TOperatorChangeWatch(asio::io_context& aIo, TServerStore& aStore, TPost aPost,
                                           std::function<void()> aChanged)
    : FTimer(aIo), FStore(aStore), FPost(std::move(aPost)), FChanged(std::move(aChanged)) {}

TOperatorChangeWatch::~TOperatorChangeWatch() { *FAlive = false; }

void TOperatorChangeWatch::Start() {
  std::lock_guard<std::mutex> lock(FStore.Mutex());
  FSeen = FStore.GetSetting(cSettingOperatorChange).value_or("");
  Arm();
}

void TOperatorChangeWatch::Arm() {
  FTimer.expires_after(std::chrono::seconds(1));
  FTimer.async_wait([this, alive = FAlive](const std::error_code& aError) {
    if (aError || !*alive) return;
    FPost([this, alive] {
      if (*alive) Look();
    });
  });
}

void TOperatorChangeWatch::Look() {
  bool changed = false;
  try {
    std::lock_guard<std::mutex> lock(FStore.Mutex());
    auto now = FStore.GetSetting(cSettingOperatorChange).value_or("");
    changed = now != FSeen;
    FSeen = now;
  } catch (const std::exception& e) {
    ServerLog(std::string("cannot look for the operator's changes: ") + e.what());
  }
  if (changed) {
    ServerLog("the operator changed the store: the consoles' state is read again");
    try {
      FChanged();
    } catch (const std::exception& e) {
      ServerLog(std::string("cannot read the operator's changes: ") + e.what());
    }
  }
  // Re-armed even after a failed read, so one store error never stops the polling. On a failed
  // read FSeen keeps its old value.
  Arm();
}
