/*
 * Checks the single-instance guard both directly and through separate console_probe processes. In
 * one process, a second guard fails while the first holds the lock and succeeds after Release.
 * Across processes, a second console is refused while the first waits in a box, and a new one is
 * accepted once the first is killed.
 */
#include "SingleInstance.h"

#include <gtest/gtest.h>
#include <QProcess>
#include <QTemporaryDir>

#include "TestFiles.h"

namespace {

TEST(SingleInstanceGuard, OneHolderAtATimeUntilItLetsGo) {
  QTemporaryDir folder;
  TSingleInstanceGuard first, second;
  // The lock name is expected to be 64 characters long.
  EXPECT_EQ(strlen(TSingleInstanceGuard::cLockName), 64u);
  ASSERT_TRUE(first.Acquire(folder.path()));
  // A refused Acquire leaves the guard not held.
  EXPECT_FALSE(second.Acquire(folder.path()));
  EXPECT_FALSE(second.Held());
  first.Release();
  EXPECT_TRUE(second.Acquire(folder.path()));
}

// Runs the console's start-up (console_probe) with its own runtime folder and reads its boxes.
class ConsoleStart : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FRuntime.isValid());
    ASSERT_TRUE(FInstall.isValid());
  }
  QProcess* Start(bool aHold) {
    auto* process = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // All processes of one test share FRuntime, so they compete for one guard; FInstall stays
    // empty, so each started console finds no settings file.
    env.insert("XDG_RUNTIME_DIR", FRuntime.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process->setProcessEnvironment(env);
    QStringList args{FInstall.path() + "/shop-console"};
    // With --hold the probe leaves its first box unanswered and keeps running.
    if (aHold) args << "--hold";
    process->start(CONSOLE_PROBE, args);
    process->waitForStarted();
    FProcesses.emplace_back(process);
    return process;
  }
  static QString FirstBox(QProcess* aProcess) {
    // Waits up to 20 seconds for each chunk of output; gives an empty string when no full line
    // arrives in time, and the line without its newline otherwise.
    while (!aProcess->canReadLine())
      if (!aProcess->waitForReadyRead(20000)) return QString();
    return QString::fromUtf8(aProcess->readLine()).trimmed();
  }
  void TearDown() override {
    // Kill also ends a held probe, which would otherwise never exit.
    for (auto& p : FProcesses) {
      p->kill();
      p->waitForFinished();
    }
  }
  QTemporaryDir FRuntime, FInstall;
  std::vector<std::unique_ptr<QProcess>> FProcesses;
};

TEST_F(ConsoleStart, ASecondInstanceIsRefusedWhileTheFirstRunsAndAcceptedAfterItWasKilled) {
  // No settings file: the first instance waits in its settings error box, holding the guard.
  QProcess* first = Start(true);
  const QString settingsBox = "BOX|Error|Reading settings error! Contact with your administrator.";
  ASSERT_EQ(FirstBox(first), settingsBox);

  QProcess* second = Start(false);
  EXPECT_EQ(FirstBox(second), "BOX|Attention!|App is already running!");
  // The refused instance exits by itself after its box.
  ASSERT_TRUE(second->waitForFinished(20000));
  EXPECT_EQ(second->readAllStandardOutput(), "");  // nothing else: no authorization window

  first->kill();  // SIGKILL: the system drops the lock with the process
  first->waitForFinished();
  QProcess* third = Start(false);
  EXPECT_EQ(FirstBox(third), settingsBox);
  EXPECT_TRUE(third->waitForFinished(20000));
}

}  // namespace
