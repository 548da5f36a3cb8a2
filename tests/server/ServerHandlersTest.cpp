/*
 * Tests of the request handlers, run in process on the TServerFixture for every store kind. Each
 * test signs accounts in on small connection numbers, sends commands through Call, which decodes
 * the answer, or Raw, which takes bytes and throws ERefused when the server refuses. It then
 * checks the pushes captured in Sink and the state read straight from Store. Sink.Pushes is
 * cleared before the step under test, so only that step's pushes are counted. Shops and managers
 * are looked up by their demo names through ShopID and ManagerID.
 */
#include <algorithm>
#include <cmath>
#include <set>

#include "Commands.h"
#include "ServerTestFixture.h"
#include "TransactionRequest.h"
#include "server/store/Money.h"
#include "server/store/SqlDatabase.h"

namespace {
// Connection ids the tests sign in on; cOtherConn + 10 later serves as a fresh connection to probe
// logins without touching an existing session.
constexpr std::uint64_t cCashierConn = 1, cManagerConn = 2, cOtherConn = 3;
}  // namespace

using ServerHandlers = TServerFixture;

// Logins are matched case-sensitively, so "MANAGER" fails. An empty password is refused, even for
// the player account.
TEST_P(ServerHandlers, LoginGivesATokenOnlyForTheRightPassword) {
  struct {
    const char* Login;
    const char* Password;
    bool Accepted;
  } cases[] = {
      {"manager", "manager1", true},  {"cashier", "cashier1", true}, {"manager", "manager2", false},
      {"manager", "", false},         {"nobody", "manager1", false}, {"player01", "", false},
      {"MANAGER", "manager1", false},
  };
  for (const auto& c : cases) {
    std::string token = Login(cOtherConn, c.Login, c.Password);
    EXPECT_EQ(!token.empty(), c.Accepted) << c.Login << "/" << c.Password;
    if (c.Accepted) {
      EXPECT_GE(token.size(), 32u);  // at least 128 random bits as hex
    }
  }
  // A digest of the wrong length is refused, not compared.
  TAccount a{"manager", TBytes(31, 0)};
  // A refused login answers with an empty token instead of throwing.
  EXPECT_TRUE(Call<TConnectionSecurity>(cOtherConn, cmdLogin, a).sSecurityToken.empty());
  // Two logins with the same credentials get different tokens, so a token is per session and not
  // derived from the password.
  EXPECT_NE(Login(cOtherConn, "manager", "manager1"), Login(cOtherConn, "manager", "manager1"));
}

// Connection 0 is not signed in. The "token" here is an installation name, and an unknown name
// yields an empty list, not a refusal.
TEST_P(ServerHandlers, TheDemoInstallationOffersTheManagerAndTheCashier) {
  auto logins = Call<TAdminLoginInfos>(0, cmdGetLogins, Token("demo"));
  ASSERT_EQ(logins.Items.size(), 2u);
  EXPECT_EQ(logins.Items[0].Login, "manager");
  // The manager's entry has type 2 and the cashier's any other.
  EXPECT_EQ(logins.Items[0].lType, 2);
  EXPECT_EQ(logins.Items[1].Login, "cashier");
  EXPECT_NE(logins.Items[1].lType, 2);
  EXPECT_TRUE(Call<TAdminLoginInfos>(0, cmdGetLogins, Token("unknown")).Items.empty());
}

TEST_P(ServerHandlers, BeforeLoginOnlyTheUpdateAndLoginListCommandsAreServed) {
  auto files = Call<TGameFileInfos>(0, cmdGetUpdateFiles, Token(""));
  ASSERT_EQ(files.Items.size(), 1u);
  EXPECT_EQ(files.Items[0].Checksum, "abc=");
  TBLOBRequest blob;
  blob.csConnection.sSecurityToken = "Steward";
  blob.blobData.iID = files.Items[0].ID;
  // The blob request carries a name in its token field instead of a session token.
  auto where = Call<TGameBLOBData>(0, cmdGetBLOB, blob);
  EXPECT_EQ(where.UpdateServer + where.Filename, "http://updates.example/console");
  // The lowercase spelling is refused, so that name is compared case-sensitively.
  blob.csConnection.sSecurityToken = "steward";
  EXPECT_THROW(Raw(0, cmdGetBLOB, TSerializer::ToBytes(blob)), ERefused);

  // Each listed command is refused on an empty token before any login.
  for (std::int32_t cmd : {cmdGetPlayersInfo, cmdGetManagerTree, cmdGetCashiers, cmdGetPackages, cmdGetRTPLevels})
    EXPECT_THROW(Raw(0, cmd, TSerializer::ToBytes(Token(""))), ERefused) << cmd;
  EXPECT_THROW(Raw(0, cmdDeposit, TSerializer::ToBytes(Transaction("forged", 1, 10))), ERefused);
}

