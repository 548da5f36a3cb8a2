// The listener for other instances' notices, against a real PostgreSQL: what it
// hands on, what it drops, and how it comes back after its connection is cut.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "DebugOutput.h"
#include "PostgresCluster.h"
#include "TestStores.h"
#include "TestWait.h"
#include "server/net/WorkerPool.h"
#include "server/store/ChangeListener.h"
#include "server/store/SqlDatabase.h"

namespace {
class ChangeListener : public ::testing::Test {
 protected:
  void SetUp() override {
    FUrl = NewStoreName(TStoreKind::Postgres);
    // The sink takes FLock because the listener writes debug lines from its own threads while
    // tests read FLog through Log().
    SetDebugOutputSink([this](const std::string& aLine) {
      std::lock_guard<std::mutex> lock(FLock);
      FLog += aLine + "\n";
    });
    // The listener runs as instance "here", so notices that begin with "here" come from itself and
    // are expected not to be applied. Its jobs go to a one-thread pool, so apply batches run one
    // after another, never side by side.
    FListener = std::make_unique<TChangeListener>(
        FIo, FUrl, "here", [this](std::function<void()> aJob) { FWorkers.Post(std::move(aJob)); },
        [this](const std::set<TStoreChange>& aChanges) {
          std::unique_lock<std::mutex> lock(FLock);
          // FEntered is counted before the wait, so a test can see that a batch has reached the
          // callback even while Hold keeps it from finishing.
          ++FEntered;
          FApplying.wait(lock, [this] { return !FHold; });
          FApplied.insert(aChanges.begin(), aChanges.end());
          ++FBatches;
        },
        [this] {
          std::lock_guard<std::mutex> lock(FLock);
          ++FRefreshes;
        });
    FListener->Start();
    FThread = std::thread([this] { FIo.run(); });
  }
  void TearDown() override {
    // Hold is released first so a job blocked in the apply callback can return before the pool
    // stops. FIo is stopped and its thread joined before the listener is destroyed, so none of its
    // handlers are still running on FThread.
    Hold(false);
    FWorkers.Stop();
    FIo.stop();
    FThread.join();
    FListener.reset();
    SetDebugOutputSink(nullptr);
    RemoveStore(FUrl);
  }

  // Publishes aNotices as another instance's store would, in one transaction.
  void Publish(const std::vector<std::string>& aNotices, bool aCommit = true) {
    // The connection is separate from the listener's. PostgreSQL delivers pg_notify messages only
    // when the transaction commits, so with aCommit false nothing is heard.
    TSqlDatabase db(FUrl);
    TSqlTransaction tr(db);
    for (const auto& n : aNotices) db.Exec("SELECT pg_notify(?1, ?2)", cChangeChannel, n);
    if (aCommit) tr.Commit();
  }
  bool Applied(const TStoreChange& aChange) {
    return WaitUntil([&] {
      std::lock_guard<std::mutex> lock(FLock);
      return FApplied.count(aChange) != 0;
    });
  }
  bool RefreshedAtLeast(int aCount) {
    return WaitUntil([&] {
      std::lock_guard<std::mutex> lock(FLock);
      return FRefreshes >= aCount;
    });
  }
  void Hold(bool aHold) {
    std::lock_guard<std::mutex> lock(FLock);
    FHold = aHold;
    // notify_all wakes a callback blocked in FApplying.wait so it checks FHold again.
    FApplying.notify_all();
  }
  std::string Log() {
    std::lock_guard<std::mutex> lock(FLock);
    return FLog;
  }

  std::string FUrl;
  asio::io_context FIo;
  TWorkerPool FWorkers{1};
  std::unique_ptr<TChangeListener> FListener;
  std::thread FThread;
  std::mutex FLock;
  std::condition_variable FApplying;
  bool FHold = false;
  std::set<TStoreChange> FApplied;
  int FEntered = 0;
  int FBatches = 0;
  int FRefreshes = 0;
  std::string FLog;
};
}  // namespace

