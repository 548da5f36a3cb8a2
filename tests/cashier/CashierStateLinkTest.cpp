// The cashier console's requests and pushes without widgets: the state on a real link to a peer on
// 127.0.0.1 that answers as the test says, and pushed records through the state's dispatcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "CashierTestSupport.h"
#include "cashier/CashierState.h"
#include "link/DebugOutput.h"
#include "link/ncSources.h"
#include "tests/support/TestWait.h"
#include "tests/support/ncServerSource.h"
#include "wire/Commands.h"
#include "wire/Exception.h"
#include "wire/Records.h"
#include "wire/Serializer.h"

namespace {

// A peer on 127.0.0.1 answering each command with the function set for it, recording the requests,
// and the cashier state on a link to it, signed in as "tok".
class TCashierRig {
 public:
  using TAnswer = std::function<TBytes(TncSourceLine* aLine, const TBytes& aData)>;

  // The debug sink is swapped first so that start-up lines are captured. The peer binds port 0 so
  // the system picks a free port, and the link reads it from BoundPort once the peer is active.
  // The session gets the link and signs in last, so every request carries the token "tok".
  TCashierRig() {
    FPreviousSink = SetDebugOutputSink([this](const std::string& aLine) {
      std::lock_guard<std::mutex> lock(FLock);
      FDebugLines.push_back(aLine);
    });
    Peer.SetBindAddress("127.0.0.1");
    Peer.SetPort(0);
    // Every command the peer receives goes through Handle; the context, flag and the two strings
    // are ignored.
    Peer.OnHandleCommand = [this](void*, TncSourceLine* aLine, std::int32_t aCmd, const TBytes& aData, bool,
                                  const std::string&, const std::string&) { return Handle(aLine, aCmd, aData); };
    Peer.SetActive(true);
    Link.SetHost("127.0.0.1");
    Link.SetPort(Peer.BoundPort());
    Link.SetReconnectInterval(20);
    Link.SetActive(true);
    State.Session.SetClient(&Link);
    State.Session.SignIn("tok");
  }
  // Release runs first and wakes any handler parked in Silence, so no handler stays blocked on the
  // gate while the link and the peer shut down. The previous sink is restored last.
  ~TCashierRig() {
    Release();
    Link.SetActive(false);
    Peer.SetActive(false);
    Peer.OnHandleCommand = nullptr;
    SetDebugOutputSink(FPreviousSink);
  }

  // The line is null until the link first connects, so both the pointer and its active flag are
  // checked.
  bool LineUp() {
    TncSourceLine* line = Link.Line();
    return line && line->GetActive();
  }
  // This replaces any earlier answer for the same command. It takes the lock because Handle reads
  // the map under the same lock.
  void Answer(std::int32_t aCmd, TAnswer aAnswer) {
    std::lock_guard<std::mutex> lock(FLock);
    FAnswers[aCmd] = std::move(aAnswer);
  }
  // An answer that never comes until the rig goes.
  TAnswer Silence() {
    // The answer blocks on FGateChanged until Release sets FReleased, which only the destructor
    // calls, and then returns empty bytes. The predicate form keeps a spurious wakeup from ending
    // the wait early.
    return [this](TncSourceLine*, const TBytes&) {
      std::unique_lock<std::mutex> lock(FLock);
      FGateChanged.wait(lock, [this] { return FReleased; });
      return TBytes{};
    };
  }
  // This copies the bodies recorded for one command under the lock, oldest first, so back() is the
  // latest request.
  std::vector<TBytes> Requests(std::int32_t aCmd) {
    std::lock_guard<std::mutex> lock(FLock);
    std::vector<TBytes> result;
    for (const auto& request : FRequests)
      if (request.first == aCmd) result.push_back(request.second);
    return result;
  }
  std::vector<std::string> DebugLines() {
    std::lock_guard<std::mutex> lock(FLock);
    return FDebugLines;
  }

  TncServerSource Peer;
  TncClientSource Link;
  TCashierState State;

 private:
  void Release() {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FReleased = true;
    }
    FGateChanged.notify_all();
  }
  // The request is recorded even when no answer is set. The answer is copied out under the lock
  // but called after the lock is released, because FLock is not recursive and Silence locks it
  // again; this also keeps Answer and Requests usable while a handler is parked.
  TBytes Handle(TncSourceLine* aLine, std::int32_t aCmd, const TBytes& aData) {
    TAnswer answer;
    {
      std::lock_guard<std::mutex> lock(FLock);
      FRequests.push_back({aCmd, aData});
      const auto it = FAnswers.find(aCmd);
      if (it != FAnswers.end()) answer = it->second;
    }
    // A command with no answer throws, and the caller sees that as the peer's error; this is why
    // LoadPlayers fails before its answer is set.
    if (!answer) throw Exception("Unknown command " + std::to_string(aCmd));
    return answer(aLine, aData);
  }

