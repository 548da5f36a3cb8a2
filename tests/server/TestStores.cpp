#include "TestStores.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "DebugOutput.h"
#include "PostgresCluster.h"
#include "server/app/DemoNetwork.h"
#include "server/store/ServerStore.h"
#include "server/store/SqlDatabase.h"

std::string StoreKindName(const ::testing::TestParamInfo<TStoreKind>& aInfo) {
  return aInfo.param == TStoreKind::Sqlite ? "SQLite" : "PostgreSQL";
}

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
const char* const cDemoDatabase = "demo_template";

// The demo network's template of aKind, seeded on first use.
const std::string& DemoTemplate(TStoreKind aKind) {
  static std::mutex lock;
  static std::string file, database;
  std::lock_guard<std::mutex> guard(lock);
  std::string& name = aKind == TStoreKind::Sqlite ? file : database;
  if (!name.empty()) return name;
  std::string made = aKind == TStoreKind::Sqlite ? NewStoreFileName() : StoreCluster().CreateDatabase(cDemoDatabase);
  if (aKind == TStoreKind::Sqlite)
    std::atexit([] {
      for (const char* suffix : {"", "-wal", "-shm"}) std::remove((file + suffix).c_str());
    });
  // Closing the store folds its log into the file, so a plain copy is whole;
  // a template database is copied only while nobody is connected to it.
  {
    TDebugOutputSink previous = SetDebugOutputSink([](const std::string&) {});
    TServerStore store(made);
    SeedDemoNetwork(store);
    SetDebugOutputSink(previous);
  }
  name = made;
  return name;
}
}  // namespace

std::string NewDemoStoreName(TStoreKind aKind) {
  const std::string& demo = DemoTemplate(aKind);
  if (aKind == TStoreKind::Sqlite) {
    std::string name = NewStoreFileName();
    std::ifstream in(demo, std::ios::binary);
    std::ofstream out(name, std::ios::binary);
    out << in.rdbuf();
    return name;
  }
  TPostgresCluster& cluster = StoreCluster();
  std::string database = NewDatabaseName();
  TPostgresCluster::Execute(cluster.AdminUrl(), "CREATE DATABASE " + database + " TEMPLATE " +
                                                    std::string(cDemoDatabase) + " STRATEGY FILE_COPY");
  return cluster.Url(database);
}

std::string NewStoreFileName() {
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

std::string NewStoreName(TStoreKind aKind) {
  return aKind == TStoreKind::Sqlite ? NewStoreFileName() : StoreCluster().CreateDatabase(NewDatabaseName());
}

std::string DatabaseOf(const std::string& aUrl) {
  // postgresql://user@host/DATABASE?parameters
  std::size_t from = aUrl.find('/', aUrl.find("://") + 3) + 1;
  return aUrl.substr(from, aUrl.find('?', from) - from);
}

void RemoveStore(const std::string& aName) {
  if (!IsPostgresUrl(aName)) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((aName + suffix).c_str());
    return;
  }
  TPostgresCluster::Execute(StoreCluster().AdminUrl(),
                            "DROP DATABASE IF EXISTS " + DatabaseOf(aName) + " WITH (FORCE)");
}
