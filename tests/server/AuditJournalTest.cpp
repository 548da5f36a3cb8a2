// The audit journal: what requests change is journaled in the same transaction,
// refused attempts are journaled at most once a minute per login and address, and
// the store keeps every line as written.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "Commands.h"
#include "ServerTestFixture.h"
#include "TransactionRequest.h"
#include "server/store/AuditJournal.h"
#include "server/store/SqlDatabase.h"

namespace {
// Distinct connection ids, so each journal line's peer can be matched to the connection that made
// the request.
constexpr std::uint64_t cCashierConn = 1, cManagerConn = 2, cStrangerConn = 3;

// COALESCE yields 0 on an empty journal, so every line written afterwards has an id above the
// mark.
std::int64_t LastJournalID(TServerStore& aStore) {
  TSqlStatement st(aStore.Db(), "SELECT COALESCE(MAX(id), 0) FROM journal");
  st.Step();
  return st.Int64(0);
}

// An empty filter reads every line; the tests compare lines in the order Read returns them, taken
// as the order written.
std::vector<TJournalEntry> JournalAfter(TServerStore& aStore, std::int64_t aID) {
  std::vector<TJournalEntry> out;
  for (auto& e : TAuditJournal::Read(aStore.Db(), {}))
    if (e.ID > aID) out.push_back(e);
  return out;
}
}  // namespace

using AuditJournal = TServerFixture;