// A token is bound to the connection that signed in. It moves only after that connection closes
// and another restores it.
TEST_P(ServerHandlers, ATokenWorksOnlyOnItsConnectionUntilRestoredElsewhere) {
  std::string token = Login(cCashierConn, "cashier", "cashier1");
  EXPECT_THROW(Raw(cOtherConn, cmdGetPlayersInfo, TSerializer::ToBytes(Token(token))), ERefused);
  // Closing the first connection frees the token. Pushes are cleared so that only those caused by
  // the restore are counted below.
  Handlers->ConnectionClosed(cCashierConn);
  Sink.Pushes.clear();
  Raw(cOtherConn, cmdRestoreSession, TSerializer::ToBytes(Token(token)));
  EXPECT_FALSE(Call<TAdminPlayersInfos>(cOtherConn, cmdGetPlayersInfo, Token(token)).Items.empty());
  // After the restore the original connection is refused: the token now belongs to cOtherConn
  // alone.
  EXPECT_THROW(Raw(cCashierConn, cmdGetPlayersInfo, TSerializer::ToBytes(Token(token))), ERefused);
  // The restored cashier gets its shop's state at once.
  auto shops = Sink.Of<TAdminShopsInfo>(cOtherConn, cmdPushShopInfo);
  ASSERT_EQ(shops.size(), 1u);
  EXPECT_EQ(shops[0].ShopID, ShopID("Central Hall"));
  EXPECT_EQ(Sink.Of<TBalanceInfo>(cOtherConn, cmdPushShopBalance).size(), 1u);

  // Logout ends the token entirely, so neither a command nor another restore accepts it.
  Raw(cOtherConn, cmdLogout, TSerializer::ToBytes(Token(token)));
  EXPECT_THROW(Raw(cOtherConn, cmdGetPlayersInfo, TSerializer::ToBytes(Token(token))), ERefused);
  EXPECT_THROW(Raw(cOtherConn, cmdRestoreSession, TSerializer::ToBytes(Token(token))), ERefused);
}

TEST_P(ServerHandlers, ACashierLoginPushesItsShopState) {
  Login(cCashierConn, "cashier", "cashier1");
  auto info = Sink.Of<TAdminShopsInfo>(cCashierConn, cmdPushShopInfo);
  auto balance = Sink.Of<TBalanceInfo>(cCashierConn, cmdPushShopBalance);
  ASSERT_EQ(info.size(), 1u);
  ASSERT_EQ(balance.size(), 1u);
  EXPECT_TRUE(info[0].Enabled);
  EXPECT_FALSE(info[0].Unlimit);
  EXPECT_GT(balance[0].Balance, 10000);
  // The balance in the shop info matches the separately pushed shop balance.
  EXPECT_EQ(info[0].Balance, balance[0].Balance);
}

// For each of two managers, the tree must start with that manager and group each manager's rows
// together after its owner.
TEST_P(ServerHandlers, TheTreeListsEveryManagerAfterItsOwnerWithItsRowsTogether) {
  for (const char* login : {"manager", "manager-north"}) {
    std::string token = Login(cManagerConn, login, "manager1");
    auto tree = Call<TAdminManagerTree>(cManagerConn, cmdGetManagerTree, Token(token)).Items;
    ASSERT_FALSE(tree.empty());
    EXPECT_EQ(tree[0].ManagerID, ManagerID(login)) << "the signed-in manager's row comes first";
    // seen holds managers whose block has started, closed those whose block has ended. For
    // example, rows 1,1,4,4,7 with 4 owned by 1: at the first 4, closed is {1} and owner 1 is in
    // seen.
    std::set<std::int32_t> seen, closed;
    std::int32_t current = tree[0].ManagerID;
    seen.insert(current);
    for (const auto& row : tree) {
      if (row.ManagerID != current) {
        closed.insert(current);
        // A manager reappearing after its block closed would mean its rows are split.
        EXPECT_FALSE(closed.count(row.ManagerID)) << "rows of manager " << row.ManagerID << " are split";
        EXPECT_TRUE(seen.count(row.OwnerID)) << "manager " << row.ManagerID << " comes before its owner";
        current = row.ManagerID;
        seen.insert(current);
      }
    }
    std::set<std::int32_t> shops;
    for (const auto& row : tree)
      if (row.ShopID > 0) shops.insert(row.ShopID);
    // Only rows with a ShopID above 0 name a shop: the top manager's subtree has 5 shops,
    // manager-north's 2.
    EXPECT_EQ(shops.size(), std::string(login) == "manager" ? 5u : 2u);
    EXPECT_FALSE(shops.count(ShopID("Diamond Club")) && std::string(login) == "manager-north");
  }
  // A manager without shops still has a row, with ShopID 0.
  std::string token = Login(cManagerConn, "manager", "manager1");
  TUpdateManager add;
  add.fConnection = Token(token);
  // ManagerID -1 adds a new manager instead of editing one.
  add.ManagerID = -1;
  add.ManagerOwnerID = ManagerID("manager-south");
  add.ManagerName = "manager-east";
  add.ManagerPassword = "secret1";
  Raw(cManagerConn, cmdUpdateManager, TSerializer::ToBytes(add));
  auto tree = Call<TAdminManagerTree>(cManagerConn, cmdGetManagerTree, Token(token)).Items;
  auto east = std::find_if(tree.begin(), tree.end(), [](const auto& r) { return r.ManagerName == "manager-east"; });
  ASSERT_NE(east, tree.end());
  EXPECT_EQ(east->ShopID, 0);
  EXPECT_EQ(east->OwnerID, ManagerID("manager-south"));
}

