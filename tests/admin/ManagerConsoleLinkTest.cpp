// The manager console on a real link: a scripted peer built on the link's server source answers
// over loopback, pushes, drops the line and lets the console reconnect; the console's link runs as
// the program runs it (reader hands everything to the UI thread).
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <atomic>
#include <mutex>
#include <thread>

#include "AdminTestSupport.h"
#include "NoAuthorize.h"
#include "Platform.h"
#include "QtMainThreadInvoker.h"
#include "ServeEvents.h"
#include "Tick.h"
#include "frmAdministrator.h"
#include "ncSources.h"
#include "tests/support/ncServerSource.h"

namespace {

class ManagerConsoleOnALink : public ::testing::Test {
 protected:
  void SetUp() override {
    Answers.Answer(cmdGetManagerTree, Tree({TreeRow(0, 1, "Boss", 10, "Shop A"), TreeRow(1, 2, "Sub", 20, "Shop B")}));
    Answers.AnswerEmpty(cmdGetCurrentShift);
    Answers.Answer(cmdGetPlayersInfo, TAdminPlayersInfos{{Player(100, 10, "alice")}});
    Answers.Answer(cmdGetCashiers, TAdminCashierInfos{});
    Answers.Answer(cmdGetPackages, TAdminPackageInfos{});
    Answers.Answer(cmdGetRTPLevels, TAdminRTPLavelInfos{});
    Answers.AnswerEmpty(cmdRestoreSession);
    Answers.AnswerEmpty(cmdPing);
    const TCommandExec answer = Answers.Exec();

    Peer.SetBindAddress("127.0.0.1");
    Peer.SetPort(0);
    Peer.SetCommandProcessorType(cpReaderContextOnly);
    Peer.OnHandleCommand = [this, answer](void*, TncSourceLine*, int32_t aCmd, const TBytes& aData, bool,
                                          const std::string&, const std::string&) {
      std::lock_guard<std::mutex> lock(PeerLock);
      return answer(aCmd, aData);
    };
    Peer.SetActive(true);

    Link.SetHost("127.0.0.1");
    Link.SetPort(Peer.BoundPort());
    Link.SetMainThreadInvoker(&Invoker);
    Link.SetReaderUseMainThread(true);
    Link.SetCommandProcessorType(cpReaderContextOnly);
    Link.SetReconnectInterval(20);
    Link.SetActive(true);

    Window = std::make_unique<TfrmAdministrator>(&Authorize);
    Window->SetncClient(&Link);
    Window->SetSecurityToken("token-1");
    Window->FormShow();
    ASSERT_EQ(Window->CurrentShopID(), 10);
  }
  void TearDown() override {
    Window->SetncClient(nullptr);
    Invoker.Cancel();
    Link.SetActive(false);
    Peer.SetActive(false);
  }
  int SentCount(int32_t aCmd) {
    std::lock_guard<std::mutex> lock(PeerLock);
    return Answers.Count(aCmd);
  }
  TncSourceLine* PeerLine() {
    const auto lines = Peer.Lines();
    return lines.empty() ? nullptr : lines.front();
  }

  TScriptedServer Answers;
  std::mutex PeerLock;
  TncServerSource Peer;
  TQtMainThreadInvoker Invoker;
  TncClientSource Link;
  TNoAuthorize Authorize;
  TDebugCapture Debug;
  TMessageBoxRecorder Boxes;
  std::unique_ptr<TfrmAdministrator> Window;
};

TEST_F(ManagerConsoleOnALink, PingsOnlyAfterMoreThanAMinuteWithoutTraffic) {
  uint32_t last = Link.Line()->LastReceived();
  SetTickSource([last] { return last + 60000; });
  Window->PingIfIdle();
  SetTickSource(nullptr);
  // A round trip behind it: the peer handles a line's commands in order.
  Window->LoadShopData();
  EXPECT_EQ(SentCount(cmdPing), 0);

  last = Link.Line()->LastReceived();
  SetTickSource([last] { return last + 60001; });
  Window->PingIfIdle();
  SetTickSource(nullptr);
  EXPECT_TRUE(ServeEventsUntil([this] { return SentCount(cmdPing) > 0; }));
  EXPECT_EQ(SentCount(cmdPing), 1);
}

TEST_F(ManagerConsoleOnALink, AppliesAPushAndAnswersItEmpty) {
  TAdminManagersInfo manager;
  manager.ManagerID = 2;
  manager.Balance = 777;
  std::atomic<bool> done{false};
  TBytes answer{1};
  TncSourceLine* line = PeerLine();
  ASSERT_NE(line, nullptr);
  std::thread pusher([&] {
    answer = Peer.ExecCommand(line, cmdPushManagerInfo, TSerializer::ToBytes(manager), true);
    done = true;
  });
  const bool finished = ServeEventsUntil([&] { return done.load(); });
  pusher.join();
  ASSERT_TRUE(finished);
  EXPECT_TRUE(answer.empty());
  EXPECT_EQ(Window->FindNodeDescription(2, otManager)->Balance, 777);
}

TEST_F(ManagerConsoleOnALink, RebuildsTheTreeAfterALostLineReconnects) {
  const int treeRequests = SentCount(cmdGetManagerTree);
  Peer.DisconnectLine(PeerLine());
  // The lost line empties the tree (the window tests show what it empties) and the reconnect
  // rebuilds it; on a busy machine both may happen between two looks, so the test waits for the
  // rebuild: a new tree request answered and the tree whole again.
  ASSERT_TRUE(ServeEventsUntil(
      [&] { return SentCount(cmdGetManagerTree) > treeRequests && Window->State().Tree.NodeCount() == 4; }));
  EXPECT_EQ(SentCount(cmdRestoreSession), 1);
  EXPECT_EQ(Window->CurrentShopID(), 10);
  EXPECT_EQ(Window->State().Players.RowCount(), 1);
  EXPECT_EQ(Boxes.Count(), 0u);
}

TEST_F(ManagerConsoleOnALink, ARefusedSessionRestoreSaysTheSessionEndedAndClosesTheConsole) {
  {
    std::lock_guard<std::mutex> lock(PeerLock);
    Answers.Answers[cmdRestoreSession] = [](const TBytes&) -> TBytes { throw Exception("Session expired"); };
  }
  Peer.DisconnectLine(PeerLine());
  ASSERT_TRUE(ServeEventsUntil([this] { return Boxes.Count() == 1u; }));
  EXPECT_EQ(Boxes.Last().Text, QStringLiteral("Your session has ended. Please sign in again."));
  ASSERT_EQ(Debug.Lines().size(), 1u);
  EXPECT_EQ(Debug.Lines()[0].rfind("RestoreSession Error: ", 0), 0u) << Debug.Lines()[0];
  EXPECT_NE(Debug.Lines()[0].find("Session expired"), std::string::npos) << Debug.Lines()[0];
  EXPECT_EQ(SentCount(cmdRestoreSession), 1);
  EXPECT_FALSE(Window->State().Session.SignedIn());
  EXPECT_FALSE(Window->TimerPing->isActive()) << "closed";
  EXPECT_EQ(Window->State().Tree.NodeCount(), 0);
}

}  // namespace
