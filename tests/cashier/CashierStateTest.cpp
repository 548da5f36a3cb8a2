// The cashier console's rules without Qt: cards, shop state, requests, ping and Escape.
#include <gtest/gtest.h>

#include "CashierState.h"
#include "CashierTestSupport.h"
#include "PayoutWatch.h"
#include "Records.h"
#include "ServerWatch.h"

namespace {
// Exercises the console's rules without any widgets. TPlayerCards builds and patches the list of
// player cards from load answers and pushes. TCashierState builds block and transaction requests
// and turns shop pushes into button and balance states. TServerWatch decides from waits, probes
// and received ticks when the server counts as not answering, and TPayoutWatch works out a
// payout's amount from withdraw pushes. CardIDs flattens a card list to its player IDs in order,
// so each test compares the whole list in one expectation.
std::vector<int> CardIDs(const TPlayerCards& aCards) {
  std::vector<int> ids;
  for (int i = 0; i < aCards.Count(); ++i) ids.push_back(aCards.At(i).PlayerID);
  return ids;
}
}  // namespace

TEST(PlayerCards, LoadKeepsOnlyPlayersInSessionInTheAnswersOrder) {
  TPlayerCards cards;
  // Sessions 1, 9 and 2 are greater than zero and are kept. Sessions 0 and -1 are dropped, and the
  // kept cards stay in the answer's order.
  cards.AppendOnline({MakePlayer(7, 1), MakePlayer(3, 0), MakePlayer(5, 9), MakePlayer(4, -1), MakePlayer(1, 2)});
  EXPECT_EQ(CardIDs(cards), (std::vector<int>{7, 5, 1}));
  // A player already on a card (pushed while the load waited) gets no second card.
  cards.AppendOnline({MakePlayer(8, 1), MakePlayer(5, 9)});
  // Player 8 is new and goes to the end. Player 5 already has a card, so the list is the earlier
  // 7, 5, 1 with only 8 added.
  EXPECT_EQ(CardIDs(cards), (std::vector<int>{7, 5, 1, 8}));

  // A load where every session is zero or negative leaves the list empty.
  TPlayerCards none;
  none.AppendOnline({MakePlayer(1, 0), MakePlayer(2, -5)});
  EXPECT_EQ(none.Count(), 0);
}

TEST(PlayerCards, FillShowsTheGameAndItsSpinsOnlyWithAGameSession) {
  // The game session argument is empty, so the first fill must ignore the game name and the 33
  // spins the info carries.
  TAdminPlayersInfo info = MakePlayer(9, 4, "alice", 12.5, "", "Book of Ra", 33);
  info.Deposits = 100;
  info.Withdraws = 40;
  TPlayerCard card;
  FillPlayerCard(card, info);
  EXPECT_EQ(card.PlayerID, 9);
  EXPECT_EQ(card.Player, "alice");
  // The shop name is MakePlayer's fixed "Shop 1".
  EXPECT_EQ(card.Shop, "Shop 1");
  EXPECT_EQ(card.Balance, 12.5);
  EXPECT_EQ(card.Deposit, 100);
  EXPECT_EQ(card.Withdraw, 40);
  EXPECT_EQ(card.Game, "-");
  EXPECT_EQ(card.Spin, 0);

  // With a game session ID set, the same info now fills in the game name and its spin count.
  info.GameSessionID = "G-1";
  FillPlayerCard(card, info);
  EXPECT_EQ(card.Game, "Book of Ra");
  EXPECT_EQ(card.Spin, 33);
}

