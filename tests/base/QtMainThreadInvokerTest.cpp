#include "QtMainThreadInvoker.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <thread>

namespace {

// Serves the UI thread's events until aDone or a bound passes.
void ServeEventsUntil(const std::atomic<bool>& aDone) {
  QDeadlineTimer deadline(10000);
  while (!aDone && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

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
  ServeEventsUntil(done);
  reader.join();
  EXPECT_FALSE(readerIsMain);
  EXPECT_TRUE(result);
  EXPECT_TRUE(ranOnUi);
}

TEST(QtMainThreadInvoker, CancelReleasesAWaitingReaderWithoutRunningItsJob) {
  TQtMainThreadInvoker invoker;
  std::atomic<bool> started{false}, ran{false}, done{false};
  bool result = true;
  std::thread reader([&] {
    started = true;
    result = invoker.RunAndWait([&] { ran = true; });
    done = true;
  });
  while (!started) QThread::msleep(1);
  QThread::msleep(20);  // the job is posted; the UI thread is busy and does not serve it
  invoker.Cancel();
  reader.join();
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
  ServeEventsUntil(done);
  reader.join();
  EXPECT_TRUE(done);
  EXPECT_TRUE(result);
}

}  // namespace