  std::mutex FLock;
  std::condition_variable FGateChanged;
  bool FReleased = false;
  std::map<std::int32_t, TAnswer> FAnswers;
  std::vector<std::pair<std::int32_t, TBytes>> FRequests;
  std::vector<std::string> FDebugLines;
  TDebugOutputSink FPreviousSink;
};

// This builds an answer that returns a TBaseResponse with the given code, such as 0 or 2 in the
// tests below.
TCashierRig::TAnswer Response(std::int32_t aResponse) {
  return [aResponse](TncSourceLine*, const TBytes&) { return TSerializer::ToBytes(TBaseResponse{aResponse}); };
}

// Records what the cards tell their observer, one text per call.
class TCardsLog : public ICardsObserver {
 public:
  std::vector<std::string> Calls;
  void CardsChanging(const TCardChange& aChange) override { Calls.push_back("before " + Text(aChange)); }
  void CardsChanged(const TCardChange& aChange) override { Calls.push_back("after " + Text(aChange)); }

 private:
  // The table is indexed by Kind in the order none, add, refill, remove, reset, so Kind must be
  // one of those five values. A reset reports index -1.
  static std::string Text(const TCardChange& aChange) {
    static const char* const kinds[] = {"none", "add", "refill", "remove", "reset"};
    return std::string(kinds[aChange.Kind]) + " " + std::to_string(aChange.Index);
  }
};

class CashierStateOnALink : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts only once the link's line is up.
    ASSERT_TRUE(WaitUntil([this] { return Rig.LineUp(); }));
  }
  TCashierRig Rig;
};

// Each case sets how the peer answers a deposit of 150 to player 4 with a 300 ms wait. Response
// stays -1 unless the server answered with a code. Codes 0 and 2 both count as mfNone, because an
// answer with a code is not a failure of the request.
TEST_F(CashierStateOnALink, MoneyRequestsCarryTheSessionAndTellHowTheyEnded) {
  enum TPeer { Answers0, Answers2, Refuses, CutsTheLine, StaysSilent, LineKnownDown };
  struct TCase {
    const char* Name;
    TPeer Peer;
    TCashierState::TMoneyFailure Failure;
    int Response;
  };
  const TCase cases[] = {
      {"booked", Answers0, TCashierState::mfNone, 0},
      {"not enough credits", Answers2, TCashierState::mfNone, 2},
      {"the server's error", Refuses, TCashierState::mfRefused, -1},
      {"the line goes before the answer", CutsTheLine, TCashierState::mfLost, -1},
      {"no answer within the wait", StaysSilent, TCashierState::mfUnconfirmed, -1},
      {"the console knows the line is down", LineKnownDown, TCashierState::mfNotConnected, -1},
  };
  // sent counts the deposits that reached the peer. The known-down case adds none, so its check
  // compares against the previous total.
  size_t sent = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // CutsTheLine shuts the line, so the next case first waits for the link to reconnect.
    ASSERT_TRUE(WaitUntil([this] { return Rig.LineUp(); }));
    switch (c.Peer) {
      case Answers0:
        Rig.Answer(cmdDeposit, Response(0));
        break;
      case Answers2:
        Rig.Answer(cmdDeposit, Response(2));
        break;
      case Refuses:
        Rig.Answer(cmdDeposit, [](TncSourceLine*, const TBytes&) -> TBytes { throw Exception("Shop is blocked"); });
        break;
      case CutsTheLine:
        Rig.Answer(cmdDeposit, [](TncSourceLine* aLine, const TBytes&) {
          aLine->Shutdown();
          return TBytes{};
        });
        break;
      case StaysSilent:
        Rig.Answer(cmdDeposit, Rig.Silence());
        break;
      case LineKnownDown:
        // LineKnownDown comes last and only clears Online. The state refuses before sending, so
        // neither hook runs and a debug line says nothing was sent.
        Rig.State.Online = false;
        break;
    }
    std::vector<std::string> hooks;
    TCashierState::TMoneyWait wait;
    wait.MaxWaitMs = 300;
    wait.OnSending = [&] { hooks.push_back("sending"); };
    wait.OnEnded = [&] { hooks.push_back("ended"); };
    const TCashierState::TMoneyOutcome outcome = Rig.State.Deposit(4, 150, wait);
    EXPECT_EQ(outcome.Failure, c.Failure);
    EXPECT_EQ(outcome.Response, c.Response);
    if (c.Peer == Refuses) {
      EXPECT_NE(outcome.Error.find("Shop is blocked"), std::string::npos) << outcome.Error;
    }
    if (c.Peer == LineKnownDown) {
      EXPECT_TRUE(hooks.empty());
      EXPECT_EQ(Rig.Requests(cmdDeposit).size(), sent);
      const auto lines = Rig.DebugLines();
      EXPECT_NE(std::find(lines.begin(), lines.end(), "btnDeposit Error: not connected, nothing sent"), lines.end());
      continue;
    }
    EXPECT_EQ(hooks, (std::vector<std::string>{"sending", "ended"}));
    ++sent;
    // The peer records the request on its side, so the count may trail the outcome the state
    // returned; waiting avoids a race.
    ASSERT_TRUE(WaitUntil([&] { return Rig.Requests(cmdDeposit).size() == sent; }));
    const auto request = TSerializer::FromBytes<TApplyTransactionData>(Rig.Requests(cmdDeposit).back());
    EXPECT_EQ(request.csConnection.sSecurityToken, "tok");
    EXPECT_EQ(request.tdTransaction.ID, 4);
    EXPECT_EQ(request.tdTransaction.Amount, 150);
  }
}