TEST_P(AuditJournal, EveryChangeARequestMakesIsJournaledWithWhoFromWhereAndTheAmounts) {
  const std::int64_t mark = LastJournalID(*Store);
  const std::int32_t shop = ShopID("Central Hall");
  std::string cashier = Login(cCashierConn, "cashier", "cashier1");
  auto player = PlayersOf(shop)[4];
  // A response of 2 is the refusal seen in the next test, so anything else means the deposit went
  // through.
  ASSERT_NE(Call<TBaseResponse>(cCashierConn, cmdDeposit, Transaction(cashier, player.PlayerID, 250)).iResponse, 2);
  // Withdrawing -1 takes the whole balance: the withdraw line's amount below is the balance plus
  // the deposit, and its after value is 0.
  ASSERT_NE(Call<TBaseResponse>(cCashierConn, cmdWithdraw, Transaction(cashier, player.PlayerID, -1, player.GameSpins))
                .iResponse,
            2);
  // false and then true journal a block and then an unblock of the shop, each with the shop's name
  // as the account.
  Raw(cCashierConn, cmdBlockShop, TSerializer::ToBytes(TBlockShop{Token(cashier), false}));
  Raw(cCashierConn, cmdBlockShop, TSerializer::ToBytes(TBlockShop{Token(cashier), true}));
  Raw(cCashierConn, cmdLogout, TSerializer::ToBytes(Token(cashier)));

  std::string manager = Login(cManagerConn, "manager", "manager1");
  // Player id -1 adds a new player, journaled as an account add; its id is then found by its
  // login.
  Raw(cManagerConn, cmdUpdatePlayer, TSerializer::ToBytes(TUpdatePlayer{Token(manager), -1, shop, "newcomer"}));
  std::int32_t added = 0;
  for (const auto& p : PlayersOf(shop))
    if (p.AccountLogin == "newcomer") added = p.PlayerID;
  // Renaming the player journals an edit whose detail shows the old and the new name.
  Raw(cManagerConn, cmdUpdatePlayer, TSerializer::ToBytes(TUpdatePlayer{Token(manager), added, shop, "regular"}));
  Raw(cManagerConn, cmdDeletePlayer, TSerializer::ToBytes(TDeletePlayer{Token(manager), added}));
  Raw(cManagerConn, cmdCloseShift, TSerializer::ToBytes(TShiftClose{Token(manager), shop, "counted"}));

  struct TExpected {
    const char* Action;
    const char* Actor;
    std::uint64_t Conn;
    std::string Account;
    std::int32_t Shop;
  };
  // The manager's sign-in carries shop 0 while every shop action carries the shop; sign-in and
  // sign-out name the user as the account.
  const std::vector<TExpected> expected = {
      {cjrSignIn, "cashier", cCashierConn, "cashier", shop},
      {cjrDeposit, "cashier", cCashierConn, player.AccountLogin, shop},
      {cjrWithdraw, "cashier", cCashierConn, player.AccountLogin, shop},
      {cjrBlock, "cashier", cCashierConn, "Central Hall", shop},
      {cjrUnblock, "cashier", cCashierConn, "Central Hall", shop},
      {cjrSignOut, "cashier", cCashierConn, "cashier", shop},
      {cjrSignIn, "manager", cManagerConn, "manager", 0},
      {cjrAccountAdd, "manager", cManagerConn, "newcomer", shop},
      {cjrAccountEdit, "manager", cManagerConn, "regular", shop},
      {cjrAccountDelete, "manager", cManagerConn, "regular", shop},
      {cjrShiftClose, "manager", cManagerConn, "Central Hall", shop},
  };
  auto lines = JournalAfter(*Store, mark);
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Labels any failure with the action, so a mismatch points at its line.
    SCOPED_TRACE(expected[i].Action);
    EXPECT_EQ(lines[i].Action, expected[i].Action);
    EXPECT_EQ(lines[i].Actor, expected[i].Actor);
    EXPECT_EQ(lines[i].Peer, Connection(expected[i].Conn).Peer);
    EXPECT_EQ(lines[i].Account, expected[i].Account);
    EXPECT_EQ(lines[i].ShopID, expected[i].Shop);
    EXPECT_GT(lines[i].TimeMs, 0);
  }
  // Money is a floating amount while lines hold cents; llround avoids truncation, e.g. 12.34 * 100
  // may come out as 1233.99..., which rounds to 1234.
  const std::int64_t had = std::llround(player.PlayerMoney * 100);
  const auto& deposit = lines[1];
  // 250 deposited is 25000 cents, so after must be before plus 25000.
  EXPECT_EQ(deposit.Amount.value_or(TCents{0}).Value, 25000);
  EXPECT_EQ(deposit.Before.value_or(TCents{-1}).Value, had);
  EXPECT_EQ(deposit.After.value_or(TCents{-1}).Value, had + 25000);
  const auto& withdraw = lines[2];
  EXPECT_EQ(withdraw.Amount.value_or(TCents{0}).Value, had + 25000);
  EXPECT_EQ(withdraw.After.value_or(TCents{-1}).Value, 0);
  for (const auto* money : {&deposit, &withdraw}) {
    // Each money line's transaction id must name a row of that player whose deposit plus withdraw
    // equals the journaled amount.
    TSqlStatement st(Store->Db(), "SELECT deposit + withdraw, player_id FROM transactions WHERE id = ?1");
    st.BindAll(money->TransactionID);
    ASSERT_TRUE(st.Step()) << "a money line names its transaction";
    EXPECT_EQ(st.Cents(0).Value, money->Amount->Value);
    EXPECT_EQ(st.Int(1), player.PlayerID);
  }
  // lines[8] is the account edit, whose detail records the rename.
  EXPECT_NE(lines[8].Detail.find("name \"newcomer\" -> \"regular\""), std::string::npos) << lines[8].Detail;
}

