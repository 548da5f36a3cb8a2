#include "QtMainThreadInvoker.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QEvent>
#include <atomic>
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