TEST_P(ServerHandlers, ADepositIsBookedAndPushedToTheCashierAndTheManagersAbove) {
  std::string cashier = Login(cCashierConn, "cashier", "cashier1");
  Login(cManagerConn, "manager", "manager1");
  // manager-north does not manage Central Hall, so its connection must receive nothing (checked at
  // the end).
  Login(cOtherConn, "manager-north", "manager1");  // not above Central Hall
  Sink.Pushes.clear();
  std::int32_t shop = ShopID("Central Hall");
  auto before = Store->ShopInfo(shop);
  // Player index 4 of Central Hall, the fifth in the demo list.
  auto player = PlayersOf(shop)[4];
  auto answer = Call<TBaseResponse>(cCashierConn, cmdDeposit, Transaction(cashier, player.PlayerID, 250));
  EXPECT_NE(answer.iResponse, 2);

  auto balances = Sink.Of<TBalanceInfo>(cCashierConn, cmdPushPlayerBalance);
  ASSERT_EQ(balances.size(), 1u);
  EXPECT_DOUBLE_EQ(balances[0].Balance, player.PlayerMoney + 250);
  auto cards = Sink.Of<TAdminPlayersInfo>(cCashierConn, cmdPushPlayerInfo);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_GT(cards[0].PlayerSessionID, 0) << "a deposit brings the player into a session";
  // The cashier's shop balance is the available balance, which a deposit lowers: 250 deposited
  // takes 250 off.
  EXPECT_DOUBLE_EQ(Sink.Of<TBalanceInfo>(cCashierConn, cmdPushShopBalance).at(0).Balance, before.Balance - 250);

  auto shopPush = Sink.Of<TAdminShopsInfo>(cManagerConn, cmdPushShopInfo);
  ASSERT_EQ(shopPush.size(), 1u);
  EXPECT_DOUBLE_EQ(shopPush[0].BalanceIn, before.BalanceIn + 250);
  // For a manager, Balance is BalanceIn minus BalanceOut, so the same deposit raises it. The
  // cashier's Balance below falls by the same 250.
  EXPECT_DOUBLE_EQ(shopPush[0].Balance, shopPush[0].BalanceIn - shopPush[0].BalanceOut)
      << "a manager sees the in / out total";
  auto cashierShop = Sink.Of<TAdminShopsInfo>(cCashierConn, cmdPushShopInfo);
  ASSERT_EQ(cashierShop.size(), 1u);
  EXPECT_DOUBLE_EQ(cashierShop[0].Balance, before.Balance - 250) << "a cashier sees the available balance";
  ASSERT_FALSE(shopPush[0].CurrentShift.Transactions.empty());
  EXPECT_DOUBLE_EQ(shopPush[0].CurrentShift.Transactions.back().Deposit, 250);
  // String2 of the shift's transaction carries the player's account login.
  EXPECT_EQ(shopPush[0].CurrentShift.Transactions.back().String2, player.AccountLogin);
  EXPECT_EQ(Sink.Of<TAdminPlayersInfo>(cManagerConn, cmdPushPlayerInfo).size(), 1u);
  EXPECT_EQ(Sink.Of<TAdminManagersInfo>(cManagerConn, cmdPushManagerInfo).size(), 1u);
  // The player balance push goes only to the cashier; the manager receives the player card and a
  // manager info.
  EXPECT_TRUE(Sink.Of<TBalanceInfo>(cManagerConn, cmdPushPlayerBalance).empty());
  for (const auto& p : Sink.Pushes) EXPECT_NE(p.Connection, cOtherConn) << "pushed outside its view: " << p.Cmd;
}

