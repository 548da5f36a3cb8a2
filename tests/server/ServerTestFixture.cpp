#include "ServerTestFixture.h"

#include <unistd.h>

#include <cstdio>

#include "Commands.h"
#include "DemoNetwork.h"
#include "DebugOutput.h"
#include "SqlDatabase.h"

void TServerFixture::SetUp() {
  char name[] = "/tmp/shop-server-test-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  FFileName = name;
  std::remove(FFileName.c_str());
  SetDebugOutputSink([](const std::string&) {});
  Store = std::make_unique<TServerStore>(FFileName);
  SeedDemoNetwork(*Store);
  TServerConfig config;
  config.PublicHost = "shops.example";
  config.PublicPort = 4242;
  config.Key = "link key";
  config.PublishedFileName = "console";
  config.PublishedChecksum = "abc=";
  config.UpdateURL = "http://updates.example/";
  Handlers = std::make_unique<TServerHandlers>(*Store, config, &Sink);
}

void TServerFixture::TearDown() {
  Handlers.reset();
  Store.reset();
  SetDebugOutputSink(nullptr);
  for (const char* suffix : {"", "-wal", "-shm"}) std::remove((FFileName + suffix).c_str());
}

std::string TServerFixture::Login(std::uint64_t aConn, const std::string& aLogin, const std::string& aPassword) {
  TAccount a;
  a.sLogin = aLogin;
  a.bPassword = PasswordDigest(aPassword);
  return Call<TConnectionSecurity>(aConn, cmdLogin, a).sSecurityToken;
}

std::int32_t TServerFixture::ShopID(const std::string& aName) {
  TSqlStatement st(Store->Db().Handle(), "SELECT id FROM shops WHERE name = ?1");
  st.BindAll(aName);
  EXPECT_TRUE(st.Step()) << aName;
  return st.Int(0);
}

std::int32_t TServerFixture::ManagerID(const std::string& aName) {
  TSqlStatement st(Store->Db().Handle(), "SELECT id FROM managers WHERE name = ?1");
  st.BindAll(aName);
  EXPECT_TRUE(st.Step()) << aName;
  return st.Int(0);
}

std::vector<TAdminPlayersInfo> TServerFixture::PlayersOf(std::int32_t aShopID) {
  std::lock_guard<std::mutex> lock(Store->Mutex());
  return Store->PlayersOfShop(aShopID).Items;
}
