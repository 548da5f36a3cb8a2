#include "QtMainThreadInvoker.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QEvent>
#include <atomic>
#include <memory>
#include <thread>

#include "ServeEvents.h"

namespace {

// Holds back the jobs posted to an object: it sees them arrive and never lets them run.
class TJobCatcher : public QObject {
 public:
  explicit TJobCatcher(QObject* aTarget) { aTarget->installEventFilter(this); }
  std::atomic<int> Caught{0};

 protected:
  bool eventFilter(QObject*, QEvent* aEvent) override {
    if (aEvent->type() != QEvent::MetaCall) return false;
    ++Caught;
    return true;
  }
};

TEST(QtMainThreadInvoker, RunsAReadersJobOnTheUiThreadAndWaitsForIt) {
  TQtMainThreadInvoker invoker;
  EXPECT_TRUE(invoker.IsMainThread());
  std::atomic<bool> done{false};
  bool ranOnUi = false, result = false, readerIsMain = true;
  int value = 0;
  std::thread reader([&] {
    readerIsMain = invoker.IsMainThread();
    result = invoker.RunAndWait([&] {
      ranOnUi = QThread::currentThread() == QCoreApplication::instance()->thread();
      value = 42;
    });
    EXPECT_EQ(value, 42);  // the job has finished when RunAndWait returns
    done = true;
  });
  ServeEventsUntil([&] { return done.load(); });
  reader.join();
  EXPECT_FALSE(readerIsMain);
  EXPECT_TRUE(result);
  EXPECT_TRUE(ranOnUi);
}

TEST(QtMainThreadInvoker, CancelReleasesAWaitingReaderWithoutRunningItsJob) {
  TQtMainThreadInvoker invoker;
  TJobCatcher catcher(&invoker);
  std::atomic<bool> ran{false};
  bool result = true;
  std::thread reader([&] { result = invoker.RunAndWait([&] { ran = true; }); });
  // The job is posted, and the UI thread never serves it: only Cancel can release the reader.
  const bool posted = ServeEventsUntil([&] { return catcher.Caught > 0; });
  invoker.Cancel();
  reader.join();
  ASSERT_TRUE(posted);
  QCoreApplication::processEvents();
  EXPECT_FALSE(result);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(invoker.RunAndWait([&] { ran = true; }));
  EXPECT_FALSE(ran);
}

TEST(QtMainThreadInvoker, AJobThatThrowsStillReleasesItsReader) {
  TQtMainThreadInvoker invoker;
  std::atomic<bool> done{false};
  bool result = false;
  std::thread reader([&] {
    result = invoker.RunAndWait([] { throw std::runtime_error("job failed"); });
    done = true;
  });
  ServeEventsUntil([&] { return done.load(); });
  reader.join();
  EXPECT_TRUE(done);
  EXPECT_TRUE(result);
}

}  // namespace

// The owner goes while a reader still waits for its job: the destructor releases the reader and
// returns only once it has left RunAndWait, so a reader the system has not scheduled yet (a loaded
// machine) never wakes up in a freed object (AddressSanitizer reports it if it does).
TEST(QtMainThreadInvoker, DestroyingItReleasesAWaitingReaderAndWaitsForItToLeave) {
  auto invoker = std::make_unique<TQtMainThreadInvoker>();
  TJobCatcher catcher(invoker.get());
  std::atomic<bool> ran{false};
  std::atomic<int> result{-1};
  std::thread reader([&, target = invoker.get()] { result = target->RunAndWait([&] { ran = true; }) ? 1 : 0; });
  const bool posted = ServeEventsUntil([&] { return catcher.Caught > 0; });
  const int waiting = invoker->Waiting();
  invoker.reset();
  reader.join();
  ASSERT_TRUE(posted);
  EXPECT_EQ(waiting, 1);
  EXPECT_EQ(result.load(), 0);
  EXPECT_FALSE(ran);
}
