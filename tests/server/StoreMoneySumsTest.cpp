// Money adds up to the cent: amounts that binary numbers cannot hold, booked many
// times over through the store's own movements, give the same shop totals, shift
// footers, player balances and manager balances as integer sums of hundredths.
#include <gtest/gtest.h>

#include <map>

#include "DebugOutput.h"
#include "Serializer.h"
#include "ServerLedger.h"
#include "ServerTestFixture.h"
#include "server/push/ShopStateCache.h"
#include "server/store/Money.h"
#include "server/store/ServerStore.h"
#include "server/store/SqlDatabase.h"

namespace {
// A new empty store of each kind.
class StoreMoneySums : public ::testing::TestWithParam<TStoreKind> {
 protected:
  void SetUp() override {
    SetDebugOutputSink([](const std::string&) {});
    FName = NewStoreName(GetParam());
    Store = std::make_unique<TServerStore>(FName);
  }
  void TearDown() override {
    Store.reset();
    RemoveStore(FName);
    SetDebugOutputSink(nullptr);
  }
  std::string FName;
  std::unique_ptr<TServerStore> Store;
};

// What one shop's books must say, kept as integers.
struct TShopBooks {
  std::int32_t ID = 0;
  bool Unlimited = false;
  std::int64_t Credit = 0, In = 0, Out = 0;
  std::map<std::int32_t, std::int64_t> Money;  // by player
};

double Wire(std::int64_t aCents) { return WireFromCents(TCents{aCents}); }
}  // namespace

TEST_P(StoreMoneySums, ManyMovementsOfAmountsBinaryNumbersCannotHoldAddUpToTheCent) {
  // 0.01, 0.07, 0.10, 1.15, 9 999 999.99 ...: none of them is a binary number.
  const std::int64_t amounts[] = {1, 7, 10, 115, 999'999'999, 29, 33, 1'000'001, 3, 70};
  // PostgreSQL answers each statement over its socket: a fiftieth of the movements keeps the test in
  // seconds. SQLite books a batch in one transaction (its changed pages stay in memory); on PostgreSQL a
  // movement inside a larger transaction would be a subtransaction, dearer than a transaction of its own.
  const bool postgres = GetParam() == TStoreKind::Postgres;
  const int movements = postgres ? 2'000 : 100'000;
  const int batchSize = postgres ? 1 : 2000;
  std::lock_guard<std::mutex> lock(Store->Mutex());
  // top -> (shop A, sub -> shop B (no limit))
  auto batch = std::make_unique<TSqlTransaction>(Store->Db());
  const std::int32_t top = Store->AddManager(0, "top", "top-pass");
  const std::int32_t sub = Store->AddManager(top, "sub", "sub-pass");
  const std::int32_t package = Store->AddPackage("p", ""), rtp = Store->AddRTPLevel("r", "");
  const std::int64_t opening = 99'999'999'999'999;  // 999 999 999 999.99
  TShopBooks shops[2];
  shops[0].ID = Store->AddShop(top, "A", package, rtp, false, Wire(opening), NowDateTime());
  shops[0].Credit = opening;
  shops[1].ID = Store->AddShop(sub, "B", package, rtp, true, 0, NowDateTime());
  shops[1].Unlimited = true;
  for (auto& s : shops)
    for (int p = 0; p < 7; ++p)
      s.Money[Store->AddPlayer(s.ID, "p" + std::to_string(s.ID) + "-" + std::to_string(p), 0)];

  TShopStateCache cache(*Store);
  for (auto& s : shops) cache.Refresh(s.ID);
  for (int i = 0; i < movements; ++i) {
    TShopBooks& s = shops[i % 2];
    auto player = std::next(s.Money.begin(), (i / 2) % 7);
    if (i % 13 == 12) {
      ASSERT_EQ(Store->Withdraw(s.ID, player->first, 0, "cashier", NowDateTime()), cResponseOk);
      s.Out += player->second;
      if (!s.Unlimited) s.Credit += player->second;
      player->second = 0;
    } else {
      const std::int64_t cents = amounts[i % std::size(amounts)];
      ASSERT_EQ(Store->Deposit(s.ID, player->first, Wire(cents), "cashier", NowDateTime()), cResponseOk);
      s.In += cents;
      if (!s.Unlimited) s.Credit -= cents;
      player->second += cents;
    }
    if (i % 997 == 0) cache.Refresh(s.ID);  // the pushes' copy follows by what is new
    if (i % batchSize == batchSize - 1) {
      batch->Commit();
      batch = std::make_unique<TSqlTransaction>(Store->Db());
    }
  }
  batch->Commit();
  for (auto& s : shops) cache.Refresh(s.ID);

  for (const auto& s : shops) {
    SCOPED_TRACE("shop " + std::to_string(s.ID));
    const TAdminShopsInfo info = Store->ShopInfo(s.ID);
    EXPECT_EQ(info.BalanceIn, Wire(s.In));
    EXPECT_EQ(info.BalanceOut, Wire(s.Out));
    EXPECT_EQ(info.Balance, s.Unlimited ? Wire(s.In - s.Out) : Wire(s.Credit));
    EXPECT_EQ(info.CurrentShift.TotalAmount, Wire(s.In - s.Out));
    EXPECT_EQ(info.CurrentShift.CashAmount, Wire(s.In));
    EXPECT_EQ(Store->ShopCashierBalance(s.ID), s.Unlimited ? -1.0 : Wire(s.Credit));
    const auto pushed = TSerializer::FromBytes<TAdminShopsInfo>(*cache.ManagerShopInfo(s.ID));
    EXPECT_EQ(pushed.Balance, Wire(s.In - s.Out));
    EXPECT_EQ(pushed.CurrentShift.TotalAmount, Wire(s.In - s.Out));
    EXPECT_EQ(pushed.CurrentShift.CashAmount, Wire(s.In));
    std::int64_t in = 0, out = 0;
    for (const auto& t : pushed.CurrentShift.Transactions) {
      in += CentsFromWire(t.Deposit, TCents{}, "deposit").Value;
      out += CentsFromWire(t.Withdraw, TCents{}, "withdraw").Value;
    }
    EXPECT_EQ(in, s.In);
    EXPECT_EQ(out, s.Out);
    for (const auto& [player, money] : s.Money) EXPECT_EQ(Store->PlayerInfo(player).PlayerMoney, Wire(money));
  }
  const std::int64_t a = shops[0].In - shops[0].Out, b = shops[1].In - shops[1].Out;
  EXPECT_EQ(Store->ManagerInfo(top).Balance, Wire(a + b));
  EXPECT_EQ(Store->ManagerInfo(sub).Balance, Wire(b));
  EXPECT_EQ(TSerializer::FromBytes<TAdminManagersInfo>(*cache.ManagerInfo(top)).Balance, Wire(a + b));
  for (const auto& row : Store->ManagerTree(top).Items)
    EXPECT_EQ(row.ManagerBalance, Wire(row.ManagerID == top ? a + b : b)) << row.ManagerName;
  EXPECT_EQ(LedgerDisagreements(Store->Db()), std::vector<std::string>{});
}

