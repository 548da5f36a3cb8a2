// The real shop-server process on loopback, driven by the link's client.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "Commands.h"
#include "ProgramVersion.h"
#include "ServerProcess.h"
#include "TestStores.h"
#include "TransactionRequest.h"
#include "server/store/ServerStore.h"
#include "server/store/SqlDatabase.h"

namespace {
// Wraps a session token in the security value that every request here carries. An empty token is
// used before sign-in.
TConnectionSecurity Token(const std::string& aToken) { return TConnectionSecurity{aToken}; }

// The players of the signed-in cashier's shop.
std::vector<TAdminPlayersInfo> Players(TTestConsole& aConsole, const std::string& aToken) {
  // Sends cmdGetPlayersInfo with the token and keeps only the item list.
  return aConsole.Call<TAdminPlayersInfos>(cmdGetPlayersInfo, Token(aToken)).Items;
}

// One server per kind of store for the whole suite, started by its first test.
class ServerProcess : public ::testing::TestWithParam<TStoreKind> {
 protected:
  void SetUp() override {
    // The server for each store kind is created by the first test of that kind and reused by every
    // later one. Balances, shifts and shop states therefore carry over between tests, and no test
    // may assume fresh demo data. Postgres gets its own demo store name before Start.
    auto& server = FServers[static_cast<int>(GetParam())];
    if (!server) {
      server = std::make_unique<TServerProcess>();
      if (GetParam() == TStoreKind::Postgres) server->SetStore(NewDemoStoreName(TStoreKind::Postgres));
      server->Start({"--demo", "--publish", SHOP_SERVER_EXE});
    }
    // Borrowed pointer: ownership stays in FServers until TearDownTestSuite.
    Server = server.get();
  }
  static void TearDownTestSuite() {
    for (auto& server : FServers) {
      if (!server) continue;
      // The store name is read before reset destroys the process object. A Postgres store is
      // removed only after its process has gone.
      const std::string store = server->DbFile();
      const bool postgres = IsPostgresUrl(store);
      server.reset();
      if (postgres) RemoveStore(store);
    }
  }
  TServerProcess* Server = nullptr;
  // Indexed by static_cast<int>(TStoreKind), one slot per kind.
  static std::unique_ptr<TServerProcess> FServers[2];
};
std::unique_ptr<TServerProcess> ServerProcess::FServers[2];
}  // namespace

TEST_P(ServerProcess, TheVersionIsPrintedOnAskingAndLoggedAtStart) {
  const std::string version = ProgramVersionLine("shop-server");
  // The version line must contain " (". The --version output must be exactly that line plus a
  // newline, and the running server's log must contain it followed by " starting".
  EXPECT_NE(version.find(" ("), std::string::npos) << version;
  const std::string output = Server->Dir() + "/version.txt";
  ASSERT_EQ(TServerProcess::RunTool({"--version"}, output), 0);
  std::ifstream in(output);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), version + "\n");
  EXPECT_NE(Server->Log().find(version + " starting"), std::string::npos) << Server->Log();
}

TEST_P(ServerProcess, TheLoginListAndTheLoginAnswerAConsoleBeforeAndAtSignIn) {
  TTestConsole console(Server->Port());
  // Even with an empty token the update file list is answered; only the checksum's length of 44
  // characters is checked.
  auto files = console.Call<TGameFileInfos>(cmdGetUpdateFiles, Token(""));
  ASSERT_EQ(files.Items.size(), 1u);
  EXPECT_EQ(files.Items[0].Checksum.size(), 44u);
  // Given the user name "demo" as the token, cmdGetLogins lists that installation's accounts:
  // manager first, with lType 2, then cashier.
  auto logins = console.Call<TAdminLoginInfos>(cmdGetLogins, Token("demo")).Items;
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_EQ(logins[0].Login, "manager");
  EXPECT_EQ(logins[0].lType, 2);
  EXPECT_EQ(logins[1].Login, "cashier");
  // A wrong password and another account's password both give an empty token, and the refusal is
  // logged.
  EXPECT_TRUE(console.Login("manager", "wrong").empty());
  EXPECT_TRUE(console.Login("cashier", "manager1").empty());
  EXPECT_FALSE(console.Login("manager", "manager1").empty());
  EXPECT_NE(Server->Log().find("refused cmdLogin"), std::string::npos);
}

