// The statement layer and the store on each kind of store: values as bound, the
// transactions, several servers' stores on one database, and what PostgreSQL
// adds (a lost connection, a shared schema, a read-only database).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include "DebugCapture.h"
#include "PostgresCluster.h"
#include "ServerLedger.h"
#include "ServerStore.h"
#include "ServerTestFixture.h"
#include "SqlDatabase.h"
#include "TestWait.h"

namespace {
constexpr TDateTime cNow = 46000.5;

// A new empty store of the suite's kind, taken away after the test.
class StoreBackend : public ::testing::TestWithParam<TStoreKind> {
 protected:
  void SetUp() override { FName = NewStoreName(GetParam()); }
  void TearDown() override { RemoveStore(FName); }
  bool OnPostgres() const { return GetParam() == TStoreKind::Postgres; }
  std::string FName;
};

// A manager, a shop with a limit and a player with nothing yet.
struct TSmallNetwork {
  std::int32_t Shop = 0, Player = 0;
};
TSmallNetwork SeedSmallNetwork(TServerStore& aStore, double aCredit) {
  std::lock_guard<std::mutex> lock(aStore.Mutex());
  std::int32_t boss = aStore.AddManager(0, "boss", "boss password");
  std::int32_t package = aStore.AddPackage("package", "");
  std::int32_t level = aStore.AddRTPLevel("level", "");
  TSmallNetwork n;
  n.Shop = aStore.AddShop(boss, "shop", package, level, false, aCredit, cNow);
  n.Player = aStore.AddPlayer(n.Shop, "player", 0);
  return n;
}

std::int64_t Hundredths(double aValue) { return std::llround(aValue * 100); }

std::int64_t Count(TSqlDatabase& aDb, const char* aSql) {
  TSqlStatement st(aDb, aSql);
  return st.Step() ? st.Int64(0) : -1;
}
}  // namespace

TEST_P(StoreBackend, ValuesComeBackAsTheyWereBound) {
  TSqlDatabase db(FName);
  db.ExecScript("CREATE TABLE v(id INTEGER, i BIGINT, d DOUBLE PRECISION, t TEXT, b BYTEA, c NUMERIC(15,2))");
  struct TCase {
    std::int64_t I;
    double D;
    std::string T;
    TBytes B;
    std::int64_t Cents;
  };
  const TCase cases[] = {
      {0, 0.0, "", {}, 0},
      {std::numeric_limits<std::int64_t>::max(), 0.1, "plain", {0, 1, 2}, 1},
      {std::numeric_limits<std::int64_t>::min(), -1e-300, "it's ?1 and $1 -- not a parameter", {0xFF, 0, 0x5C}, -5},
      {42, 12345.678901234567, "Касса №1 \"кавычки\"", TBytes(300, 0x27), 99999999999999},
      {-1, 1e300, "a\\b\nc", {'\\', 'x', '0'}, -99999999999999},
  };
  int id = 0;
  for (const auto& c : cases)
    db.Exec("INSERT INTO v(id, i, d, t, b, c) VALUES(?1, ?2, ?3, ?4, ?5, ?6)", ++id, c.I, c.D, c.T, c.B,
            TCents{c.Cents});
  TSqlStatement st(db, "SELECT i, d, t, b, c FROM v ORDER BY id");
  for (const auto& c : cases) {
    ASSERT_TRUE(st.Step());
    EXPECT_EQ(st.Int64(0), c.I);
    EXPECT_EQ(st.Double(1), c.D) << c.T;
    EXPECT_EQ(st.Text(2), c.T);
    EXPECT_EQ(st.Blob(3), c.B) << c.T;
    EXPECT_EQ(st.Cents(4).Value, c.Cents) << c.T;
    EXPECT_FALSE(st.IsNull(4));
  }
  EXPECT_FALSE(st.Step());

  db.Exec("INSERT INTO v(id) VALUES(?1)", 99);
  TSqlStatement nulls(db, "SELECT i, d, t, b, c FROM v WHERE id = ?1");
  nulls.Bind(1, 99);
  ASSERT_TRUE(nulls.Step());
  for (int column = 0; column < 5; ++column) EXPECT_TRUE(nulls.IsNull(column)) << column;
  EXPECT_EQ(nulls.Int64(0), 0);
  EXPECT_EQ(nulls.Text(2), "");
  EXPECT_EQ(nulls.Cents(4).Value, 0);
}

