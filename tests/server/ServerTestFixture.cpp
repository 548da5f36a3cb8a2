/*
 * Gives each parameterized test its own demo store of the given kind, with handlers over it that
 * send their pushes to Sink. The handlers refer to the store, so SetUp, Restart and TearDown build
 * the store before the handlers and drop the handlers before the store. Helpers sign in as a
 * console would and look up demo ids by name.
 */
#include "ServerTestFixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "Commands.h"
#include "DebugOutput.h"
#include "PostgresCluster.h"
#include "server/app/DemoNetwork.h"
#include "server/store/SqlDatabase.h"

void TServerFixture::SetUpTestSuite() {}

void TServerFixture::TearDownTestSuite() {}

void TServerFixture::SetUp() {
  FFileName = NewDemoStoreName(GetParam());
  // Debug output is swallowed during the test; TearDown passes nullptr again.
  SetDebugOutputSink([](const std::string&) {});
  Store = std::make_unique<TServerStore>(FFileName);
  FConfig.PublicHost = "shops.example";
  FConfig.PublicPort = 4242;
  FConfig.Key = "link key";
  FConfig.PublishedFileName = "console";
  FConfig.PublishedChecksum = "abc=";
  FConfig.UpdateURL = "http://updates.example/";
  // Managers get every change at once, built by the request: what a test reads right after it.
  FConfig.WatcherPushInterval = std::chrono::milliseconds(0);
  Handlers = std::make_unique<TServerHandlers>(*Store, FConfig, &Sink);
}

void TServerFixture::Restart() {
  Handlers.reset();
  Store.reset();
  // Pushes from before the restart are cleared, so a test sees only those sent by the new
  // handlers.
  Sink.Pushes.clear();
  Store = std::make_unique<TServerStore>(FFileName);
  Handlers = std::make_unique<TServerHandlers>(*Store, FConfig, &Sink);
}

void TServerFixture::TearDown() {
  Handlers.reset();
  Store.reset();
  SetDebugOutputSink(nullptr);
  RemoveStore(FFileName);
}

std::string TServerFixture::Login(std::uint64_t aConn, const std::string& aLogin, const std::string& aPassword) {
  TAccount a;
  a.sLogin = aLogin;
  // The digest is sent instead of the clear text, just as the console does.
  a.bPassword = PasswordDigest(aPassword);
  return Call<TConnectionSecurity>(aConn, cmdLogin, a).sSecurityToken;
}

std::int32_t TServerFixture::ShopID(const std::string& aName) {
  TSqlStatement st(Store->Db(), "SELECT id FROM shops WHERE name = ?1");
  st.BindAll(aName);
  // A missing name is reported without stopping the test.
  EXPECT_TRUE(st.Step()) << aName;
  return st.Int(0);
}

std::int32_t TServerFixture::ManagerID(const std::string& aName) {
  TSqlStatement st(Store->Db(), "SELECT id FROM managers WHERE name = ?1");
  st.BindAll(aName);
  EXPECT_TRUE(st.Step()) << aName;
  return st.Int(0);
}

std::vector<TAdminPlayersInfo> TServerFixture::PlayersOf(std::int32_t aShopID) {
  // The store's mutex is held for the whole PlayersOfShop read.
  std::lock_guard<std::mutex> lock(Store->Mutex());
  return Store->PlayersOfShop(aShopID).Items;
}