TEST_P(AuditJournal, ARequestThatFailsLeavesNoLineButARefusalOneAMinute) {
  const std::int64_t mark = LastJournalID(*Store);
  std::string cashier = Login(cCashierConn, "cashier", "cashier1");
  auto player = PlayersOf(ShopID("Central Hall"))[0];
  // A deposit beyond the shop's credit is rolled back whole: no money line.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Call<TBaseResponse>(cCashierConn, cmdDeposit, Transaction(cashier, player.PlayerID, 1e9)).iResponse, 2);
  // A wrong password, twice, with a login that tries to break the output.
  const std::string odd = "=evil\n" + std::string(100, 'x');
  // Login returns an empty token when refused; the login holds a newline and is longer than the
  // journal keeps.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Login(cStrangerConn, odd, "guess"), "");

  auto lines = JournalAfter(*Store, mark);
  // Three deposits and two logins give only three lines, the sign-in and the first refusal of each
  // login and address; the later attempts are held within the minute.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].Action, cjrSignIn);
  EXPECT_EQ(lines[1].Action, cjrRefused);
  EXPECT_EQ(lines[1].Actor, "cashier");
  EXPECT_EQ(lines[1].Count, 1);
  EXPECT_NE(lines[1].Detail.find("not enough credits"), std::string::npos) << lines[1].Detail;
  // The first 64 characters of the login (=evil, the newline and 58 x) are kept, the newline
  // written as \x0A and a cut marker appended.
  EXPECT_EQ(lines[2].Actor, "=evil\\x0A" + std::string(58, 'x') + "...(cut)") << "escaped, cut to 64 characters";
  // The peer is stored as the address without its port.
  EXPECT_EQ(lines[2].Peer, PeerAddress(Connection(cStrangerConn).Peer));

  // The attempts held back are counted when the server stops.
  Handlers.reset();
  lines = JournalAfter(*Store, mark);
  ASSERT_EQ(lines.size(), 5u);
  std::map<std::string, std::int64_t> held;
  // The held lines are keyed by actor, so their order is not checked.
  for (std::size_t i = 3; i < lines.size(); ++i) held[lines[i].Actor] = lines[i].Count;
  EXPECT_EQ(held, (std::map<std::string, std::int64_t>{{"cashier", 2}, {lines[2].Actor, 1}}));
}

TEST_P(AuditJournal, RefusalsOfOneLoginAndAddressMakeAtMostOneLineAMinuteWithTheirCount) {
  TAuditJournal& journal = Store->Journal();
  const std::int64_t mark = LastJournalID(*Store);
  // A fixed time point an hour past the clock's epoch, so the test sets each attempt's time itself
  // instead of waiting.
  const auto t0 = TAuditJournal::TClock::time_point{} + std::chrono::hours(1);
  auto at = [&](int aSeconds) { return t0 + std::chrono::seconds(aSeconds); };
  struct TAttempt {
    int Second;
    const char* Login;
    const char* Peer;
  };
  // Another port of one address is the same address; another address is another key.
  for (const TAttempt& a : std::vector<TAttempt>{{0, "ann", "10.0.0.1:5000 #1"},
                                                 {10, "ann", "10.0.0.1:5001 #2"},
                                                 {20, "ann", "10.0.0.2:5000 #3"},
                                                 {30, "bob", "10.0.0.1:5000 #1"},
                                                 {59, "ann", "10.0.0.1:5000 #1"},
                                                 {61, "ann", "10.0.0.1:5000 #1"},
                                                 {70, "ann", "10.0.0.1:5000 #1"},
                                                 {200, "ann", "10.0.0.1:5000 #1"}})
    journal.Refused(a.Login, a.Peer, "cmdLogin: wrong login or password", at(a.Second));
  // The flush at 400 s writes the attempts still held, here those of 61 s and 70 s.
  journal.FlushRefusals(at(400), true);

  struct TLine {
    std::string Actor, Peer;
    std::int64_t Count;
  };
  // Lines appear in the order written, so the pair held from 10 s and 59 s comes after the lines
  // of 20 s and 30 s.
  const std::vector<TLine> expected = {
      {"ann", "10.0.0.1", 1},  // 0 s: the first of a window is written at once
      {"ann", "10.0.0.2", 1},  // 20 s
      {"bob", "10.0.0.1", 1},  // 30 s
      {"ann", "10.0.0.1", 2},  // 10 s and 59 s, written at the end of the window (flushed at 61 s)
      {"ann", "10.0.0.1", 2},  // 61 s and 70 s, held in the window the flush opened
      {"ann", "10.0.0.1", 1},  // 200 s: a quiet key starts afresh
  };
  auto lines = JournalAfter(*Store, mark);
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].Action, cjrRefused);
    EXPECT_EQ(lines[i].Actor, expected[i].Actor);
    EXPECT_EQ(lines[i].Peer, expected[i].Peer);
    EXPECT_EQ(lines[i].Count, expected[i].Count);
  }
}