TEST_P(ServerProcess, TheTreeStartsWithTheSignedInManagerAndKeepsEachManagersRowsTogether) {
  TTestConsole console(Server->Port());
  std::string token = console.Login("manager", "manager1");
  auto rows = console.Call<TAdminManagerTree>(cmdGetManagerTree, Token(token)).Items;
  ASSERT_GE(rows.size(), 5u);
  EXPECT_EQ(rows[0].ManagerName, "manager");
  // seen holds the managers already met and done holds those whose run of rows has ended. Each
  // manager's rows must be contiguous, each new manager's owner must already have been seen
  // (starting from the signed-in manager), and there are three managers in all.
  std::set<std::int32_t> seen{rows[0].ManagerID}, done;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].ManagerID == rows[i - 1].ManagerID) continue;
    done.insert(rows[i - 1].ManagerID);
    EXPECT_FALSE(done.count(rows[i].ManagerID));
    EXPECT_TRUE(seen.count(rows[i].OwnerID));
    seen.insert(rows[i].ManagerID);
  }
  EXPECT_EQ(seen.size(), 3u);
}

TEST_P(ServerProcess, ADepositsPushesReachTheCashierAndTheManager) {
  TTestConsole cashier(Server->Port()), manager(Server->Port());
  std::string ct = cashier.Login("cashier", "cashier1");
  std::string mt = manager.Login("manager", "manager1");
  // The cashier console never asks for its shop: the state arrives after login.
  TAdminShopsInfo shop;
  ASSERT_TRUE(cashier.WaitPush<TAdminShopsInfo>(
      cmdPushShopInfo, [](const auto&) { return true; }, &shop));
  auto player = Players(cashier, ct)[1];
  // 2 is the refusal code, as the next test shows.
  auto answer = cashier.Call<TBaseResponse>(cmdDeposit, Transaction(ct, player.PlayerID, 120));
  EXPECT_NE(answer.iResponse, 2);
  // After the deposit of 120, the player's balance rises by 120, the shop's Balance falls by 120
  // and its BalanceIn grows by 120. The manager's console must also receive player, shop and
  // manager pushes.
  double expected = player.PlayerMoney + 120;
  EXPECT_TRUE(cashier.WaitPush<TBalanceInfo>(
      cmdPushPlayerBalance, [&](const auto& b) { return b.ID == player.PlayerID && b.Balance == expected; }));
  EXPECT_TRUE(cashier.WaitPush<TBalanceInfo>(cmdPushShopBalance,
                                             [&](const auto& b) { return b.Balance == shop.Balance - 120; }));
  EXPECT_TRUE(cashier.WaitPush<TAdminPlayersInfo>(cmdPushPlayerInfo, [&](const auto& p) {
    return p.PlayerID == player.PlayerID && p.PlayerMoney == expected && p.PlayerSessionID > 0;
  }));
  EXPECT_TRUE(manager.WaitPush<TAdminPlayersInfo>(cmdPushPlayerInfo,
                                                  [&](const auto& p) { return p.PlayerID == player.PlayerID; }));
  EXPECT_TRUE(manager.WaitPush<TAdminShopsInfo>(
      cmdPushShopInfo, [&](const auto& s) { return s.ShopID == shop.ShopID && s.BalanceIn == shop.BalanceIn + 120; }));
  EXPECT_TRUE(manager.WaitPush<TAdminManagersInfo>(cmdPushManagerInfo, [](const auto&) { return true; }));
}

