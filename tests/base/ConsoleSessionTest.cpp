// The console session on a real link: a peer on the link's server source over loopback answers
// the restore and records the pings; the tick is the link's injectable one where the rule needs it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Commands.h"
#include "ConsoleSession.h"
#include "DebugOutput.h"
#include "Exception.h"
#include "Serializer.h"
#include "Tick.h"
#include "ncSources.h"
#include "tests/support/ncServerSource.h"

namespace {

TEST(ConsoleSessionPing, IsDueOnlySignedInAfterMoreThanAMinuteOfSilence) {
  struct TCase {
    bool SignedIn;
    std::uint32_t Now, LastReceived;
    bool Due;
  };
  const TCase cases[] = {
      {true, 100000, 40000, false},       // exactly 60000 ms
      {true, 100001, 40000, true},        // 60001 ms
      {false, 500000, 40000, false},      // not signed in
      {true, 59984, 0xFFFFFFF0u, false},  // exactly 60000 ms across the wrap of the counter
      {true, 59985, 0xFFFFFFF0u, true},   // 60001 ms across the wrap
      {true, 10, 0xFFFFFFF0u, false},     // 26 ms across the wrap
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TConsoleSession::PingDue(c.SignedIn, c.Now, c.LastReceived), c.Due) << c.Now << " " << c.LastReceived;
}

// Waits for aDone, checking it every few milliseconds, for 5 s at most.
bool WaitUntil(const std::function<bool()>& aDone) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!aDone()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// How the peer meets cmdRestoreSession.
enum TRestoreAnswer { raEmpty, raError, raDropLine, raNoAnswer };

// A peer on 127.0.0.1 and a console's link to it, with a session on the link signed in.
class TSessionRig {
 public:
  // aExecTimeout: the link's command time-out (0: the link's own).
  explicit TSessionRig(std::uint32_t aExecTimeout = 0) {
    FPreviousSink = SetDebugOutputSink([this](const std::string& aLine) {
      std::lock_guard<std::mutex> lock(FLock);
      if (aLine.rfind("RestoreSession Error: ", 0) == 0) FDebugLines.push_back(aLine);
    });
    // One command at a time on the peer's reader: a later round trip proves an earlier command in.
    Peer.SetCommandProcessorType(cpReaderContextOnly);
    Peer.SetBindAddress("127.0.0.1");
    Peer.SetPort(0);
    Peer.OnHandleCommand = [this](void*, TncSourceLine* aLine, std::int32_t aCmd, const TBytes& aData, bool,
                                  const std::string&, const std::string&) { return Handle(aLine, aCmd, aData); };
    Peer.SetActive(true);

    Link.SetHost("127.0.0.1");
    Link.SetPort(Peer.BoundPort());
    if (aExecTimeout != 0) Link.SetCommandExecTimeout(aExecTimeout);
    Link.SetReconnectInterval(20);
    Link.SetActive(true);
    Session.SetClient(&Link);
    Session.SignIn("token-1");
  }
  ~TSessionRig() {
    SetTickSource(nullptr);
    Release();
    Link.SetActive(false);
    Peer.SetActive(false);
    Peer.OnHandleCommand = nullptr;
    SetDebugOutputSink(FPreviousSink);
  }

  // Lets a held answer go (it arrives after its caller gave up).
  void Release() {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FReleased = true;
    }
    FGateChanged.notify_all();
  }
  void SetRestoreAnswer(TRestoreAnswer aAnswer) {
    std::lock_guard<std::mutex> lock(FLock);
    FRestoreAnswer = aAnswer;
  }
  bool LineUp() {
    TncSourceLine* line = Link.Line();
    return line && line->GetActive();
  }
  // The tokens of the requests of aCmd the peer has handled, after a round trip behind everything
  // sent before.
  std::vector<std::string> TokensOf(std::int32_t aCmd) {
    Link.ExecCommand(cmdGetPlayersInfo, TSerializer::ToBytes(TConnectionSecurity{}));
    std::lock_guard<std::mutex> lock(FLock);
    std::vector<std::string> tokens;
    for (const auto& request : FRequests)
      if (request.first == aCmd) tokens.push_back(request.second);
    return tokens;
  }
  std::vector<std::string> DebugLines() {
    std::lock_guard<std::mutex> lock(FLock);
    return FDebugLines;
  }

  TncServerSource Peer;
  TncClientSource Link;
  TConsoleSession Session;

 private:
  TBytes Handle(TncSourceLine* aLine, std::int32_t aCmd, const TBytes& aData) {
    TRestoreAnswer answer;
    {
      std::lock_guard<std::mutex> lock(FLock);
      FRequests.push_back({aCmd, TSerializer::FromBytes<TConnectionSecurity>(aData).sSecurityToken});
      answer = FRestoreAnswer;
    }
    if (aCmd != cmdRestoreSession) return {};
    switch (answer) {
      case raEmpty:
        return {};
      case raError:
        throw Exception("Session expired");
      case raDropLine:
        aLine->Shutdown();
        return {};
      case raNoAnswer: {
        std::unique_lock<std::mutex> lock(FLock);
        FGateChanged.wait(lock, [this] { return FReleased; });
        return {};
      }
    }
    return {};
  }

  std::mutex FLock;
  std::condition_variable FGateChanged;
  bool FReleased = false;
  TRestoreAnswer FRestoreAnswer = raEmpty;
  std::vector<std::pair<std::int32_t, std::string>> FRequests;
  std::vector<std::string> FDebugLines;
  TDebugOutputSink FPreviousSink;
};

