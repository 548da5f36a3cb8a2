// Opening a store made by an earlier shop-server upgrades it in place; one made
// by a newer server is refused, naming the file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "AuditJournal.h"
#include "DebugCapture.h"
#include "DebugOutput.h"
#include "Money.h"
#include "ServerLedger.h"
#include "ServerStore.h"
#include "SessionsReport.h"
#include "SqlDatabase.h"

namespace {
class StoreMigration : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDebugOutputSink([](const std::string&) {});
  }
  void TearDown() override {
    SetDebugOutputSink(nullptr);
    RemoveStore();
  }
  void RemoveStore() {
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((FFile + suffix).c_str());
  }
  // The schema of store version aVersion, as the servers of that version wrote it.
  static void MakeSchema(TSqlDatabase& aDb, int aVersion) {
    const char* files[] = {"/first-schema-store.sql", "/version-1-additions.sql", "/version-2-additions.sql"};
    for (int v = 0; v <= aVersion; ++v) {
      std::ifstream in(std::string(SHOP_TEST_DATA_DIR) + files[v]);
      ASSERT_TRUE(in) << files[v];
      aDb.ExecScript(std::string(std::istreambuf_iterator<char>(in), {}));
    }
  }
  // A store with the first schema and a little network: a manager with a
  // login, a shop, a player with a deposit booked.
  void MakeFirstSchemaStore(int aUserVersion) {
    TSqlDatabase db(FFile);
    MakeSchema(db, 0);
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

TEST_F(StoreMigration, AVersion4StoreKeepsItsSessionsAndNotesWhereNewLinesComeFrom) {
  // A version-4 store: the current one without where sessions come from, holding a session.
  std::string kept;
  {
    TServerStore store(FFile);
    std::lock_guard<std::mutex> lock(store.Mutex());
    store.Db().ExecScript("INSERT INTO accounts(login, kind, ref_id) VALUES('boss', 2, 1)");
    kept = store.OpenSession(1, 0, NowDateTime());
  }
  {
    TSqlDatabase db(FFile);
    db.ExecScript("ALTER TABLE sessions DROP COLUMN peer; PRAGMA user_version = 4");
    std::ostringstream listed;
    EXPECT_EQ(ListSessions(db, listed), 1u) << "the list reads a store no new server opened yet";
    EXPECT_NE(listed.str().find("boss\tmanager\trestorable\t-\t-\t-\t"), std::string::npos) << listed.str();
  }
  {
    TServerStore store(FFile);
    std::lock_guard<std::mutex> lock(store.Mutex());
    ASSERT_TRUE(store.AttachSession(kept, 3, NowDateTime(), "192.0.2.7:50123")) << "the session survived";
    store.OpenSession(1, 4, NowDateTime(), "198.51.100.2:40000 via 127.0.0.1:5000");
    std::ostringstream listed;
    EXPECT_EQ(ListSessions(store.Db(), listed), 2u);
    EXPECT_NE(listed.str().find("\t#3\t192.0.2.7:50123\t"), std::string::npos) << listed.str();
    EXPECT_NE(listed.str().find("\t#4\t198.51.100.2:40000 via 127.0.0.1:5000\t"), std::string::npos) << listed.str();
  }
  EXPECT_EQ(UserVersion(), cStoreVersion);
}

namespace {
// What the books of the store below must say, in hundredths.
struct TExpectedBooks {
  std::int64_t Money[2] = {0, 0};
  std::int64_t In = 0, Out = 0, Credit = 0;
  std::int64_t Deposits = 0;  // player 2's session
};

constexpr std::int64_t cOpeningCredit = 5'000'000'000'00;  // 5 000 000 000.00

// Books movements the way servers before hundredths did: every amount a binary
// number in a REAL column, every balance a sum of them in SQL. Amounts binary
// cannot hold, small and large, so each balance carries the hair of error those
// servers left behind.
TExpectedBooks BookAsBinaryNumbers(TSqlDatabase& aDb, bool aWithJournal) {
  const std::int64_t amounts[] = {1, 7, 10, 115, 29, 999'999'999, 30, 3};
  TExpectedBooks books;
  books.Credit = cOpeningCredit;
  aDb.Exec("INSERT INTO managers(id, name) VALUES(1, 'boss')");
  aDb.Exec("INSERT INTO packages(id, name) VALUES(1, 'p')");
  aDb.Exec("INSERT INTO rtp_levels(id, name) VALUES(1, 'r')");
  aDb.Exec(
      "INSERT INTO shops(id, owner_id, name, package_id, rtp_level_id, opening_credit, credit) "
      "VALUES(1, 1, 'Old Shop', 1, 1, ?1, ?1)",
      static_cast<double>(cOpeningCredit) / 100);
  aDb.Exec("INSERT INTO players(id, shop_id, name) VALUES(1, 1, 'first'), (2, 1, 'second')");
  aDb.Exec("INSERT INTO shifts(id, shop_id, start_time) VALUES(1, 1, 45000)");
  aDb.Exec("INSERT INTO player_sessions(id, player_id, shop_id, start_time) VALUES(1, 2, 1, 45000)");
  aDb.Exec("UPDATE players SET session_id = 1, last_session_id = 1 WHERE id = 2");
  for (int i = 0; i < 800; ++i) {
    const int player = 1 + i % 2;
    const bool withdraw = i % 37 == 36;
    const std::int64_t cents = withdraw ? books.Money[player - 1] : amounts[i % std::size(amounts)];
    const double amount = static_cast<double>(cents) / 100;
    const double before = [&] {
      TSqlStatement st(aDb, "SELECT money FROM players WHERE id = ?1");
      st.BindAll(player);
      st.Step();
      return st.Double(0);
    }();
    if (withdraw) {
      aDb.Exec(
          "INSERT INTO transactions(shift_id, shop_id, player_id, time, string1, withdraw) "
          "VALUES(1, 1, ?1, 45000, 'Withdraw', (SELECT money FROM players WHERE id = ?1))",
          player);
      aDb.Exec(
          "UPDATE shops SET balance_out = balance_out + (SELECT money FROM players WHERE id = ?1), "
          "credit = credit + (SELECT money FROM players WHERE id = ?1) WHERE id = 1",
          player);
      aDb.Exec("UPDATE players SET money = 0 WHERE id = ?1", player);
      books.Out += cents;
      books.Credit += cents;
      books.Money[player - 1] = 0;
    } else {
      aDb.Exec(
          "INSERT INTO transactions(shift_id, shop_id, player_id, time, string1, deposit) "
          "VALUES(1, 1, ?1, 45000, 'Deposit', ?2)",
          player, amount);
      aDb.Exec("UPDATE players SET money = money + ?1 WHERE id = ?2", amount, player);
      aDb.Exec("UPDATE shops SET balance_in = balance_in + ?1, credit = credit - ?1 WHERE id = 1", amount);
      aDb.Exec("UPDATE player_sessions SET deposits = deposits + ?1 WHERE id = 1 AND ?2 = 2", amount, player);
      books.In += cents;
      books.Credit -= cents;
      books.Money[player - 1] += cents;
      if (player == 2) books.Deposits += cents;
    }
    if (aWithJournal)
      aDb.Exec(
          "INSERT INTO journal(time_ms, action, shop_id, account, amount, before, after, transaction_id) "
          "SELECT 1, ?1, 1, ?2, deposit + withdraw, ?3, (SELECT money FROM players WHERE id = ?4), id "
          "FROM transactions WHERE id = (SELECT MAX(id) FROM transactions)",
          withdraw ? "withdraw" : "deposit", player == 1 ? "first" : "second", before, player);
  }
  return books;
}
}  // namespace

TEST_F(StoreMigration, AStoreOfEveryEarlierVersionKeepsItsBooksToTheCentInHundredths) {
  // Versions 0 to 2 kept money as binary numbers; version 3 moved it to hundredths.
  constexpr int cHundredthsVersion = 3;
  for (int version = 0; version < cHundredthsVersion; ++version) {
    SCOPED_TRACE("version " + std::to_string(version));
    RemoveStore();
    FFile = "/tmp/shop-store-migration-" + std::to_string(::getpid()) + "-v" + std::to_string(version) + ".db";
    TExpectedBooks books;
    {
      TSqlDatabase db(FFile);
      MakeSchema(db, version);
      TSqlTransaction tr(db);
      books = BookAsBinaryNumbers(db, version >= 2);
      // Two amounts no server of ours wrote; they are rounded to the nearest hundredth and counted.
      db.Exec(
          "INSERT INTO game_sessions(num, id, player_id, shop_id, game_name, start_time, update_time, won) "
          "VALUES(1, 'GS1', 2, 1, 'Reels', 45000, 45000, 12.3456)");
      db.Exec("UPDATE players SET game_session_id = 'GS1' WHERE id = 2");
      db.Exec("UPDATE player_sessions SET lost = 7.777 WHERE id = 1");
      db.ExecScript("PRAGMA user_version = " + std::to_string(version));
      tr.Commit();
    }
    TDebugCapture log;
    TServerStore store(FFile);
    std::lock_guard<std::mutex> lock(store.Mutex());
    int said = 0;
    for (const auto& line : log.Lines())
      if (line.find("amounts are kept as whole hundredths now") != std::string::npos) {
        ++said;
        EXPECT_NE(line.find(FFile), std::string::npos) << line;
        EXPECT_NE(line.find("; 2 amounts were not a whole number of hundredths and were rounded"), std::string::npos)
            << line;
      }
    EXPECT_EQ(said, 1);

    const TAdminShopsInfo shop = store.ShopInfo(1);
    EXPECT_EQ(shop.Balance, WireFromCents(TCents{books.Credit}));
    EXPECT_EQ(shop.BalanceIn, WireFromCents(TCents{books.In}));
    EXPECT_EQ(shop.BalanceOut, WireFromCents(TCents{books.Out}));
    EXPECT_EQ(shop.CurrentShift.TotalAmount, WireFromCents(TCents{books.In - books.Out}));
    EXPECT_EQ(shop.CurrentShift.CashAmount, WireFromCents(TCents{books.In}));
    EXPECT_EQ(store.ManagerInfo(1).Balance, WireFromCents(TCents{books.In - books.Out}));
    for (int p = 1; p <= 2; ++p) EXPECT_EQ(store.PlayerMoney(p), WireFromCents(TCents{books.Money[p - 1]})) << p;
    const TAdminPlayersInfo second = store.PlayerInfo(2);
    EXPECT_EQ(second.Deposits, WireFromCents(TCents{books.Deposits}));
    EXPECT_EQ(second.GameWon, 12.35);
    EXPECT_EQ(second.Lost, 7.78);
    EXPECT_EQ(LedgerDisagreements(store.Db()), std::vector<std::string>{});
    // Every amount left is an integer: only times stay binary numbers.
    TSqlStatement real(store.Db(),
                       "SELECT m.name || '.' || c.name FROM sqlite_master m, pragma_table_info(m.name) c "
                       "WHERE m.type = 'table' AND c.type = 'REAL' AND c.name NOT LIKE '%time%' "
                       "AND c.name NOT IN ('created', 'last_used')");
    while (real.Step()) ADD_FAILURE() << real.Text(0) << " is still REAL";

    if (version >= 2) {
      const auto lines = TAuditJournal::Read(store.Db(), {});
      ASSERT_EQ(lines.size(), 800u);
      std::int64_t in = 0;
      for (const auto& e : lines)
        if (e.Action == cjrDeposit) in += e.Amount.value_or(TCents{}).Value;
      EXPECT_EQ(in, books.In);
      EXPECT_THROW(store.Db().Exec("UPDATE journal SET amount = 0"), ESqlError) << "still append-only";
      EXPECT_THROW(store.Db().Exec("DELETE FROM journal"), ESqlError) << "still append-only";
    }
  }
}
