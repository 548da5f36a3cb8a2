// The store as the real shop-server keeps it: sessions across a restart.
#include <gtest/gtest.h>

#include "Commands.h"
#include "Exception.h"
#include "ServerProcess.h"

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
