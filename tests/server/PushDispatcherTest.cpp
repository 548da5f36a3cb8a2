#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "DebugOutput.h"
#include "PushDispatcher.h"
#include "TestWait.h"

// A sender stuck on one console (its socket full) must neither delay pushes to
// another console nor let its outbox grow without bound.
TEST(PushDispatcher, AStuckConsoleIsDroppedAtItsBoundWhileOthersKeepReceiving) {
  SetDebugOutputSink([](const std::string&) {});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> stuckSends{0}, drops{0};
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::int32_t> delivered;
  {
    TPushDispatcher dispatcher(10);
    dispatcher.AddConnection(
        1,
        [&](std::int32_t, const TBytes&) {
          ++stuckSends;
          released.wait();
        },
        [&] { ++drops; });
    dispatcher.AddConnection(
        2,
        [&](std::int32_t aCmd, const TBytes&) {
          std::lock_guard<std::mutex> g(lock);
          delivered.push_back(aCmd);
          changed.notify_all();
        },
        [] {});
    // The stuck console's sender takes its first push and sticks in it.
    dispatcher.Push(1, -1, {});
    ASSERT_TRUE(WaitUntil([&] { return stuckSends > 0; }));
    ASSERT_EQ(stuckSends, 1);
    for (int i = 0; i < 50; ++i) {
      dispatcher.Push(1, i, {});
      dispatcher.Push(2, i, {});
      // The reading console keeps up: its outbox never nears the bound.
      std::unique_lock<std::mutex> g(lock);
      ASSERT_TRUE(
          changed.wait_for(g, std::chrono::seconds(10), [&] { return delivered.size() == std::size_t(i + 1); }));
    }
    for (int i = 0; i < 50; ++i) EXPECT_EQ(delivered[i], i) << "pushes keep their order";
    WaitUntil([&] { return drops > 0; });
    EXPECT_EQ(drops, 1) << "the stuck console is dropped once, at its bound";
    dispatcher.RemoveConnection(1);
    dispatcher.Push(2, 99, {});
    release.set_value();
    dispatcher.Stop();
  }
  EXPECT_EQ(stuckSends, 1) << "nothing is sent to a dropped console";
  SetDebugOutputSink(nullptr);
}