TEST_P(ServerProcess, ADepositBeyondTheBalanceAndAWithdrawalOfASpinningPlayerAreRefusedWith2) {
  TTestConsole cashier(Server->Port());
  std::string ct = cashier.Login("cashier", "cashier1");
  TAdminShopsInfo shop;
  ASSERT_TRUE(cashier.WaitPush<TAdminShopsInfo>(
      cmdPushShopInfo, [](const auto&) { return true; }, &shop));
  auto players = Players(cashier, ct);
  // shop.Balance + 1000 is more than the shop holds, so the deposit is refused with 2.
  EXPECT_EQ(
      cashier.Call<TBaseResponse>(cmdDeposit, Transaction(ct, players[0].PlayerID, shop.Balance + 1000)).iResponse, 2);
  // Takes the first player with GameSpins above zero. The withdrawal for that player is refused,
  // and a fresh player list shows the money unchanged.
  auto playing = *std::find_if(players.begin(), players.end(), [](const auto& p) { return p.GameSpins > 0; });
  EXPECT_EQ(
      cashier.Call<TBaseResponse>(cmdWithdraw, Transaction(ct, playing.PlayerID, -1, playing.GameSpins + 1)).iResponse,
      2);
  auto again = Players(cashier, ct);
  auto same = std::find_if(again.begin(), again.end(), [&](const auto& p) { return p.PlayerID == playing.PlayerID; });
  EXPECT_EQ(same->PlayerMoney, playing.PlayerMoney);
}

TEST_P(ServerProcess, BlockAndUnblockArePushedWithTheShopsState) {
  TTestConsole cashier(Server->Port()), manager(Server->Port());
  std::string ct = cashier.Login("cashier", "cashier1");
  manager.Login("manager", "manager1");
  TAdminShopsInfo shop;
  ASSERT_TRUE(cashier.WaitPush<TAdminShopsInfo>(
      cmdPushShopInfo, [](const auto&) { return true; }, &shop));
  // false blocks the shop and true unblocks it. Both consoles must then see Enabled follow.
  cashier.Exec(cmdBlockShop, TSerializer::ToBytes(TBlockShop{Token(ct), false}));
  EXPECT_TRUE(cashier.WaitPush<TAdminShopsInfo>(cmdPushShopInfo, [](const auto& s) { return !s.Enabled; }));
  EXPECT_TRUE(manager.WaitPush<TAdminShopsInfo>(cmdPushShopInfo,
                                                [&](const auto& s) { return s.ShopID == shop.ShopID && !s.Enabled; }));
  cashier.Exec(cmdBlockShop, TSerializer::ToBytes(TBlockShop{Token(ct), true}));
  EXPECT_TRUE(cashier.WaitPush<TAdminShopsInfo>(cmdPushShopInfo, [](const auto& s) { return s.Enabled; }));
  EXPECT_TRUE(manager.WaitPush<TAdminShopsInfo>(cmdPushShopInfo,
                                                [&](const auto& s) { return s.ShopID == shop.ShopID && s.Enabled; }));
}