class ConsoleSessionOnALink : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(NewRig()); }
  // A fresh peer and link; false when the link did not come up.
  bool NewRig(std::uint32_t aExecTimeout = 0) {
    Rig.reset();
    Rig = std::make_unique<TSessionRig>(aExecTimeout);
    return WaitUntil([this] { return Rig->LineUp(); });
  }
  std::unique_ptr<TSessionRig> Rig;
};

TEST_F(ConsoleSessionOnALink, PingsOnTheLinesSilenceAndOnlyWhileSignedIn) {
  struct TCase {
    const char* Name;
    bool SignedIn;
    std::uint32_t Silence;  // ms since the line last received data
    bool Ping;
  };
  const TCase cases[] = {
      {"a minute", true, 60000, false},
      {"a minute and a millisecond", true, 60001, true},
      {"signed out", false, 120000, false},
  };
  size_t pings = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.SignedIn)
      Rig->Session.SignIn("token-1");
    else
      Rig->Session.SignOut();
    const std::uint32_t now = Rig->Link.Line()->LastReceived() + c.Silence;
    SetTickSource([now] { return now; });
    EXPECT_EQ(Rig->Session.PingIfIdle(), c.Ping);
    SetTickSource(nullptr);
    if (c.Ping) ++pings;
    const auto tokens = Rig->TokensOf(cmdPing);
    ASSERT_EQ(tokens.size(), pings);
    if (c.Ping) {
      EXPECT_EQ(tokens.back(), "token-1");
    }
  }
}

TEST_F(ConsoleSessionOnALink, DataReceivedBeforeThePingCountsAsTraffic) {
  // What the console lets run first (the reads handed to its UI thread) refreshes the line.
  const std::uint32_t now = Rig->Link.Line()->LastReceived() + 60001;
  SetTickSource([now] { return now; });
  Rig->Session.OnBeforePing = [this] {
    Rig->Link.ExecCommand(cmdGetPlayersInfo, TSerializer::ToBytes(TConnectionSecurity{}));
  };
  EXPECT_FALSE(Rig->Session.PingIfIdle());
  SetTickSource(nullptr);
  EXPECT_TRUE(Rig->TokensOf(cmdPing).empty());
}

TEST_F(ConsoleSessionOnALink, RestoreOutcomesAndTheNextRestoreAfterThem) {
  struct TCase {
    const char* Name;
    TRestoreAnswer Answer;
    TConsoleSession::TRestoreOutcome Outcome;
    const char* Refusal;    // what OnRestoreRefused heard; null: not called
    const char* DebugLine;  // null: none
  };
  const TCase cases[] = {
      {"taken", raEmpty, TConsoleSession::roRestored, nullptr, nullptr},
      {"refused", raError, TConsoleSession::roRefused, "Exception error: Session expired",
       "RestoreSession Error: Exception error: Session expired"},
      {"line lost", raDropLine, TConsoleSession::roLineLost, nullptr, "RestoreSession Error: Operation aborted"},
      {"no answer", raNoAnswer, TConsoleSession::roTimedOut, nullptr,
       "RestoreSession Error: Command Execution Timeout"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Only an answer that never comes meets a short time-out: a lost line is seen long before.
    ASSERT_TRUE(NewRig(c.Answer == raNoAnswer ? 300 : 0));
    std::vector<std::string> refusals;
    Rig->Session.OnRestoreRefused = [&](const std::string& aReason) { refusals.push_back(aReason); };
    Rig->SetRestoreAnswer(c.Answer);
    // The line comes back only once the outcome is in: a reconnect within the wait would leave the
    // restore waiting on the new line.
    Rig->Link.SetReconnect(false);

    EXPECT_EQ(Rig->Session.RestoreSession(), c.Outcome);
    EXPECT_EQ(refusals, c.Refusal ? std::vector<std::string>{c.Refusal} : std::vector<std::string>{});
    EXPECT_EQ(Rig->DebugLines(), c.DebugLine ? std::vector<std::string>{c.DebugLine} : std::vector<std::string>{});
    // The token stays whatever the outcome: once the line is back, the next restore is taken.
    EXPECT_EQ(Rig->Session.Token(), "token-1");
    Rig->Release();
    Rig->SetRestoreAnswer(raEmpty);
    Rig->Link.SetReconnect(true);
    ASSERT_TRUE(WaitUntil([this] { return Rig->LineUp(); }));
    EXPECT_EQ(Rig->Session.RestoreSession(), TConsoleSession::roRestored);
    EXPECT_EQ(Rig->TokensOf(cmdRestoreSession), (std::vector<std::string>{"token-1", "token-1"}));
  }
}

TEST_F(ConsoleSessionOnALink, SignedOutNothingIsRestoredOrPinged) {
  Rig->Session.SignOut();
  EXPECT_FALSE(Rig->Session.SignedIn());
  EXPECT_EQ(Rig->Session.RestoreSession(), TConsoleSession::roNotSignedIn);
  const std::uint32_t now = Rig->Link.Line()->LastReceived() + 120000;
  SetTickSource([now] { return now; });
  EXPECT_FALSE(Rig->Session.PingIfIdle());
  SetTickSource(nullptr);
  EXPECT_TRUE(Rig->TokensOf(cmdRestoreSession).empty());
  EXPECT_TRUE(Rig->TokensOf(cmdPing).empty());
  EXPECT_TRUE(Rig->DebugLines().empty());
}

}  // namespace