TEST_P(StoreBackend, MoneyAddsUpToTheHundredthAndComparisonsReadAsNumbers) {
  TSqlDatabase db(FName);
  // Ten and twenty hundredths make thirty, not 0.30000000000000004; a
  // comparison reads as 1 or 0 whatever the database calls its truth.
  TSqlStatement st(db, "SELECT ?1 + ?2, ?1 < ?2, ?2 < ?1, CASE WHEN ?3 = 0 THEN ?1 ELSE ?2 END");
  st.Bind(1, TCents{10}).Bind(2, TCents{20}).Bind(3, 0);
  ASSERT_TRUE(st.Step());
  EXPECT_EQ(st.Cents(0).Value, 30);
  EXPECT_EQ(st.Int(1), 1);
  EXPECT_EQ(st.Int(2), 0);
  EXPECT_EQ(st.Cents(3).Value, 10);
}

TEST_P(StoreBackend, AnInnerTransactionIsASavepointThatRollsBackAlone) {
  TSqlDatabase db(FName);
  db.ExecScript("CREATE TABLE t(v INTEGER)");
  {
    TSqlTransaction outer(db);
    db.Exec("INSERT INTO t VALUES(1)");
    {
      TSqlTransaction inner(db);
      db.Exec("INSERT INTO t VALUES(2)");
    }
    {
      TSqlTransaction inner(db);
      db.Exec("INSERT INTO t VALUES(3)");
      inner.Commit();
    }
    outer.Commit();
  }
  {
    TSqlTransaction dropped(db);
    db.Exec("INSERT INTO t VALUES(4)");
  }
  EXPECT_EQ(db.TransactionDepth(), 0);
  EXPECT_EQ(Count(db, "SELECT SUM(v) * 10 + COUNT(*) FROM t"), 42);
}

// Two servers' stores on one database, as two instances behind a balancer:
// deposits to the same player and shop at once lose no update and each is
// booked once.
TEST_P(StoreBackend, TwoStoresDepositingToOnePlayerAtOnceLoseNothing) {
  TServerStore first(FName), second(FName);
  const TSmallNetwork net = SeedSmallNetwork(first, 100000);
  constexpr int cEach = 1000;
  auto depositor = [&](TServerStore& aStore, double aAmount, int& aBooked) {
    for (int i = 0; i < cEach; ++i) {
      std::lock_guard<std::mutex> lock(aStore.Mutex());
      if (aStore.Deposit(net.Shop, net.Player, aAmount, "cashier", cNow) == cResponseOk) ++aBooked;
    }
  };
  int bookedFirst = 0, bookedSecond = 0;
  std::thread a(depositor, std::ref(first), 0.07, std::ref(bookedFirst));
  std::thread b(depositor, std::ref(second), 0.10, std::ref(bookedSecond));
  a.join();
  b.join();
  EXPECT_EQ(bookedFirst, cEach);
  EXPECT_EQ(bookedSecond, cEach);

  const std::int64_t total = cEach * (7 + 10);
  std::lock_guard<std::mutex> lock(first.Mutex());
  EXPECT_EQ(Hundredths(first.PlayerMoney(net.Player)), total);
  TAdminShopsInfo shop = first.ShopInfo(net.Shop);
  EXPECT_EQ(Hundredths(shop.BalanceIn), total);
  EXPECT_EQ(Hundredths(shop.Balance), 100000 * 100 - total);
  TAdminShopsShift shift = first.CurrentShift(net.Shop);
  EXPECT_EQ(Hundredths(shift.TotalAmount), total);
  EXPECT_EQ(Hundredths(shift.CashAmount), total);
  EXPECT_EQ(Count(first.Db(), "SELECT COUNT(*) FROM transactions"), 2 * cEach);
  EXPECT_EQ(Count(first.Db(), "SELECT COUNT(DISTINCT shift_id) FROM transactions"), 1);
  EXPECT_EQ(Count(first.Db(), "SELECT COUNT(*) FROM journal WHERE action = 'deposit'"), 2 * cEach);
  EXPECT_EQ(LedgerDisagreements(first.Db()), std::vector<std::string>());
  // Each movement saw the balance the one before it left: the journal's lines chain.
  TSqlStatement lines(first.Db(), "SELECT before, after FROM journal WHERE action = 'deposit' ORDER BY id");
  std::int64_t balance = 0;
  int unchained = 0;
  while (lines.Step()) {
    if (lines.Cents(0).Value != balance) ++unchained;
    balance = lines.Cents(1).Value;
  }
  EXPECT_EQ(unchained, 0);
  EXPECT_EQ(balance, total);
}