// Overdrawing the shop is an answered refusal with code 2, not a thrown one: no pushes and neither
// balance changes.
TEST_P(ServerHandlers, ADepositBeyondTheShopBalanceIsRefusedWithCode2AndNothingBooked) {
  std::string cashier = Login(cCashierConn, "cashier", "cashier1");
  std::int32_t shop = ShopID("Central Hall");
  auto before = Store->ShopInfo(shop);
  auto player = PlayersOf(shop)[0];
  Sink.Pushes.clear();
  auto answer =
      Call<TBaseResponse>(cCashierConn, cmdDeposit, Transaction(cashier, player.PlayerID, before.Balance + 1));
  EXPECT_EQ(answer.iResponse, 2);
  EXPECT_TRUE(Sink.Pushes.empty());
  EXPECT_DOUBLE_EQ(Store->ShopInfo(shop).Balance, before.Balance);
  EXPECT_DOUBLE_EQ(Store->PlayerInfo(player.PlayerID).PlayerMoney, player.PlayerMoney);
  // The whole balance is still available.
  EXPECT_NE(
      Call<TBaseResponse>(cCashierConn, cmdDeposit, Transaction(cashier, player.PlayerID, before.Balance)).iResponse,
      2);
  // Depositing exactly the balance is accepted and leaves 0; for example, with a balance of 15000,
  // 15001 is refused and 15000 takes it to 0.
  EXPECT_DOUBLE_EQ(Store->ShopInfo(shop).Balance, 0);
  // Zero, negative, NaN and infinite amounts are invalid requests and throw, unlike the code-2
  // overdraw.
  for (double bad : {0.0, -5.0, double(NAN), double(INFINITY)})
    EXPECT_THROW(Raw(cCashierConn, cmdDeposit, TSerializer::ToBytes(Transaction(cashier, player.PlayerID, bad))),
                 ERefused);
}

