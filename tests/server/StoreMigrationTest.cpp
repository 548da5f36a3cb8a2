// Opening a store made by an earlier shop-server upgrades it in place; one made
// by a newer server is refused, naming the file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "DebugOutput.h"
#include "ServerLedger.h"
#include "ServerStore.h"
#include "SqlDatabase.h"

namespace {
class StoreMigration : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDebugOutputSink([](const std::string&) {});
  }
  void TearDown() override {
    SetDebugOutputSink(nullptr);
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((FFile + suffix).c_str());
  }
  // A store with the first schema and a little network: a manager with a
  // login, a shop, a player with a deposit booked.
  void MakeFirstSchemaStore(int aUserVersion) {
    std::ifstream in(SHOP_TEST_DATA_DIR "/first-schema-store.sql");
    ASSERT_TRUE(in);
    TSqlDatabase db(FFile);
    db.ExecScript(std::string(std::istreambuf_iterator<char>(in), {}));
    TBytes salt(16, 7);
    db.Exec("INSERT INTO managers(id, name) VALUES(1, 'boss')");
    db.Exec("INSERT INTO accounts(login, kind, ref_id, salt, digest) VALUES('boss', 2, 1, ?1, ?2)", salt,
            SaltedDigest(salt, PasswordDigest("boss-pass")));
    db.Exec("INSERT INTO packages(id, name) VALUES(1, 'p')");
    db.Exec("INSERT INTO rtp_levels(id, name) VALUES(1, 'r')");
    db.Exec(
        "INSERT INTO shops(id, owner_id, name, package_id, rtp_level_id, opening_credit, credit, balance_in) "
        "VALUES(1, 1, 'Old Shop', 1, 1, 500, 450, 50)");
    db.Exec("INSERT INTO players(id, shop_id, name, money) VALUES(1, 1, 'old player', 50)");
    db.Exec("INSERT INTO shifts(id, shop_id, start_time) VALUES(1, 1, 45000)");
    db.Exec(
        "INSERT INTO transactions(shift_id, shop_id, player_id, time, string1, deposit) "
        "VALUES(1, 1, 1, 45000, 'Deposit', 50)");
    db.ExecScript("PRAGMA user_version = " + std::to_string(aUserVersion));
  }
  int UserVersion() {
    TSqlDatabase db(FFile);
    TSqlStatement st(db, "PRAGMA user_version");
    st.Step();
    return st.Int(0);
  }
  std::string FFile = "/tmp/shop-store-migration-" + std::to_string(::getpid()) + ".db";
};
}  // namespace

TEST_F(StoreMigration, AFirstSchemaStoreIsUpgradedOnceAndKeepsItsBooksAndLogins) {
  MakeFirstSchemaStore(0);
  for (int open = 0; open < 2; ++open) {  // the second open finds nothing to do
    TServerStore store(FFile);
    std::lock_guard<std::mutex> lock(store.Mutex());
    auto boss = store.CheckLogin("boss", PasswordDigest("boss-pass"));
    ASSERT_TRUE(boss);
    EXPECT_EQ(store.ShopInfo(1).Balance, 450);
    EXPECT_EQ(store.CurrentShift(1).Transactions.size(), 1u);
    EXPECT_EQ(LedgerDisagreements(store.Db()), std::vector<std::string>{});
    std::string token = store.OpenSession(boss->AccountID, 1, NowDateTime());
    EXPECT_TRUE(store.FindSession(token, NowDateTime()));
  }
  EXPECT_EQ(UserVersion(), cStoreVersion);
}

TEST_F(StoreMigration, AStoreOfANewerServerIsRefusedNamingTheFileAndLeftAsItWas) {
  MakeFirstSchemaStore(cStoreVersion + 1);
  try {
    TServerStore store(FFile);
    ADD_FAILURE() << "opened";
  } catch (const ESqlError& e) {
    EXPECT_NE(std::string(e.what()).find(FFile), std::string::npos) << e.what();
  }
  EXPECT_EQ(UserVersion(), cStoreVersion + 1);
}