// What the rules refuse is refused on each store alike, with the same answer, and writes
// nothing: no row, no journal line, no balance moved.
TEST_P(StoreBackend, AMovementTheRulesRefuseWritesNothingAndGivesTheSameAnswerOnEachStore) {
  TServerStore store(FName);
  const TSmallNetwork net = SeedSmallNetwork(store, 100);
  std::lock_guard<std::mutex> lock(store.Mutex());
  const std::int32_t other = store.AddShop(store.ShopOwner(net.Shop), "other", 1, 1, false, 100, cNow);
  const std::int32_t stranger = store.AddPlayer(other, "stranger", 0);
  const std::int32_t blocked = store.AddShop(store.ShopOwner(net.Shop), "blocked", 1, 1, false, 100, cNow);
  const std::int32_t blockedPlayer = store.AddPlayer(blocked, "blocked player", 0);
  store.SetShopEnabled(blocked, false);
  // The player has 40.00 and a game with 3 spins behind it.
  ASSERT_EQ(store.Deposit(net.Shop, net.Player, 40, "cashier", cNow), cResponseOk);
  store.StartGame(net.Player, "Reels", cNow);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(store.Spin(net.Player, 0, 1, 1, 1, 0, "Bet 1", cNow));
  const std::int32_t empty = store.AddPlayer(net.Shop, "empty", 0);

  struct TCase {
    const char* Name;
    std::function<std::int32_t()> Move;
    std::int32_t Answer;  // when no refusal is raised
    const char* Refusal;  // the text of the refusal raised, or nullptr
  };
  const TCase cases[] = {
      {"deposit to an unknown player", [&] { return store.Deposit(net.Shop, 99999, 1, "c", cNow); }, 0,
       "Unknown player 99999"},
      {"deposit to another shop's player", [&] { return store.Deposit(net.Shop, stranger, 1, "c", cNow); }, 0,
       "Unknown player"},
      {"deposit at a blocked shop", [&] { return store.Deposit(blocked, blockedPlayer, 1, "c", cNow); }, 0,
       "The shop is blocked"},
      {"deposit beyond the shop's credit", [&] { return store.Deposit(net.Shop, net.Player, 60.01, "c", cNow); },
       cResponseRefused, nullptr},
      {"withdrawal with an older spin count", [&] { return store.Withdraw(net.Shop, net.Player, 2, "c", cNow); },
       cResponseRefused, nullptr},
      {"withdrawal of another shop's player", [&] { return store.Withdraw(net.Shop, stranger, 0, "c", cNow); }, 0,
       "Unknown player"},
      {"withdrawal of an empty balance", [&] { return store.Withdraw(net.Shop, empty, 0, "c", cNow); }, cResponseOk,
       nullptr},
      {"spin losing more than the balance",
       [&] { return store.Spin(net.Player, 0, 50, 40.01, 0, 0, "Bet 50", cNow) ? cResponseOk : cResponseRefused; },
       cResponseRefused, nullptr},
      {"spin without a game", [&] { return store.Spin(empty, 0, 1, 0, 1, 0, "Bet 1", cNow) ? 0 : cResponseRefused; },
       cResponseRefused, nullptr},
      {"withdrawal while a spin runs",
       [&] {
         store.SetSpinning(net.Player, true);
         const std::int32_t answer = store.Withdraw(net.Shop, net.Player, 3, "c", cNow);
         store.SetSpinning(net.Player, false);
         return answer;
       },
       cResponseRefused, nullptr},
  };
  auto books = [&] {
    std::vector<std::int64_t> b;
    for (const char* sql :
         {"SELECT COUNT(*) FROM transactions", "SELECT COUNT(*) FROM journal", "SELECT COUNT(*) FROM spins",
          "SELECT SUM(spins) FROM game_sessions", "SELECT COUNT(*) FROM player_sessions", "SELECT COUNT(*) FROM shifts",
          "SELECT SUM(money) * 100 FROM players", "SELECT SUM(credit + balance_in) * 100 FROM shops"})
      b.push_back(Count(store.Db(), sql));
    return b;
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto before = books();
    try {
      EXPECT_EQ(c.Move(), c.Answer);
      EXPECT_EQ(c.Refusal, nullptr) << "not refused";
    } catch (const ERefused& e) {
      ASSERT_NE(c.Refusal, nullptr) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.Refusal), std::string::npos) << e.what();
    }
    EXPECT_EQ(books(), before);
    EXPECT_EQ(store.Db().TransactionDepth(), 0);
  }
  // And the player's money still goes out whole with the count the cashier sees.
  EXPECT_EQ(store.Withdraw(net.Shop, net.Player, 3, "c", cNow), cResponseOk);
  EXPECT_EQ(Hundredths(store.PlayerMoney(net.Player)), 0);
  EXPECT_EQ(LedgerDisagreements(store.Db()), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreBackend, AllStoreKinds(), StoreKindName);

