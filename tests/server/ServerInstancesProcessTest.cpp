// Two real shop-server instances on one PostgreSQL database, as behind a load
// balancer: a change made through one reaches the consoles of the other, and a
// console moved from one to the other keeps its session.
#include <gtest/gtest.h>

#include <cmath>

#include "Commands.h"
#include "ServerProcess.h"
#include "TestStores.h"
#include "TestWait.h"
#include "TransactionRequest.h"
#include "server/store/ServerStore.h"

namespace {
TConnectionSecurity Token(const std::string& aToken) { return TConnectionSecurity{aToken}; }

// Both instances run for the whole suite, on a copy of the demo database.
class ServerInstances : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Url = new std::string(NewDemoStoreName(TStoreKind::Postgres));
    A = new TServerProcess;
    B = new TServerProcess;
    A->SetStore(*Url);
    B->SetStore(*Url);
    // Only the first is told the service's public address; the other learns it from the store.
    StartA({"--public-host", "shops.example", "--public-port", "17000"});
    B->Start({"--instance", "b"});
    ASSERT_TRUE(Hearing(*B, 0)) << B->Log();
  }
  static void TearDownTestSuite() {
    delete A;
    delete B;
    delete Url;
  }
  static void StartA(std::vector<std::string> aArgs = {}) {
    aArgs.insert(aArgs.end(), {"--instance", "a"});
    // The log holds every earlier run of A too: only a line this run writes counts.
    const std::size_t before = HearingLines(*A);
    A->Start(aArgs);
    ASSERT_TRUE(Hearing(*A, before)) << A->Log();
  }
  // How often the instance said it listens for the other's notices, in all its runs so far.
  static std::size_t HearingLines(TServerProcess& aServer) {
    const std::string text = "hearing the changes of the other instances", log = aServer.Log();
    std::size_t count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
    return count;
  }
  // The instance listens for the other's notices (a line after the aBefore of earlier runs): what
  // the other changes from now on reaches it.
  static bool Hearing(TServerProcess& aServer, std::size_t aBefore) {
    return WaitUntil([&] { return HearingLines(aServer) > aBefore; }, std::chrono::seconds(30));
  }

  static std::string* Url;
  static TServerProcess *A, *B;
};
std::string* ServerInstances::Url = nullptr;
TServerProcess* ServerInstances::A = nullptr;
TServerProcess* ServerInstances::B = nullptr;
}  // namespace

TEST_F(ServerInstances, ADepositThroughOneInstanceReachesACashierSignedInOnTheOther) {
  TTestConsole onB(B->Port());
  const std::string tokenB = onB.Login("cashier", "cashier1");
  ASSERT_FALSE(tokenB.empty());
  TTestConsole onA(A->Port());
  const std::string tokenA = onA.Login("cashier", "cashier1");
  ASSERT_FALSE(tokenA.empty());
  const auto player = onA.Call<TAdminPlayersInfos>(cmdGetPlayersInfo, Token(tokenA)).Items.at(0);
  onA.ClearPushes();
  ASSERT_EQ(onA.Call<TBaseResponse>(cmdDeposit, Transaction(tokenA, player.PlayerID, 12.34)).iResponse, 0);

  // What the console on A was pushed by its own instance, the console on B gets from its own.
  TBalanceInfo shopOnA;
  ASSERT_TRUE(onA.WaitPush<TBalanceInfo>(
      cmdPushShopBalance, [](const auto&) { return true; }, &shopOnA));
  const double expected = player.PlayerMoney + 12.34;
  EXPECT_TRUE(onB.WaitPush<TBalanceInfo>(cmdPushPlayerBalance, [&](const TBalanceInfo& b) {
    return b.ID == player.PlayerID && std::fabs(b.Balance - expected) < 0.005;
  })) << B->Log();
  EXPECT_TRUE(onB.WaitPush<TBalanceInfo>(cmdPushShopBalance, [&](const TBalanceInfo& b) {
    return std::fabs(b.Balance - shopOnA.Balance) < 0.005;
  })) << B->Log();
}

TEST_F(ServerInstances, AConsoleMovedToTheOtherInstanceKeepsItsSessionAndARestartThereEndsNoneHeldHere) {
  std::string moved;
  {
    TTestConsole onA(A->Port());
    moved = onA.Login("cashier", "cashier1");
    ASSERT_FALSE(moved.empty());
  }  // its line to A is cut
  TTestConsole onB(B->Port());
  onB.Exec(cmdRestoreSession, TSerializer::ToBytes(Token(moved)));
  EXPECT_TRUE(onB.WaitPush<TAdminShopsInfo>(cmdPushShopInfo, [](const auto&) { return true; }));
  EXPECT_FALSE(onB.Call<TAdminPlayersInfos>(cmdGetPlayersInfo, Token(moved)).Items.empty());

  TTestConsole managerOnB(B->Port());
  const std::string manager = managerOnB.Login("manager", "manager1");
  ASSERT_FALSE(manager.empty());
  ASSERT_EQ(A->Terminate(), 0);
  StartA();
  // Both sessions held on B are still held by their lines there.
  EXPECT_FALSE(onB.Call<TAdminPlayersInfos>(cmdGetPlayersInfo, Token(moved)).Items.empty());
  EXPECT_FALSE(managerOnB.Call<TAdminManagerTree>(cmdGetManagerTree, Token(manager)).Items.empty());

  // A settings file downloaded from B names the service's address, not B's own.
  const auto cashiers = managerOnB.Call<TAdminCashierInfos>(cmdGetCashiers, Token(manager)).Items;
  auto s = TSerializer::FromBytes<TSettings>(managerOnB.Exec(
      cmdGetSettingsFile, TSerializer::ToBytes(TSettingsFile{Token(manager), cashiers.at(0).ID, otCashier})));
  EXPECT_EQ(s.ConnectionSettings.fHostName, "shops.example");
  EXPECT_EQ(s.ConnectionSettings.fPort, 17000);
}