TEST_F(CashierStateOnALink, APayoutWatchesThePushesFromItsSendAndGivesUpWhenNotBooked) {
  TAdminPlayersInfo alice = MakePlayer(7, 70, "alice", 169, "G", "Dice", 12);
  alice.Withdraws = 31;
  // No answer is set for cmdGetPlayersInfo yet, so Handle throws and LoadPlayers returns false.
  EXPECT_FALSE(Rig.State.LoadPlayers());  // no answer set yet: the peer's error
  Rig.Answer(cmdGetPlayersInfo, [&](TncSourceLine*, const TBytes&) {
    TAdminPlayersInfos infos;
    infos.Items = {alice, MakePlayer(8, 0)};
    return TSerializer::ToBytes(infos);
  });
  ASSERT_TRUE(Rig.State.LoadPlayers());
  // Two players were loaded but only one card was made; player 8, built with 0, is left out.
  ASSERT_EQ(Rig.State.Cards.Count(), 1);

  Rig.Answer(cmdWithdraw, Response(0));
  TCashierState::TMoneyWait wait;
  EXPECT_EQ(Rig.State.Withdraw(7, 3, wait).Response, 0);
  const auto request = TSerializer::FromBytes<TApplyTransactionData>(Rig.Requests(cmdWithdraw).back());
  EXPECT_EQ(request.tdTransaction.Amount, -1);
  // Amount goes out as -1 although 3 was passed, and Iteration is taken from the card's 12.
  EXPECT_EQ(request.tdTransaction.Iteration, 12);  // the card's spins, not the captured ones
  // Booked: the next push of the player tells the amount.
  EXPECT_FALSE(Rig.State.Payout.Settled());
  TAdminPlayersInfo paid = alice;
  paid.PlayerMoney = 0;
  paid.Withdraws = 200;
  Rig.State.HandleCommand(cmdPushPlayerInfo, TSerializer::ToBytes(paid));
  EXPECT_TRUE(Rig.State.Payout.Settled());
  // The settled amount 169 equals the pushed Withdraws, 200, minus the 31 the card was loaded
  // with.
  EXPECT_EQ(Rig.State.Payout.Amount(), 169);

  Rig.Answer(cmdWithdraw, Response(2));  // the player is in a spin
  EXPECT_EQ(Rig.State.Withdraw(7, 3, wait).Response, 2);
  EXPECT_TRUE(Rig.State.Payout.Settled());
  // Code 2 settles the payout at once with no amount, so nothing waits for a push.
  EXPECT_EQ(Rig.State.Payout.Amount(), std::nullopt);
}

// The wire flag is the inverse of the argument: BlockShop(true) sends Block false. Blocked
// switches only after the call succeeds, so when "No right" is thrown it stays true even though
// the request carried true.
TEST_F(CashierStateOnALink, BlockSendsTheInvertedFlagAndSwitchesOnlyOnceItWentThrough) {
  Rig.Answer(cmdBlockShop, [](TncSourceLine*, const TBytes&) { return TBytes{}; });
  Rig.State.BlockShop(true);
  EXPECT_TRUE(Rig.State.Blocked);
  const auto request = TSerializer::FromBytes<TBlockShop>(Rig.Requests(cmdBlockShop).back());
  EXPECT_EQ(request.fConnection.sSecurityToken, "tok");
  EXPECT_FALSE(request.Block);

  Rig.Answer(cmdBlockShop, [](TncSourceLine*, const TBytes&) -> TBytes { throw Exception("No right"); });
  EXPECT_THROW(Rig.State.BlockShop(false), std::exception);
  EXPECT_TRUE(Rig.State.Blocked);
  EXPECT_TRUE(TSerializer::FromBytes<TBlockShop>(Rig.Requests(cmdBlockShop).back()).Block);
}

