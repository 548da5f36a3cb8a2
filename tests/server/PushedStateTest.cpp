// The state pushes carry is kept in memory and updated per movement; these cases
// hold it against what the store says, after many changes and after a restart.
#include <algorithm>

#include "Commands.h"
#include "ServerTestFixture.h"
#include "TransactionRequest.h"

namespace {
constexpr std::uint64_t cCentral = 1, cLucky = 2, cTop = 3, cNorth = 4;

template <class T>
T Last(const std::vector<T>& aItems, std::int32_t aID) {
  for (auto it = aItems.rbegin(); it != aItems.rend(); ++it)
    if (it->ShopID == aID) return *it;
  ADD_FAILURE() << "nothing pushed about " << aID;
  return T();
}

void ExpectSameShift(const TAdminShopsShift& aPushed, const TAdminShopsShift& aStored, bool aWithTransactions) {
  EXPECT_EQ(aPushed.ShiftID, aStored.ShiftID);
  EXPECT_EQ(aPushed.Current, aStored.Current);
  EXPECT_DOUBLE_EQ(aPushed.StartTime, aStored.StartTime);
  EXPECT_NEAR(aPushed.TotalAmount, aStored.TotalAmount, 1e-6);
  EXPECT_NEAR(aPushed.CashAmount, aStored.CashAmount, 1e-6);
  if (!aWithTransactions) {
    EXPECT_TRUE(aPushed.Transactions.empty()) << "a cashier's copy leaves the shift's transactions out";
    return;
  }
  ASSERT_EQ(aPushed.Transactions.size(), aStored.Transactions.size());
  for (std::size_t i = 0; i < aStored.Transactions.size(); ++i) {
    const auto &p = aPushed.Transactions[i], &s = aStored.Transactions[i];
    EXPECT_DOUBLE_EQ(p.Time, s.Time) << i;
    EXPECT_EQ(p.Manager, s.Manager) << i;
    EXPECT_EQ(p.String1, s.String1) << i;
    EXPECT_EQ(p.String2, s.String2) << i;
    EXPECT_DOUBLE_EQ(p.Deposit, s.Deposit) << i;
    EXPECT_DOUBLE_EQ(p.Withdraw, s.Withdraw) << i;
  }
}
}  // namespace

class PushedState : public TServerFixture {
 protected:
  void SignIn() {
    FCentralToken = Login(cCentral, "cashier", "cashier1");
    FLuckyToken = Login(cLucky, "cashier-lucky", "cashier1");
    FTopToken = Login(cTop, "manager", "manager1");
    Login(cNorth, "manager-north", "manager1");
  }

  // The newest pushes about aShop and the managers above it, against a fresh read of the store.
  void ExpectPushesMatchStore(std::int32_t aShop, std::uint64_t aCashierConn) {
    SCOPED_TRACE("shop " + std::to_string(aShop));
    TAdminShopsInfo stored = Store->ShopInfo(aShop);
    TAdminShopsInfo manager = Last(Sink.Of<TAdminShopsInfo>(cTop, cmdPushShopInfo), aShop);
    EXPECT_EQ(manager.Name, stored.Name);
    EXPECT_DOUBLE_EQ(manager.BalanceIn, stored.BalanceIn);
    EXPECT_DOUBLE_EQ(manager.BalanceOut, stored.BalanceOut);
    EXPECT_DOUBLE_EQ(manager.Balance, stored.BalanceIn - stored.BalanceOut);
    EXPECT_EQ(manager.Enabled, stored.Enabled);
    ExpectSameShift(manager.CurrentShift, stored.CurrentShift, true);

    TAdminShopsInfo cashier = Last(Sink.Of<TAdminShopsInfo>(aCashierConn, cmdPushShopInfo), aShop);
    EXPECT_DOUBLE_EQ(cashier.Balance, stored.Balance);
    ExpectSameShift(cashier.CurrentShift, stored.CurrentShift, false);
    auto balances = Sink.Of<TBalanceInfo>(aCashierConn, cmdPushShopBalance);
    ASSERT_FALSE(balances.empty());
    EXPECT_DOUBLE_EQ(balances.back().Balance, Store->ShopCashierBalance(aShop));

    // Every manager between the shop and the viewer, with its subtree's total.
    for (auto [conn, name] : {std::pair{cTop, "manager"}, std::pair{cNorth, "manager-north"}}) {
      std::int32_t id = ManagerID(name);
      auto chain = Store->ManagerChain(Store->ShopOwner(aShop));
      if (std::find(chain.begin(), chain.end(), id) == chain.end()) continue;
      auto infos = Sink.Of<TAdminManagersInfo>(conn, cmdPushManagerInfo);
      auto mine = std::find_if(infos.rbegin(), infos.rend(), [&](const auto& m) { return m.ManagerID == id; });
      ASSERT_NE(mine, infos.rend()) << name;
      EXPECT_NEAR(mine->Balance, Store->ManagerInfo(id).Balance, 1e-6) << name;
      EXPECT_EQ(mine->ShopsCount, Store->ManagerInfo(id).ShopsCount) << name;
    }
  }