namespace {
// A new empty PostgreSQL store.
class PostgresStore : public ::testing::Test {
 protected:
  void SetUp() override {
    FName = NewStoreName(TStoreKind::Postgres);
    FDatabase = DatabaseOf(FName);
  }
  void TearDown() override { RemoveStore(FName); }
  // Runs aSql as the cluster's superuser in the maintenance database.
  static void Admin(const std::string& aSql) { TPostgresCluster::Execute(StoreCluster().AdminUrl(), aSql); }
  std::string FName, FDatabase;
};
}  // namespace

TEST_F(PostgresStore, ALostConnectionFailsOneRequestWithALogLineAndTheNextReconnects) {
  TServerStore store(FName);
  const TSmallNetwork net = SeedSmallNetwork(store, 1000);
  std::lock_guard<std::mutex> lock(store.Mutex());
  ASSERT_EQ(store.Deposit(net.Shop, net.Player, 1.25, "cashier", cNow), cResponseOk);
  Admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + FDatabase + "'");
  {
    TDebugCapture log;
    try {
      store.Deposit(net.Shop, net.Player, 2.50, "cashier", cNow);
      ADD_FAILURE() << "a deposit on a lost connection was reported booked";
    } catch (const ESqlError& e) {
      EXPECT_NE(std::string(e.what()).find("connection was lost"), std::string::npos) << e.what();
    }
    bool logged = false;
    for (const auto& line : log.Lines()) logged = logged || line.find("lost the connection to the store") != line.npos;
    EXPECT_TRUE(logged);
  }
  EXPECT_EQ(store.Deposit(net.Shop, net.Player, 3.00, "cashier", cNow), cResponseOk);
  EXPECT_EQ(Hundredths(store.PlayerMoney(net.Player)), 425);
  EXPECT_EQ(Count(store.Db(), "SELECT COUNT(*) FROM transactions"), 2);
}

// A movement whose connection goes while the database works on it may or may not have been
// booked: it is a failure that says so, never an answer, and nothing tries it again.
TEST_F(PostgresStore, AMovementCutOffMidWayIsAFailureOfUnknownOutcomeAndNotRepeated) {
  TServerStore store(FName);
  const TSmallNetwork net = SeedSmallNetwork(store, 1000);
  // Another connection holds the shop's row, so the deposit waits inside the database.
  TSqlDatabase holder(FName);
  TSqlTransaction hold(holder);
  holder.Exec("SELECT id FROM shops WHERE id = ?1 FOR UPDATE", net.Shop);
  std::string failure;
  std::thread cashier([&] {
    std::lock_guard<std::mutex> lock(store.Mutex());
    try {
      store.Deposit(net.Shop, net.Player, 5, "cashier", cNow);
      failure = "booked";
    } catch (const ESqlError& e) {
      failure = e.what();
    }
  });
  TSqlDatabase admin(StoreCluster().AdminUrl());
  const std::string waiting =
      "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = '" + FDatabase + "' AND wait_event_type = 'Lock'";
  EXPECT_TRUE(WaitUntil([&] { return Count(admin, waiting.c_str()) == 1; }));
  Admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + FDatabase +
        "' AND wait_event_type = 'Lock'");
  cashier.join();
  EXPECT_NE(failure.find("is unknown"), std::string::npos) << failure;
  hold.Commit();
  // Not repeated behind the caller's back: the books hold nothing of it.
  std::lock_guard<std::mutex> lock(store.Mutex());
  EXPECT_EQ(Count(store.Db(), "SELECT COUNT(*) FROM transactions"), 0);
  EXPECT_EQ(Hundredths(store.PlayerMoney(net.Player)), 0);
  EXPECT_EQ(store.Deposit(net.Shop, net.Player, 5, "cashier", cNow), cResponseOk);
  EXPECT_EQ(Count(store.Db(), "SELECT COUNT(*) FROM transactions"), 1);
}

