// The store as the real shop-server keeps it: sessions across a restart, and
// nothing confirmed that is not on disk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "Commands.h"
#include "Exception.h"
#include "ServerLedger.h"
#include "ServerProcess.h"
#include "ServerStore.h"
#include "SqlDatabase.h"
#include "TransactionRequest.h"

namespace {
TBytes TokenBytes(const std::string& aToken) { return TSerializer::ToBytes(TConnectionSecurity{aToken}); }
}  // namespace

TEST(ServerStoreProcess, ASessionSurvivesAServerKilledWhileItsLineWasOpen) {
  TServerProcess server;
  server.Start();
  std::string token;
  {
    TTestConsole console(server.Port());
    token = console.Login("cashier", "cashier1");
    ASSERT_FALSE(token.empty());
    server.Kill();
  }
  server.Start({});
  TTestConsole console(server.Port());
  EXPECT_THROW(console.Exec(cmdGetPlayersInfo, TokenBytes(token)), Exception) << "restored first, then used";
  console.Exec(cmdRestoreSession, TokenBytes(token));
  EXPECT_TRUE(console.WaitPush<TAdminShopsInfo>(cmdPushShopInfo, [](const auto&) { return true; }));
  EXPECT_FALSE(console.Call<TAdminPlayersInfos>(cmdGetPlayersInfo, TConnectionSecurity{token}).Items.empty());
  EXPECT_THROW(console.Exec(cmdRestoreSession, TokenBytes(token + "0")), Exception);
}

TEST(ServerStoreProcess, AFailedLogSyncStopsTheServerBeforeItAnswersAndTheBooksStayWhole) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer runtime must come first: no LD_PRELOAD shim";
#endif
  TServerProcess server;
  std::string flag = server.Dir() + "/syncs-fail";
  setenv("LD_PRELOAD", FAILING_SYNC_SHIM, 1);
  setenv("SHOP_TEST_FAIL_SYNC", flag.c_str(), 1);
  server.Start();
  unsetenv("LD_PRELOAD");
  unsetenv("SHOP_TEST_FAIL_SYNC");

  TTestConsole cashier(server.Port());
  std::string token = cashier.Login("cashier", "cashier1");
  auto player = cashier.Call<TAdminPlayersInfos>(cmdGetPlayersInfo, TConnectionSecurity{token}).Items.at(0);
  ASSERT_EQ(cashier.Call<TBaseResponse>(cmdDeposit, Transaction(token, player.PlayerID, 10)).iResponse, cResponseOk);
  double confirmed = player.PlayerMoney + 10;
  ASSERT_TRUE(
      cashier.WaitPush<TBalanceInfo>(cmdPushPlayerBalance, [&](const auto& b) { return b.Balance == confirmed; }));

  std::ofstream{flag};  // from here on the disk loses every sync
  EXPECT_THROW(cashier.Call<TBaseResponse>(cmdDeposit, Transaction(token, player.PlayerID, 20)), Exception)
      << "answered without a sync";
  EXPECT_EQ(server.Terminate(), cExitStoreSyncFailed);
  EXPECT_NE(server.Log().find("cannot sync the store's log " + server.DbFile() + "-wal"), std::string::npos);
  EXPECT_EQ(server.Log().find("stopping on SIGTERM"), std::string::npos) << "it stopped on its own";
  EXPECT_FALSE(cashier.WaitPush<TBalanceInfo>(
      cmdPushPlayerBalance, [&](const auto& b) { return b.Balance > confirmed; }, nullptr,
      std::chrono::milliseconds(0)))
      << "pushed without a sync";

  server.Start({});
  EXPECT_EQ(server.Terminate(), 0);
  TSqlDatabase db(server.DbFile());
  EXPECT_EQ(LedgerDisagreements(db), std::vector<std::string>{});
  TSqlStatement st(db.Handle(), "SELECT money FROM players WHERE id = ?1");
  st.BindAll(player.PlayerID);
  ASSERT_TRUE(st.Step());
  EXPECT_GE(st.Double(0), confirmed);
}