TEST_F(ChangeListener, HandsOnOtherInstancesCommittedChangesOnceEachAndNothingElse) {
  // Listening starts with a full refresh: what changed before was never heard.
  ASSERT_TRUE(RefreshedAtLeast(1)) << Log();
  // Expected outcome: the repeated "there shop 5" arrives once, and "here shop 9" is the
  // listener's own notice, so it is dropped.
  Publish({"there shop 5", "there shop 5", "there player 7", "here shop 9", "there player-name 3"});
  Publish({"there shop 6"}, false);  // rolled back: never delivered
  // Each of these should be dropped: text that is not a notice, the unknown kind "shelf", the
  // negative id -2, and an over-long text of 200 'x' plus " shop 1", which is 207 bytes.
  Publish({"not a notice", "there shelf 1", "there shop -2", std::string(200, 'x') + " shop 1"});
  // PostgreSQL delivers notices in commit order, so once tree 0, committed last, is applied, every
  // earlier notice has already been handled.
  Publish({"there tree 0"});
  ASSERT_TRUE(Applied({TChangeKind::Tree, 0})) << Log();
  std::lock_guard<std::mutex> lock(FLock);
  EXPECT_EQ(
      FApplied,
      (std::set<TStoreChange>{
          {TChangeKind::Tree, 0}, {TChangeKind::PlayerName, 3}, {TChangeKind::Shop, 5}, {TChangeKind::Player, 7}}));
  EXPECT_NE(FLog.find("store notice dropped: not a change: \"not a notice\""), std::string::npos) << FLog;
  EXPECT_NE(FLog.find("store notice dropped: 207 bytes"), std::string::npos) << FLog;
}

TEST_F(ChangeListener, AFloodBeyondWhatItGathersBecomesOneFullRefresh) {
  ASSERT_TRUE(RefreshedAtLeast(1)) << Log();
  // The first batch, holding shop 1, will block inside the apply callback. The flood then arrives
  // while that batch is still being worked on.
  Hold(true);  // the worker is busy with a first batch while the flood comes in
  Publish({"there shop 1"});
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> lock(FLock);
    return FEntered == 1;
  }));
  TSqlDatabase db(FUrl);
  // One statement sends cMaxGathered + 50 notices in one transaction, more than the listener
  // gathers. It should log that it will read everything again instead of applying them.
  db.ExecScript("SELECT pg_notify('" + std::string(cChangeChannel) +
                "', 'there player ' || g) FROM generate_series(1, " +
                std::to_string(TChangeListener::cMaxGathered + 50) + ") AS g");
  ASSERT_TRUE(WaitUntil([&] { return Log().find("every watched shop is read again") != std::string::npos; })) << Log();
  Hold(false);
  ASSERT_TRUE(RefreshedAtLeast(2)) << Log();
  std::lock_guard<std::mutex> lock(FLock);
  // 51 is far below the flood's cMaxGathered + 50 objects, so staying at or under it shows the
  // objects were not applied one by one.
  EXPECT_LE(FApplied.size(), 1u + 50u) << "the flood was not applied object by object";
}

TEST_F(ChangeListener, ACutConnectionIsMadeAgainAndEverythingRefreshedForWhatWasMissed) {
  ASSERT_TRUE(RefreshedAtLeast(1)) << Log();
  // Ends the listener's own backend, found by its application name in this test's database.
  // Notices sent while it is down are lost, so it must reconnect and do a second full refresh.
  TPostgresCluster::Execute(StoreCluster().AdminUrl(),
                            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = "
                            "'shop-server notices here' AND datname = '" +
                                DatabaseOf(FUrl) + "'");
  ASSERT_TRUE(RefreshedAtLeast(2)) << Log();
  EXPECT_NE(Log().find("store notices: the connection was lost"), std::string::npos) << Log();
  Publish({"there shop 4"});
  // A notice published after the reconnection must still arrive.
  EXPECT_TRUE(Applied({TChangeKind::Shop, 4})) << Log();
}