TEST_P(ServerHandlers, EveryRequestLeavesTheStoreCommittedWhetherAnsweredOrRefused) {
  // A signed-in request runs in one transaction of the store: answered or refused, it is
  // committed before the next request, and what it booked is there for another reader.
  std::string cashier = Login(cCashierConn, "cashier", "cashier1");
  auto player = PlayersOf(ShopID("Central Hall"))[1];
  auto elsewhere = PlayersOf(ShopID("Lucky Star"))[0];
  struct TCase {
    const char* What;
    std::int32_t Cmd;
    TApplyTransactionData Request;
    bool Refused;
  };
  // The 1e11 deposit is answered with code 2 and so counts as not refused here. Every other case
  // is thrown.
  const TCase cases[] = {
      {"a deposit", cmdDeposit, Transaction(cashier, player.PlayerID, 10), false},
      {"one beyond the shop's balance", cmdDeposit, Transaction(cashier, player.PlayerID, 1e11), false},
      {"a player of another shop", cmdDeposit, Transaction(cashier, elsewhere.PlayerID, 10), true},
      {"an unknown player", cmdDeposit, Transaction(cashier, 999999, 10), true},
      {"an invalid amount", cmdDeposit, Transaction(cashier, player.PlayerID, 0.001), true},
      {"a stranger's token", cmdDeposit, Transaction("not a token", player.PlayerID, 10), true},
      {"an unknown command", 99999, Transaction(cashier, player.PlayerID, 10), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    if (c.Refused)
      EXPECT_THROW(Raw(cCashierConn, c.Cmd, TSerializer::ToBytes(c.Request)), ERefused);
    else
      EXPECT_NO_THROW(Raw(cCashierConn, c.Cmd, TSerializer::ToBytes(c.Request)));
    // A depth of 0 means the request left no store transaction open.
    EXPECT_EQ(Store->Db().TransactionDepth(), 0);
  }
  // A separate connection sees only committed data. Money is held in cents and converted back with
  // WireFromCents.
  TSqlDatabase reader(FFileName);
  TSqlStatement money(reader, "SELECT money FROM players WHERE id = ?1");
  money.BindAll(player.PlayerID);
  ASSERT_TRUE(money.Step());
  // Only the first 10 landed: the overdraw and every refused case booked nothing.
  EXPECT_EQ(WireFromCents(money.Cents(0)), player.PlayerMoney + 10);
}

TEST_P(ServerHandlers, AShopWithoutLimitTakesAnyDeposit) {
  std::string cashier = Login(cCashierConn, "cashier-lucky", "cashier1");
  std::int32_t shop = ShopID("Lucky Star");
  EXPECT_LT(Sink.Of<TBalanceInfo>(cCashierConn, cmdPushShopBalance).at(0).Balance, 0)
      << "no limit is pushed as below 0";
  auto player = PlayersOf(shop)[4];
  // Without a limit, even 5e6 is accepted.
  EXPECT_NE(Call<TBaseResponse>(cCashierConn, cmdDeposit, Transaction(cashier, player.PlayerID, 5e6)).iResponse, 2);
}

TEST_P(ServerHandlers, AWithdrawalIsRefusedWhileThePlayerSpinsAndPaysOutOtherwise) {
  std::string cashier = Login(cCashierConn, "cashier", "cashier1");
  std::int32_t shop = ShopID("Central Hall");
  auto players = PlayersOf(shop);
  // Picks the first player with a game session; the demo data is expected to have one.
  auto playing = *std::find_if(players.begin(), players.end(), [](const auto& p) { return !p.GameSessionID.empty(); });
  // A withdrawal carries the spin count the console saw (the fourth argument). A mismatch is
  // answered with code 2.
  ASSERT_GT(playing.GameSpins, 0);
  // The console saw another spin count.
  EXPECT_EQ(
      Call<TBaseResponse>(cCashierConn, cmdWithdraw, Transaction(cashier, playing.PlayerID, -1, playing.GameSpins - 1))
          .iResponse,
      2);
  // A spin is running.
  Store->SetSpinning(playing.PlayerID, true);
  // Even with the right count, a running spin gets code 2 and the money stays put.
  EXPECT_EQ(
      Call<TBaseResponse>(cCashierConn, cmdWithdraw, Transaction(cashier, playing.PlayerID, -1, playing.GameSpins))
          .iResponse,
      2);
  EXPECT_DOUBLE_EQ(Store->PlayerMoney(playing.PlayerID), playing.PlayerMoney);
  Store->SetSpinning(playing.PlayerID, false);

  auto before = Store->ShopInfo(shop);
  Sink.Pushes.clear();
  EXPECT_NE(
      Call<TBaseResponse>(cCashierConn, cmdWithdraw, Transaction(cashier, playing.PlayerID, -1, playing.GameSpins))
          .iResponse,
      2);
  // The withdrawal pays out the player's whole money, which moves back into the shop's available
  // balance and is booked as the shift's last Withdraw.
  EXPECT_DOUBLE_EQ(Store->PlayerMoney(playing.PlayerID), 0);
  auto after = Store->ShopInfo(shop);
  EXPECT_DOUBLE_EQ(after.Balance, before.Balance + playing.PlayerMoney);
  EXPECT_DOUBLE_EQ(after.CurrentShift.Transactions.back().Withdraw, playing.PlayerMoney);
  EXPECT_DOUBLE_EQ(Sink.Of<TBalanceInfo>(cCashierConn, cmdPushPlayerBalance).at(0).Balance, 0);
}

TEST_P(ServerHandlers, ACashierTouchesOnlyItsOwnShop) {
  std::string cashier = Login(cCashierConn, "cashier", "cashier1");
  std::int32_t other = ShopID("Golden Reel");
  auto stranger = PlayersOf(other)[0];
  auto money = stranger.PlayerMoney;
  EXPECT_THROW(Raw(cCashierConn, cmdDeposit, TSerializer::ToBytes(Transaction(cashier, stranger.PlayerID, 10))),
               ERefused);
  EXPECT_THROW(Raw(cCashierConn, cmdWithdraw, TSerializer::ToBytes(Transaction(cashier, stranger.PlayerID, -1))),
               ERefused);
  EXPECT_DOUBLE_EQ(Store->PlayerMoney(stranger.PlayerID), money);
  // A cashier asking for another shop's shift is refused.
  TCurShiftReq shift{Token(cashier), other};
  EXPECT_THROW(Raw(cCashierConn, cmdGetCurrentShift, TSerializer::ToBytes(shift)), ERefused);
  for (const auto& p : Call<TAdminPlayersInfos>(cCashierConn, cmdGetPlayersInfo, Token(cashier)).Items)
    EXPECT_EQ(p.ShopID, ShopID("Central Hall"));
  // Manager commands are not a cashier's.
  EXPECT_THROW(Raw(cCashierConn, cmdGetManagerTree, TSerializer::ToBytes(Token(cashier))), ERefused);

  // And a manager only its subtree.
  std::string north = Login(cManagerConn, "manager-north", "manager1");
  // Silver Coin lies outside manager-north's subtree, so its shift is refused.
  TCurShiftReq foreign{Token(north), ShopID("Silver Coin")};
  EXPECT_THROW(Raw(cManagerConn, cmdGetCurrentShift, TSerializer::ToBytes(foreign)), ERefused);
  for (const auto& p : Call<TAdminPlayersInfos>(cManagerConn, cmdGetPlayersInfo, Token(north)).Items)
    EXPECT_TRUE(p.ShopID == ShopID("Lucky Star") || p.ShopID == ShopID("Golden Reel"));
}

// The flag means enabled: false blocks the shop, true unblocks it. Both the cashier and the
// manager get exactly one shop push each time.
TEST_P(ServerHandlers, BlockFalseBlocksAndTrueUnblocksWithPushes) {
  std::string cashier = Login(cCashierConn, "cashier", "cashier1");
  Login(cManagerConn, "manager", "manager1");
  std::int32_t shop = ShopID("Central Hall");
  for (bool block : {false, true}) {
    Sink.Pushes.clear();
    TBlockShop req{Token(cashier), block};
    Raw(cCashierConn, cmdBlockShop, TSerializer::ToBytes(req));
    EXPECT_EQ(Store->ShopEnabled(shop), block);
    for (auto conn : {cCashierConn, cManagerConn}) {
      auto pushes = Sink.Of<TAdminShopsInfo>(conn, cmdPushShopInfo);
      ASSERT_EQ(pushes.size(), 1u);
      EXPECT_EQ(pushes[0].Enabled, block);
    }
    // Deposits are tried only while blocked. The second pass re-enables the shop.
    if (!block) {
      auto player = PlayersOf(shop)[0];
      EXPECT_THROW(Raw(cCashierConn, cmdDeposit, TSerializer::ToBytes(Transaction(cashier, player.PlayerID, 10))),
                   ERefused)
          << "a blocked shop takes no deposits";
    }
  }
}

TEST_P(ServerHandlers, ClosingAShiftKeepsItsNotesAndOpensTheNextWhateverTheShopsLimit) {
  std::string token = Login(cManagerConn, "manager", "manager1");
  // A shop without a balance limit and one with: both have a current shift the manager closes.
  for (const char* name : {"Lucky Star", "Central Hall"}) {
    SCOPED_TRACE(name);
    std::int32_t shop = ShopID(name);
    // The current shift must already exist and hold transactions for both the limited and the
    // unlimited shop.
    auto current = Call<TAdminShopsShift>(cManagerConn, cmdGetCurrentShift, TCurShiftReq{Token(token), shop});
    ASSERT_GT(current.ShiftID, 0);
    ASSERT_FALSE(current.Transactions.empty());
    Sink.Pushes.clear();
    Raw(cManagerConn, cmdCloseShift, TSerializer::ToBytes(TShiftClose{Token(token), shop, "Counted: all in order"}));
    auto next = Call<TAdminShopsShift>(cManagerConn, cmdGetCurrentShift, TCurShiftReq{Token(token), shop});
    // Closing starts a fresh shift with no transactions and a zero total, and the push carries the
    // new shift's id.
    EXPECT_NE(next.ShiftID, current.ShiftID);
    EXPECT_TRUE(next.Transactions.empty());
    EXPECT_DOUBLE_EQ(next.TotalAmount, 0);
    auto pushed = Sink.Of<TAdminShopsInfo>(cManagerConn, cmdPushShopInfo);
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].CurrentShift.ShiftID, next.ShiftID);

    // The period runs from just before the closed shift's start to just after now, so the closed
    // shift falls inside it.
    TGetGameSessions period{Token(token), shop, current.StartTime - 1, NowDateTime() + 1};
    auto shifts = Call<TAdminShopsShifts>(cManagerConn, cmdGetShifts, period).Items;
    auto closed =
        std::find_if(shifts.begin(), shifts.end(), [&](const auto& s) { return s.ShiftID == current.ShiftID; });
    ASSERT_NE(closed, shifts.end());
    EXPECT_EQ(closed->Notes, "Counted: all in order");
    EXPECT_GE(closed->EndtimeTime, closed->StartTime);
    EXPECT_EQ(closed->Transactions.size(), current.Transactions.size());
    double total = 0;
    // TotalAmount is the sum of Deposit minus Withdraw; for example, deposits 100 and 50 and a
    // withdrawal of 30 give 120.
    for (const auto& t : closed->Transactions) total += t.Deposit - t.Withdraw;
    EXPECT_NEAR(closed->TotalAmount, total, 1e-9);
  }
}

