#include "ServerTestFixture.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "Commands.h"
#include "DebugOutput.h"
#include "DemoNetwork.h"
#include "PostgresCluster.h"
#include "SqlDatabase.h"

namespace {
std::string TempName() {
  char name[] = "/tmp/shop-server-test-XXXXXX";
  int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  std::remove(name);
  return name;
}

std::string NewDatabaseName() {
  static std::atomic<int> next{0};
  return "store_" + std::to_string(++next);
}

const char* const cDemoDatabase = "demo_template";
}  // namespace

TPostgresCluster& StoreCluster() {
  static std::once_flag once;
  std::call_once(once, [] {
    // What the tests look at is the same with commits that do not wait for the
    // disk; only a crash of the cluster itself would tell, and the tests' own
    // cluster goes with them anyway.
    const std::string admin = TPostgresCluster::Shared().AdminUrl();
    TPostgresCluster::Execute(admin, "ALTER SYSTEM SET fsync = off");
    TPostgresCluster::Execute(admin, "ALTER SYSTEM SET synchronous_commit = off");
    TPostgresCluster::Execute(admin, "SELECT pg_reload_conf()");
  });
  return TPostgresCluster::Shared();
}

namespace {

// The demo network's template of aKind, seeded on first use.
const std::string& DemoTemplate(TStoreKind aKind) {
  static std::string file, database;
  std::string& name = aKind == TStoreKind::Sqlite ? file : database;
  if (!name.empty()) return name;
  SetDebugOutputSink([](const std::string&) {});
  if (aKind == TStoreKind::Sqlite) {
    name = TempName();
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

std::string StoreKindName(const ::testing::TestParamInfo<TStoreKind>& aInfo) {
  return aInfo.param == TStoreKind::Sqlite ? "SQLite" : "PostgreSQL";
}

std::string NewStoreName(TStoreKind aKind) {
  return aKind == TStoreKind::Sqlite ? TempName() : StoreCluster().CreateDatabase(NewDatabaseName());
}

void RemoveStore(const std::string& aName) {
  if (!IsPostgresUrl(aName)) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((aName + suffix).c_str());
    return;
  }
  // postgresql://user@host/DATABASE?parameters
  std::size_t from = aName.find('/', aName.find("://") + 3) + 1;
  std::string database = aName.substr(from, aName.find('?', from) - from);
  TPostgresCluster::Execute(TPostgresCluster::Shared().AdminUrl(),
                            "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
}

void TServerFixture::SetUpTestSuite() {}

void TServerFixture::TearDownTestSuite() {}

void TServerFixture::SetUp() {
  const std::string& demo = DemoTemplate(GetParam());
  if (GetParam() == TStoreKind::Sqlite) {
    FFileName = TempName();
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