TEST_P(ServerProcess, ClosingAShiftPushesTheNextShift) {
  TTestConsole manager(Server->Port());
  std::string mt = manager.Login("manager", "manager1");
  auto tree = manager.Call<TAdminManagerTree>(cmdGetManagerTree, Token(mt)).Items;
  // Takes the first tree row with ShopUnlimit set and reads that shop's current shift before
  // closing it.
  auto lucky = *std::find_if(tree.begin(), tree.end(), [](const auto& r) { return r.ShopUnlimit; });
  auto before = manager.Call<TAdminShopsShift>(cmdGetCurrentShift, TCurShiftReq{Token(mt), lucky.ShopID});
  manager.Exec(cmdCloseShift, TSerializer::ToBytes(TShiftClose{Token(mt), lucky.ShopID, "end of day"}));
  // The shop push must carry a new shift id whose transactions are still empty.
  EXPECT_TRUE(manager.WaitPush<TAdminShopsInfo>(cmdPushShopInfo, [&](const auto& s) {
    return s.ShopID == lucky.ShopID && s.CurrentShift.ShiftID != before.ShiftID && s.CurrentShift.Transactions.empty();
  }));
  auto shifts = manager
                    .Call<TAdminShopsShifts>(
                        cmdGetShifts, TGetGameSessions{Token(mt), lucky.ShopID, before.StartTime, NowDateTime() + 1})
                    .Items;
  auto closed = std::find_if(shifts.begin(), shifts.end(), [&](const auto& s) { return s.ShiftID == before.ShiftID; });
  ASSERT_NE(closed, shifts.end());
  EXPECT_EQ(closed->Notes, "end of day");
  EXPECT_EQ(closed->Transactions.size(), before.Transactions.size());
}

TEST_P(ServerProcess, ADownloadedSettingsFileDecodesAndItsInstallationOffersTheAccount) {
  TTestConsole manager(Server->Port());
  std::string mt = manager.Login("manager", "manager1");
  auto cashiers = manager.Call<TAdminCashierInfos>(cmdGetCashiers, Token(mt)).Items;
  TBytes bytes =
      manager.Exec(cmdGetSettingsFile, TSerializer::ToBytes(TSettingsFile{Token(mt), cashiers[2].ID, otCashier}));
  auto s = TSerializer::FromBytes<TSettings>(bytes);
  EXPECT_EQ(s.ConnectionSettings.fPort, Server->Port());
  EXPECT_EQ(s.ConnectionSettings.fHostName, "127.0.0.1");
  EXPECT_EQ(s.ConnectionSettings.fConEncKey, TServerProcess::Key());
  // The settings' user name, used as the token for cmdGetLogins, lists exactly that cashier's
  // login.
  auto logins = manager.Call<TAdminLoginInfos>(cmdGetLogins, Token(s.LoginSettings.UserName)).Items;
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].Login, cashiers[2].Name);

  // The installation command writes the same format for the demo installation.
  std::string out = Server->Dir() + "/inst";
  // Runs the executable's installation mode against the running server's store; it must exit 0 and
  // write Settings.bin under out.
  ASSERT_EQ(TServerProcess::RunTool({"installation", "--db", Server->DbFile(), "--user", "demo", "--out", out},
                                    Server->Dir() + "/tool.log"),
            0);
  std::ifstream in(out + "/Settings.bin", std::ios::binary);
  auto file = TSerializer::FromBytes<TSettings>(TBytes(std::istreambuf_iterator<char>(in), {}));
  EXPECT_EQ(file.LoginSettings.UserName, "demo");
  EXPECT_EQ(file.ConnectionSettings.fPort, Server->Port());
  EXPECT_EQ(file.ConnectionSettings.fConEncKey, TServerProcess::Key());
}

TEST_P(ServerProcess, ASessionIsRestoredOnANewConnection) {
  std::string token;
  {
    TTestConsole first(Server->Port());
    token = first.Login("cashier", "cashier1");
    ASSERT_FALSE(token.empty());
  }
  TTestConsole second(Server->Port());
  // On a new connection the old token is refused with an Exception until cmdRestoreSession is
  // sent. After that, the shop state is pushed and the player list is answered.
  EXPECT_THROW(second.Exec(cmdGetPlayersInfo, TSerializer::ToBytes(Token(token))), Exception);
  second.Exec(cmdRestoreSession, TSerializer::ToBytes(Token(token)));
  EXPECT_TRUE(second.WaitPush<TAdminShopsInfo>(cmdPushShopInfo, [](const auto&) { return true; }));
  EXPECT_FALSE(Players(second, token).empty());
}