// With no client set, LoadPlayers returns false while BlockShop and Deposit throw Exception.
// Blocked keeps its default false, and CheckServer(1000) reports false.
TEST(CashierStateWithoutALink, RequestsSayThereIsNoLink) {
  TCashierState state;
  state.Session.SignIn("tok");
  EXPECT_FALSE(state.LoadPlayers());
  EXPECT_THROW(state.BlockShop(true), Exception);
  EXPECT_THROW(state.Deposit(1, 10, {}), Exception);
  EXPECT_FALSE(state.Blocked);
  EXPECT_FALSE(state.CheckServer(1000));
}

TEST(CashierStatePushes, ReachTheCardsObserverTheShopHooksAndTheDebugOutput) {
  std::vector<std::string> lines;
  const TDebugOutputSink previous = SetDebugOutputSink([&](const std::string& aLine) { lines.push_back(aLine); });
  TCashierState state;
  TCardsLog log;
  state.Cards.SetObserver(&log);
  int shopStates = 0, shopBalances = 0;
  state.OnShopStateChanged = [&] { ++shopStates; };
  state.OnShopBalanceChanged = [&] { ++shopBalances; };

  // AppendOnline reports as one reset (-1). Carol's push adds her at index 2, and the 7.5 balance
  // refills player 2 at index 1. Player 42 has no card, so that push changes nothing. Player 1
  // pushed with 0 is removed from index 0. The empty body changes nothing, and by the count below
  // it writes no debug line.
  state.Cards.AppendOnline({MakePlayer(1, 1), MakePlayer(2, 1)});
  state.HandleCommand(cmdPushPlayerInfo, TSerializer::ToBytes(MakePlayer(3, 5, "carol")));  // comes online
  state.HandleCommand(cmdPushPlayerBalance, TSerializer::ToBytes(TBalanceInfo{2, 7.5}));
  state.HandleCommand(cmdPushPlayerBalance, TSerializer::ToBytes(TBalanceInfo{42, 1}));  // no card
  state.HandleCommand(cmdPushPlayerInfo, TSerializer::ToBytes(MakePlayer(1, 0)));        // leaves
  state.HandleCommand(cmdPushPlayerInfo, TBytes{});                                      // carries no player
  EXPECT_EQ(log.Calls,
            (std::vector<std::string>{"before reset -1", "after reset -1", "before add 2", "after add 2",
                                      "before refill 1", "after refill 1", "before remove 0", "after remove 0"}));
  ASSERT_EQ(state.Cards.Count(), 2);
  EXPECT_EQ(state.Cards.At(0).Balance, 7.5);
  EXPECT_EQ(state.Cards.At(1).Player, "carol");

  TAdminShopsInfo shop;
  shop.Enabled = false;
  shop.Balance = 300;
  // A shop-info push with Enabled false sets Blocked and the balance and fires both hooks. A
  // shop-balance push fires only the balance hook, hence counts of 1 and 2.
  state.HandleCommand(cmdPushShopInfo, TSerializer::ToBytes(shop));
  EXPECT_TRUE(state.Blocked);
  EXPECT_EQ(state.ShopBalance, 300);
  state.HandleCommand(cmdPushShopBalance, TSerializer::ToBytes(TBalanceInfo{0, 120}));
  EXPECT_EQ(state.ShopBalance, 120);
  EXPECT_EQ(shopStates, 1);
  EXPECT_EQ(shopBalances, 2);

  // What cannot be decoded or is not the cashier's changes nothing and is told on the debug output.
  state.HandleCommand(cmdPushShopInfo, TBytes{1, 2, 3});
  // An unknown command returns empty bytes and logs "HandleCommand FAILED". The undecodable shop
  // push logs its handler error and leaves shopStates at 1.
  EXPECT_TRUE(state.HandleCommand(cmdPushManagerInfo, TBytes{}).empty());
  EXPECT_EQ(shopStates, 1);
  ASSERT_EQ(lines.size(), 2u);
  // rfind with position 0 matches only at the start, so this checks that the line begins with the
  // prefix.
  EXPECT_EQ(lines[0].rfind("PushShopInfoHandler error: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "HandleCommand FAILED: Unknown command " + std::to_string(cmdPushManagerInfo));

  // Disconnected clears every card and reports it as a reset.
  state.Disconnected();
  EXPECT_EQ(log.Calls.back(), "after reset -1");
  EXPECT_EQ(state.Cards.Count(), 0);
  SetDebugOutputSink(previous);
}

}  // namespace
