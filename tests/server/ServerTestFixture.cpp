#include "ServerTestFixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "Commands.h"
#include "DebugOutput.h"
#include "DemoNetwork.h"
#include "PostgresCluster.h"
#include "SqlDatabase.h"

namespace {
const char* const cDemoDatabase = "demo_template";

// The demo network's template of aKind, seeded on first use.
const std::string& DemoTemplate(TStoreKind aKind) {
  static std::string file, database;
  std::string& name = aKind == TStoreKind::Sqlite ? file : database;
  if (!name.empty()) return name;
  SetDebugOutputSink([](const std::string&) {});
  if (aKind == TStoreKind::Sqlite) {
    name = NewStoreFileName();
    std::atexit([] {
      for (const char* suffix : {"", "-wal", "-shm"}) std::remove((file + suffix).c_str());
    });
  } else {
    name = StoreCluster().CreateDatabase(cDemoDatabase);
  }
  // Closing the store folds its log into the file, so a plain copy is whole;
  // a template database is copied only while nobody is connected to it.
  TServerStore store(name);
  SeedDemoNetwork(store);
  return name;
}
}  // namespace

void TServerFixture::SetUpTestSuite() {}

void TServerFixture::TearDownTestSuite() {}

void TServerFixture::SetUp() {
  const std::string& demo = DemoTemplate(GetParam());
  if (GetParam() == TStoreKind::Sqlite) {
    FFileName = NewStoreFileName();
    std::ifstream in(demo, std::ios::binary);
    std::ofstream out(FFileName, std::ios::binary);
    out << in.rdbuf();
  } else {
    TPostgresCluster& cluster = StoreCluster();
    std::string database = NewDatabaseName();
    TPostgresCluster::Execute(cluster.AdminUrl(), "CREATE DATABASE " + database + " TEMPLATE " +
                                                      std::string(cDemoDatabase) + " STRATEGY FILE_COPY");
    FFileName = cluster.Url(database);
  }
  SetDebugOutputSink([](const std::string&) {});
  Store = std::make_unique<TServerStore>(FFileName);
  FConfig.PublicHost = "shops.example";
  FConfig.PublicPort = 4242;
  FConfig.Key = "link key";
  FConfig.PublishedFileName = "console";
  FConfig.PublishedChecksum = "abc=";
  FConfig.UpdateURL = "http://updates.example/";
  Handlers = std::make_unique<TServerHandlers>(*Store, FConfig, &Sink);
}

void TServerFixture::Restart() {
  Handlers.reset();
  Store.reset();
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
  a.bPassword = PasswordDigest(aPassword);
  return Call<TConnectionSecurity>(aConn, cmdLogin, a).sSecurityToken;
}

std::int32_t TServerFixture::ShopID(const std::string& aName) {
  TSqlStatement st(Store->Db(), "SELECT id FROM shops WHERE name = ?1");
  st.BindAll(aName);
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
  std::lock_guard<std::mutex> lock(Store->Mutex());
  return Store->PlayersOfShop(aShopID).Items;
}