TEST_P(ServerHandlers, GameSessionsAndSpinsOfTheDemoCoverEverySpinKind) {
  std::string token = Login(cManagerConn, "manager", "manager1");
  std::set<std::int32_t> kinds;
  bool online = false;
  for (const char* name : {"Central Hall", "Lucky Star", "Golden Reel", "Diamond Club", "Silver Coin"}) {
    // A window reaching 5 units back from now is enough to find the demo sessions.
    TGetGameSessions period{Token(token), ShopID(name), NowDateTime() - 5, NowDateTime() + 1};
    for (const auto& g : Call<TGameSessionInfosData>(cManagerConn, cmdGetGameSessions, period).Items) {
      online |= g.Online;
      auto spins = Call<TGameSpinsData>(cManagerConn, cmdGetGameSpins, TGetGameSpins{Token(token), g.ID}).Items;
      // Each session's Spins count must match the spins listed for it. Across all shops, the
      // action types 0 to 4 must all occur.
      EXPECT_EQ(static_cast<std::int32_t>(spins.size()), g.Spins);
      for (const auto& s : spins) kinds.insert(s.ActionType);
    }
  }
  EXPECT_TRUE(online);
  EXPECT_EQ(kinds, (std::set<std::int32_t>{0, 1, 2, 3, 4}));
}