TEST_F(PostgresStore, ACommitAfterAFailedStatementIsAFailureNotASuccess) {
  TSqlDatabase db(FName);
  db.ExecScript("CREATE TABLE t(v INTEGER UNIQUE)");
  {
    TSqlTransaction tr(db);
    db.Exec("INSERT INTO t VALUES(1)");
    EXPECT_THROW(db.Exec("INSERT INTO t VALUES(1)"), ESqlError);
    EXPECT_THROW(tr.Commit(), ESqlError);
  }
  EXPECT_EQ(db.TransactionDepth(), 0);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM t"), 0);
}

TEST_F(PostgresStore, ServersStartingTogetherOnAnEmptyDatabaseCreateItOnce) {
  std::vector<std::thread> servers;
  std::atomic<int> opened{0};
  for (int i = 0; i < 3; ++i)
    servers.emplace_back([&] {
      try {
        TServerStore store(FName);
        ++opened;
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    });
  for (auto& t : servers) t.join();
  EXPECT_EQ(opened.load(), 3);
  TSqlDatabase db(FName);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM schema_version"), 1);
  EXPECT_EQ(Count(db, "SELECT MAX(version) FROM schema_version"), cPostgresStoreVersion);
}

TEST_F(PostgresStore, ANewerSchemaAndAReadOnlyDatabaseAreRefusedByName) {
  { TServerStore store(FName); }
  Admin("ALTER DATABASE " + FDatabase + " SET default_transaction_read_only = on");
  {
    TServerStore store(FName);
    try {
      store.RequireWritable();
      ADD_FAILURE() << "a read-only database was taken as writable";
    } catch (const ESqlError& e) {
      EXPECT_NE(std::string(e.what()).find("/" + FDatabase + " is read-only"), std::string::npos) << e.what();
    }
  }
  Admin("ALTER DATABASE " + FDatabase + " SET default_transaction_read_only = off");
  {
    TSqlDatabase db(FName);
    db.Exec("UPDATE schema_version SET version = ?1", cPostgresStoreVersion + 1);
  }
  try {
    TServerStore store(FName);
    ADD_FAILURE() << "a newer schema was opened";
  } catch (const ESqlError& e) {
    EXPECT_NE(std::string(e.what()).find("use a newer shop-server"), std::string::npos) << e.what();
  }
}

TEST_F(PostgresStore, ADatabaseOfThePreviousVersionKeepsItsSessionsAndGainsWhereTheyComeFrom) {
  std::string token;
  {
    TServerStore store(FName);
    std::lock_guard<std::mutex> lock(store.Mutex());
    store.Db().Exec("INSERT INTO accounts(login, kind, ref_id) VALUES('boss', 2, 1)");
    token = store.OpenSession(1, 0, NowDateTime());
  }
  {
    TSqlDatabase db(FName);
    // Back to version 2: sessions without their peer, movements without their functions.
    db.ExecScript(
        "ALTER TABLE sessions DROP COLUMN peer;"
        "DROP FUNCTION shop_deposit, shop_withdraw, shop_spin, shop_current_shift, shop_publish;");
    db.Exec("UPDATE schema_version SET version = 2");
  }
  TServerStore store(FName);
  std::lock_guard<std::mutex> lock(store.Mutex());
  ASSERT_TRUE(store.AttachSession(token, 9, NowDateTime(), "192.0.2.7:50123"));
  EXPECT_EQ(Count(store.Db(), "SELECT COUNT(*) FROM sessions WHERE peer = '192.0.2.7:50123'"), 1);
  EXPECT_EQ(Count(store.Db(), "SELECT MAX(version) FROM schema_version"), cPostgresStoreVersion);
}

TEST(StoreNames, APasswordInAUrlIsNeverShown) {
  const struct {
    const char* Name;
    const char* Shown;
  } cases[] = {
      {"/var/lib/shop/store.db", "/var/lib/shop/store.db"},
      {"postgresql://shop@db.example/books", "postgresql://shop@db.example/books"},
      {"postgresql://shop:s3cret@db.example:5433/books", "postgresql://shop@db.example:5433/books"},
      {"postgres://db.example/books?password=s3cret&sslmode=require", "postgres://db.example/books?sslmode=require"},
      {"postgresql://shop:p@ss@db.example/books", "postgresql://shop@db.example/books"},
  };
  for (const auto& c : cases) EXPECT_EQ(StoreDisplayName(c.Name), c.Shown) << c.Name;
  EXPECT_TRUE(IsPostgresUrl("postgres://x/y"));
  EXPECT_FALSE(IsPostgresUrl("postgresql.db"));
}