TEST_P(AuditJournal, RefusalsFromTooManyLoginsShareOneLineAWindow) {
  TAuditJournal& journal = Store->Journal();
  const std::int64_t mark = LastJournalID(*Store);
  const auto now = TAuditJournal::TClock::time_point{} + std::chrono::hours(1);
  const std::size_t extra = 50;
  // All attempts come from one address at one instant, each with a new login, 50 more than the
  // number of keys kept.
  for (std::size_t i = 0; i < TAuditJournal::cMaxRefusalKeys + extra; ++i)
    journal.Refused("guess" + std::to_string(i), "10.0.0.9:1 #1", "cmdLogin", now);
  journal.FlushRefusals(now, true);
  auto lines = JournalAfter(*Store, mark);
  // One line per kept key, one (others) line written at once for the first login beyond the limit,
  // and one at the flush holding the other 49.
  ASSERT_EQ(lines.size(), TAuditJournal::cMaxRefusalKeys + 2);
  EXPECT_EQ(lines[TAuditJournal::cMaxRefusalKeys].Actor, "(others)");
  EXPECT_EQ(lines.back().Actor, "(others)");
  EXPECT_EQ(lines.back().Count, static_cast<std::int64_t>(extra - 1));
}

TEST_P(AuditJournal, TheStoreRefusesToChangeOrRemoveALine) {
  // A positive id shows there are lines to try to change.
  ASSERT_GT(LastJournalID(*Store), 0) << "the demo's bookings are journaled";
  // Each statement must make the store raise ESqlError instead of altering a line.
  for (const char* sql : {"UPDATE journal SET amount = 0", "DELETE FROM journal", "UPDATE journal SET actor = 'x'"})
    EXPECT_THROW(Store->Db().ExecScript(sql), ESqlError) << sql;
}

TEST_P(AuditJournal, ReadingFiltersBySinceShopAndAccount) {
  const std::int64_t mark = LastJournalID(*Store);
  TAuditJournal& journal = Store->Journal();
  // Each appended line is a deposit stamped with the given milliseconds, shop, actor and account.
  auto add = [&](std::int64_t aMs, std::int32_t aShop, const char* aActor, const char* aAccount) {
    TJournalEntry e;
    e.TimeMs = aMs;
    e.Action = cjrDeposit;
    e.ShopID = aShop;
    e.Actor = aActor;
    e.Account = aAccount;
    journal.Append(e);
  };
  // The times are one second apart, so the since bound of 4000000001000 shows it is inclusive: it
  // keeps the second line and drops the first.
  add(4000000000000, 7, "cashier-a", "player-1");
  add(4000000001000, 8, "cashier-b", "player-2");
  add(4000000002000, 7, "cashier-b", "player-1");
  struct TCase {
    TJournalFilter Filter;
    std::vector<std::int64_t> Lines;  // 1-based among the three above
  };
  const std::vector<TCase> cases = {
      {{std::int64_t{4000000001000}, {}, {}}, {2, 3}},
      {{{}, 7, {}}, {1, 3}},
      {{{}, {}, std::string("player-1")}, {1, 3}},
      {{{}, {}, std::string("cashier-b")}, {2, 3}},
      {{std::int64_t{4000000001000}, 7, std::string("cashier-b")}, {3}},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    std::vector<std::int64_t> got;
    for (const auto& e : TAuditJournal::Read(Store->Db(), cases[c].Filter))
      if (e.ID > mark) got.push_back(e.ID - mark);
    EXPECT_EQ(got, cases[c].Lines) << "case " << c;
  }
}

// Every test above runs once for each store kind, named by StoreKindName.
INSTANTIATE_TEST_SUITE_P(Stores, AuditJournal, AllStoreKinds(), StoreKindName);