TEST_P(ServerHandlers, ASettingsFileNamesAnInstallationThatOffersItsAccount) {
  std::string token = Login(cManagerConn, "manager", "manager1");
  auto cashiers = Call<TAdminCashierInfos>(cManagerConn, cmdGetCashiers, Token(token)).Items;
  // The top manager sees all five demo cashiers.
  ASSERT_EQ(cashiers.size(), 5u);
  struct {
    std::int32_t ID;
    TObjectType Type;
    std::string Login;
  } cases[] = {
      {cashiers[1].ID, otCashier, cashiers[1].Name},
      {ManagerID("manager-south"), otManager, "manager-south"},
      {PlayersOf(ShopID("Silver Coin"))[0].PlayerID, otPlayer, PlayersOf(ShopID("Silver Coin"))[0].AccountLogin},
  };
  for (const auto& c : cases) {
    // The host, port and key come from the fixture's config. UserName is an installation name that
    // cmdGetLogins resolves to exactly that account.
    auto s = Call<TSettings>(cManagerConn, cmdGetSettingsFile, TSettingsFile{Token(token), c.ID, c.Type});
    EXPECT_EQ(s.ConnectionSettings.fHostName, "shops.example");
    EXPECT_EQ(s.ConnectionSettings.fPort, 4242);
    EXPECT_EQ(s.ConnectionSettings.fConEncKey, "link key");
    ASSERT_FALSE(s.LoginSettings.UserName.empty());
    auto logins = Call<TAdminLoginInfos>(0, cmdGetLogins, Token(s.LoginSettings.UserName)).Items;
    ASSERT_EQ(logins.size(), 1u) << c.Login;
    EXPECT_EQ(logins[0].Login, c.Login);
    EXPECT_EQ(s.Configuration.ResourceFolder, c.Login);
    // Asking again hands out the same installation.
    EXPECT_EQ(Call<TSettings>(cManagerConn, cmdGetSettingsFile, TSettingsFile{Token(token), c.ID, c.Type})
                  .LoginSettings.UserName,
              s.LoginSettings.UserName);
  }
  // manager-north may not make a settings file for its own owner.
  std::string north = Login(cOtherConn, "manager-north", "manager1");
  EXPECT_THROW(Raw(cOtherConn, cmdGetSettingsFile,
                   TSerializer::ToBytes(TSettingsFile{Token(north), ManagerID("manager"), otManager})),
               ERefused);
}

// Behind an onion service the public host is an onion address, which a console reaches only
// through its Tor: the settings files say so when serve names the consoles' proxy.
TEST_P(ServerHandlers, ASettingsFileAsksForTheProxyServeNames) {
  struct {
    std::string ProxyHost;
    std::int32_t ProxyPort;
    bool NeedProxy;
  } cases[] = {{"", 0, false}, {"127.0.0.1", 19050, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ProxyHost);
    FConfig.PublicProxyHost = c.ProxyHost;
    FConfig.PublicProxyPort = c.ProxyPort;
    // The handlers are rebuilt from the changed FConfig for each case, and the manager signs in
    // again on the new instance.
    Handlers = std::make_unique<TServerHandlers>(*Store, FConfig, &Sink);
    std::string token = Login(cManagerConn, "manager", "manager1");
    auto s = Call<TSettings>(cManagerConn, cmdGetSettingsFile,
                             TSettingsFile{Token(token), ManagerID("manager-south"), otManager});
    EXPECT_EQ(s.ConnectionSettings.fHostName, "shops.example");
    EXPECT_EQ(s.ConnectionSettings.fNeedProxy, c.NeedProxy);
    EXPECT_EQ(s.ConnectionSettings.fProxyHost, c.ProxyHost);
    EXPECT_EQ(s.ConnectionSettings.fProxyPort, c.ProxyPort);
  }
}