TEST_P(ServerProcess, ACashierIsRefusedOnAnotherShopsPlayerWithAnErrorText) {
  TTestConsole manager(Server->Port()), cashier(Server->Port());
  std::string mt = manager.Login("manager", "manager1");
  std::string ct = cashier.Login("cashier", "cashier1");
  std::set<std::int32_t> own;
  for (const auto& p : Players(cashier, ct)) own.insert(p.PlayerID);
  auto all = manager.Call<TAdminPlayersInfos>(cmdGetPlayersInfo, Token(mt)).Items;
  // The stranger is the first player the manager sees that is missing from the cashier's own list.
  auto stranger = *std::find_if(all.begin(), all.end(), [&](const auto& p) { return !own.count(p.PlayerID); });
  try {
    // Exec throws on the refusal. Its message must contain "Access denied", and the server must
    // log the refused command.
    cashier.Exec(cmdDeposit, TSerializer::ToBytes(Transaction(ct, stranger.PlayerID, 10)));
    ADD_FAILURE() << "the deposit was accepted";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("Access denied"), std::string::npos) << e.what();
  }
  EXPECT_NE(Server->Log().find("refused cmdDeposit"), std::string::npos);
}

TEST_P(ServerProcess, AConsoleThatStopsReadingPushesDoesNotHoldUpTheOthers) {
  TTestConsole silent(Server->Port()), cashier(Server->Port()), manager(Server->Port());
  silent.Login("cashier", "cashier1");
  std::string ct = cashier.Login("cashier", "cashier1");
  manager.Login("manager", "manager1");
  ASSERT_TRUE(silent.WaitPush<TAdminShopsInfo>(cmdPushShopInfo, [](const auto&) { return true; }));
  silent.HoldPushes(true);  // its reader sticks in the next push: it reads nothing more
  auto player = Players(cashier, ct)[2];
  // Enough pushes (each shop push carries the growing shift) to fill the silent
  // console's socket buffers many times over; every request must still be answered
  // within the link's time-out, and every push must reach the consoles that read.
  const int deposits = 300;
  // ASSERT stops at the first refused deposit, so a stalled server shows up as a failure rather
  // than as a long run.
  for (int i = 0; i < deposits; ++i)
    ASSERT_NE(cashier.Call<TBaseResponse>(cmdDeposit, Transaction(ct, player.PlayerID, 1)).iResponse, 2);
  // Each of the deposits adds 1 to the player's starting money.
  double expected = player.PlayerMoney + deposits;
  EXPECT_TRUE(
      cashier.WaitPush<TBalanceInfo>(cmdPushPlayerBalance, [&](const auto& b) { return b.Balance == expected; }));
  EXPECT_TRUE(
      manager.WaitPush<TAdminPlayersInfo>(cmdPushPlayerInfo, [&](const auto& p) { return p.PlayerMoney == expected; }));
  // Lets the silent console's reader go on reading before the consoles are destroyed.
  silent.HoldPushes(false);
}

// Runs every ServerProcess test once for each store kind from AllStoreKinds, naming each run with
// StoreKindName.
INSTANTIATE_TEST_SUITE_P(Stores, ServerProcess, AllStoreKinds(), StoreKindName);

TEST(ServerSimulator, PlayersMoveOnTheirOwnUnderSimulate) {
  TServerProcess server;
  // This test uses a server of its own, so the simulator's changes to players reach none of the
  // shared servers.
  server.Start({"--demo", "--simulate"});
  TTestConsole manager(server.Port());
  ASSERT_FALSE(manager.Login("manager", "manager1").empty());
  // Within a few simulator steps some player changes and is pushed.
  EXPECT_TRUE(manager.WaitPush<TAdminPlayersInfo>(
      cmdPushPlayerInfo, [](const auto& p) { return p.PlayerID > 0; }, nullptr, std::chrono::milliseconds(20000)));
  // The server must exit with status 0 when it is terminated.
  EXPECT_EQ(server.Terminate(), 0);
}