TEST(PlayerCards, PushedPlayersAddRefillOrRemoveTheFirstMatchingCard) {
  struct TCase {
    const char* Name;
    TAdminPlayersInfo Push;
    TCardChange::TKind Kind;
    std::vector<int> After;
  };
  // Session 0 together with a last session ID; the table expects this card to be removed.
  TAdminPlayersInfo endedWithLast = MakePlayer(5, 0);
  endedWithLast.LastPlayerSessionID = 77;
  const TCase cases[] = {
      {"unknown player coming online is added at the end", MakePlayer(8, 3), TCardChange::ckAdd, {7, 5, 1, 8}},
      {"unknown player without a session adds nothing", MakePlayer(8, 0), TCardChange::ckNone, {7, 5, 1}},
      {"known player in session is refilled in place", MakePlayer(5, 3, "renamed"), TCardChange::ckRefill, {7, 5, 1}},
      {"ended session with a last session set is removed", endedWithLast, TCardChange::ckRemove, {7, 1}},
      {"negative session is removed", MakePlayer(7, -1), TCardChange::ckRemove, {5, 1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Every case starts from the same three cards, 7, 5 and 1, all in session 1.
    TPlayerCards cards;
    cards.AppendOnline({MakePlayer(7, 1), MakePlayer(5, 1), MakePlayer(1, 1)});
    // PlanPlayerInfo only decides the change and Apply carries it out with the same push, so the
    // planned kind and the resulting list are checked separately.
    const TCardChange change = cards.PlanPlayerInfo(c.Push);
    EXPECT_EQ(change.Kind, c.Kind);
    cards.Apply(change, c.Push);
    EXPECT_EQ(CardIDs(cards), c.After);
    if (c.Kind == TCardChange::ckRefill) {
      // Player 5 sits at index 1, so the refill must have replaced its login in place without
      // moving the card.
      EXPECT_EQ(cards.At(1).Player, "renamed");
    }
  }
}

TEST(PlayerCards, PushedBalanceChangesOnlyTheFirstCardOfThePlayer) {
  TPlayerCards cards;
  cards.AppendOnline({MakePlayer(7, 1, "", 1), MakePlayer(5, 1, "", 2)});
  // Append adds a second card for player 5 without the duplicate check AppendOnline makes, so the
  // list holds cards 7, 5, 5.
  cards.Append(MakePlayer(5, 1, "", 3));
  // SetBalance returns the index of the card it changed. Player 5's first card is at index 1, and
  // the duplicate at index 2 keeps its balance of 3.
  EXPECT_EQ(cards.SetBalance(5, 99.5), 1);
  EXPECT_EQ(cards.At(1).Balance, 99.5);
  EXPECT_EQ(cards.At(2).Balance, 3);
  // An unknown player changes no card and returns -1.
  EXPECT_EQ(cards.SetBalance(42, 1), -1);
  EXPECT_EQ(cards.At(0).Balance, 1);
}

TEST(CashierState, BlockSendsTheInvertedFlagAndSwitchesTheButtons) {
  TCashierState state;
  state.Session.SignIn("tok");
  EXPECT_FALSE(state.BlockShopRequest(true).Block);  // "Block" asks with false
  EXPECT_TRUE(state.BlockShopRequest(false).Block);
  // The token given to SignIn goes into the request's connection field.
  EXPECT_EQ(state.BlockShopRequest(true).fConnection.sSecurityToken, "tok");

  // Blocked means only Resume is enabled and deposits are off. Unblocking swaps all three back.
  state.ShopBlocked(true);
  EXPECT_TRUE(state.ResumeEnabled);
  EXPECT_FALSE(state.AbortEnabled);
  EXPECT_FALSE(state.DepositEnabled);
  state.ShopBlocked(false);
  EXPECT_FALSE(state.ResumeEnabled);
  EXPECT_TRUE(state.AbortEnabled);
  EXPECT_TRUE(state.DepositEnabled);
}

TEST(CashierState, PushedShopInfoSetsButtonsAndBalanceOrNoLimit) {
  TCashierState state;
  TAdminShopsInfo shop;
  shop.Enabled = false;
  shop.Balance = 500;
  // A disabled shop counts as blocked. Without Unlimit, its balance of 500 is shown as a number.
  state.PushShopInfo(shop);
  EXPECT_TRUE(state.ResumeEnabled);
  EXPECT_FALSE(state.AbortEnabled);
  EXPECT_FALSE(state.DepositEnabled);
  EXPECT_EQ(state.BalanceKind, TCashierState::bkBalance);
  EXPECT_EQ(state.ShopBalance, 500);

  shop.Enabled = true;
  shop.Unlimit = true;
  // Unlimit switches the display to no limit even though Balance still holds 500.
  state.PushShopInfo(shop);
  EXPECT_FALSE(state.ResumeEnabled);
  EXPECT_TRUE(state.AbortEnabled);
  EXPECT_TRUE(state.DepositEnabled);
  EXPECT_EQ(state.BalanceKind, TCashierState::bkNoLimit);

  // A pushed balance of 0 is shown as a real balance, while -1 means no limit.
  state.PushShopBalance(0);
  EXPECT_EQ(state.BalanceKind, TCashierState::bkBalance);
  state.PushShopBalance(-1);
  EXPECT_EQ(state.BalanceKind, TCashierState::bkNoLimit);
}

TEST(CashierState, DisconnectEmptiesCardsAndBalanceButKeepsTheButtons) {
  TCashierState state;
  state.Cards.AppendOnline({MakePlayer(1, 1)});
  state.PushShopBalance(10);
  state.ShopBlocked(true);
  // Disconnected empties the cards and the balance display and marks the state offline. The
  // buttons keep the blocked state set just before.
  state.Disconnected();
  EXPECT_EQ(state.Cards.Count(), 0);
  EXPECT_FALSE(state.Online);
  EXPECT_EQ(state.BalanceKind, TCashierState::bkEmpty);
  EXPECT_FALSE(state.AbortEnabled);
  state.Reconnected();
  EXPECT_TRUE(state.Online);
}

TEST(CashierState, TransactionRequestsCarryTokenPlayerAmountAndIteration) {
  TCashierState state;
  state.Session.SignIn("tok");
  // Player 4's card carries 12 spins in a game session.
  state.Cards.AppendOnline({MakePlayer(4, 1, "", 0, "G", "Game", 12)});

  // A deposit sends the player ID as the transaction ID, the amount as given, and iteration 0.
  const TApplyTransactionData deposit = state.DepositRequest(4, 250);
  EXPECT_EQ(deposit.csConnection.sSecurityToken, "tok");
  EXPECT_EQ(deposit.tdTransaction.ID, 4);
  EXPECT_EQ(deposit.tdTransaction.Amount, 250);
  EXPECT_EQ(deposit.tdTransaction.Iteration, 0);

  // The player's card is still there: its current spin count goes out, not the captured one.
  const TApplyTransactionData withdraw = state.WithdrawRequest(4, 3);
  EXPECT_EQ(withdraw.tdTransaction.ID, 4);
  // The payout's amount goes out as -1 rather than a sum. The second argument, 3, is the spin
  // count captured when the dialog opened.
  EXPECT_EQ(withdraw.tdTransaction.Amount, -1);
  EXPECT_EQ(withdraw.tdTransaction.Iteration, 12);
  // The card went away while the dialog was open: the captured count goes out.
  state.Cards.Clear();
  EXPECT_EQ(state.WithdrawRequest(4, 3).tdTransaction.Iteration, 3);
}

TEST(CashierState, TwoEscapePressesWithinHalfASecondAskToBlockAndClose) {
  TCashierState state;
  // A press is the key going from up to down between two idle calls. Here ticks are milliseconds,
  // and two presses count only when less than 500 ms apart.
  std::uint32_t now = 1000000;
  EXPECT_FALSE(state.EscapeIdle(true, now));       // first press: time recorded
  EXPECT_FALSE(state.EscapeIdle(true, now + 50));  // same press, another idle moment
  EXPECT_FALSE(state.EscapeIdle(false, now + 80));
  // The 499 ms gap is inside the window. The slow case below shows that exactly 500 ms is not.
  EXPECT_TRUE(state.EscapeIdle(true, now + 499));  // second press 499 ms later

  // Quick taps that come and go between two idle moments count as presses too.
  TCashierState taps;
  // The third argument reports a press that came and went since the last idle call while the key
  // already reads as up.
  EXPECT_FALSE(taps.EscapeIdle(false, now, true));
  EXPECT_FALSE(taps.EscapeIdle(false, now + 50));
  EXPECT_TRUE(taps.EscapeIdle(false, now + 200, true));

  TCashierState slow;
  EXPECT_FALSE(slow.EscapeIdle(true, now));
  EXPECT_FALSE(slow.EscapeIdle(false, now + 100));
  EXPECT_FALSE(slow.EscapeIdle(true, now + 500));  // 500 ms apart: only recorded
  EXPECT_EQ(slow.FLastEscPress, now + 500);
  EXPECT_FALSE(slow.EscapeIdle(false, now + 600));
  // This press is 400 ms after the press recorded at now + 500, so this pair counts.
  EXPECT_TRUE(slow.EscapeIdle(true, now + 900));
}

TEST(ServerWatch, ARequestUnansweredForTenSecondsOrAProbeForThirtyMeansNotAnswering) {
  TServerWatch watch;
  // A request: not answering from its tenth second until something arrives after it ended.
  EXPECT_FALSE(watch.RequestWaiting(9999));
  EXPECT_TRUE(watch.RequestWaiting(10000));
  EXPECT_TRUE(watch.NotAnswering());
  // RequestEnded(false) ends the request without its answer. The not-answering state stays until
  // something is received after tick 50000.
  watch.RequestEnded(false, 50000);
  // Check takes the current tick and the last received tick. 49000 is before the request ended, so
  // nothing has arrived since.
  EXPECT_FALSE(watch.Check(50500, 49000));  // nothing since
  EXPECT_TRUE(watch.NotAnswering());
  // 50700 is after 50000, so traffic arrived. Check returns true because the state flipped back to
  // answering.
  EXPECT_TRUE(watch.Check(51000, 50700));
  EXPECT_FALSE(watch.NotAnswering());
  // Twelve seconds of waiting sets not answering again. The answer arriving clears it without any
  // Check.
  EXPECT_TRUE(watch.RequestWaiting(12000));
  watch.RequestEnded(true, 60000);  // its answer came
  EXPECT_FALSE(watch.NotAnswering());

  // Silence: a probe only after more than a minute, then thirty seconds for anything to arrive.
  const std::uint32_t last = 100000;
  // Exactly 60000 ms of silence is not enough; a probe is due only from 60001 ms.
  EXPECT_FALSE(watch.ProbeDue(last + 60000, last));
  ASSERT_TRUE(watch.ProbeDue(last + 60001, last));
  // The thirty seconds start when the probe is sent at last + 60001, so the deadline falls at last
  // + 90001.
  watch.ProbeSent(last + 60001);
  EXPECT_FALSE(watch.ProbeDue(last + 70000, last));  // one at a time
  EXPECT_FALSE(watch.Check(last + 90000, last));
  EXPECT_TRUE(watch.Check(last + 90001, last));
  EXPECT_TRUE(watch.NotAnswering());
  EXPECT_TRUE(watch.Check(last + 95000, last + 94000));  // the late answer
  EXPECT_FALSE(watch.NotAnswering());
  // An answered probe leaves it answering; ticks wrap around.
  const std::uint32_t wrap = 0xFFFFFF00u;
  watch.ProbeSent(wrap);
  // The answer at wrap + 100 came after the probe, so even 40000 ms later the state stays
  // answering and Check reports no change.
  EXPECT_FALSE(watch.Check(wrap + 40000, wrap + 100));
  EXPECT_FALSE(watch.NotAnswering());
  watch.ProbeSent(wrap);
  // wrap - 5 lies before the probe, so after 30000 ms the probe is unanswered across the wrap and
  // the state flips.
  EXPECT_TRUE(watch.Check(wrap + 30000, wrap - 5));
}

TEST(PayoutWatch, TheAmountIsTheRiseOfWithdrawsInTheSameSessionNeverAGuess) {
  TPlayerCard card;
  // The fourth argument, 169, is the balance. The baseline for payouts is the Withdraw of 31 set
  // on the next line.
  FillPlayerCard(card, MakePlayer(7, 70, "alice", 169));
  card.Withdraw = 31;
  // Builds a push for a player and session with a given withdraws total and a balance of 0.
  auto push = [](int aSession, double aWithdraws, int aPlayer = 7) {
    TAdminPlayersInfo info = MakePlayer(aPlayer, aSession, "alice", 0);
    info.Withdraws = aWithdraws;
    return info;
  };
  struct TCase {
    const char* Name;
    std::vector<TAdminPlayersInfo> Before, After;  // pushes before and after the answer
    std::optional<double> Amount;
    bool Settled;
  };
  // Amounts are measured from the card's 31: 300 gives 269 and 300.25 gives 269.25. Once settled,
  // a later push such as 400 changes nothing. Another player's push neither settles nor tells,
  // while another session settles with no amount.
  const TCase cases[] = {
      {"the push before the answer shows the rise", {push(70, 31), push(70, 300)}, {}, 269, true},
      {"the first push after the answer", {push(70, 31)}, {push(70, 300.25), push(70, 400)}, 269.25, true},
      {"another player's push tells nothing", {push(70, 31, 8)}, {push(70, 500, 8)}, std::nullopt, false},
      {"another session", {}, {push(71, 300)}, std::nullopt, true},
      {"no push at all", {}, {}, std::nullopt, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPayoutWatch watch;
    // Begin names the player and the card whose Withdraw is the baseline. Answered marks the
    // server's answer, and pushes may come on either side of it.
    watch.Begin(7, &card);
    for (const auto& info : c.Before) watch.Pushed(info);
    watch.Answered();
    for (const auto& info : c.After) watch.Pushed(info);
    EXPECT_EQ(watch.Amount(), c.Amount);
    EXPECT_EQ(watch.Settled(), c.Settled);
  }
  // Without a card there is no baseline. A push from the player settles the watch but gives no
  // amount.
  TPayoutWatch noCard;
  noCard.Begin(7, nullptr);
  noCard.Answered();
  noCard.Pushed(push(70, 300));
  EXPECT_TRUE(noCard.Settled());
  EXPECT_EQ(noCard.Amount(), std::nullopt);
}