TEST_P(StoreMoneySums, AWholeBalanceCanBeSpentInAmountsBinaryNumbersCannotHoldAndNotACentMore) {
  std::lock_guard<std::mutex> lock(Store->Mutex());
  const std::int32_t top = Store->AddManager(0, "top", "top-pass");
  const std::int32_t package = Store->AddPackage("p", ""), rtp = Store->AddRTPLevel("r", "");
  // A shop's credit deposited in equal parts: binary numbers left a hair short before the last part.
  struct {
    double Credit, Part;
    int Parts;
  } shopCases[] = {{0.30, 0.10, 3}, {0.70, 0.07, 10}, {29'999'999.97, 9'999'999.99, 3}, {3.45, 1.15, 3}};
  for (const auto& c : shopCases) {
    SCOPED_TRACE(CentsText(CentsFromWire(c.Part, TCents{}, "part")));
    const std::int32_t shop =
        Store->AddShop(top, "shop " + std::to_string(c.Credit), package, rtp, false, c.Credit, NowDateTime());
    const std::int32_t player = Store->AddPlayer(shop, "player " + std::to_string(c.Credit), 0);
    for (int i = 0; i < c.Parts; ++i)
      EXPECT_EQ(Store->Deposit(shop, player, c.Part, "cashier", NowDateTime()), cResponseOk) << "part " << i + 1;
    EXPECT_EQ(Store->ShopCashierBalance(shop), 0);
    EXPECT_EQ(Store->Deposit(shop, player, 0.01, "cashier", NowDateTime()), cResponseRefused);

    // The player loses it all in bets of the same parts: nothing is left to pay out, and it may go.
    Store->StartGame(player, "Reels", NowDateTime());
    for (int i = 0; i < c.Parts; ++i)
      EXPECT_TRUE(Store->Spin(player, 0, c.Part, c.Part, 0, 0, "bet", NowDateTime())) << "bet " << i + 1;
    EXPECT_FALSE(Store->Spin(player, 0, 0.01, 0.01, 0, 0, "bet", NowDateTime()));
    EXPECT_EQ(Store->PlayerMoney(player), 0);
    const std::int32_t spins = Store->PlayerInfo(player).GameSpins;
    const std::int64_t booked = [&] {
      TSqlStatement st(Store->Db(), "SELECT COUNT(*) FROM transactions");
      st.Step();
      return st.Int64(0);
    }();
    EXPECT_EQ(Store->Withdraw(shop, player, spins, "cashier", NowDateTime()), cResponseOk);
    TSqlStatement after(Store->Db(), "SELECT COUNT(*) FROM transactions");
    after.Step();
    EXPECT_EQ(after.Int64(0), booked) << "a withdrawal of nothing is not booked";
    Store->EndPlayerSession(player, NowDateTime());
    EXPECT_NO_THROW(Store->DeletePlayer(player));
  }
  EXPECT_EQ(LedgerDisagreements(Store->Db()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreMoneySums, AllStoreKinds(), StoreKindName);