TEST_P(ServerHandlers, MaintenanceKeepsTheTreeWhole) {
  std::string top = Login(cManagerConn, "manager", "manager1");
  std::string north = Login(cOtherConn, "manager-north", "manager1");
  auto send = [&](std::uint64_t conn, std::int32_t cmd, const auto& rec) {
    return Raw(conn, cmd, TSerializer::ToBytes(rec));
  };

  // -1 as owner when adding: the caller.
  send(cOtherConn, cmdUpdateManager, TUpdateManager{Token(north), -1, -1, "manager-west", "westpass"});
  std::int32_t west = ManagerID("manager-west");
  EXPECT_EQ(Store->ManagerOwner(west), ManagerID("manager-north"));
  // The new manager can sign in with its password, probed on a fresh connection.
  EXPECT_FALSE(Login(cOtherConn + 10, "manager-west", "westpass").empty());

  // Editing the own node with -1 and an empty password changes neither.
  send(cOtherConn, cmdUpdateManager, TUpdateManager{Token(north), ManagerID("manager-north"), -1, "manager-north", ""});
  EXPECT_EQ(Store->ManagerOwner(ManagerID("manager-north")), ManagerID("manager"));
  EXPECT_FALSE(Login(cOtherConn + 10, "manager-north", "manager1").empty());

  // Each case breaks a rule of the tree, named in Why. The "cycle" case moves manager-north under
  // west, which it owns itself.
  struct {
    std::uint64_t Conn;
    std::int32_t Cmd;
    TBytes Data;
    const char* Why;
  } refused[] = {
      {cOtherConn, cmdDeleteManager, TSerializer::ToBytes(TDeleteManager{Token(north), ManagerID("manager-north")}),
       "itself"},
      {cManagerConn, cmdDeleteManager, TSerializer::ToBytes(TDeleteManager{Token(top), ManagerID("manager-north")}),
       "still owns"},
      {cOtherConn, cmdDeleteManager, TSerializer::ToBytes(TDeleteManager{Token(north), ManagerID("manager-south")}),
       "outside"},
      {cOtherConn, cmdUpdateShop,
       TSerializer::ToBytes(TUpdateShop{Token(north), -1, ManagerID("manager-south"), "Far Away", "", 1, 1, false}),
       "owner outside"},
      {cOtherConn, cmdUpdateManager,
       TSerializer::ToBytes(TUpdateManager{Token(north), west, ManagerID("manager"), "manager-west", ""}),
       "move above caller"},
      {cManagerConn, cmdUpdateManager,
       TSerializer::ToBytes(TUpdateManager{Token(top), ManagerID("manager-north"), west, "manager-north", ""}),
       "cycle"},
      {cManagerConn, cmdDeleteShop, TSerializer::ToBytes(TDeleteShop{Token(top), ShopID("Golden Reel")}),
       "has players"},
      {cManagerConn, cmdUpdateManager, TSerializer::ToBytes(TUpdateManager{Token(top), -1, -1, "cashier", "x1x1x1"}),
       "login taken"},
  };
  for (const auto& r : refused) EXPECT_THROW(Raw(r.Conn, r.Cmd, r.Data), ERefused) << r.Why;
  // The refused move left west where it was.
  EXPECT_EQ(Store->ManagerOwner(west), ManagerID("manager-north"));

  // A new shop arrives without a password; editing with one sets the shop's own login.
  send(cOtherConn, cmdUpdateShop, TUpdateShop{Token(north), -1, west, "West End", "", 1, 2, false});
  std::int32_t westEnd = ShopID("West End");
  EXPECT_EQ(Store->ShopOwner(westEnd), west);
  // Editing with a password makes the shop's name a login with that password.
  send(cOtherConn, cmdUpdateShop, TUpdateShop{Token(north), westEnd, west, "West End", "shoppass", 1, 2, false});
  EXPECT_FALSE(Login(cOtherConn + 10, "West End", "shoppass").empty());
  // An empty password when editing keeps it.
  send(cOtherConn, cmdUpdateShop, TUpdateShop{Token(north), westEnd, west, "West End", "", 2, 2, false});
  EXPECT_FALSE(Login(cOtherConn + 10, "West End", "shoppass").empty());

  send(cOtherConn, cmdUpdatePlayer, TUpdatePlayer{Token(north), -1, westEnd, "newplayer"});
  ASSERT_EQ(PlayersOf(westEnd).size(), 1u);
  // A shop that still has a player cannot be deleted.
  EXPECT_THROW(send(cOtherConn, cmdDeleteShop, TDeleteShop{Token(north), westEnd}), ERefused);
  send(cOtherConn, cmdDeletePlayer, TDeletePlayer{Token(north), PlayersOf(westEnd)[0].PlayerID});
  // Once the player is gone the shop can be deleted, which also removes its login.
  send(cOtherConn, cmdDeleteShop, TDeleteShop{Token(north), westEnd});
  EXPECT_TRUE(Login(cOtherConn + 10, "West End", "shoppass").empty());
  // west owns nothing now, so it can be deleted and its login fails.
  send(cOtherConn, cmdDeleteManager, TDeleteManager{Token(north), west});
  EXPECT_FALSE(Store->ManagerExists(west));
  EXPECT_TRUE(Login(cOtherConn + 10, "manager-west", "westpass").empty());
}

// Runs every test of the suite once per store kind, named by StoreKindName.
INSTANTIATE_TEST_SUITE_P(Stores, ServerHandlers, AllStoreKinds(), StoreKindName);