  // Deposits to every player of a shop and pays out the ones not in a game.
  void Movements(std::uint64_t aConn, const std::string& aToken, std::int32_t aShop, int aRounds) {
    for (int round = 0; round < aRounds; ++round) {
      for (const auto& p : PlayersOf(aShop)) {
        EXPECT_EQ(Call<TBaseResponse>(aConn, cmdDeposit, Transaction(aToken, p.PlayerID, 1.25 * (round + 1))).iResponse,
                  0);
        if (round % 2 == 1 && p.GameSessionID.empty())
          EXPECT_EQ(Call<TBaseResponse>(aConn, cmdWithdraw, Transaction(aToken, p.PlayerID, -1, 0)).iResponse, 0);
      }
    }
  }

  std::string FCentralToken, FLuckyToken, FTopToken;
};

TEST_P(PushedState, FollowsTheStoreThroughMovementsAShiftCloseARenameAndARestart) {
  const std::int32_t central = ShopID("Central Hall"), lucky = ShopID("Lucky Star");
  SignIn();
  Movements(cCentral, FCentralToken, central, 6);
  Movements(cLucky, FLuckyToken, lucky, 3);
  // A closed shift starts the pushed one afresh; a renamed player shows its new name in the old rows.
  Raw(cTop, cmdCloseShift, TSerializer::ToBytes(TShiftClose{Token(FTopToken), lucky, "counted"}));
  Movements(cLucky, FLuckyToken, lucky, 2);
  auto renamed = PlayersOf(central)[1];
  Raw(cTop, cmdUpdatePlayer, TSerializer::ToBytes(TUpdatePlayer{Token(FTopToken), renamed.PlayerID, central, "Zed"}));
  Movements(cCentral, FCentralToken, central, 1);
  ExpectPushesMatchStore(central, cCentral);
  ExpectPushesMatchStore(lucky, cLucky);
  auto shift = Last(Sink.Of<TAdminShopsInfo>(cTop, cmdPushShopInfo), central).CurrentShift.Transactions;
  EXPECT_TRUE(std::any_of(shift.begin(), shift.end(), [](const auto& t) { return t.String2 == "Zed"; }));

  Restart();
  SignIn();
  Movements(cCentral, FCentralToken, central, 1);
  Movements(cLucky, FLuckyToken, lucky, 1);
  ExpectPushesMatchStore(central, cCentral);
  ExpectPushesMatchStore(lucky, cLucky);
}

TEST_P(PushedState, ManagersTotalsFollowMovementsInShopsFirstSeenAfterThem) {
  // The managers' totals are read once; a shop seen for the first time later must not be counted twice.
  const std::int32_t lucky = ShopID("Lucky Star"), golden = ShopID("Golden Reel");
  SignIn();
  Movements(cLucky, FLuckyToken, lucky, 1);
  std::string golden_token = Login(5, "cashier-golden", "cashier1");
  Movements(5, golden_token, golden, 2);
  Movements(cLucky, FLuckyToken, lucky, 1);
  ExpectPushesMatchStore(golden, 5);
  ExpectPushesMatchStore(lucky, cLucky);
}

INSTANTIATE_TEST_SUITE_P(Stores, PushedState, AllStoreKinds(), StoreKindName);
